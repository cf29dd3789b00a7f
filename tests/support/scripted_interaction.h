// A scripted answerer for the interaction seam: installed for its lifetime, it records every
// message and question and answers from queues and handlers the test sets up. Anything the
// script did not plan for answers as Cancel/No, and is recorded all the same.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <lumora/frame/interaction.h>

namespace lumora::test {

class ScriptedInteraction final : public Interaction {
  public:
    struct Event {
        std::string kind;  // "message", "yesno", "file", "prompt", "all-cameras", "all-lenses"
        std::string caption;
        std::string text;
    };

    ScriptedInteraction() : scope_(*this) {}

    // Answers of the Yes/No boxes and the file picker, taken in order.
    std::deque<bool> yesNo;
    std::deque<std::optional<std::string>> files;
    // Handlers of the dialogs; without one the dialog is cancelled at once.
    std::function<bool(PromptRequest&)> onPrompt;
    std::function<bool(AllCamerasRequest&)> onAllCameras;
    std::function<bool(AllLensesRequest&)> onAllLenses;

    std::vector<Event> events;
    // The events of one kind, in order.
    std::vector<Event> Of(const std::string& kind) const;
    // Every event as "kind [caption] text" lines, for failure messages.
    std::string Transcript() const;

    void Message(WindowHandle owner, const brx::cstring& text,
                 const brx::cstring& caption) override;
    bool AskYesNo(WindowHandle owner, const brx::cstring& text,
                  const brx::cstring& caption) override;
    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;
    bool Prompt(PromptRequest& request) override;
    bool AllCameras(AllCamerasRequest& request) override;
    bool AllLenses(AllLensesRequest& request) override;

  private:
    InteractionScope scope_;
};

// A prompt handler that types text and presses OK until the validator accepts, as a user
// at the real prompt would; a refused text ends the prompt with Cancel.
std::function<bool(PromptRequest&)> TypeIntoPrompt(std::string text);

}  // namespace lumora::test
