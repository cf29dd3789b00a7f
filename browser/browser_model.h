// BrowserModel: what the browser's windows share. It owns the picture list of the folder
// shown, the background scan that fills it and the watchers of the folder, and presents the
// list to its views as rows of four columns with per-row state and the white-balance setting
// of the selected pictures.
//
// Threads: views call the model on the window thread; the scan thread and the notifier
// threads reach it too (the scan through the scan's side below, the notifiers through
// Refresh). One
// recursive critical section guards the folder and the refresh flag, the list (its rows and
// the pictures in it), the dirty set, the visible rows, and the replacement of the scan and
// of the notifiers. Views are called without it held. A scan loads a picture outside it,
// with the picture marked as being loaded (see BeginLoad); docs/browser.md has the details.
//
// Shutdown: the destructor (and ReleaseScanThread) first releases the notifiers, joining
// their threads, so that no further Refresh can come from them; then it stops every scan it
// started, still running or not, waits for each to end and only then frees it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <lumora/frame/com_ptr.h>
#include "browser/browser_model_interface.h"
#include "browser/kind_filter.h"
#include "browser/load_marks.h"
#include "browser/thumbnail_budget.h"
#include "browser/thumbnail_reloader.h"
#include "brx/cstring.h"
#include "brx/thread_annotations.h"
#include "frame/int_set.h"
#include "frame/string_set.h"
#include "platform/critical_section.h"

struct IPictureList;
struct IPicture;

namespace lumora {

class ScanThread;
class WorkThread;
class FileChangeNotifier;
class ThumbnailStore;

class BrowserModel final : public IBrowserModel {
  public:
    // An empty list, no scan, no notifiers. Raises brx::ErrorX when the list cannot be made.
    BrowserModel();
    ~BrowserModel();
    BrowserModel(const BrowserModel&) = delete;
    BrowserModel& operator=(const BrowserModel&) = delete;

    int32_t ColumnCount() override;
    int32_t ItemCount() override;
    brx::cstring ItemText(int32_t index, int32_t column) override;
    brx::cstring ColumnTitle(int32_t column) override;
    int32_t ItemState(int32_t index, int32_t which) override;
    bool IsDirty(int32_t index) override;
    void ClearDirty(int32_t index) override;
    void AddView(IBrowserView* view) override;
    void RemoveView(IBrowserView* view) override;
    void Refresh(bool full) override;
    void ReloadItem(int32_t index) override;
    std::unique_ptr<brx::Snap> GetThumbnail(int32_t index) override;
    int32_t CompareItems(int32_t i, int32_t j, int32_t column) override;
    brx::cstring ItemName(int32_t index) override;
    void Sort(int32_t column, bool ascending) override;
    int32_t SettingGroupCount() override;
    brx::cstring SettingGroupName(int32_t group) override;
    int32_t SettingChoiceCount(int32_t group) override;
    brx::cstring SettingChoiceName(int32_t group, int32_t index) override;
    bool GetSettingState(int32_t group, int32_t* index) override;
    bool ApplySetting(int32_t mode, const void* argument) override;
    bool SetItemState(IBrowserView* source, int32_t index, int32_t which, int32_t value) override;
    void SetVisibleItems(const IntArray& indices) override;
    brx::cstring DetailText(int32_t index, int32_t detail) override;
    uint32_t ItemOrientation(int32_t index) override;
    bool ItemDrawn(int32_t index) override;

    // The dialogs' side.
    void SetDirectory(std::string_view folder);
    brx::cstring Directory();
    // A file the next scans select when they list it (case is ignored).
    void AddPreselection(std::string_view path);
    // The list shown, with a reference added for the caller. The list has no lock of its own:
    // the caller may change it directly only while no scan runs (after ReleaseScanThread).
    IPictureList* GetList();
    // A new list (one reference) of the selected rows' pictures in display order, while the
    // scan goes on with the model's own; null when it cannot be made.
    IPictureList* CopySelected();
    // Stops the watchers and every scan and waits for them (the dialog's OK and Cancel); the
    // list is left as the scans left it. A later full Refresh starts both again.
    void ReleaseScanThread();

