// ScanLoaders: the loading loop of one scan, after the listing. Every row of the list is
// pending; each loader takes one pending picture at a time under the model's critical
// section, visible rows first, marks it as being loaded, and loads its thumbnail, date and
// serial number outside the lock. The loop runs on the scan's own thread and on helper threads
// of the same scan, so that the pictures of a folder decode on several cores; one loader is
// exactly the loop of a single thread, in the same order.
//
// Pictures of a kind that may not be loaded concurrently (see pictures/concurrent_loading.h)
// are loaded by the scan's own thread only, one after the other; the helpers take the others.
// Two loaders never hold the same picture: taking one removes it from the pending set.
//
// Every loader checks the scan's stop flag before each picture; Run returns once every helper
// has ended, so that nothing of the scan outlives it.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

struct IPicture;
struct IPictureList;

namespace lumora {

class BrowserModel;
class WorkThread;

class ScanLoaders {
  public:
    // Whether a picture may be loaded at the same time as other pictures.
    using ConcurrentQ = std::function<bool(IPicture*)>;

    ScanLoaders(BrowserModel& model, IPictureList* list, const WorkThread& scan);
    ~ScanLoaders();
    ScanLoaders(const ScanLoaders&) = delete;
    ScanLoaders& operator=(const ScanLoaders&) = delete;

    // Marks every row of the list pending and, while the list is the model's, dirty; holds a
    // reference on each picture until the loaders are done.
    void MarkPending(const ConcurrentQ& concurrent);
    // Loads every pending picture on `threads` loaders (the calling thread and threads - 1
    // helpers; fewer when the system refuses a thread). False when the scan was stopped.
    bool Run(int threads);

  private:
    enum class Kind { Any, Serial, Concurrent };

    void Loop(Kind lane, bool helpersRun);
    // The next picture for a loader of `lane` (Any: the scan's own thread), removed from the
    // pending set and marked as being loaded; null when none is left. With the lock held.
    IPicture* Take(Kind lane, bool helpersRun, int32_t* row);
    IPicture* FirstFrom(Kind kind, int32_t* row);
    bool Matches(IPicture* p, Kind kind) const;
    IPicture* At(int32_t row) const;
    bool AnyLeft(Kind kind) const;

    BrowserModel& model_;
    IPictureList* list_;
    const WorkThread& scan_;

    // Guarded by the model's critical section.
    std::unordered_set<IPicture*> pending_;
    std::unordered_set<IPicture*> serial_;  // the pending ones of a kind loaded one at a time
    // Per kind: rows before it hold no pending picture of that kind (unless rows moved).
    int32_t cursor_[3] = {0, 0, 0};
    std::vector<IPicture*> held_;
};

}  // namespace lumora
