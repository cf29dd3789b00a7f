// A joinable worker thread started with a plain function and argument.
#pragma once

#include <functional>
#include <thread>

#include "brx/api.h"

namespace brx {

class BRX_API Thread {
  public:
    using Function = void (*)(void* argument);

    Thread() = default;
    // Joins a thread that is still running: the owner must have told it to stop.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts fn(argument) on a new thread. Raises ErrorX when a thread started here has not
    // been waited for, or when the system refuses a thread. An ErrorX or other exception
    // escaping fn is logged and ends only that thread.
    void Start_(Function fn, void* argument);
    void Start(std::function<void()> fn);
    // Waits for the thread to end; nothing when none was started. Not from the thread itself.
    void Wait();
    // Started and not yet waited for (it may already have returned).
    bool StartedQ() const { return thread_.joinable(); }
    std::thread::id Id() const { return thread_.get_id(); }

  private:
    std::thread thread_;
};

}  // namespace brx
