#include "frame/boundary.h"

#include "brx/log.h"

namespace lumora {

void LogBoundaryError(std::string_view context, std::string_view message) noexcept {
    try {
        if (!brx::LogEnabledQ())
            return;
        brx::LogLock lock;
        lock.text().Add(context).Add(message).Add("\r\n");
    } catch (...) {
        // Out of memory while logging: the result code still reaches the caller.
    }
}

}  // namespace lumora
