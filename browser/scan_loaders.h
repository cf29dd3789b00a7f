// ScanLoaders: the loading loop of one scan. Every row of the list is pending, and so is every
// row the listing adds while helpers already run (Add); each loader takes one pending picture
// at a time under the model's critical section, visible rows first, marks it as being loaded,
// and loads its thumbnail, date and serial number outside the lock. The loop runs on the
// scan's own thread and on helper threads of the same scan, so that the pictures of a folder
// decode on several cores; one loader is exactly the loop of a single thread, in the same
// order, after the whole listing.
//
// Pictures of a kind that may not be loaded concurrently (see pictures/concurrent_loading.h)
// are loaded by the scan's own thread only, one after the other; the helpers take the others.
// Two loaders never hold the same picture: taking one removes it from the pending set.
//
// With helpers, loading starts before the listing ends: once the list holds every visible row
// (CoveredQ), Start lets helpers take what is listed while the scan's thread lists the rest.
// A helper that finds nothing to take ends; Run, after the listing, starts as many again as
// are needed and joins the scan's own thread to them.
//
// While the first screen is being loaded, it comes first: a loader that finds no visible row to
// take waits while a visible row is still being loaded (at most that load) rather than taking
// another row, so that the screen's last loads run on cores not all busy; and the scan's thread,
// still listing, loads visible rows itself (LoadFirstScreen) before it lists on.
//
// Every loader checks the scan's stop flag before each picture; Run (or the destructor, when
// the scan gives up while listing) returns once every helper has ended, so that nothing of the
// scan outlives it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <lumora/frame/com_ptr.h>
#include "browser/browser_model.h"

struct IPicture;
struct IPictureList;

namespace brx {
class Thread;
}

namespace lumora {

class WorkThread;

class ScanLoaders {
  public:
    // Whether a picture may be loaded at the same time as other pictures.
    using ConcurrentQ = std::function<bool(IPicture*)>;

    // The model's critical section, which guards the loaders' shared state too.
    CriticalSection& Lock() const BRX_RETURN_CAPABILITY(model_.ScanLock()) {
        return model_.ScanLock();
    }

    ScanLoaders(BrowserModel& model, IPictureList* list, const WorkThread& scan);
    ~ScanLoaders();  // joins the helpers first
    ScanLoaders(const ScanLoaders&) = delete;
    ScanLoaders& operator=(const ScanLoaders&) = delete;

    // Marks every row of the list pending and, while the list is the model's, dirty; holds a
    // reference on each picture until the loaders are done.
    void MarkPending(const ConcurrentQ& concurrent);
    // The same for a row the listing has just appended at `row`; with the lock held.
    void Add(IPicture* picture, bool concurrent, int32_t row) BRX_REQUIRES(model_.ScanLock());
    // Whether the list holds every visible row, so that helpers starting now take the visible
    // rows first; with the lock held.
    bool CoveredQ() const BRX_REQUIRES(model_.ScanLock());
    // Starts threads - 1 helpers while the listing goes on (once, when a picture they may take
    // is pending; fewer when the system refuses a thread).
    void Start(int threads);
    // Loads every pending picture on `threads` loaders: the calling thread and up to
    // threads - 1 helpers. False when the scan was stopped.
    bool Run(int threads);
    // On the scan's thread while it lists: loads the visible rows still pending, one after
    // another, until none is left (or the scan is stopped).
    void LoadFirstScreen();

  private:
    enum class Kind { Any, Serial, Concurrent };

    void Loop(Kind lane);
    // Starts helpers until `wanted` are taking (counted in running_), or, with
    // onlyWhatIsPending, as many as there are pending pictures they may take, if fewer; at
    // most `wanted` in all.
    void StartHelpers(size_t wanted, bool onlyWhatIsPending);
    void JoinHelpers();
    // The next picture for a loader of `lane` (Any: the scan's own thread), removed from the
    // pending set and marked as being loaded; null when none is left. With the lock held.
    // *droppable: of a kind any loader may load, so that the model may drop its thumbnail and
    // load it again; *thumbnail: its thumbnail is to be loaded (not one the model dropped).
    // *wait: none was taken because the first screen's last rows are being loaded and the
    // loader is to look again once they are (visibleOnly: only a visible row is taken).
    IPicture* Take(Kind lane, int32_t* row, bool* droppable, bool* thumbnail, bool* wait,
                   bool visibleOnly = false) BRX_REQUIRES(model_.ScanLock());
    // A visible row of the list shown is being loaded by a helper's kind of loader.
    bool FirstScreenInFlightQ() const BRX_REQUIRES(model_.ScanLock());
    // Loads one taken picture outside the lock and clears its mark.
    void LoadTaken(IPicture* picture, bool thumbnail) BRX_EXCLUDES(model_.ScanLock());
    // A load has ended: the model counts its thumbnail, and the loaders' reference goes.
    void Loaded(IPicture* picture, bool droppable) BRX_REQUIRES(model_.ScanLock());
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
    // A reference on each picture until it is loaded, so that a picture pending stays alive.
    std::unordered_map<IPicture*, ComPtr<IPicture>> held_;
    size_t running_ = 0;  // helpers that have not yet found the pending set empty
    // Taken and not yet counted: true for a kind any loader may load.
    std::unordered_map<IPicture*, bool> inFlight_;
    // Loaders waiting for the first screen's last loads, and what wakes them.
    std::condition_variable_any firstScreen_;
    size_t waiting_ = 0;

    // The scan's own thread alone uses these.
    std::vector<std::unique_ptr<brx::Thread>> helpers_;
    bool started_ = false;
};

}  // namespace lumora
