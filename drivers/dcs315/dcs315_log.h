// The DCS315 driver's log lines, written to the "AcquireLog" category when it is enabled.
#pragma once

#include <string_view>

namespace lumora::dcs315 {

void Log(std::string_view line);
// printf-style; the line is formatted only when the category is enabled.
void Logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace lumora::dcs315
