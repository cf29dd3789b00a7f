// ScanLoaders: the loading loop of one scan. Every row of the list is pending, and so is every
// row the listing adds while the loaders run (Add); each loader takes one pending picture at a time
// under the model's critical section, visible rows first, marks it as being loaded, and loads its
// thumbnail, date and serial number outside the lock. The loop runs on the scan's own thread and on
// helper threads of the same scan, so that the pictures of a folder decode on several cores; one
// loader is exactly the loop of a single thread, in the same order.
//
// Pictures of a kind that may not be loaded concurrently (see pictures/concurrent_loading.h)
// are loaded by the scan's own thread only, one after the other; the helpers take the others.
// Two loaders never hold the same picture: taking one removes it from the pending set.
//
// With helpers, loading need not wait for the whole folder to be listed: once the list holds
// every visible row (CoveredQ), Start lets the helpers take what is listed while the scan's
// thread lists the rest; a helper that finds nothing to take waits for the next row or the
// end of the listing. The scan's own thread joins them in Run, after the listing.
//
// Every loader checks the scan's stop flag before each picture; Run (or the destructor, when
// the scan gives up while listing) returns once every helper has ended, so that nothing of the
// scan outlives it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

struct IPicture;
struct IPictureList;

namespace brx {
class Thread;
}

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
    // A row the listing has just appended (at `row`), pending from now on; with the lock held.
    void Add(IPicture* picture, bool concurrent, int32_t row);
    // Whether the list holds every visible row, so that helpers taking rows now take the
    // visible ones first; with the lock held.
    bool CoveredQ() const;
    // Starts threads - 1 helpers while the listing goes on (once; fewer when the system
    // refuses a thread).
    void Start(int threads);
    // Ends the listing and loads every pending picture on `threads` loaders (the calling
    // thread and the helpers Start began, else threads - 1 new ones). False when the scan was
    // stopped.
    bool Run(int threads);

  private:
    enum class Kind { Any, Serial, Concurrent };

    void StartHelpers(size_t helpers);
    void EndListing();
    void JoinHelpers();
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

    // Written with both the model's critical section and wakeMutex_ held; a helper waits for a
    // change on wake_, which it may read with either.
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool listing_ = true;
    uint64_t published_ = 0;  // concurrent pictures added while listing

    // The scan's own thread alone uses these.
    std::vector<std::unique_ptr<brx::Thread>> helpers_;
    bool started_ = false;
};

}  // namespace lumora
