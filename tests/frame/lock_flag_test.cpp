// The lock flag taken and tested from several threads at once.
#include "frame/lock_flag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace lumora {
namespace {

TEST(LockFlag, AnswersWhatItWasAndTurns) {
    LockFlag flag;
    EXPECT_TRUE(flag.IsUnlocked());
    EXPECT_EQ(flag.Lock(), 0);
    EXPECT_EQ(flag.Lock(), 1);
    EXPECT_FALSE(flag.IsUnlocked());
    EXPECT_EQ(flag.Unlock(), 0);
    EXPECT_EQ(flag.Unlock(), 1);
    EXPECT_TRUE(flag.IsUnlocked());
}

// Threads that lock at once: exactly one finds it clear, whoever tests it meanwhile.
TEST(LockFlag, OneOfManyLockersFindsItClear) {
    constexpr int kThreads = 8;
    for (int round = 0; round < 50; ++round) {
        LockFlag flag;
        std::atomic<int> firsts{0};
        std::latch start(kThreads + 1);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&] {
                start.arrive_and_wait();
                if (flag.Lock() == 0)
                    ++firsts;
            });
        start.arrive_and_wait();
        while (flag.IsUnlocked()) {
        }
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(firsts.load(), 1);
    }
}

}  // namespace
}  // namespace lumora
