/*
 * Runs the library's start-up and shut-down as a matched pair. What InitInstance sets up,
 * ExitInstance undoes in reverse order, and initialised_ links the two, so a start-up that failed
 * leaves nothing to undo.
 */
#include "plugin/application.h"

#include "brx/log.h"
#include "frame/resource_scope.h"
#include "platform/com_init.h"
#include "plugin/module_objects.h"

namespace lumora {

namespace {
constinit Application theApp;
}

Application& TheApp() {
    return theApp;
}

bool Application::InitInstance() {
    // Dialogs here host no foreign controls, so there is no control containment to enable.
    if (FAILED(CoInitialize(nullptr)))
        return false;
    ModuleHandle self = ModuleHandleOf(reinterpret_cast<const void*>(&TheApp));
    SetResourceModuleHandle(self);
    initialised_ = true;
    if (brx::LogEnabledQ()) {
        brx::LogLock lock;
        lock.text().Add("Lumora: loaded ").Add(ModuleFileName(self).string()).Add("\r\n");
    }
    return true;
}

void Application::ExitInstance() {
    if (!initialised_)
        return;
    // Cleared before the work begins, so a second call returns at once.
    initialised_ = false;
    // A failed clean-up is only logged, because the handle reset and CoUninitialize below must
    // still run.
    try {
        ShutdownGlobals();
    } catch (const std::exception& e) {
        brx::LogLine(std::string("Lumora: shut-down failed: ") + e.what());
    } catch (...) {
        brx::LogLine("Lumora: shut-down failed: unexpected exception");
    }
    SetResourceModuleHandle(nullptr);
    CoUninitialize();
    brx::LogLine("Lumora: unloaded");
}

}  // namespace lumora
