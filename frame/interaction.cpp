/*
 * Chooses who answers the library's messages, questions and dialogs. CurrentInteraction tries the
 * installed answerer, then the host's, then the window layer's, and ends with a silent one that
 * logs each request and declines it. The setters store plain pointers without taking ownership, so
 * an answerer must stay alive while it is set.
 */
#include <lumora/frame/interaction.h>

#include <dlfcn.h>

#include "brx/log.h"

namespace lumora {

namespace {

class Silent final : public Interaction {
  public:
    void Message(WindowHandle, const brx::cstring& text, const brx::cstring& caption) override {
        Note("message", caption, text);
    }
    bool AskYesNo(WindowHandle, const brx::cstring& text, const brx::cstring& caption) override {
        Note("question answered No", caption, text);
        return false;
    }
    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override {
        Note("file picker cancelled", request.title, {});
        return std::nullopt;
    }
    bool Prompt(PromptRequest& request) override {
        Note("prompt cancelled", request.title, request.label);
        return false;
    }
    bool AllCameras(AllCamerasRequest&) override {
        Note("dialog cancelled", "All Cameras", {});
        return false;
    }
    bool AllLenses(AllLensesRequest&) override {
        Note("dialog cancelled", "All lenses", {});
        return false;
    }

  private:
    static void Note(const char* what, std::string_view caption, std::string_view text) {
        if (!brx::LogEnabledQ())
            return;
        brx::cstring line;
        line << "Interaction (no display): " << what << ": [" << caption << "] " << text;
        // Line feeds become spaces so that a message of several lines stays one log entry.
        brx::LogLine(line.Replaced("\n", " ").view());
    }
};

Interaction* installed = nullptr;
Interaction* windowLayer = nullptr;

// The answerer a host exports from its executable, looked up once.
Interaction* HostInteraction() {
    // The first lookup settles the result for good, a null one included. It happens only once
    // CurrentInteraction is called with nothing installed.
    static Interaction* const host = []() -> Interaction* {
        using Getter = Interaction* (*)();
        void* symbol = dlsym(RTLD_DEFAULT, "LumoraHostInteraction");
        return symbol ? reinterpret_cast<Getter>(symbol)() : nullptr;
    }();
    return host;
}

}  // namespace

Interaction& SilentInteraction() {
    static Silent silent;
    return silent;
}

Interaction& CurrentInteraction() {
    if (installed)
        return *installed;
    if (Interaction* host = HostInteraction())
        return *host;
    if (windowLayer)
        return *windowLayer;
    return SilentInteraction();
}

void SetWindowInteraction(Interaction* interaction) {
    windowLayer = interaction;
}

// Returns the previous answerer so that a caller can put it back; null uninstalls, and the later
// choices apply again.
Interaction* SetInteraction(Interaction* interaction) {
    Interaction* previous = installed;
    installed = interaction;
    return previous;
}

}  // namespace lumora
