/*
 * Gives out the library's shared objects and newly made ones as untyped or IUnknown pointers, and
 * forwards the clean-up calls to the hardware globals.
 */
#include "frame/module_objects.h"

#include "hardware/hardware_globals.h"

#include "pictures/picture_opener.h"

#include "catalogue/calibration_manager.h"

// Subsystems replace the null answers below with calls into their own creation functions.

namespace lumora {

IUnknown* NewDirectoryPicker() {
    return nullptr;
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
    // A void pointer carries no type, so the cast fixes which interface's address goes out; the
    // receiver must cast back to that same interface.
    return static_cast<ITurntableAccess*>(&TheTurntableAccess());
}

void ReleaseClientGlobals() {
    ReleaseHardwareClientGlobals();
}
void ShutdownGlobals() {
    ShutdownHardwareGlobals();
}

}  // namespace lumora
