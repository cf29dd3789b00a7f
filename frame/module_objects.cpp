#include "frame/module_objects.h"

#include "pictures/picture_opener.h"

// Subsystems replace the null answers below with calls into their own creation functions.

namespace lumora {

IUnknown* NewDirectoryPicker() { return nullptr; }
IUnknown* NewPictureOpener() { return NewPictureOpenerObject(); }
IUnknown* CalibrationManagerSingleton() { return nullptr; }

void* CameraRegistryObject() { return nullptr; }
void* CameraRegistrySecondInterface() { return nullptr; }
void* TurntableLockObject() { return nullptr; }

void ReleaseClientGlobals() {}
void ShutdownGlobals() { ReleaseClientGlobals(); }

}  // namespace lumora
