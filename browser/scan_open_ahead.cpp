/*
 * Opens files through slots that go from Waiting to Opening; whoever makes that move, under
 * mutex_, opens the file, so none is opened twice. Helpers claim slots in index order and leave
 * their pictures there, while Take waits for a claimed slot or opens an unclaimed file itself. The
 * opening runs without the lock.
 */
#include "browser/scan_open_ahead.h"

#include <algorithm>
#include <system_error>

#include "browser/loader_threads.h"
#include "browser/work_thread.h"

namespace lumora {

OpenAhead::OpenAhead(const std::vector<File>& files, int helpers, const WorkThread& scan)
    : files_(files),
      scan_(scan),
      window_(4 * size_t(helpers > 0 ? helpers : 0)),
      slots_(files.size()) {
    size_t concurrent = 0;
    for (const File& f : files) concurrent += f.concurrent ? 1 : 0;
    // No more helpers than files they may open.
    const size_t wanted = std::min(size_t(helpers > 0 ? helpers : 0), concurrent);
    helpers_.reserve(wanted);
    for (size_t i = 0; i < wanted; ++i) {
        try {
            helpers_.emplace_back([this] { Help(); });
        } catch (const std::system_error&) {
            break;  // the system gives no more threads: fewer open ahead
        }
    }
}

OpenAhead::~OpenAhead() {
    {
        // Set under the mutex, so that a helper between its check of ending_ and its wait cannot
        // miss the wake-up and block the join.
        std::lock_guard hold(mutex_);
        ending_ = true;
    }
    opened_.notify_all();
    for (std::thread& t : helpers_) t.join();
}

ComPtr<IPicture> OpenAhead::Open(size_t i) const {
    ComPtr<IPicture> picture;
    if (FAILED(files_[i].format->OpenFile(files_[i].path.c_str(), picture.Out())))
        picture.Reset();
    return picture;
}

void OpenAhead::Help() {
    UseOneLibraryThreadHere();
    std::unique_lock hold(mutex_);
    for (;;) {
        // The next file a helper may open, within the window past the last one taken.
        while (next_ < files_.size() &&
               (!files_[next_].concurrent || slots_[next_].state != State::Waiting))
            ++next_;
        if (ending_ || next_ >= files_.size() || scan_.StopRequested())
            return;
        // With 3 helpers the window is 12: once file 4 is taken, taken_ is 5 and files up to 16
        // may be opened.
        if (next_ >= taken_ + window_) {
            opened_.wait(hold);
            continue;
        }
        const size_t i = next_++;
        slots_[i].state = State::Opening;
        hold.unlock();
        ComPtr<IPicture> picture = Open(i);
        hold.lock();
        slots_[i].picture = std::move(picture);
        slots_[i].state = State::Opened;
        // Wakes all, since helpers wait on the same variable and a single wake-up could miss the
        // thread in Take.
        opened_.notify_all();
    }
}

ComPtr<IPicture> OpenAhead::Take(size_t i) {
    std::unique_lock hold(mutex_);
    taken_ = i + 1;
    opened_.notify_all();  // the window moved on
    Slot& slot = slots_[i];
    if (slot.state == State::Waiting) {
        slot.state = State::Opening;
        hold.unlock();
        return Open(i);
    }
    // A helper checks for a stop only before claiming a file, so a claimed slot still reaches
    // Opened after one.
    opened_.wait(hold, [&] { return slot.state == State::Opened; });
    return std::move(slot.picture);
}

}  // namespace lumora
