// The camera drivers built into the library, in the order the registry registers them.
#pragma once

#include <span>

#include <lumora/hardware/camera_interfaces.h>

namespace lumora {

// Makes a driver and runs its start operation. Answers the started driver with one
// reference for the caller, or null when it could not be made or did not start (its
// vendor library is missing, say); the registry then keeps the name with no driver.
using DriverStarter = ICameraDriver* (*)();

struct BuiltinDriver {
    const char* name;
    DriverStarter start;
};

// "Kodak DCS315 Camera": CameraDll over the Kodak PDC SDK, started by OpenDriver.
ICameraDriver* StartDcs315Driver();
// "Nikon D1X Camera": NikonD1XDriver over the MAID module, started by its Init.
ICameraDriver* StartNikonD1xDriver();
// "Kodak DCS7XX Camera": DcsProDriver over the DCS Pro SDK, started by its start check.
ICameraDriver* StartDcsProDriver();

// The three rows above, in registration order.
std::span<const BuiltinDriver> BuiltinDrivers();

}  // namespace lumora
