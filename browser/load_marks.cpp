#include "browser/load_marks.h"

#include <algorithm>

#include "platform/critical_section.h"

namespace lumora {

void LoadMarks::Begin(IPicture* picture) {
    std::lock_guard<std::mutex> hold(mutex_);
    marked_.push_back(picture);
}

void LoadMarks::End(IPicture* picture) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = std::find(marked_.begin(), marked_.end(), picture);
    if (it != marked_.end())
        marked_.erase(it);
    cleared_.notify_all();
}

bool LoadMarks::MarkedQ(IPicture* picture) {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::find(marked_.begin(), marked_.end(), picture) != marked_.end();
}

bool LoadMarks::ClearQ(IPicture* picture) const {
    return picture ? std::find(marked_.begin(), marked_.end(), picture) == marked_.end()
                   : marked_.empty();
}

void LoadMarks::WaitUntilClear(IPicture* picture) {
    std::unique_lock<std::mutex> hold(mutex_);
    cleared_.wait(hold, [&] { return ClearQ(picture); });
}

// The caller holds `held` (through a lock the analysis cannot see) and has it back on return.
void LoadMarks::WaitUntilClearReleasing(IPicture* picture,
                                        CriticalSection& held) BRX_NO_THREAD_SAFETY_ANALYSIS {
    held.Unlock();
    WaitUntilClear(picture);
    held.Lock();
}

}  // namespace lumora
