// The self-deleting worker on real threads: who deletes it, and when.
#include "browser/work_thread.h"

#include <condition_variable>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "brx/log.h"
#include "tests/browser/log_capture.h"

namespace {

// RunOnce blocks until the test opens the gate, then answers `again` until `runs` calls.
class GatedWorker final : public lumora::WorkThread {
  public:
    // The promise belongs to the test and must outlive the worker, whose destructor sets it.
    GatedWorker(std::promise<void>* deleted, int runs) : deleted_(deleted), runs_(runs) {}
    // Lets a test see the delete through the future, without touching a worker that may be gone.
    ~GatedWorker() override { deleted_->set_value(); }

    bool RunOnce() override {
        {
            std::unique_lock<std::mutex> hold(mutex_);
            entered_ = true;
            changed_.notify_all();
            // The condition also covers a gate opened before the thread arrives. It never closes
            // again, so later calls pass straight through.
            changed_.wait(hold, [&] { return open_; });
            sawStop_ = StopRequested();
        }
        // With runs_ at 3 the answers are true, true, false. The count changes outside the mutex,
        // so calls() is to be read only after Wait().
        return ++calls_ < runs_;
    }
    // On return the thread is inside RunOnce, and it stays there until Open().
    void WaitEntered() {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [&] { return entered_; });
    }
    void Open() {
        std::lock_guard<std::mutex> hold(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool sawStop() {
        std::lock_guard<std::mutex> hold(mutex_);
        return sawStop_;
    }
    int calls() const { return calls_; }

  private:
    std::promise<void>* deleted_;
    int runs_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false, open_ = false, sawStop_ = false;
    int calls_ = 0;
};

TEST(WorkThread, LastReleaseWhileRunningLeavesTheDeleteToTheThread) {
    std::promise<void> deleted;
    auto done = deleted.get_future();
    // So many runs that the stop, not the count, is what ends the thread.
    auto* w = new GatedWorker(&deleted, 1000);
    w->AddRef();
    w->Start();
    w->WaitEntered();
    // A new worker has no references, so this gives up the only one. The closed gate keeps it
    // alive for Open(); after that it must not be touched.
    EXPECT_EQ(w->Release(), 0u);
    // Still alive: the thread is inside RunOnce.
    EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    w->Open();
    done.wait();  // the thread saw stop after this call and deleted the worker
}

TEST(WorkThread, FinishedWorkerStaysUntilReleased) {
    std::promise<void> deleted;
    auto done = deleted.get_future();
    auto* w = new GatedWorker(&deleted, 3);
    w->AddRef();
    w->Open();
    w->Start();
    w->Wait();
    EXPECT_FALSE(w->RunningQ());
    EXPECT_EQ(w->calls(), 3);
    EXPECT_FALSE(w->sawStop());
    // The reference is still held, so the end of the thread alone deletes nothing.
    EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    w->Release();  // deletes at once
    EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

TEST(WorkThread, StopThenWaitThenReleaseDeletesInRelease) {
    lumora::test::LogCapture log("BrowserThreads");
    std::promise<void> deleted;
    auto done = deleted.get_future();
    auto* w = new GatedWorker(&deleted, 1000);
    w->AddRef();
    w->AddRef();
    w->Start();
    w->WaitEntered();
    // Asked before the gate opens, so the first call already sees it. That call still answers
    // true, yet no second one follows.
    w->RequestStop();
    w->Open();
    w->Wait();
    EXPECT_TRUE(w->sawStop());
    EXPECT_EQ(w->calls(), 1);
    // Formed while the worker still exists, for the search in the log afterwards.
    const std::string address = brx::PrintPtr(w).str();
    EXPECT_EQ(w->Release(), 1u);
    EXPECT_EQ(w->Release(), 0u);
    EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    const std::string text = log.Text();
    size_t start = text.find("start running work thread " + address + "\r\n");
    size_t stop = text.find("stop running " + address + "\r\n");
    EXPECT_NE(start, std::string::npos) << text;
    EXPECT_NE(stop, std::string::npos) << text;
    // npos is the largest size_t, so a missing stop line would pass this comparison; the checks
    // above rule that out.
    EXPECT_LT(start, stop);
}

TEST(WorkThread, NeverStartedWorkerIsDeletedByRelease) {
    std::promise<void> deleted;
    auto done = deleted.get_future();
    auto* w = new GatedWorker(&deleted, 1);
    w->AddRef();
    w->Wait();  // nothing to wait for
    // No thread was ever started, so the delete happens inside this call and the future is ready
    // at once.
    w->Release();
    EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

}  // namespace
