/*
 * Runs a pool of worker threads over one deque guarded by one mutex. Ask appends at the back and
 * starts the pool if there is none; each worker's Loop pops from the back and calls the callback
 * unlocked. Stop joins the workers and hands back what is still queued.
 */
#include "browser/thumbnail_reloader.h"

#include <algorithm>

#include "brx/error.h"
#include "brx/thread.h"

namespace lumora {

ThumbnailReloader::ThumbnailReloader(std::function<void(IPicture*)> reload)
    : reload_(std::move(reload)) {}

ThumbnailReloader::~ThumbnailReloader() {
    Stop();
}

void ThumbnailReloader::SetThreads(int threads) {
    std::lock_guard<std::mutex> hold(mutex_);
    wanted_ = std::max(1, threads);
}

ComPtr<IPicture> ThumbnailReloader::Ask(IPicture* picture) {
    ComPtr<IPicture> out;
    std::lock_guard<std::mutex> hold(mutex_);
    if (stopping_)
        return ComPtr<IPicture>(picture);
    waiting_.emplace_back(picture);
    // With 512 already waiting, the new request makes 513 and the front one, the oldest, goes back
    // to the caller.
    if (waiting_.size() > kMaxWaiting) {
        out = std::move(waiting_.front());
        waiting_.pop_front();
    }
    if (threads_.empty()) {
        // Still true after an earlier Stop; left so, new workers would return at once.
        stop_ = false;
        threads_.reserve(size_t(wanted_));
        for (int i = 0; i < wanted_; ++i) {
            auto t = std::make_unique<brx::Thread>();
            try {
                t->Start([this] { Loop(); });
            } catch (const brx::ErrorX&) {
                break;  // fewer threads do the work; with none, the requests wait for Stop
            }
            threads_.push_back(std::move(t));
        }
    }
    wake_.notify_one();
    return out;
}

std::vector<ComPtr<IPicture>> ThumbnailReloader::Stop() {
    std::vector<std::unique_ptr<brx::Thread>> threads;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stop_ = true;
        stopping_ = true;
        threads.swap(threads_);
    }
    wake_.notify_all();
    // Joined without the mutex, which a worker needs to wake and see stop_.
    for (auto& t : threads) t->Wait();
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<ComPtr<IPicture>> left(std::make_move_iterator(waiting_.begin()),
                                       std::make_move_iterator(waiting_.end()));
    waiting_.clear();
    stopping_ = false;
    return left;
}

void ThumbnailReloader::Loop() {
    for (;;) {
        ComPtr<IPicture> next;
        {
            std::unique_lock<std::mutex> hold(mutex_);
            wake_.wait(hold, [this] { return stop_ || !waiting_.empty(); });
            // Tested before the queue, so requests still waiting are left for Stop to return.
            if (stop_)
                return;
            next = std::move(waiting_.back());
            waiting_.pop_back();
        }
        reload_(next.get());
    }
}

}  // namespace lumora
