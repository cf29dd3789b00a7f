/*
 * Calls clients back at set times from one worker thread, which the first Add starts. The queue is
 * ordered by due time, and a client remembers its place in it, so it can be taken out directly.
 * One mutex guards the queue and the clients' scheduling fields, but it is released during a
 * callback. running_ and runningCancelled_ tell Remove and the loop what the other is doing in
 * that gap.
 */
#include "brx/delay.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "brx/error.h"
#include "brx/log.h"

namespace brx {

namespace {

// A repeating client with a zero period would keep the timer thread busy forever.
constexpr auto kMinimumPeriod = std::chrono::milliseconds(1);

}  // namespace

DelayServer::DelayServer() = default;

// The worker must have stopped before the clients are detached. Clearing server_ makes a later
// Cancel do nothing instead of reaching a destroyed server.
DelayServer::~DelayServer() {
    Shutdown();
    std::lock_guard lock(mutex_);
    for (DelayClient* client : clients_) client->server_ = nullptr;
    clients_.clear();
}

size_t DelayServer::PendingCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

// Adding a queued client again replaces its entry, so it has at most one. The minimum applies to
// the period; the first delay may be zero.
void DelayServer::Add(DelayClient* client, Clock::duration delay, bool repeat) {
    std::lock_guard lock(mutex_);
    if (stopping_)
        return;
    client->server_ = this;
    clients_.insert(client);
    if (client->queued_)
        queue_.erase(client->where_);
    client->repeat_ = repeat;
    client->period_ = std::max<Clock::duration>(delay, kMinimumPeriod);
    client->where_ = queue_.emplace(Clock::now() + delay, client);
    client->queued_ = true;
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { Run(); });
        threadId_ = thread_.get_id();
    }
    // The worker may be sleeping until a later due time than the new entry's.
    wake_.notify_one();
}

void DelayServer::Remove(DelayClient* client) {
    std::unique_lock lock(mutex_);
    if (client->queued_) {
        queue_.erase(client->where_);
        client->queued_ = false;
    }
    client->repeat_ = false;
    DelayServer* self = this;
    // Clears server_ if it still names this server; a different value stays.
    client->server_.compare_exchange_strong(self, nullptr);
    clients_.erase(client);
    if (running_ != client)
        return;
    runningCancelled_ = true;
    if (std::this_thread::get_id() == threadId_)
        return;  // cancelled from its own callback
    // Waits until the callback has returned, so the caller may then destroy the client. The wait
    // releases the mutex, which the loop needs to reset running_.
    finished_.wait(lock, [&] { return running_ != client; });
}

void DelayServer::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (queue_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto first = queue_.begin();
        Clock::time_point due = first->first;
        if (due > Clock::now()) {
            wake_.wait_until(lock, due);
            // Starts over after a wait, since the first entry may have changed or Shutdown may
            // have been called.
            continue;
        }
        DelayClient* client = first->second;
        queue_.erase(first);
        client->queued_ = false;
        running_ = client;
        runningCancelled_ = false;
        // Unlocked so that the callback can schedule or cancel clients itself.
        lock.unlock();
        try {
            client->DelayElapsed();
        } catch (const std::exception& e) {
            LogLine(cstring("Delay callback failed: ") << e.what());
        } catch (...) {
            LogLine("Delay callback failed");
        }
        lock.lock();
        // A cancelled client may be gone already: touch it only when it was not cancelled.
        if (!runningCancelled_ && !stopping_ && client->repeat_ && !client->queued_) {
            // Counting from due avoids drift, and a late callback doesn't cause a burst: due at
            // 100 ms with a 10 ms period and finished at 135 ms, the next is 135, not 110.
            Clock::time_point next = std::max(due + client->period_, Clock::now());
            client->where_ = queue_.emplace(next, client);
            client->queued_ = true;
        }
        running_ = nullptr;
        finished_.notify_all();
    }
}

void DelayServer::Shutdown() {
    std::thread worker;
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        for (auto& [when, client] : queue_) {
            client->queued_ = false;
            client->repeat_ = false;
        }
        queue_.clear();
        wake_.notify_all();
        // Moving the thread out lets a second Shutdown find nothing to join. The join comes after
        // unlocking, because the worker needs the mutex to leave its loop.
        worker = std::move(thread_);
    }
    if (!worker.joinable())
        return;
    if (worker.get_id() == std::this_thread::get_id())
        worker.detach();  // from a callback: the loop ends when it returns
    else
        worker.join();
}

namespace {

DelayServer& GlobalServer() {
    // Never destroyed, so clients cancelling after shutdown find a valid (stopped) server.
    static DelayServer* server = new DelayServer;
    return *server;
}

// Stops the global timer thread when the core library goes away (process exit).
struct GlobalShutdown {
    ~GlobalShutdown() { GlobalServer().Shutdown(); }
} globalShutdown;

}  // namespace

DelayServer& GetGlobalDelayServer() {
    return GlobalServer();
}

DelayClient::~DelayClient() {
    Cancel();
}

void DelayClient::Schedule(DelayServer& server, double seconds, bool repeat) {
    DelayServer* previous = server_.load();
    // Leaves the old server first, so that a client isn't queued in two at once.
    if (previous && previous != &server)
        previous->Remove(this);
    if (!(seconds > 0))
        seconds = 0;                   // also NaN
    seconds = std::min(seconds, 1e9);  // beyond any realistic delay; keeps the cast defined
    auto delay = std::chrono::duration_cast<DelayServer::Clock::duration>(
        std::chrono::duration<double>(seconds));
    server.Add(this, delay, repeat);
}

void DelayClient::Cancel() {
    if (DelayServer* server = server_.load())
        server->Remove(this);
}

// Run clears queued_ before the callback, so even a repeating client reads as unscheduled inside
// it unless it was added again.
bool DelayClient::ScheduledQ() const {
    DelayServer* server = server_.load();
    if (!server)
        return false;
    std::lock_guard lock(server->mutex_);
    return queued_;
}

}  // namespace brx
