#include "browser/work_thread.h"

#include <exception>

#include "brx/log.h"
#include "frame/log_categories.h"

namespace lumora {

namespace {

void LogWithAddress(const char* text, const void* p) {
    if (!brx::LogEnabledQ(BrowserThreadsLog()))
        return;
    brx::cstring line(text);
    line << brx::PrintPtr(p).view();
    brx::LogLine(BrowserThreadsLog(), line.view());
}

}  // namespace

uint32_t WorkThread::AddRef() {
    return uint32_t(++refs_);
}

uint32_t WorkThread::Release() {
    int32_t n = --refs_;
    if (n == 0) {
        stop_.store(true);
        DropClaim();
    }
    return uint32_t(n);
}

WorkThread::~WorkThread() = default;

void WorkThread::DropClaim() {
    if (--claims_ != 0)
        return;
    // Logged before the destruction begins, so that a worker deleting itself on its own
    // thread is done with everything shared before its derived parts go.
    LogWithAddress("stop running ", this);
    delete this;
}

void WorkThread::Start() {
    running_.store(true);
    ++claims_;
    try {
        std::lock_guard<std::mutex> hold(startLock_);
        thread_.Start([this] { ThreadMain(); });
    } catch (...) {
        running_.store(false);
        --claims_;
        throw;
    }
}

void WorkThread::Wait() {
    std::lock_guard<std::mutex> hold(waitLock_);
    thread_.Wait();
}

void WorkThread::ThreadMain() {
    LogWithAddress("start running work thread ", this);
    while (!stop_.load()) {
        if (!RunOnce())
            break;
    }
    running_.store(false);
    // Start writes thread_ after this thread began; a worker that deletes itself here reads it.
    { std::lock_guard<std::mutex> hold(startLock_); }
    DropClaim();
}

}  // namespace lumora
