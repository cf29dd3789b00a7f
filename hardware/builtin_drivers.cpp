#include "hardware/builtin_drivers.h"

#include "drivers/dcs315/camera_dll.h"

namespace lumora {

// The Nikon and DCS Pro start functions live with their drivers (drivers/nikon,
// drivers/dcspro); the DCS315's hands over to its binding.
ICameraDriver* StartDcs315Driver() {
    return dcs315::StartCameraDll();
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
