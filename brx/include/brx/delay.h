// The delay service: one timer thread calls clients back after a delay, once or repeatedly.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "brx/api.h"

namespace brx {

class DelayClient;

// Owns the timer thread (started on first use). Callbacks run one at a time on that thread.
class BRX_API DelayServer {
  public:
    DelayServer();
    // Stops the thread; every client still scheduled is unscheduled without a call, and
    // clients that outlive the server find themselves unscheduled. Destroy a server only when
    // no other thread is using its clients (the global server is never destroyed).
    ~DelayServer();
    DelayServer(const DelayServer&) = delete;
    DelayServer& operator=(const DelayServer&) = delete;

    // Stops the thread and drops every pending call; later Schedule calls are ignored. A
    // callback running at that moment finishes first (unless Shutdown is called from it).
    void Shutdown();
    // Clients waiting to be called.
    size_t PendingCount() const;

  private:
    friend class DelayClient;
    using Clock = std::chrono::steady_clock;

    void Add(DelayClient* client, Clock::duration delay, bool repeat);
    // Unschedules client and waits for its running callback, unless on the timer thread.
    void Remove(DelayClient* client);
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;      // the timer thread: queue changed or shutting down
    std::condition_variable finished_;  // Remove: the running callback returned
    std::multimap<Clock::time_point, DelayClient*> queue_;
    std::set<DelayClient*> clients_;  // every client whose server_ is this
    DelayClient* running_ = nullptr;
    bool runningCancelled_ = false;  // the running client was cancelled (maybe destroyed)
    std::thread thread_;
    std::thread::id threadId_;
    bool stopping_ = false;
};

// The process-wide server. Its thread is stopped when the core library unloads (process
// exit); the object itself stays valid so that late Cancel calls are harmless.
BRX_API DelayServer& GetGlobalDelayServer();

// Derive and implement DelayElapsed. A derived class's destructor must call Cancel() first,
// so that no call reaches a half-destroyed object; ~DelayClient cancels again as a backstop.
class BRX_API DelayClient {
  public:
    DelayClient() = default;
    virtual ~DelayClient();
    DelayClient(const DelayClient&) = delete;
    DelayClient& operator=(const DelayClient&) = delete;

    // Calls DelayElapsed after `seconds` (negative counts as 0), and then every `seconds`
    // when repeat is set, until cancelled. Scheduling again replaces the pending call, also
    // from inside DelayElapsed.
    void Schedule(DelayServer& server, double seconds, bool repeat);
    // After return, no call is pending and none is running (when called from inside
    // DelayElapsed, that call returns normally and no further one follows).
    void Cancel();
    bool ScheduledQ() const;

  protected:
    virtual void DelayElapsed() = 0;

  private:
    friend class DelayServer;

    // The server last scheduled on; the other fields are guarded by its mutex.
    std::atomic<DelayServer*> server_{nullptr};
    bool queued_ = false;
    bool repeat_ = false;
    DelayServer::Clock::duration period_{};
    std::multimap<DelayServer::Clock::time_point, DelayClient*>::iterator where_;
};

}  // namespace brx
