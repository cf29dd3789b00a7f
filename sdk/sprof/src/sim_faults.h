// The stand-in's fault table and call counts (sim_sprof_* in sprof/sim.h).
#pragma once

#include <string>

#include "sdk/entry_guard.h"
#include "sprof/api.h"
#include "sprof/sim.h"

namespace sim {

// Counts the call; answers the injected status, or 0 to go on.
SpStatus Fault(const char* entry);
// A text given by sim_sprof_set_error_text, or empty.
std::string ErrorText(SpStatus status);

}  // namespace sim
