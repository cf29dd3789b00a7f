// The process-wide camera hardware registry and turntable access object of the library,
// and the steps that the module frame runs over them when its last client leaves and when
// the library is unloaded.
#pragma once

#include "hardware/camera_registry.h"
#include "hardware/turntable_access.h"

namespace lumora {

CameraRegistry& TheCameraRegistry();
TurntableAccess& TheTurntableAccess();

// The last client has gone: the turntable is let go and the camera list emptied (each camera
// asked to stop first). The drivers stay registered.
void ReleaseHardwareClientGlobals();
// Unload: the above, then every driver is forgotten, shut down and let go.
void ShutdownHardwareGlobals();

}  // namespace lumora
