#include "browser/thumbnail_budget.h"

#include <algorithm>

namespace lumora {

void ThumbnailBudget::MakeMostRecent(Entry& e) {
    if (e.state == State::Held) {
        lru_.splice(lru_.begin(), lru_, e.place);
        return;
    }
    e.state = State::Held;
    lru_.push_front(e.picture.get());
    e.place = lru_.begin();
}

void ThumbnailBudget::Loaded(IPicture* picture) {
    if (!picture)
        return;
    auto [it, fresh] = entries_.try_emplace(picture);
    Entry& e = it->second;
    if (fresh) {
        e.picture = ComPtr<IPicture>(picture);
        e.state = State::Dropped;  // not in lru_ yet
    } else if (e.state == State::Held) {
        return;  // loaded again by a refresh, which is no draw: its place stays
    }
    MakeMostRecent(e);
}

void ThumbnailBudget::Reloaded(IPicture* picture) {
    auto it = entries_.find(picture);
    if (it != entries_.end() && it->second.state == State::Waiting)
        MakeMostRecent(it->second);
}

void ThumbnailBudget::ReloadFailed(IPicture* picture) {
    auto it = entries_.find(picture);
    if (it == entries_.end() || it->second.state != State::Held)
        return;
    lru_.erase(it->second.place);
    it->second.state = State::Dropped;
}

ThumbnailBudget::Draw ThumbnailBudget::Drawn(IPicture* picture) {
    auto it = entries_.find(picture);
    if (it == entries_.end())
        return Draw::Unknown;
    Entry& e = it->second;
    switch (e.state) {
        case State::Held:
            MakeMostRecent(e);
            return Draw::Held;
        case State::Dropped:
            e.state = State::Waiting;
            return Draw::Reload;
        case State::Waiting:
            break;
    }
    return Draw::Waiting;
}

void ThumbnailBudget::ReloadAbandoned(IPicture* picture) {
    auto it = entries_.find(picture);
    if (it != entries_.end() && it->second.state == State::Waiting)
        it->second.state = State::Dropped;
}

bool ThumbnailBudget::DroppedQ(IPicture* picture) const {
    auto it = entries_.find(picture);
    return it != entries_.end() && it->second.state != State::Held;
}

bool ThumbnailBudget::ReloadWantedQ(IPicture* picture) const {
    auto it = entries_.find(picture);
    return it != entries_.end() && it->second.state == State::Waiting;
}

void ThumbnailBudget::Trim(const std::function<Verdict(IPicture*)>& decide) {
    if (!OverQ())
        return;
    // A few below the limit, so that not every load pays for a trim; only a few, since each
    // drop frees memory under the owner's lock, which the window thread may be waiting for.
    const size_t target = limit_ - std::min<size_t>(limit_ / 16, kTrimSlack);
    // Entries kept move to the front, so a walk never meets the same one twice; bounded, so
    // that a list whose pictures are all held elsewhere costs little per call.
    size_t steps = 2 * (lru_.size() - target) + 64;
    while (lru_.size() > target && steps-- > 0) {
        IPicture* oldest = lru_.back();
        auto it = entries_.find(oldest);
        Entry& e = it->second;
        switch (decide(oldest)) {
            case Verdict::Keep:
                lru_.splice(lru_.begin(), lru_, e.place);
                break;
            case Verdict::Drop:
                lru_.pop_back();
                e.state = State::Dropped;
                break;
            case Verdict::Forget:
                lru_.pop_back();
                entries_.erase(it);
                break;
        }
    }
}

void ThumbnailBudget::Clear() {
    lru_.clear();
    entries_.clear();
}

}  // namespace lumora
