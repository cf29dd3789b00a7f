#include "hardware/builtin_drivers.h"

#include "drivers/dcs315/camera_dll.h"

namespace lumora {

// Each driver's subsystem replaces its function's body with the making and starting of its
// driver. Until then the driver is one that did not start.
ICameraDriver* StartDcs315Driver() {
    return dcs315::StartCameraDll();
}
// StartNikonD1xDriver: drivers/nikon/nikon_start.cpp.
ICameraDriver* StartDcsProDriver() {
    return nullptr;
}

std::span<const BuiltinDriver> BuiltinDrivers() {
    static constexpr BuiltinDriver kDrivers[] = {
        {"Kodak DCS315 Camera", StartDcs315Driver},
        {"Nikon D1X Camera", StartNikonD1xDriver},
        {"Kodak DCS7XX Camera", StartDcsProDriver},
    };
    return kDrivers;
}

}  // namespace lumora
