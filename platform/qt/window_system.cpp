#include "platform/qt/window_system.h"

#include "platform/qt/application_lifetime.h"
#include "platform/qt/display_probe.h"

#include <dlfcn.h>
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <cstring>

namespace lumora::ui {

namespace {

ScriptedUser* scriptedUser = nullptr;

bool HeadlessPlatformName(const char* name) {
    return name &&
           (std::strncmp(name, "offscreen", 9) == 0 || std::strncmp(name, "minimal", 7) == 0);
}

// Ours, kept until the library unloads (ReleaseOwnApplication). argc and argv must outlive
// it, so they are plain data that nothing destroys. No static destructor deletes it: Qt's
// own static objects, made while it was constructed, are destroyed before ours at exit.
int ownArgc = 1;
char ownName[] = "Lumora";
char ownPlatformOption[] = "-platform";
char ownPlatform[32] = "offscreen";
char* ownArgv[] = {ownName, nullptr, nullptr, nullptr};
QApplication* ownApplication = nullptr;

// Qt cannot be unloaded and loaded again within one process (its libraries keep state that
// they never free and do not rebuild). A host may load and unload this library many times,
// so the first load pins Qt's libraries for the life of the process.
void PinLibraryOf(void* symbol) {
    Dl_info info{};
    if (dladdr(symbol, &info) && info.dli_fname)
        dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}
const bool qtPinned = [] {
    PinLibraryOf(reinterpret_cast<void*>(&qVersion));
    PinLibraryOf(reinterpret_cast<void*>(&QGuiApplication::platformName));
    PinLibraryOf(reinterpret_cast<void*>(&QApplication::allWidgets));
    return true;
}();

// Set when this module's static objects are destroyed: at dlclose after the unload hook, at
// a process exit before it.
bool staticsGone = false;
struct StaticsWatch {
    ~StaticsWatch() { staticsGone = true; }
} staticsWatch;

}  // namespace

ScriptedUser* SetScriptedUser(ScriptedUser* user) {
    ScriptedUser* previous = scriptedUser;
    scriptedUser = user;
    return previous;
}
ScriptedUser* CurrentScriptedUser() {
    return scriptedUser;
}

bool HasDisplay() {
    if (QCoreApplication* core = QCoreApplication::instance()) {
        if (!qobject_cast<QApplication*>(core))
            return false;
        return !HeadlessPlatformName(QGuiApplication::platformName().toUtf8().constData());
    }
    // A DISPLAY naming no running server is no display: Qt would abort the host.
    return ProbeDisplay().kind == DisplayProbe::Kind::Reachable;
}

bool CanRunModal() {
    return scriptedUser || HasDisplay();
}

QApplication* EnsureApplication() {
    if (QCoreApplication* core = QCoreApplication::instance())
        return qobject_cast<QApplication*>(core);
    // The platform is named whenever the environment leaves Qt to choose, so that Qt opens
    // the display the probe reached, or none: a platform that fails to initialise aborts.
    const DisplayProbe probe = ProbeDisplay();
    const char* named = std::getenv("QT_QPA_PLATFORM");
    const bool reached = probe.kind == DisplayProbe::Kind::Reachable;
    if (!reached || !named || !*named) {
        const std::string platform = reached ? probe.platform : "offscreen";
        if (platform.size() < sizeof ownPlatform) {
            std::memcpy(ownPlatform, platform.c_str(), platform.size() + 1);
            ownArgv[1] = ownPlatformOption;
            ownArgv[2] = ownPlatform;
            ownArgc = 3;
        }
    }
    ownApplication = new QApplication(ownArgc, ownArgv);
    QApplication::setQuitOnLastWindowClosed(false);
    return ownApplication;
}

void ReleaseOwnApplication() {
    if (staticsGone || !ownApplication)
        return;
    delete ownApplication;
    ownApplication = nullptr;
}

QWidget* WidgetOf(WindowHandle handle) {
    if (!handle || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    auto* candidate = reinterpret_cast<QWidget*>(handle);
    for (QWidget* w : QApplication::allWidgets())
        if (w == candidate)
            return w;
    return nullptr;
}

WindowHandle HandleOf(QWidget* widget) {
    return reinterpret_cast<WindowHandle>(widget);
}

int RunModal(QDialog& dialog) {
    if (!CanRunModal() || !EnsureApplication())
        return QDialog::Rejected;
    if (ScriptedUser* user = scriptedUser) {
        QPointer<QDialog> guard(&dialog);
        QTimer::singleShot(0, &dialog, [guard, user] {
            if (guard)
                user->OnModal(*guard);
        });
    }
    return dialog.exec();
}

QMessageBox::StandardButton MessageBox(QWidget* owner, const QString& text, const QString& caption,
                                       QMessageBox::StandardButtons buttons) {
    const QMessageBox::StandardButton escape =
        buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel
        : buttons.testFlag(QMessageBox::No)   ? QMessageBox::No
                                              : QMessageBox::Ok;
    if (!CanRunModal() || !EnsureApplication())
        return escape;
    QMessageBox box(QMessageBox::NoIcon, caption, text, buttons, owner);
    box.setObjectName("MessageBox");
    box.setEscapeButton(escape);
    RunModal(box);
    QAbstractButton* clicked = box.clickedButton();
    return clicked ? box.standardButton(clicked) : escape;
}

}  // namespace lumora::ui
