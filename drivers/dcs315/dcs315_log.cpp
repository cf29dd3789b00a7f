/*
 * Writes the driver's lines to the log, asking at each call whether the category is enabled.
 */
#include "drivers/dcs315/dcs315_log.h"

#include <cstdarg>
#include <cstdio>

#include "brx/log.h"
#include "frame/log_categories.h"

namespace lumora::dcs315 {

void Log(std::string_view line) {
    if (brx::LogEnabledQ(AcquireLog()))
        brx::LogLine(AcquireLog(), line);
}

void Logf(const char* format, ...) {
    if (!brx::LogEnabledQ(AcquireLog()))
        return;
    // A longer line is cut to 1023 characters and the ending zero.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    brx::LogLine(AcquireLog(), text);
}

}  // namespace lumora::dcs315
