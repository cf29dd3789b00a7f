// The driver's log lines. They go to the log whenever it is on, under no category: the
// DCS Pro binding and camera have always logged there, and hosts read them there.
#pragma once

#include <string_view>

namespace lumora::dcspro {

void Log(std::string_view line);

}  // namespace lumora::dcspro
