// The interaction seam: every message box, question, file picker and modal dialog that the
// library's non-window code shows goes through the process-wide current Interaction. The
// product's window layer installs one drawing real dialogs; tests install a scripted answerer;
// a host without windows (the command line) installs one that answers from its options.
//
// With nothing installed and no display, every question answers as the user pressing
// Cancel or No, and messages go to the log: the library never blocks on a question that
// nobody can see.
//
// A host outside the library installs its answerer by exporting the C function
// `LumoraHostInteraction` (returning lumora::Interaction*) from its executable; the library
// looks it up once, the first time it needs to ask. The class is header-only for that reason:
// a host derives from it without linking any part of the library.
//
// The owner window is passed through as given; a null owner means "no window of ours", and
// the answerer decides how to present an ownerless question.
#pragma once

#include <optional>
#include <string>

#include <lumora/frame/window_handle.h>
#include "brx/cstring.h"

namespace lumora {

class CameraList;
class CatalogueCheck;
class AllCamerasActions;

// The check behind a prompt: normalises the typed value in place, or fills error and
// answers false (the dialog then shows the error and stays open).
class PromptValidator {
  public:
    virtual bool Validate(brx::cstring& error, brx::cstring& value) = 0;

  protected:
    ~PromptValidator() = default;
};

// A file-open picker. The filter is the "Name|pattern|Name|pattern||" form.
struct FileDialogRequest {
    WindowHandle owner = nullptr;
    brx::cstring title;
    brx::cstring defaultExtension;  // with its dot: ".dat"
    brx::cstring initialName;
    brx::cstring filter;
    brx::cstring initialFolder;
    bool pathMustExist = true;   // the folder must exist ...
    bool fileMustExist = false;  // ... the file need not
};

// The one-value prompt: title, label, the value (prefilled; on OK the validated text).
struct PromptRequest {
    WindowHandle owner = nullptr;
    brx::cstring title;
    brx::cstring label;
    PromptValidator* validator = nullptr;  // may be null: any text is accepted
    brx::cstring value;
};

// The All Cameras dialog on a catalogue. The filters preselect a row and, with the "Only"
// flags, restrict the list. checks (may be null) must pass before OK closes the dialog.
// actions carries the dialog's buttons for answerers that cannot reach the catalogue
// itself (a host outside the library).
struct AllCamerasRequest {
    WindowHandle owner = nullptr;
    CameraList* catalogue = nullptr;
    brx::cstring filterModel;
    brx::cstring filterSerial;
    bool onlyModel = false;
    bool onlySerial = false;
    CatalogueCheck* checks = nullptr;
    AllCamerasActions* actions = nullptr;
};

// The All lenses dialog: selectedLens is the lens selected on opening and, afterwards, the
// lens selected when it closed (with either button).
struct AllLensesRequest {
    WindowHandle owner = nullptr;
    CameraList* catalogue = nullptr;
    brx::cstring selectedLens;
    CatalogueCheck* checks = nullptr;
};

class Interaction {
  public:
    // An OK box.
    virtual void Message(WindowHandle owner, const brx::cstring& text,
                         const brx::cstring& caption) = 0;
    // A Yes/No box: true for Yes.
    virtual bool AskYesNo(WindowHandle owner, const brx::cstring& text,
                          const brx::cstring& caption) = 0;
    // The chosen file's full path, or nothing on Cancel.
    virtual std::optional<std::string> ChooseFile(const FileDialogRequest& request) = 0;
    // true when closed with OK; request.value then holds the validated text.
    virtual bool Prompt(PromptRequest& request) = 0;
    // true when closed with OK. The dialog edits request.catalogue in place and saves it.
    virtual bool AllCameras(AllCamerasRequest& request) = 0;
    // true when closed with OK; request.selectedLens is the selection at closing either way.
    virtual bool AllLenses(AllLensesRequest& request) = 0;

  protected:
    ~Interaction() = default;
};

// The answerer in force: the installed one, else the host's exported one, else the library's
// window layer (real dialogs; it answers as the default does when no one can see them), else
// the default that shows nothing and answers Cancel/No.
Interaction& CurrentInteraction();

// The library's window layer registers its answerer here when the library is made with it.
void SetWindowInteraction(Interaction* interaction);

// Installs an answerer for this process (null: back to the host's or the default) and
// answers the one it replaces. Not synchronised: the library asks only from the host's
// user-interface thread.
Interaction* SetInteraction(Interaction* interaction);

// Installs an answerer for the lifetime of the scope.
class InteractionScope {
  public:
    explicit InteractionScope(Interaction& interaction) : previous_(SetInteraction(&interaction)) {}
    ~InteractionScope() { SetInteraction(previous_); }
    InteractionScope(const InteractionScope&) = delete;
    InteractionScope& operator=(const InteractionScope&) = delete;

  private:
    Interaction* previous_;
};

// The answerer with no display: logs every message and question, answers Cancel/No.
Interaction& SilentInteraction();

}  // namespace lumora
