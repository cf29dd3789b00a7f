#include "plugin/module_objects.h"

#include "hardware/hardware_globals.h"

#include "pictures/picture_opener.h"

#include "catalogue/calibration_manager.h"

#include <lumora/frame/interaction.h>
#include "browser/ui/picker_factory.h"
#include "catalogue/dialogs/window_interaction.h"
#include "platform/qt/application_lifetime.h"
#include "plugin/builtin_drivers.h"

// Subsystems replace the null answers below with calls into their own creation functions.

namespace lumora {

namespace {
// The library's questions are asked in its own dialogs (unless a test or the host answers).
const bool windowLayer = (SetWindowInteraction(&WindowInteraction()), true);
// The registry finds the built-in drivers from the first host call on.
const bool builtins = (InstallBuiltins(), true);
}  // namespace

IUnknown* NewDirectoryPicker() {
    return NewDirectoryPickerObject();
}
IUnknown* NewPictureOpener() {
    return NewPictureOpenerObject();
}
IUnknown* CalibrationManagerSingleton() {
    return static_cast<ICalibrationManager*>(&TheCalibrationManager());
}

void* CameraRegistryObject() {
    return TheCameraRegistry().AsCameraRegistry();
}
void* CameraRegistrySecondInterface() {
    return TheCameraRegistry().AsDriverRegistry();
}
void* TurntableLockObject() {
    return static_cast<ITurntableAccess*>(&TheTurntableAccess());
}

void ReleaseClientGlobals() {
    ReleaseHardwareClientGlobals();
}
void ShutdownGlobals() {
    ShutdownHardwareGlobals();
    ui::ReleaseOwnApplication();
}

}  // namespace lumora
