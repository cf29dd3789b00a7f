#include "hardware/hardware_globals.h"

#include <exception>
#include <string>

#include "brx/log.h"

namespace lumora {

namespace {

void QueueExitShutdown();

// Built when the library loads. The unload steps run before static destruction when the
// library is closed with dlclose, but after it at a process exit without dlclose; the
// objects therefore run those steps themselves as they are destroyed and then announce that
// they are gone, so that a later call finds nothing to do rather than a destroyed object.
struct HardwareGlobals {
    CameraRegistry registry{InstalledBuiltinDrivers, QueueExitShutdown};
    TurntableAccess turntable;

    HardwareGlobals() { live = this; }
    ~HardwareGlobals() {
        ShutdownHardwareGlobals();
        live = nullptr;
    }

    static inline constinit HardwareGlobals* live = nullptr;
};

HardwareGlobals globals;

// At a process exit without dlclose, static objects are destroyed in the reverse order of
// their making, so those of the vendor libraries that the drivers loaded go before ours, and
// a driver would shut down over a finalised library. A static made once the drivers have
// started (and loaded their libraries) goes before those instead. On dlclose it goes with the
// library's other static objects, after the unload steps, and finds nothing left to do.
struct ShutdownOnDestruction {
    ~ShutdownOnDestruction() {
        try {
            ShutdownHardwareGlobals();
        } catch (const std::exception& e) {
            brx::LogLine(std::string("Lumora: shut-down at exit failed: ") + e.what());
        } catch (...) {
            brx::LogLine("Lumora: shut-down at exit failed: unexpected exception");
        }
    }
};

void QueueExitShutdown() {
    static ShutdownOnDestruction queued;
}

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
