/*
 * Measures seconds on the steady clock, which changes to the system time don't affect, and logs
 * them on destruction if the timer has a name and logging is enabled.
 */
#include "brx/timer.h"

#include "brx/log.h"

namespace brx {

RealTimer::RealTimer(strptr name) : name_(name.view()), start_(std::chrono::steady_clock::now()) {}

RealTimer::~RealTimer() {
    if (name_.empty() || !LogEnabledQ())
        return;
    cstring line(name_);
    line << " " << Elapsed() << " s";
    LogLine(line);
}

void RealTimer::Reset() {
    start_ = std::chrono::steady_clock::now();
}

double RealTimer::Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

}  // namespace brx
