/*
 * Tests the log: which categories may write, what reaches the file, and how lines from several
 * threads stay apart. The fixture passes the configuration through environment variables, which
 * take effect when ReloadLogConfiguration is called, and the tests then compare the whole file
 * with the expected text. Further tests cover PrintPtr and a timer that logs its span when it is
 * destroyed.
 */
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "brx/log.h"
#include "brx/timer.h"
#include "support/temp_dir.h"

namespace {

using lumora::test::ReadFile;
using lumora::test::TempDir;

// Points the log at a fresh file for one test and switches it off afterwards.
class LogTest : public ::testing::Test {
  protected:
    // A null argument removes the category variable, while "" sets it to empty text. Both leave
    // every category disabled, but they take different paths. The reload has to follow the changes
    // to the environment.
    void Configure(const char* categories) {
        ::setenv("LUMORA_LOG", file().c_str(), 1);
        if (categories)
            ::setenv("LUMORA_LOG_CATEGORIES", categories, 1);
        else
            ::unsetenv("LUMORA_LOG_CATEGORIES");
        brx::ReloadLogConfiguration();
    }
    // Runs before dir is destroyed, so the log lets go of the file while its folder still exists.
    void TearDown() override {
        ::unsetenv("LUMORA_LOG");
        ::unsetenv("LUMORA_LOG_CATEGORIES");
        brx::ReloadLogConfiguration();
    }
    std::string file() const { return (dir / "lumora.log").string(); }
    // A log that was never created reads as empty text.
    std::string Log() const { return std::filesystem::exists(file()) ? ReadFile(file()) : ""; }

