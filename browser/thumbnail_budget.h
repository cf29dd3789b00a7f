// ThumbnailBudget: how many rows keep their thumbnail in memory. Every row of a folder of 50 000
// pictures holding its 40 KiB thumbnail for good would keep 2 GB resident; a budget of rows
// bounds it. The thumbnails that may be dropped are kept in the order they were last drawn (or
// loaded); once more than the limit are held, the least recently drawn are dropped, as far as
// the owner lets each go (one still shown, being loaded, or held by someone else stays). A
// dropped row's thumbnail is loaded again when it is drawn (Drawn says so).
//
// Pictures are known by their object; each entry holds a reference, so that a picture cannot
// go and another come at the same address while it is known. No lock of its own: the owner
// guards it (the browser model's critical section).
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <unordered_map>

#include <lumora/frame/com_ptr.h>
#include <lumora/pictures/picture_interfaces.h>

namespace lumora {

// Rows whose thumbnails a browser model keeps at most, unless set otherwise: 2048 thumbnails of
// 144 x 96 pixels are 83 MB, and a folder up to that size is kept whole. Thumbnails loaded
// again land in the reloading threads' allocator arenas while the memory freed stays in the
// loaders', so a browse that has scrolled through a large folder holds about twice this.
inline constexpr size_t kDefaultThumbnailRows = 2048;

class ThumbnailBudget {
  public:
    explicit ThumbnailBudget(size_t limit = kDefaultThumbnailRows) : limit_(limit ? limit : 1) {}
    ThumbnailBudget(const ThumbnailBudget&) = delete;
    ThumbnailBudget& operator=(const ThumbnailBudget&) = delete;

    void SetLimit(size_t rows) { limit_ = rows ? rows : 1; }
    size_t Limit() const { return limit_; }
    // Thumbnails known to be held (dropped ones and those being loaded again do not count).
    size_t HeldCount() const { return lru_.size(); }
    bool OverQ() const { return lru_.size() > limit_; }

    // The picture's thumbnail has just been loaded, and it may be dropped and loaded again
    // later: it is held, and the most recent unless it was held already.
    void Loaded(IPicture* picture);
    // The same for a reload that Drawn asked for, counted as it starts; nothing when the
    // picture is no longer known (the list was replaced meanwhile) or no longer waits for one.
    void Reloaded(IPicture* picture);
    // A reload counted by Reloaded brought no thumbnail back: dropped again, so that the next
    // draw asks once more.
    void ReloadFailed(IPicture* picture);

    enum class Draw {
        Unknown,  // not a picture whose thumbnail may be dropped
        Held,     // held; now the most recent
        Reload,   // dropped: the caller loads it again and then calls Reloaded
        Waiting,  // dropped, and a reload is already asked for
    };
    Draw Drawn(IPicture* picture);
    // A reload asked for was not made (given up, or the picture was already being loaded by
    // someone else who did not know of the request): the next draw asks again.
    void ReloadAbandoned(IPicture* picture);
    // Dropped, or waiting for its reload.
    bool DroppedQ(IPicture* picture) const;
    // Waiting for the reload Drawn asked for.
    bool ReloadWantedQ(IPicture* picture) const;

    enum class Verdict {
        Keep,    // still needed: stays held, counted as drawn now
        Drop,    // the caller dropped its thumbnail
        Forget,  // no longer shown anywhere: the entry goes
    };
    // While more than the limit are held, asks `decide` about the least recently drawn, down to
    // a little below the limit (so that not every load pays for a trim); `decide` drops the
    // thumbnail when it answers Drop. Looks at a bounded number of entries per call.
    void Trim(const std::function<Verdict(IPicture*)>& decide);

    void Clear();

  private:
    static constexpr size_t kTrimSlack = 8;
    enum class State { Held, Dropped, Waiting };
    struct Entry {
        ComPtr<IPicture> picture;
        State state = State::Held;
        std::list<IPicture*>::iterator place;  // in lru_ while held
    };
    void MakeMostRecent(Entry& e);

    size_t limit_;
    std::unordered_map<IPicture*, Entry> entries_;
    std::list<IPicture*> lru_;  // held ones, most recently drawn first
};

}  // namespace lumora
