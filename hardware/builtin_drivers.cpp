#include "hardware/builtin_drivers.h"

namespace lumora {

// Each driver's subsystem replaces its function's body with the making and starting of its
// driver. Until then the driver is one that did not start.
ICameraDriver* StartDcs315Driver() {
    return nullptr;
}
ICameraDriver* StartNikonD1xDriver() {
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