    // A scan is running (the current one or one still finishing after it was replaced).
    bool ScanningQ();
    // Rows whose thumbnail a scan has loaded, those the thumbnail budget dropped since
    // included: the progress a scan has made, whatever the budget holds.
    int32_t RowsLoaded();
    // Waits until no scan runs. A notifier may start another one right after.
    void WaitForScan();
    // Number of watched folders whose notifier has a thread.
    int32_t WatchingCount();

    // Loader threads of the scans started from now on (1 .. kMaxLoaderThreads); a new model
    // takes the number from ReadBrowserSettings.
    void SetLoaderThreads(int threads);
    int LoaderThreads();
    // Whether the scans started from now on use the desktop's thumbnail cache (found where
    // ThumbnailCache::DefaultRoot says at the time of the call); a new model takes the choice
    // from ReadBrowserSettings.
    void SetThumbnailCache(bool on);
    bool ThumbnailCacheQ();
    // The kinds of picture the scans started from now on list (all, JPEG, raw); a full
    // Refresh shows the folder under the new filter.
    void SetKindFilter(KindFilter filter);
    KindFilter GetKindFilter();
    // Rows that keep their thumbnails in memory at most (see ThumbnailBudget); applies at once.
    // A new model takes the number from ReadBrowserSettings.
    void SetThumbnailRows(size_t rows);
    size_t ThumbnailRows();
    // Thumbnails the budget counts as held now.
    size_t HeldThumbnails();

    // The scan's side.
    // What one scan works on, taken once at its start.
    struct ScanRequest {
        brx::cstring directory;
        bool full = false;
        int threads = 1;
        std::shared_ptr<ThumbnailStore> thumbnails;  // null: no cache
        StringSet preselect;                         // lower-cased paths
        KindFilter kinds = KindFilter::All;
        ComPtr<IPictureList> list;  // the list to fill; null: nothing to do
    };
    // Fills `request` unless `scan` was stopped meanwhile (false). A full scan gets a fresh
    // empty list installed as the list shown (when one can be made), a partial one the list
    // shown.
    bool TakeScanRequest(const WorkThread& scan, ScanRequest* request) BRX_EXCLUDES(lock_);
    // The critical section a scan holds while it touches the list, the dirty set and the
    // visible rows.
    CriticalSection& ScanLock() BRX_RETURN_CAPABILITY(lock_) { return lock_; }
    // Whether `list` is the list shown; its rows are then the views' rows.
    bool ShownQ(const IPictureList* list) const BRX_REQUIRES(lock_) { return list_ == list; }
    void MarkDirty(int32_t row) BRX_REQUIRES(lock_) { dirty_.Insert(row); }
    const IntArray& VisibleRows() const BRX_REQUIRES(lock_) { return visible_; }

    // A scan loads a picture's thumbnail outside the lock, so that the window thread is never
    // kept waiting for a decode it does not need. Pictures take no lock of their own: whoever
    // touches a picture with the lock held first waits until no scan is loading it. A load
    // starts only with the lock held and ends without it.
    void BeginLoad(IPicture* picture) BRX_REQUIRES(lock_);
    void EndLoad(IPicture* picture) BRX_EXCLUDES(lock_);
    // Until the picture (null: every picture) is not being loaded, with the lock held
    // throughout, so that no new load starts meanwhile.
    void WaitUntilNotLoading(IPicture* picture) BRX_REQUIRES(lock_);
    // A scan has loaded the picture's thumbnail; `droppable`: its kind loads on any thread, so
    // that the budget may drop it and have it loaded again.
    void ThumbnailLoaded(IPicture* picture, bool droppable) BRX_REQUIRES(lock_);
    // The budget dropped the picture's thumbnail: a scan need not load it again until drawn.
    bool ThumbnailDroppedQ(IPicture* picture) const BRX_REQUIRES(lock_) {
        return budget_.DroppedQ(picture);
    }
    // Frees the thumbnails the budget dropped; called by whoever dropped them, once the lock
    // is let go (the pictures stay marked as being dropped until then). Answers how many.
    size_t FinishDrops() BRX_EXCLUDES(lock_);

    // For tests: called on the thread that loads a dropped thumbnail again or frees one, with
    // the picture marked, before the work; it may block to hold that work in progress.
    void SetThumbnailWorkHook(std::function<void(IPicture*)> hook);

