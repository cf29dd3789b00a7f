#include "hardware/hardware_globals.h"

namespace lumora {

namespace {

// Built when the library loads. The unload steps run before static destruction when the
// library is closed with dlclose, but after it at a process exit without dlclose; the
// objects therefore run those steps themselves as they are destroyed and then announce that
// they are gone, so that a later call finds nothing to do rather than a destroyed object.
struct HardwareGlobals {
    CameraRegistry registry;
    TurntableAccess turntable;

    HardwareGlobals() { live = this; }
    ~HardwareGlobals() {
        ShutdownHardwareGlobals();
        live = nullptr;
    }

    static inline constinit HardwareGlobals* live = nullptr;
};

HardwareGlobals globals;

}  // namespace

CameraRegistry& TheCameraRegistry() {
    return globals.registry;
}
TurntableAccess& TheTurntableAccess() {
    return globals.turntable;
}

void ReleaseHardwareClientGlobals() {
    HardwareGlobals* g = HardwareGlobals::live;
    if (!g)
        return;
    g->turntable.ReleaseTurntable();
    g->registry.ReleaseCameras();
}

void ShutdownHardwareGlobals() {
    HardwareGlobals* g = HardwareGlobals::live;
    if (!g)
        return;
    ReleaseHardwareClientGlobals();
    g->registry.ReleaseDrivers();
}

}  // namespace lumora
