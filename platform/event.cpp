#include "platform/event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include "brx/error.h"

namespace lumora {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left before deadline for poll (-1: no deadline).
int Remaining(bool limited, Clock::time_point deadline) {
    if (!limited)
        return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        return 0;
    // Round up so that the wait never ends just before the deadline and spins.
    return int(left.count()) + 1;
}

}  // namespace

Event::Event(bool manualReset, bool initiallySet)
    : fd_(::eventfd(initiallySet ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC)), manualReset_(manualReset) {
    if (fd_ < 0)
        brx::ThrowError(brx::cstring("Can't create event: ") << brx::errstr().view());
}

Event::~Event() {
    ::close(fd_);
}

void Event::Set() {
    uint64_t one = 1;
    // Only EAGAIN (counter at its maximum) can fail here, and that is still "set".
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Event::Reset() {
    Consume();
}

bool Event::Consume() {
    uint64_t count = 0;
    for (;;) {
        if (::read(fd_, &count, sizeof count) == sizeof count)
            return true;
        if (errno != EINTR)
            return false;  // EAGAIN: not set (someone else took it)
    }
}

bool Event::IsSet() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

WaitResult Event::Wait(int timeoutMs) {
    const WaitItem item(*this);
    int r = WaitForAny(std::span<const WaitItem>(&item, 1), timeoutMs);
    if (r == 0)
        return WaitResult::Signalled;
    return r == kWaitTimeout ? WaitResult::TimedOut : WaitResult::Failed;
}

int WaitForAny(std::span<const WaitItem> items, int timeoutMs) {
    bool limited = timeoutMs >= 0;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    std::vector<pollfd> fds(items.size());
    for (;;) {
        for (size_t i = 0; i < items.size(); ++i) fds[i] = pollfd{items[i].fd, POLLIN, 0};
        int n = ::poll(fds.data(), nfds_t(fds.size()), Remaining(limited, deadline));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return kWaitFailed;
        }
        for (size_t i = 0; i < items.size(); ++i) {
            short re = fds[i].revents;
            if (re & POLLNVAL)
                return kWaitFailed;
            if (re & POLLIN) {
                Event* e = items[i].event;
                // An auto-reset event is won by the one waiter whose read takes the count.
                if (e && !e->ManualResetQ() && !e->Consume())
                    continue;
                return int(i);
            }
            if (re & (POLLERR | POLLHUP))
                return kWaitFailed;
        }
        if (n == 0 && Remaining(limited, deadline) == 0)
            return kWaitTimeout;
    }
}

int WaitForEvents(std::span<Event* const> events, int timeoutMs) {
    std::vector<WaitItem> items;
    items.reserve(events.size());
    for (Event* e : events) {
        if (!e)
            return kWaitFailed;
        items.emplace_back(*e);
    }
    return WaitForAny(items, timeoutMs);
}

}  // namespace lumora
