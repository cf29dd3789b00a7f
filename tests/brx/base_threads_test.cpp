/*
 * Tests the thread wrapper's life cycle: start, wait, reuse and destruction. Wait returns the
 * object to its unstarted state, and a second start before that is an error. Workers share atomics
 * with the test, which must outlive them.
 */
#include <atomic>
#include <stdexcept>

#include <gtest/gtest.h>

#include "brx/error.h"
#include "brx/thread.h"

namespace {

void AddOne(void* arg) {
    static_cast<std::atomic<int>*>(arg)->fetch_add(1);
}

TEST(Thread, RunsTheFunctionWithItsArgument) {
    std::atomic<int> n{0};
    brx::Thread t;
    EXPECT_FALSE(t.StartedQ());
    t.Wait();  // nothing started: nothing to wait for
    t.Start_(AddOne, &n);
    EXPECT_TRUE(t.StartedQ());
    t.Wait();
    EXPECT_EQ(n.load(), 1);
    EXPECT_FALSE(t.StartedQ());
    t.Start_(AddOne, &n);  // reusable once waited for
    t.Wait();
    EXPECT_EQ(n.load(), 2);
}

TEST(Thread, StartingTwiceWithoutWaitingIsRefused) {
    std::atomic<bool> release{false};
    brx::Thread t;
    // The worker spins until released, so it is certainly still running at the second start. The
    // flag must be set before Wait, or both would hang.
    t.Start([&] {
        while (!release.load()) std::this_thread::yield();
    });
    EXPECT_THROW(t.Start_(AddOne, nullptr), brx::ErrorX);
    release = true;
    t.Wait();
}

TEST(Thread, AnEscapingErrorEndsOnlyThatThread) {
    brx::Thread a, b;
    // An exception leaving a std::thread function would terminate the process, so the wrapper has
    // to catch both its own error type and others.
    a.Start([] { brx::ThrowError("worker failed"); });
    b.Start([] { throw std::runtime_error("other failure"); });
    a.Wait();
    b.Wait();
    SUCCEED();  // the process is still here
}

TEST(Thread, DestructionWaitsForTheThread) {
    std::atomic<int> n{0};
    {
        // The inner scope destroys t before n is read, so a full count proves that the destructor
        // waited.
        brx::Thread t;
        t.Start([&] {
            for (int i = 0; i < 1000; ++i) n.fetch_add(1);
        });
    }
    EXPECT_EQ(n.load(), 1000);
}

}  // namespace
