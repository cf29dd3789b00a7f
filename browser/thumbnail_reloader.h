// ThumbnailReloader: the threads that load again the thumbnails a browser model dropped, when
// their rows are drawn. The window thread only asks (Ask) and goes on drawing the placeholder;
// the newest requests are served first, so that the rows on screen fill before those scrolled
// past, and only the newest kMaxWaiting wait at all: an older request is given back to the
// asker, whose row is asked for again when it is drawn again.
//
// The threads start with the first request and run until Stop; a later request starts them
// again. Stop is called without the owner's lock held, since a reload takes it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <lumora/frame/com_ptr.h>
#include <lumora/pictures/picture_interfaces.h>

namespace brx {
class Thread;
}

namespace lumora {

class ThumbnailReloader {
  public:
    static constexpr size_t kMaxWaiting = 512;

    // `reload` runs on the reloader's threads, one picture at a time on each.
    explicit ThumbnailReloader(std::function<void(IPicture*)> reload);
    ~ThumbnailReloader();  // stops first
    ThumbnailReloader(const ThumbnailReloader&) = delete;
    ThumbnailReloader& operator=(const ThumbnailReloader&) = delete;

    // Threads started from the next start on (at least 1).
    void SetThreads(int threads);
    // Queues a reload of the picture; gives back the request it pushed out, if any. Refused
    // (the picture given back) once stopping.
    ComPtr<IPicture> Ask(IPicture* picture);
    // Ends the threads after their current reload and gives back the requests not served.
    std::vector<ComPtr<IPicture>> Stop();

  private:
    void Loop();

    std::function<void(IPicture*)> reload_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<ComPtr<IPicture>> waiting_;  // newest at the back
    std::vector<std::unique_ptr<brx::Thread>> threads_;
    int wanted_ = 1;
    bool stop_ = false;
    bool stopping_ = false;  // Stop is joining: no thread may start meanwhile
};

}  // namespace lumora
