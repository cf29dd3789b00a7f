/*
 * Records each interaction as an event before looking for its answer, so unplanned questions show
 * up in the transcript too. Yes/No boxes and file choices consume the front of their queues, while
 * the other dialogs go to a handler. An empty queue or an unset handler gives the cancelling
 * answer.
 */
#include "support/scripted_interaction.h"

namespace lumora::test {

std::vector<ScriptedInteraction::Event> ScriptedInteraction::Of(const std::string& kind) const {
    std::vector<Event> out;
    for (const Event& e : events)
        if (e.kind == kind)
            out.push_back(e);
    return out;
}

std::string ScriptedInteraction::Transcript() const {
    std::string out;
    for (const Event& e : events) out += e.kind + " [" + e.caption + "] " + e.text + "\n";
    return out;
}

void ScriptedInteraction::Message(WindowHandle, const brx::cstring& text,
                                  const brx::cstring& caption) {
    events.push_back({"message", caption.str(), text.str()});
}

bool ScriptedInteraction::AskYesNo(WindowHandle, const brx::cstring& text,
                                   const brx::cstring& caption) {
    events.push_back({"yesno", caption.str(), text.str()});
    if (yesNo.empty())
        return false;
    bool answer = yesNo.front();
    yesNo.pop_front();
    return answer;
}

std::optional<std::string> ScriptedInteraction::ChooseFile(const FileDialogRequest& request) {
    events.push_back({"file", request.title.str(), request.initialFolder.str()});
    if (files.empty())
        return std::nullopt;
    // A queued nullopt is a scripted Cancel; it uses up its place in the queue, unlike the answer
    // from an empty one.
    auto answer = files.front();
    files.pop_front();
    return answer;
}

bool ScriptedInteraction::Prompt(PromptRequest& request) {
    // Recorded before the handler runs, so the text shows the value the prompt opened with, as
    // "label|value".
    events.push_back(
        {"prompt", request.title.str(), request.label.str() + "|" + request.value.str()});
    return onPrompt ? onPrompt(request) : false;
}

bool ScriptedInteraction::AllCameras(AllCamerasRequest& request) {
    events.push_back({"all-cameras", "All Cameras",
                      request.filterModel.str() + "|" + request.filterSerial.str()});
    return onAllCameras ? onAllCameras(request) : false;
}

bool ScriptedInteraction::AllLenses(AllLensesRequest& request) {
    events.push_back({"all-lenses", "All lenses", request.selectedLens.str()});
    return onAllLenses ? onAllLenses(request) : false;
}

std::function<bool(PromptRequest&)> TypeIntoPrompt(std::string text) {
    // text is captured by value because the handler outlives this call.
    return [text](PromptRequest& request) {
        // Each call validates a fresh copy once, and request.value changes only after acceptance,
        // so a refused prompt keeps its old value.
        brx::cstring value(text);
        if (request.validator) {
            brx::cstring error;
            if (!request.validator->Validate(error, value))
                return false;
        }
        request.value = value;
        return true;
    };
}

}  // namespace lumora::test
