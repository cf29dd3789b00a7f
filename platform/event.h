// Events on eventfd: manual-reset unless asked otherwise, and waitable together with any
// other file descriptor (an inotify change notification, a serial port) because each event
// has a descriptor that is readable exactly while the event is signalled.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>

namespace lumora {

constexpr int kInfinite = -1;

enum class WaitResult { Signalled, TimedOut, Failed };

struct WaitItem;

class Event {
  public:
    // Raises brx::ErrorX when the system has no descriptor left.
    explicit Event(bool manualReset = true, bool initiallySet = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Waits up to timeoutMs (kInfinite: no limit, 0: just test). An auto-reset event is
    // reset by the wait that sees it, so exactly one waiter wins each Set.
    WaitResult Wait(int timeoutMs);
    // Signalled now; consumes nothing, even for an auto-reset event.
    bool IsSet() const;

    bool ManualResetQ() const { return manualReset_; }
    // Readable while signalled; poll it, never read it (that would reset the event).
    int fd() const { return fd_; }

  private:
    friend int WaitForAny(std::span<const WaitItem> items, int timeoutMs);
    // Consumes the signal of an auto-reset event; false when another waiter took it.
    bool Consume();

    int fd_;
    bool manualReset_;
};

// One thing to wait for: an event, or a descriptor that becomes readable.
struct WaitItem {
    WaitItem(Event& e) : event(&e), fd(e.fd()) {}
    WaitItem(int descriptor) : event(nullptr), fd(descriptor) {}
    Event* event;
    int fd;
};

constexpr int kWaitTimeout = -1;
constexpr int kWaitFailed = -2;

// Waits until one of the items is ready and answers its index (the lowest ready one),
// kWaitTimeout after timeoutMs, or kWaitFailed (bad descriptor, error or hang-up on a
// descriptor). An auto-reset event that is answered has been reset; descriptors are only
// polled, never read.
int WaitForAny(std::span<const WaitItem> items, int timeoutMs);
int WaitForEvents(std::span<Event* const> events, int timeoutMs);
inline int WaitForEvents(std::initializer_list<Event*> events, int timeoutMs) {
    return WaitForEvents(std::span<Event* const>(events.begin(), events.size()), timeoutMs);
}

}  // namespace lumora