  private:
    // The picture of a row, or null.
    ComPtr<IPicture> PictureAt(int32_t index) BRX_REQUIRES(lock_);
    bool LoadingQ(IPicture* picture);
    // What a caller reads of the rows' pictures: anything, or only what a drop leaves alone
    // (texts, geometry, orientation).
    enum class Reads { Anything, AllButThumbnail };
    // Until none of the rows' pictures is being loaded (with AllButThumbnail, a drop in
    // progress does not count); called with the lock held, and on return it is held and none
    // of them is (nor can start to be while it stays held). Held once, the lock is let go
    // while waiting, so that the loaders meanwhile take their next pictures; held further
    // out, it stays held, as the caller may rely on what it read.
    void WaitForRows(std::initializer_list<int32_t> rows, Reads reads = Reads::Anything)
        BRX_REQUIRES(lock_);
    // Drops the least recently drawn thumbnails beyond the budget that nobody else needs.
    void TrimThumbnails() BRX_REQUIRES(lock_);
    // Marks the picture drawn; a dropped one is asked for again.
    bool Drawn(IPicture* picture) BRX_REQUIRES(lock_);
    // On a reloader thread.
    void Reload(IPicture* picture) BRX_EXCLUDES(lock_);
    void NotifyItemChanged();
    // Releases finished scans that were replaced; with the lock held.
    void PruneRetired() BRX_REQUIRES(lock_);
    // The shutdown order described above; closing refuses further refreshes.
    void StopBackground(bool closing);

    const char* columnTitles_[4] = {"Name", "Date", "Time", "Serial number"};
    CriticalSection lock_;
    ComPtr<ScanThread> scanThread_ BRX_GUARDED_BY(lock_);
    ComPtr<IPictureList> list_ BRX_GUARDED_BY(lock_);
    IntSet dirty_ BRX_GUARDED_BY(lock_);
    StringSet preselect_ BRX_GUARDED_BY(lock_);
    brx::cstring directory_ BRX_GUARDED_BY(lock_);
    bool refreshFull_ BRX_GUARDED_BY(lock_) = false;
    std::vector<IBrowserView*> views_;  // the window thread's
    IntArray visible_ BRX_GUARDED_BY(lock_);
    std::vector<ComPtr<FileChangeNotifier>> notifiers_ BRX_GUARDED_BY(lock_);

    // Replaced scans that may still be finishing a step; freed once they have ended.
    std::vector<ComPtr<ScanThread>> retired_ BRX_GUARDED_BY(lock_);
    // A full refresh asked for and not yet taken up by a scan: a partial refresh asked for
    // meanwhile must not turn it into a partial scan of the previous folder's list.
    bool fullPending_ BRX_GUARDED_BY(lock_) = false;
    bool closing_ BRX_GUARDED_BY(lock_) = false;
    int loaderThreads_ BRX_GUARDED_BY(lock_) = 1;
    KindFilter kinds_ BRX_GUARDED_BY(lock_) = KindFilter::All;
    std::shared_ptr<ThumbnailStore> thumbnails_ BRX_GUARDED_BY(lock_);  // null: no cache

    ThumbnailBudget budget_ BRX_GUARDED_BY(lock_);
    // Dropped, marked, not yet freed. A mutex of its own, taken after the lock or without it:
    // whoever holds the lock and waits for these marks must not keep FinishDrops from them.
    std::mutex droppingMutex_;
    std::vector<ComPtr<IPicture>> dropping_;  // under droppingMutex_
    std::atomic<bool> anyDropping_{false};
    // Thumbnails the reloads' trims freed since their memory was last given back to the system.
    static constexpr size_t kDropsPerGiveBack = 512;
    std::atomic<size_t> reloadDrops_{0};
    // For tests (SetThumbnailWorkHook); under droppingMutex_.
    std::function<void(IPicture*)> workHook_;
    std::atomic<bool> hooked_{false};
    void RunWorkHook(IPicture* picture) BRX_EXCLUDES(lock_);

    LoadMarks loads_;
    // Last: its threads use the members above until it is stopped.
    ThumbnailReloader reloader_;
};

}  // namespace lumora
