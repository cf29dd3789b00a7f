/*
 * Exercises events, waits over several descriptors and the recursive critical section, first on
 * one thread with zero or short timeouts and then across threads. An event is watched two ways,
 * through its own waits and through its descriptor, and both must agree on whether it is set.
 * Waits over a list answer the index of the ready entry, or a timeout or failure code. Several
 * waits have no time limit, so a lost wake-up shows as a hang and not as a failed expectation.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/critical_section.h"
#include "platform/event.h"

namespace {

using lumora::Event;
using lumora::WaitResult;

bool Readable(int fd) {
    // The zero timeout makes this a snapshot that never blocks. POLLIN is tested as well as the
    // count, since poll also answers 1 for a bare hang-up or an invalid descriptor.
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// A pipe for descriptors that are not events.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    void CloseWriter() {
        ::close(fds[1]);
        // The -1 keeps the destructor from closing the same number twice, when it might already
        // belong to another descriptor.
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
};

TEST(Event, ManualResetStaysSignalledUntilReset) {
    Event e;
    EXPECT_TRUE(e.ManualResetQ());
    EXPECT_FALSE(e.IsSet());
    EXPECT_EQ(e.Wait(0), WaitResult::TimedOut);
    e.Set();
    e.Set();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(e.Wait(0), WaitResult::Signalled);
    EXPECT_TRUE(Readable(e.fd()));
    e.Reset();
    EXPECT_FALSE(e.IsSet());
    EXPECT_FALSE(Readable(e.fd()));
    EXPECT_EQ(e.Wait(5), WaitResult::TimedOut);
    e.Reset();  // resetting a clear event is harmless
    Event initially(true, true);
    EXPECT_EQ(initially.Wait(0), WaitResult::Signalled);
}

TEST(Event, AutoResetIsTakenByTheWaitThatSeesIt) {
    Event e(false);
    EXPECT_FALSE(e.ManualResetQ());
    e.Set();
    e.Set();  // two sets before a wait make one signal
    EXPECT_TRUE(e.IsSet());
    EXPECT_TRUE(e.IsSet());  // looking consumes nothing
    EXPECT_EQ(e.Wait(0), WaitResult::Signalled);
    EXPECT_EQ(e.Wait(0), WaitResult::TimedOut);
    EXPECT_FALSE(Readable(e.fd()));
    Event initially(false, true);
    // The initial signal has to be there already, because nothing else would ever end this wait.
    EXPECT_EQ(initially.Wait(lumora::kInfinite), WaitResult::Signalled);
}

TEST(WaitForEvents, AnswersTheLowestSignalledIndex) {
    Event a, b(false), c;
    EXPECT_EQ(lumora::WaitForEvents({&a, &b, &c}, 0), lumora::kWaitTimeout);
    EXPECT_EQ(lumora::WaitForEvents({&a, &b, &c}, 10), lumora::kWaitTimeout);
    c.Set();
    b.Set();
    // Both b (1) and c (2) are set, so the lower index wins even though c was set first.
    EXPECT_EQ(lumora::WaitForEvents({&a, &b, &c}, lumora::kInfinite), 1);
    // b was auto-reset and has been taken; c is manual and stays.
    EXPECT_EQ(lumora::WaitForEvents({&a, &b, &c}, 0), 2);
    EXPECT_EQ(lumora::WaitForEvents({&a, &b, &c}, 0), 2);
    EXPECT_EQ(lumora::WaitForEvents({&a, nullptr}, 0), lumora::kWaitFailed);
    EXPECT_EQ(lumora::WaitForEvents({}, 0), lumora::kWaitTimeout);
}

TEST(WaitForAny, EventsBesideOtherDescriptors) {
    Event stop;
    Pipe pipe;
    const lumora::WaitItem items[] = {stop, pipe.fds[0]};
    EXPECT_EQ(lumora::WaitForAny(items, 0), lumora::kWaitTimeout);
    ASSERT_EQ(::write(pipe.fds[1], "x", 1), 1);
    EXPECT_EQ(lumora::WaitForAny(items, lumora::kInfinite), 1);
    EXPECT_TRUE(Readable(pipe.fds[0]));  // descriptors are polled, never read
    stop.Set();
    // The unread byte keeps index 1 ready too, and the event still wins at index 0.
    EXPECT_EQ(lumora::WaitForAny(items, 0), 0);
}

TEST(WaitForAny, BrokenDescriptorsFail) {
    Event e;
    {
        Pipe pipe;
        // On an empty pipe without a writer, poll reports POLLHUP and no POLLIN. The wait must
        // turn that into a failure, or it would never end under the infinite timeout below.
        pipe.CloseWriter();  // hang-up with nothing to read
        const lumora::WaitItem items[] = {e, pipe.fds[0]};
        EXPECT_EQ(lumora::WaitForAny(items, lumora::kInfinite), lumora::kWaitFailed);
    }
    // Duplicating and closing yields a number that was just valid and now names no descriptor.
    int closed = ::dup(e.fd());
    ::close(closed);
    const lumora::WaitItem bad[] = {e, closed};
    EXPECT_EQ(lumora::WaitForAny(bad, 0), lumora::kWaitFailed);
}

TEST(Event, SetFromAnotherThreadWakesAnInfiniteWait) {
    Event e;
    std::thread setter([&] { e.Set(); });
    EXPECT_EQ(e.Wait(lumora::kInfinite), WaitResult::Signalled);
    setter.join();
}

TEST(Event, EachAutoResetSignalWakesExactlyOneWaiter) {
    Event work(false), stop;
    constexpr int kWaiters = 4, kSignals = 200;
    std::atomic<int> taken{0};
    std::vector<int> perWaiter(kWaiters, 0);
    std::vector<std::thread> waiters;
    // The stop event comes first in the list, so it answers 0 and ends the loop, while a taken
    // work signal answers 1. Being manual-reset, one Set of it releases all four threads. Each
    // thread writes its own slot of perWaiter, which is read after the joins.
    for (int w = 0; w < kWaiters; ++w)
        waiters.emplace_back([&, w] {
            for (;;) {
                int r = lumora::WaitForEvents({&stop, &work}, lumora::kInfinite);
                if (r != 1)
                    return;
                ++perWaiter[w];
                taken.fetch_add(1);
            }
        });
    for (int i = 0; i < kSignals; ++i) {
        work.Set();
        // Let one waiter take it before the next Set, so that signals do not merge.
        while (taken.load() <= i) std::this_thread::yield();
    }
    stop.Set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(taken.load(), kSignals);
    int sum = 0;
    for (int n : perWaiter) sum += n;
    EXPECT_EQ(sum, kSignals);
    EXPECT_FALSE(work.IsSet());
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    lumora::CriticalSection cs;
    {
        lumora::CriticalSectionLock outer(cs);
        lumora::CriticalSectionLock inner(cs);  // the same thread may enter again
        // Starts as true so that the expectation fails unless TryLock really ran and was refused.
        // It takes a second thread, since this one could enter again.
        bool otherGot = true;
        std::thread other([&] {
            otherGot = cs.TryLock();
            if (otherGot)
                cs.Unlock();
        });
        other.join();
        EXPECT_FALSE(otherGot);
    }
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                std::lock_guard lock(cs);
                std::lock_guard again(cs);
                // The counter is a plain int, so a gap in the exclusion could lose increments and
                // leave less than 4 x 1000.
                ++counter;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 4000);
}

}  // namespace
