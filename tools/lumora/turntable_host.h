// What the turntable subcommand and the demo share: reaching the turntable through the
// library's access object, and the simulator settings they run it with.
#pragma once

#include <string>

#include <lumora/hardware/registry_interfaces.h>
#include "tools/lumora/host.h"
#include "tools/turntable_sim/turntable_sim.h"

namespace lumora::host {

// A simulated table that turns quickly enough for a demonstration: at speed 1 it turns
// 4000 steps a second.
inline sim::SimOptions DemoTableOptions(int32_t stepsPerRevolution) {
    sim::SimOptions o;
    o.stepsPerRevolution = stepsPerRevolution;
    o.stepsPerSecondPerUnit = 10;
    return o;
}

// The library's turntable access object; throws std::runtime_error when it has none.
ITurntableAccess* TurntableAccessOf(Library& lib);

}  // namespace lumora::host
