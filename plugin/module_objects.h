// The objects the plug-in's entry hands out or tears down, each owned by its subsystem.
// module_objects.cpp is the one place that ties the entry to the subsystems; a subsystem
// wires itself in there when it lands. A null answer means "not built into this library".
#pragma once

#include <lumora/frame/com.h>

namespace lumora {

// CreateInstance targets: new objects with reference count 0 (the factory adds the one
// reference it hands out), or null.
IUnknown* NewDirectoryPicker();  // as its IDirectoryPicker
IUnknown* NewPictureOpener();    // as its IPictureOpener
// The calibration-manager singleton (created on first use), without a reference; or null.
IUnknown* CalibrationManagerSingleton();

// GetStaticObject targets, or null.
void* CameraRegistryObject();           // ICameraRegistry
void* CameraRegistrySecondInterface();  // IDriverRegistry, the same object's second base
void* TurntableLockObject();            // the turntable access object

// The last FreeGlobalData: release the turntable lock's holder, close and empty the list of
// open cameras.
void ReleaseClientGlobals();
// Library unload: the above, then the registry's full clear (drivers shut down).
// On dlclose this runs before static destruction; at process exit without dlclose the C++
// runtime destroys static objects first. The process-wide objects reached from here must
// therefore never be destroyed (allocate them once and keep them), so that this finds them
// alive either way.
void ShutdownGlobals();

}  // namespace lumora
