// OpenAhead: opens the listed files of one folder on helper threads ahead of the listing, and
// hands the pictures out in listing order, so that rows are appended as a single thread would
// append them. A raw kind reads its facts and develops its thumbnail when it opens a file
// (tens of milliseconds), which one thread would otherwise do for every raw in turn.
//
// Only files of formats that promise concurrent loading (pictures/concurrent_loading.h) are
// opened on helpers; the others are opened by the thread that takes them, in turn. Helpers
// open at most a window of files ahead of the one taken last, so that a large folder holds no
// more opened pictures than rows. Each helper checks the scan's stop flag before each file;
// the destructor returns once every helper has ended.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include <lumora/frame/com_ptr.h>
#include <lumora/pictures/picture_interfaces.h>
#include "brx/cstring.h"

namespace lumora {

class WorkThread;

class OpenAhead {
  public:
    struct File {
        brx::cstring path;
        IPictureFormat* format = nullptr;  // held by the scan's formats
        bool concurrent = false;
    };

    // Starts up to `helpers` threads over `files` (which must outlive this object).
    OpenAhead(const std::vector<File>& files, int helpers, const WorkThread& scan);
    ~OpenAhead();
    OpenAhead(const OpenAhead&) = delete;
    OpenAhead& operator=(const OpenAhead&) = delete;

    // The picture of file i (null when it did not open), opened here when no helper has taken
    // it; files are taken in order, each once.
    ComPtr<IPicture> Take(size_t i);

  private:
    enum class State { Waiting, Opening, Opened };
    struct Slot {
        State state = State::Waiting;
        ComPtr<IPicture> picture;
    };

    void Help();
    ComPtr<IPicture> Open(size_t i) const;

    const std::vector<File>& files_;
    const WorkThread& scan_;
    const size_t window_;

    std::mutex mutex_;
    std::condition_variable opened_;
    std::vector<Slot> slots_;  // guarded by mutex_
    size_t next_ = 0;          // the first file no helper has looked at; guarded by mutex_
    size_t taken_ = 0;         // files handed out; guarded by mutex_
    bool ending_ = false;      // guarded by mutex_
    std::vector<std::thread> helpers_;
};

}  // namespace lumora
