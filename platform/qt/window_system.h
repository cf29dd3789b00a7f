// The window system under the library's dialogs.
//
// The Qt application rule: the library shows its windows from hosts that may not be Qt
// programs. When a window is first needed and no QApplication exists, EnsureApplication makes
// one on the calling thread and keeps it until the library unloads; in a Qt host it uses the
// host's. A WindowHandle that a Qt host passes is its QWidget*; WidgetOf accepts a handle only
// when it names a live widget, so a handle of another kind (a message window, a stale
// pointer) means "no owner" rather than a crash.
//
// Modal runs: RunModal shows a dialog and waits for it, unless no one can answer it. With no
// display (no X or Wayland server, or Qt's offscreen or minimal platform) and no scripted
// user, it answers Rejected (Cancel) at once without showing anything. A scripted user (tests)
// is handed every modal dialog as it opens and plays the user on it.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <string_view>

#include "platform/window.h"

class QApplication;
class QWidget;

namespace lumora::ui {

// Plays the user on modal dialogs: OnModal runs inside the dialog's event loop right after
// it opened, and ends it (accept, reject, a click on a button) now or later.
class ScriptedUser {
  public:
    virtual void OnModal(QDialog& dialog) = 0;

  protected:
    ~ScriptedUser() = default;
};

// Installs the scripted user (null: none) and answers the previous one.
ScriptedUser* SetScriptedUser(ScriptedUser* user);
ScriptedUser* CurrentScriptedUser();

// Windows can be seen: a display server and a Qt platform that draws on it.
bool HasDisplay();
// A modal dialog would be answered: a display or a scripted user.
bool CanRunModal();

// The application in force (the host's or ours), made when missing; null when none can be
// had (a non-GUI QCoreApplication of the host's). Without a display it is made on Qt's
// offscreen platform, for a scripted user.
QApplication* EnsureApplication();

QWidget* WidgetOf(WindowHandle handle);
WindowHandle HandleOf(QWidget* widget);

// Shows the dialog modally; QDialog::Accepted or QDialog::Rejected (see above).
int RunModal(QDialog& dialog);

// A message box run modally, owned by `owner` (may be null): the button pressed, or the
// escape answer (Cancel, No, OK for a box with OK alone) when no one can answer.
QMessageBox::StandardButton MessageBox(QWidget* owner, const QString& text, const QString& caption,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// UTF-8 text for and from widgets.
inline QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace lumora::ui
