// The camera drivers built into the library, as the registry starts them. The plug-in's
// wiring (plugin/builtin_drivers.cpp) knows the drivers and installs their table here when the
// library loads, so that the registry needs no driver of its own to link.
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

// The table the registry registers, in registration order. Installed once, at load, before
// any host call; the table must outlive every registry that reads it. Until then it is empty.
void InstallBuiltinDrivers(std::span<const BuiltinDriver> drivers);
std::span<const BuiltinDriver> InstalledBuiltinDrivers();

}  // namespace lumora
