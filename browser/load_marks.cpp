#include "browser/load_marks.h"

#include <algorithm>

#include "platform/critical_section.h"

namespace lumora {

std::vector<LoadMarks::Mark>::const_iterator LoadMarks::Find(IPicture* picture) const {
    return std::find_if(marked_.begin(), marked_.end(),
                        [picture](const Mark& m) { return m.picture == picture; });
}

void LoadMarks::Begin(IPicture* picture, bool hadThumbnail, Work work) {
    std::lock_guard<std::mutex> hold(mutex_);
    marked_.push_back({picture, hadThumbnail, work});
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
    return it == marked_.end() ? MarkState{} : MarkState{true, it->hadThumbnail, it->work};
}

bool LoadMarks::ClearQ(IPicture* picture) const {
    return picture ? Find(picture) == marked_.end() : marked_.empty();
}

void LoadMarks::WaitUntilClear(IPicture* picture) {
    std::unique_lock<std::mutex> hold(mutex_);
    cleared_.wait(hold, [&] { return ClearQ(picture); });
}

// Lets go of the caller's one hold of `held` for the wait, and takes it back before returning.
void LoadMarks::WaitUntilClearReleasing(IPicture* picture, CriticalSection& held) {
    held.Unlock();
    WaitUntilClear(picture);
    // mutex_ is free again by now, which keeps the lock order.
    held.Lock();
}

}  // namespace lumora
