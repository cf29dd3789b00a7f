#include "browser/load_marks.h"

#include <algorithm>

#include "platform/critical_section.h"

namespace lumora {

std::vector<LoadMarks::Mark>::const_iterator LoadMarks::Find(IPicture* picture) const {
    return std::find_if(marked_.begin(), marked_.end(),
                        [picture](const Mark& m) { return m.picture == picture; });
}

void LoadMarks::Begin(IPicture* picture, bool hadThumbnail) {
    std::lock_guard<std::mutex> hold(mutex_);
    marked_.push_back({picture, hadThumbnail});
}

void LoadMarks::End(IPicture* picture) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = Find(picture);
    if (it != marked_.end())
        marked_.erase(it);
    cleared_.notify_all();
}

bool LoadMarks::MarkedQ(IPicture* picture) {
    std::lock_guard<std::mutex> hold(mutex_);
    return Find(picture) != marked_.end();
}

LoadMarks::MarkState LoadMarks::StateOf(IPicture* picture) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = Find(picture);
    return it == marked_.end() ? MarkState{} : MarkState{true, it->hadThumbnail};
}

bool LoadMarks::ClearQ(IPicture* picture) const {
    return picture ? Find(picture) == marked_.end() : marked_.empty();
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
