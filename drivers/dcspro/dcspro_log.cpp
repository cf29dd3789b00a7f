/*
 * Passes a line to the log while logging is on and drops it otherwise.
 */
#include "drivers/dcspro/dcspro_log.h"

#include "brx/log.h"

namespace lumora::dcspro {

void Log(std::string_view line) {
    if (brx::LogEnabledQ())
        brx::LogLine(line);
}

}  // namespace lumora::dcspro