    TempDir dir;
};

TEST_F(LogTest, OffWithoutALogFile) {
    ::unsetenv("LUMORA_LOG");
    ::setenv("LUMORA_LOG_CATEGORIES", "*", 1);
    brx::ReloadLogConfiguration();
    brx::LogCategory c("Anything");
    EXPECT_FALSE(brx::LogEnabledQ());
    EXPECT_FALSE(brx::LogEnabledQ(c));
    // lock_log hands out the shared text and holds the lock until unlock_log, so the two calls
    // must come in pairs.
    brx::lock_log() << "dropped";
    brx::unlock_log();
    brx::LogLine(c, "dropped too");
    EXPECT_EQ(brx::lock_log(), "");  // the shared text does not keep what was dropped
    brx::unlock_log();
}

TEST_F(LogTest, CategoriesStartDisabledUnlessConfigured) {
    struct Case {
        const char* configuration;
        bool browserThreads, acquireLog, notifyThreads;
    };
    // Names are compared whole and without regard to case: "acquirelog" enables AcquireLog, but
    // "Browser" does not enable BrowserThreads. Spaces after a comma are ignored, and "*" enables
    // all.
    constexpr Case cases[] = {
        {nullptr, false, false, false},
        {"", false, false, false},
        {"BrowserThreads", true, false, false},
        {"acquirelog, BrowserThreads", true, true, false},
        {"*", true, true, true},
        {"Browser", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configuration ? c.configuration : "(unset)");
        Configure(c.configuration);
        // Created after Configure, so these categories pick up their state at construction. The
        // reload test covers the opposite order.
        brx::LogCategory threads("BrowserThreads"), acquire("AcquireLog"), notify("NotifyThreads");
        EXPECT_EQ(brx::LogEnabledQ(threads), c.browserThreads);
        EXPECT_EQ(brx::LogEnabledQ(acquire), c.acquireLog);
        EXPECT_EQ(brx::LogEnabledQ(notify), c.notifyThreads);
        // The library's start-up: disable, then let the configuration decide again.
        threads.Disable();
        EXPECT_FALSE(threads.Enabled());
        threads.ApplyConfiguration();
        EXPECT_EQ(threads.Enabled(), c.browserThreads);
    }
}

TEST_F(LogTest, LinesEndWithCrLfAndOnlyEnabledCategoriesWrite) {
    Configure("AcquireLog");
    brx::LogCategory on("AcquireLog"), off("BrowserUpdates");
    EXPECT_TRUE(brx::LogEnabledQ());
    brx::LogLine(on, "Build started");
    brx::LogLine(off, "not written");
    brx::LogLine("uncategorised");
    {
        brx::LogLock lock;
        lock.text() << "ImageTrap::GetImage: "
                    << "failed"
                    << "\r\n";
    }
    // unlock_log writes the text as it stands and adds no line end, so the expected file closes
    // with a bare "b", whereas LogLine appends CR LF itself.
    brx::lock_log() << "b";
    brx::unlock_log();
    EXPECT_EQ(Log(), "Build started\r\nuncategorised\r\nImageTrap::GetImage: failed\r\nb");
}

TEST_F(LogTest, ReloadAppliesToExistingCategories) {
    Configure(nullptr);
    brx::LogCategory c("NotifyThreads");
    EXPECT_FALSE(c.Enabled());
    // The category already exists here, so the reload has to reach it and not only categories
    // created later.
    Configure("NotifyThreads");
    EXPECT_TRUE(c.Enabled());
}

TEST_F(LogTest, DestroyedCategoriesLeaveNothingBehind) {
    Configure("*");
    {
        auto name = std::make_unique<std::string>("Temporary");
        // The category receives a bare pointer to text on the heap. Freeing that text afterwards
        // stands in for a module being unloaded, and a memory checker would report a later read.
        auto c = std::make_unique<brx::LogCategory>(name->c_str());
        c.reset();
        name.reset();  // a module's text goes away when it unloads
    }
    Configure("Temporary");  // must not read the freed name
    SUCCEED();
}

TEST_F(LogTest, LinesFromManyThreadsStayWhole) {
    Configure("Threads");
    brx::LogCategory c("Threads");
    constexpr int kThreads = 4, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                // Odd lines go through LogLine and even ones through LogLock, so both ways of
                // writing compete for the same lock and must give the same format.
                if (i % 2) {
                    brx::LogLine(c, "thread " + std::to_string(t) + " line " + std::to_string(i));
                } else {
                    brx::LogLock lock;  // pieces appended under one lock form one line
                    lock.text() << "thread " << t << " line " << i;
                    lock.text() << "\r\n";
                }
                if (i == kLines / 2 && t == 0)
                    c.Enable();  // toggling races nothing
            }
        });
    // All writers must have finished before the file is read.
    for (auto& th : threads) th.join();
    std::istringstream in(Log());
    std::string line;
    int count = 0;
    std::vector<int> perThread(kThreads, 0);
    while (std::getline(in, line)) {
        ASSERT_FALSE(line.empty());
        // getline removes only the line feed, so the carriage return must still be the last
        // character.
        ASSERT_EQ(line.back(), '\r') << line;
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d\r", &t, &i), 2) << line;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        // perThread[t] holds the next number expected from that thread, so a lost, repeated or
        // reordered line fails here. The total is then 4 * 300 = 1200.
        EXPECT_EQ(i, perThread[t]++);  // each thread's lines in its own order
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

TEST(PrintPtr, HexWithPrefix) {
    EXPECT_EQ(brx::PrintPtr(nullptr), "0x0");
    EXPECT_EQ(brx::PrintPtr(reinterpret_cast<void*>(0xabc123)), "0xabc123");
}

TEST_F(LogTest, NamedTimerLogsItsSpan) {
    // No category is enabled, yet the named timer is expected to write its line: it depends only
    // on the log file being set.
    Configure(nullptr);
    {
        brx::RealTimer t("***>>> --- Purge:");
        EXPECT_GE(t.Elapsed(), 0.0);
        double a = t.Elapsed();
        EXPECT_GE(t.Elapsed(), a);  // steady clock: never goes back
        t.Reset();
        brx::RealTimer silent;
    }
    // Read after the block, because the timer writes its line on destruction.
    std::string log = Log();
    ASSERT_TRUE(log.starts_with("***>>> --- Purge: ")) << log;
    EXPECT_TRUE(log.ends_with(" s\r\n")) << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1);  // one line: the silent timer wrote nothing
}

}  // namespace
