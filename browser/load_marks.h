// LoadMarks: the pictures a scan is loading outside the model's lock. A loader marks a picture
// (Begin) with the model's lock held and clears the mark (End) without it; whoever touches a
// picture with the lock held first waits until it is not marked. Its own mutex is taken after
// the model's lock, never before it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/critical_section.h"

struct IPicture;

namespace lumora {

class LoadMarks {
  public:
    // What the marked work touches. A scan's load may write any of the picture's fields; a
    // reload writes its thumbnail, geometry and whatever the kind reads with them (the JPEG
    // kind rereads its EXIF tags); a drop frees the thumbnail alone, so that the texts and
    // the geometry may be read meanwhile.
    enum class Work { Load, Reload, Drop };
    // hadThumbnail: the picture's thumbnail was loaded when its load began (a refresh loads
    // every row again), so that it still counts as loaded meanwhile.
    void Begin(IPicture* picture, bool hadThumbnail, Work work = Work::Load);
    void End(IPicture* picture);
    bool MarkedQ(IPicture* picture);
    struct MarkState {
        bool marked = false;
        bool hadThumbnail = false;
        Work work = Work::Load;
    };
    MarkState StateOf(IPicture* picture);
    // Until the picture (null: every picture) is not marked.
    void WaitUntilClear(IPicture* picture);
    // The same with `held` let go meanwhile: it is held once by the caller, and held again
    // when this returns.
    void WaitUntilClearReleasing(IPicture* picture, CriticalSection& held) BRX_REQUIRES(held);

  private:
    struct Mark {
        IPicture* picture;
        bool hadThumbnail;
        Work work;
    };
    bool ClearQ(IPicture* picture) const;  // with mutex_ held
    std::vector<Mark>::const_iterator Find(IPicture* picture) const;

    std::mutex mutex_;
    std::condition_variable cleared_;
    std::vector<Mark> marked_;  // a few: one per loader
};

}  // namespace lumora
