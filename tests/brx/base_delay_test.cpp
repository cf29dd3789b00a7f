/*
 * Exercises brx::DelayServer, which calls its clients on a thread of its own once their delay has
 * passed. Client counts the calls and passes each on to a lambda, Signal lets the test thread wait
 * for a point inside a callback, and Drain queues a marker behind earlier work to show that
 * nothing more is coming. Apart from the shutdown test, clients go away before their server, and
 * their destructor cancels what is still scheduled.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "brx/delay.h"

namespace {

using namespace std::chrono_literals;

// A flag a test can wait for; the wait limit only turns a hang into a failure.
class Signal {
  public:
    // The flag is set under the lock and stays set, so a Wait that starts after Raise returns at
    // once and no wake-up is lost.
    void Raise() {
        std::lock_guard lock(m_);
        raised_ = true;
        cv_.notify_all();
    }
    // Answers false if 30 seconds pass without Raise. The predicate keeps a spurious wake-up from
    // ending the wait early.
    bool Wait() {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, 30s, [&] { return raised_; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool raised_ = false;
};

// The count is written on the timer thread and read by the test, hence the atomic.
class Client : public brx::DelayClient {
  public:
    explicit Client(std::function<void(Client&)> onCall = {}) : onCall_(std::move(onCall)) {}
    // Cancel has to be called here and not left to the base class: by the time a base destructor
    // runs, onCall_ is gone and DelayElapsed no longer dispatches to this class.
    ~Client() override { Cancel(); }
    int calls() const { return calls_.load(); }

  protected:
    // Counts before calling the lambda, so calls() is already 1 inside the first callback. Nothing
    // touches a member after the lambda returns, which is what lets a lambda delete its own
    // client.
    void DelayElapsed() override {
        calls_.fetch_add(1);
        if (onCall_)
            onCall_(*this);
    }

  private:
    std::atomic<int> calls_{0};
    std::function<void(Client&)> onCall_;
};

// Runs a one-shot sentinel behind whatever is queued on the server with a shorter delay:
// callbacks run in due order on one thread, so anything still scheduled at `period` comes
// first.
void Drain(brx::DelayServer& server, double after) {
    // The signal is declared before the sentinel, so the sentinel is destroyed, and thereby
    // cancelled, while the signal still exists.
    Signal done;
    Client sentinel([&](Client&) { done.Raise(); });
    sentinel.Schedule(server, after, false);
    ASSERT_TRUE(done.Wait());
}

TEST(DelayService, OneShotCallsOnceOnTheTimerThread) {
    brx::DelayServer server;
    Signal called;
    std::thread::id where;
    Client c([&](Client&) {
        where = std::this_thread::get_id();
        // Raising after the write to where also publishes it: both sides pass through the signal's
        // mutex before the test reads the id.
        called.Raise();
    });
    c.Schedule(server, 0.01, false);
    ASSERT_TRUE(called.Wait());
    // The marker is due well after 0.01, so a wrong second call would have been counted by now.
    Drain(server, 0.05);
    EXPECT_EQ(c.calls(), 1);
    EXPECT_NE(where, std::this_thread::get_id());
    EXPECT_FALSE(c.ScheduledQ());
    EXPECT_EQ(server.PendingCount(), 0u);
}

TEST(DelayService, RepeatsUntilCancelled) {
    brx::DelayServer server;
    Signal fifth;
    Client c([&](Client& self) {
        if (self.calls() == 5)
            fifth.Raise();
    });
    c.Schedule(server, 0.002, true);
    ASSERT_TRUE(fifth.Wait());
    c.Cancel();
    // The count may already be above 5, since repeats go on until Cancel returns. From here on it
    // must stand still.
    int after = c.calls();
    EXPECT_FALSE(c.ScheduledQ());
    Drain(server, 0.05);
    EXPECT_EQ(c.calls(), after);
}

TEST(DelayService, CancelAndRescheduleFromInsideTheCallback) {
    brx::DelayServer server;
    Signal stopped, rescheduledDone;
    Client selfCancelling([&](Client& self) {
        if (self.calls() == 3) {
            // Cancel normally waits for a running callback, but called from that callback it has
            // to return, or the timer thread would wait for itself.
            self.Cancel();
            stopped.Raise();
        }
    });
    Client chained([&](Client& self) {
        // Calls 1, 2 and 3 each schedule the next one and the fourth raises the signal, which
        // gives the total of 4 checked below.
        if (self.calls() < 4)
            self.Schedule(server, 0.001, false);
        else
            rescheduledDone.Raise();
    });
    selfCancelling.Schedule(server, 0.001, true);
    chained.Schedule(server, 0.001, false);
    ASSERT_TRUE(stopped.Wait());
    ASSERT_TRUE(rescheduledDone.Wait());
    Drain(server, 0.05);
    EXPECT_EQ(selfCancelling.calls(), 3);
    EXPECT_EQ(chained.calls(), 4);
}

TEST(DelayService, CancelWaitsForARunningCallback) {
    brx::DelayServer server;
    Signal inside, release;
    std::atomic<bool> finished{false};
    Client c([&](Client&) {
        inside.Raise();
        release.Wait();
        finished = true;
    });
    c.Schedule(server, 0, false);
    ASSERT_TRUE(inside.Wait());
    std::atomic<bool> finishedWhenCancelReturned{false};
    std::thread canceller([&] {
        c.Cancel();
        // Whether Cancel arrived while the callback was blocked or after it had finished, finished
        // must be true once Cancel returns. A false here would mean that Cancel did not wait.
        finishedWhenCancelReturned = finished.load();
    });
    release.Raise();
    canceller.join();
    EXPECT_TRUE(finishedWhenCancelReturned.load());
}

TEST(DelayService, ClientsDestroyedWhileScheduledAreNeverCalledAfterwards) {
    brx::DelayServer server;
    // Under the sanitizers a call into a destroyed client is reported as a use after free.
    for (int i = 0; i < 200; ++i) {
        // The rounds let destruction fall before, during or after a call, and the yield in odd
        // rounds gives the timer thread a better chance to get in first.
        auto c = std::make_unique<Client>();
        c->Schedule(server, 0, true);
        if (i % 2)
            std::this_thread::yield();
        c.reset();
    }
    // A client that deletes itself from its own callback.
    Signal deleted;
    Client* self = new Client([&](Client& me) {
        Signal* done = &deleted;  // the closure goes with the client
        delete &me;
        done->Raise();
    });
    // Scheduled as repeating, so deletion inside the callback must also prevent the next round
    // from being queued. The zero pending count below confirms that.
    self->Schedule(server, 0.001, true);
    ASSERT_TRUE(deleted.Wait());
    Drain(server, 0.05);
    EXPECT_EQ(server.PendingCount(), 0u);
}

TEST(DelayService, CallsInDueOrder) {
    brx::DelayServer server;
    std::mutex m;
    std::vector<int> order;
    auto record = [&](int n) {
        // n is captured by value because it ends when record returns, while m and order live as
        // long as the test.
        return [&, n](Client&) {
            std::lock_guard lock(m);
            order.push_back(n);
        };
    };
    Client late(record(3)), early(record(1)), middle(record(2));
    // Scheduled in the order 3, 1, 2, so a server that simply kept the order of scheduling would
    // fail.
    late.Schedule(server, 0.3, false);
    early.Schedule(server, 0.05, false);
    middle.Schedule(server, 0.15, false);
    Drain(server, 0.4);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(DelayService, SchedulingAgainReplacesThePendingCall) {
    brx::DelayServer server;
    Client c;
    c.Schedule(server, 3600, false);
    EXPECT_TRUE(c.ScheduledQ());
    EXPECT_EQ(server.PendingCount(), 1u);
    c.Schedule(server, 0, false);
    // The count may be 1 or already 0, since a call without delay can run before this line. A
    // count of 2 would mean that the old entry was kept.
    EXPECT_LE(server.PendingCount(), 1u);
    Drain(server, 0.05);
    EXPECT_EQ(c.calls(), 1);
}

TEST(DelayService, OddDelaysCountAsNoDelay) {
    brx::DelayServer server;
    Client negative, nan, huge;
    negative.Schedule(server, -5, false);
    // Ordered comparisons with NaN are false, so a plain test for a negative delay does not catch
    // it.
    nan.Schedule(server, std::numeric_limits<double>::quiet_NaN(), false);
    // Infinity is the exception among the odd values: it stays pending and is not called.
    huge.Schedule(server, std::numeric_limits<double>::infinity(), false);
    Drain(server, 0.05);
    EXPECT_EQ(negative.calls(), 1);
    EXPECT_EQ(nan.calls(), 1);
    EXPECT_EQ(huge.calls(), 0);
    EXPECT_TRUE(huge.ScheduledQ());
}

TEST(DelayService, ShutdownDropsPendingCallsAndLaterSchedules) {
    // Declared outside the server's block, so these clients outlive it and their destructors
    // cancel after it is gone.
    Client pending, late;
    {
        brx::DelayServer server;
        pending.Schedule(server, 3600, true);
        server.Shutdown();
        EXPECT_FALSE(pending.ScheduledQ());
        late.Schedule(server, 0, false);
        EXPECT_FALSE(late.ScheduledQ());
        pending.Cancel();  // harmless on a stopped server
        late.Cancel();
    }
    EXPECT_EQ(pending.calls(), 0);
    EXPECT_EQ(late.calls(), 0);
}

TEST(DelayService, GlobalServer) {
    brx::DelayServer& global = brx::GetGlobalDelayServer();
    EXPECT_EQ(&global, &brx::GetGlobalDelayServer());
    Signal called;
    Client c([&](Client&) { called.Raise(); });
    c.Schedule(global, 0.001, false);
    ASSERT_TRUE(called.Wait());
    // The keep-alive pattern: repeat on the global server, cancelled by the destructor.
    auto keepAlive = std::make_unique<Client>();
    keepAlive->Schedule(global, 0.001, true);
    // No call is awaited first, so the destructor may meet the client before, during or between
    // its calls.
    keepAlive.reset();
}

TEST(DelayService, MovingAClientToAnotherServer) {
    brx::DelayServer a, b;
    Client c;
    c.Schedule(a, 3600, false);
    c.Schedule(b, 0, false);
    // Scheduling on b has to take the entry off a, otherwise the client would stay queued on both
    // servers.
    EXPECT_EQ(a.PendingCount(), 0u);
    Drain(b, 0.05);
    EXPECT_EQ(c.calls(), 1);
}

}  // namespace
