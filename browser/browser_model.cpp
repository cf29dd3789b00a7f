#include "browser/browser_model.h"

#include <algorithm>
#include <ctime>

#include <lumora/browser/picture_list_interface.h>
#include <lumora/frame/string_sink.h>
#include "browser/browser_settings.h"
#include "browser/file_change_notifier.h"
#include "browser/freed_memory.h"
#include "browser/natural_order.h"
#include "browser/picture_list.h"
#include "browser/query_interface.h"
#include "browser/redirect_table.h"
#include "browser/scan_thread.h"
#include "browser/thumbnail_cache.h"
#include "browser/thumbnail_sink.h"
#include "brx/error.h"
#include "brx/log.h"
#include "brx/path.h"

namespace lumora {

namespace {

// Brings a comparison result of any size down to -1, 0 or 1, so that text columns answer
// CompareItems in the same form as the date columns.
int Sign(int v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// Local time, as the user reads dates. A date of 0 is formatted like any other (the start of
// 1970): the column shows what the picture answers.
brx::cstring FormatLocal(uint32_t seconds, const char* format) {
    time_t t = time_t(seconds);
    struct tm local;
    if (!localtime_r(&t, &local))
        return {};
    char text[64];
    size_t n = strftime(text, sizeof text, format, &local);
    return brx::cstring(text, n);
}

}  // namespace

BrowserModel::BrowserModel()
    : list_(ComPtr<IPictureList>::Adopt(NewPictureList())),
      reloader_([this](IPicture* picture) { Reload(picture); }) {
    // One reloader: with several, the window thread, drawing the rows they load, contended
    // with them for the lock and often waited longer than one picture's load (119 to 183 of
    // 154 000 calls with four, while scrolling through 10 000 rows; 1 with one).
    reloader_.SetThreads(1);
    if (!list_)
        brx::ThrowError("Can't create the picture list");
    const BrowserSettings settings = ReadBrowserSettings();
    SetLoaderThreads(settings.loaderThreads);
    SetThumbnailCache(settings.thumbnailCache);
    SetThumbnailRows(settings.thumbnailRows);
}

BrowserModel::~BrowserModel() {
    StopBackground(true);
}

void BrowserModel::StopBackground(bool closing) {
    std::vector<ComPtr<FileChangeNotifier>> notifiers;
    {
        CriticalSectionLock hold(lock_);
        if (closing)
            closing_ = true;
        notifiers.swap(notifiers_);
    }
    // Outside the lock: a notifier thread may be waiting for it inside Refresh, and its
    // release joins that thread.
    for (ComPtr<FileChangeNotifier>& n : notifiers) n.Reset();

    std::vector<ComPtr<ScanThread>> scans;
    {
        CriticalSectionLock hold(lock_);
        scans.swap(retired_);
        if (scanThread_)
            scans.push_back(std::move(scanThread_));
    }
    for (const ComPtr<ScanThread>& s : scans) s->RequestStop();
    for (ComPtr<ScanThread>& s : scans) {
        s->Wait();
        s.Reset();
    }

    // Outside the lock too: a reload takes it. Requests not served are asked again when their
    // rows are drawn again.
    std::vector<ComPtr<IPicture>> unserved = reloader_.Stop();
    CriticalSectionLock hold(lock_);
    for (const ComPtr<IPicture>& p : unserved) budget_.ReloadAbandoned(p.get());
}

void BrowserModel::ReleaseScanThread() {
    StopBackground(false);
}

void BrowserModel::PruneRetired() {
    auto done = std::stable_partition(retired_.begin(), retired_.end(),
                                      [](const ComPtr<ScanThread>& s) { return s->RunningQ(); });
    for (auto it = done; it != retired_.end(); ++it) {
        (*it)->Wait();  // has ended; returns at once
        it->Reset();
    }
    retired_.erase(done, retired_.end());
}

bool BrowserModel::ScanningQ() {
    CriticalSectionLock hold(lock_);
    if (scanThread_ && scanThread_->RunningQ())
        return true;
    for (const ComPtr<ScanThread>& s : retired_)
        if (s->RunningQ())
            return true;
    return false;
}

void BrowserModel::WaitForScan() {
    for (;;) {
        // Held while waiting, so that a Refresh on another thread cannot free them.
        std::vector<ComPtr<ScanThread>> running;
        {
            CriticalSectionLock hold(lock_);
            if (scanThread_ && scanThread_->RunningQ())
                running.push_back(scanThread_);
            for (const ComPtr<ScanThread>& s : retired_)
                if (s->RunningQ())
                    running.push_back(s);
        }
        if (running.empty())
            return;
        for (ComPtr<ScanThread>& s : running) {
            s->Wait();
            s.Reset();
        }
    }
}

int32_t BrowserModel::WatchingCount() {
    CriticalSectionLock hold(lock_);
    int32_t n = 0;
    for (const ComPtr<FileChangeNotifier>& f : notifiers_)
        if (f->RunningQ())
            ++n;
    return n;
}

void BrowserModel::SetLoaderThreads(int threads) {
    CriticalSectionLock hold(lock_);
    // Out-of-range requests are pulled to the nearest limit instead of being refused: 0 or -3
    // becomes 1.
    loaderThreads_ = std::clamp(threads, 1, kMaxLoaderThreads);
}

int BrowserModel::LoaderThreads() {
    CriticalSectionLock hold(lock_);
    return loaderThreads_;
}

void BrowserModel::SetThumbnailCache(bool on) {
    std::shared_ptr<ThumbnailStore> cache;
    // The store is made before the lock is taken, so other threads do not wait for it. With no
    // root folder the pointer stays null even when on is true, and ThumbnailCacheQ then answers
    // false.
    if (std::string root = ThumbnailCache::DefaultRoot(); on && !root.empty())
        cache = std::make_shared<ThumbnailCache>(std::move(root));
    CriticalSectionLock hold(lock_);
    thumbnails_ = std::move(cache);
}

bool BrowserModel::ThumbnailCacheQ() {
    CriticalSectionLock hold(lock_);
    return thumbnails_ != nullptr;
}

void BrowserModel::SetThumbnailRows(size_t rows) {
    {
        CriticalSectionLock hold(lock_);
        budget_.SetLimit(rows);
        TrimThumbnails();
    }
    FinishDrops();
}

size_t BrowserModel::ThumbnailRows() {
    CriticalSectionLock hold(lock_);
    return budget_.Limit();
}

size_t BrowserModel::HeldThumbnails() {
    CriticalSectionLock hold(lock_);
    return budget_.HeldCount();
}

void BrowserModel::SetDirectory(std::string_view folder) {
    CriticalSectionLock hold(lock_);
    // Only stores the name. The watchers stay on the previous folder until a full Refresh reads
    // directory_ again.
    directory_ = brx::cstring(folder);
}

brx::cstring BrowserModel::Directory() {
    CriticalSectionLock hold(lock_);
    return directory_;
}

void BrowserModel::AddPreselection(std::string_view path) {
    brx::cstring lower(path);
    // Stored in lower case, so a lookup in preselect_ has to use a lower-case path as well.
    lower.MakeLower();
    CriticalSectionLock hold(lock_);
    preselect_.Insert(lower);
}

IPictureList* BrowserModel::GetList() {
    CriticalSectionLock hold(lock_);
    IPictureList* list = nullptr;
    list_.CopyTo(&list);
    return list;
}

IPictureList* BrowserModel::CopySelected() {
    ComPtr<IPictureList> copy;
    copy.Attach(NewPictureList());
    if (!copy)
        return nullptr;
    CriticalSectionLock hold(lock_);
    int32_t count = 0;
    for (int32_t i = 0; list_ && SUCCEEDED(list_->GetCount(&count)) && i < count; ++i) {
        if (list_->IsSelected(i) != S_OK)
            continue;
        // A picture the scan is loading is taken once its load is done: the caller works
        // on it outside the model's lock.
        WaitForRows({i});
        ComPtr<IPicture> picture = PictureAt(i);
        if (picture && FAILED(copy->Add(picture.get())))
            return nullptr;
    }
    return copy.Detach();
}

bool BrowserModel::TakeScanRequest(const WorkThread& scan, ScanRequest* request) {
    CriticalSectionLock hold(lock_);
    if (scan.StopRequested())
        return false;
    request->directory = directory_;
    request->full = refreshFull_;
    request->threads = loaderThreads_;
    request->thumbnails = thumbnails_;
    request->preselect.CopyFrom(preselect_);
    request->kinds = kinds_;
    if (request->full) {
        if (IPictureList* fresh = NewPictureList()) {
            list_.Attach(fresh);
            // Old rows are gone: their dirty marks and visible positions mean nothing now.
            dirty_.Clear();
            budget_.Clear();
        }
        fullPending_ = false;
    }
    request->list = list_;
    return true;
}

ComPtr<IPicture> BrowserModel::PictureAt(int32_t index) {
    ComPtr<IPicture> picture;
    if (!list_ || index < 0 || FAILED(list_->GetItem(index, picture.Out())))
        return nullptr;
    return picture;
}

void BrowserModel::BeginLoad(IPicture* picture) {
    // No load runs on it now, so it may be asked; with the lock held none can start.
    loads_.Begin(picture, picture->GetThumbnail(nullptr, nullptr) == S_OK);
}

void BrowserModel::EndLoad(IPicture* picture) {
    loads_.End(picture);
}

bool BrowserModel::LoadingQ(IPicture* picture) {
    return loads_.MarkedQ(picture);
}

void BrowserModel::WaitUntilNotLoading(IPicture* picture) {
    loads_.WaitUntilClear(picture);
}

void BrowserModel::ThumbnailLoaded(IPicture* picture, bool droppable) {
    if (!droppable || picture->GetThumbnail(nullptr, nullptr) != S_OK)
        return;
    budget_.Loaded(picture);
    TrimThumbnails();
}

void BrowserModel::TrimThumbnails() {
    if (!budget_.OverQ())
        return;
    std::vector<IPicture*> shown;  // the list holds them
    for (int32_t row : visible_)
        if (ComPtr<IPicture> p = PictureAt(row))
            shown.push_back(p.get());
    // Called within this function, with the lock held.
    budget_.Trim([&](IPicture* p) BRX_REQUIRES(lock_) {
        if (std::find(shown.begin(), shown.end(), p) != shown.end() || LoadingQ(p))
            return ThumbnailBudget::Verdict::Keep;
        // Besides the budget's own reference: the list's alone lets it go. More are a caller's
        // (a picture taken from the list, a copy of the selection) or a scan's still to load it.
        p->AddRef();
        const uint32_t refs = p->Release();
        if (refs <= 1)
            return ThumbnailBudget::Verdict::Forget;  // its row has gone
        if (refs > 2)
            return ThumbnailBudget::Verdict::Keep;
        // Freed outside the lock (FinishDrops): giving back 40 KiB may cost the allocator a
        // system call, and every loader and the window thread wait for the lock meanwhile.
        // Marked as having no thumbnail, so that a view drawing it meanwhile shows the
        // placeholder rather than waiting to fetch a thumbnail on its way out.
        loads_.Begin(p, false, LoadMarks::Work::Drop);
        std::lock_guard<std::mutex> hold(droppingMutex_);
        dropping_.emplace_back(p);
        anyDropping_ = true;
        return ThumbnailBudget::Verdict::Drop;
    });
}

size_t BrowserModel::FinishDrops() {
    if (!anyDropping_)
        return 0;
    std::vector<ComPtr<IPicture>> drops;
    {
        std::lock_guard<std::mutex> hold(droppingMutex_);
        drops.swap(dropping_);
        anyDropping_ = false;
    }
    for (const ComPtr<IPicture>& p : drops) {
        RunWorkHook(p.get());
        p->FreeThumbnail();
        EndLoad(p.get());
    }
    return drops.size();
}

void BrowserModel::SetThumbnailWorkHook(std::function<void(IPicture*)> hook) {
    std::lock_guard<std::mutex> hold(droppingMutex_);
    hooked_ = bool(hook);
    workHook_ = std::move(hook);
}

void BrowserModel::RunWorkHook(IPicture* picture) {
    if (!hooked_)
        return;
    std::function<void(IPicture*)> hook;
    {
        std::lock_guard<std::mutex> hold(droppingMutex_);
        hook = workHook_;
    }
    if (hook)
        hook(picture);
}

bool BrowserModel::Drawn(IPicture* picture) {
    switch (budget_.Drawn(picture)) {
        case ThumbnailBudget::Draw::Reload: {
            if (closing_) {
                budget_.ReloadAbandoned(picture);
                return false;
            }
            const ComPtr<IPicture> out = reloader_.Ask(picture);
            if (out)
                budget_.ReloadAbandoned(out.get());
            return out.get() != picture;
        }
        case ThumbnailBudget::Draw::Waiting:
            return true;
        case ThumbnailBudget::Draw::Held:
        case ThumbnailBudget::Draw::Unknown:
            break;
    }
    return false;
}

void BrowserModel::Reload(IPicture* picture) {
    {
        CriticalSectionLock hold(lock_);
        // A scan loading it meanwhile may or may not bring the thumbnail back: look after it.
        // The lock is let go meanwhile, or the window thread would wait for that load too.
        while (LoadingQ(picture)) loads_.WaitUntilClearReleasing(picture, lock_);
        if (!budget_.ReloadWantedQ(picture))
            return;  // loaded meanwhile, or no longer a row of the list shown
        loads_.Begin(picture, picture->GetThumbnail(nullptr, nullptr) == S_OK,
                     LoadMarks::Work::Reload);
        // Room is made before the thumbnail comes back, so that the rows showing theirs never
        // pass the budget, not even between the end of this load and its count.
        budget_.Reloaded(picture);
        TrimThumbnails();
    }
    // Scrolling through a large folder drops a budget's worth of thumbnails every few thousand
    // rows: their pages go back rather than stay with the loaders' arenas. Not while a scan
    // drops them (its loaders' allocations would wait for the arenas' locks): the scan gives
    // back at its end.
    const size_t freed = FinishDrops();
    RunWorkHook(picture);
    try {
        ImageDesc d;
        picture->GetThumbnail(&d, nullptr);
    } catch (...) {
        // Pictures answer with result codes; the mark must go all the same.
    }
    EndLoad(picture);
    {
        CriticalSectionLock hold(lock_);
        if (picture->GetThumbnail(nullptr, nullptr) != S_OK)
            budget_.ReloadFailed(picture);  // a later draw tries again
    }
    if (freed && reloadDrops_.fetch_add(freed) + freed >= kDropsPerGiveBack) {
        reloadDrops_ = 0;
        GiveBackFreedMemory();
    }
}

void BrowserModel::WaitForRows(std::initializer_list<int32_t> rows, Reads reads) {
    for (;;) {
        ComPtr<IPicture> busy;
        for (int32_t row : rows) {
            ComPtr<IPicture> picture = PictureAt(row);
            if (!picture)
                continue;
            const LoadMarks::MarkState mark = loads_.StateOf(picture.get());
            if (mark.marked && (reads == Reads::Anything || mark.work != LoadMarks::Work::Drop)) {
                busy = std::move(picture);
                break;
            }
        }
        if (!busy)
            return;
        if (lock_.OwnerDepth() != 1) {
            // Held further out: the caller may rely on what it read, so the lock stays.
            WaitUntilNotLoading(busy.get());
            continue;
        }
        // Let go of the lock meanwhile, so that the loaders go on taking pictures; once it is
        // held again, look again: a row may have been taken for loading in the meantime.
        loads_.WaitUntilClearReleasing(busy.get(), lock_);
    }
}

int32_t BrowserModel::ColumnCount() {
    return 4;
}

int32_t BrowserModel::ItemCount() {
    CriticalSectionLock hold(lock_);
    int32_t count = 0;
    // A failed or negative count becomes 0, so loops over the rows do not run at all, which also
    // covers a null list_.
    if (!list_ || FAILED(list_->GetCount(&count)) || count < 0)
        return 0;
    return count;
}

brx::cstring BrowserModel::ItemText(int32_t index, int32_t column) {
    CriticalSectionLock hold(lock_);
    if (!list_)
        return {};
    brx::cstring text;
    // A picture's path and name are set when it is opened and no load writes them, so the
    // name column waits for none (the icon view's labels are drawn while reloads run).
    if (column == kColumnName && SUCCEEDED(list_->GetPath(index, StringSink(text))))
        return text;
    WaitForRows({index}, Reads::AllButThumbnail);
    switch (column) {
        case kColumnName:
            return ItemText(index, kColumnDate);
        case kColumnDate:
        case kColumnTime: {
            uint32_t date = 0;
            if (FAILED(list_->GetDate(index, &date)))
                return {};
            return FormatLocal(date, column == kColumnDate ? "%B %d, %Y" : "%H:%M");
        }
        case kColumnSerialNumber:
            if (SUCCEEDED(list_->GetSerialNumber(index, StringSink(text))))
                return text;
            return {};
        default:
            return {};
    }
}

brx::cstring BrowserModel::ColumnTitle(int32_t column) {
    if (column < 0 || column >= 4)
        return {};
    return columnTitles_[column];
}

int32_t BrowserModel::ItemState(int32_t index, int32_t which) {
    if (which != kStateSelected && which != kStateThumbnailLoaded)
        return -1;
    CriticalSectionLock hold(lock_);
    // The selection flag is atomic and no load touches it: it is read without waiting.
    if (which == kStateSelected)
        return list_ && list_->IsSelected(index) == S_OK ? 1 : 0;
    ComPtr<IPicture> picture = PictureAt(index);
    // A picture being loaded answers as it did when its load began: a row a refresh loads
    // again keeps its thumbnail meanwhile, a new one has none yet.
    if (picture)
        if (const LoadMarks::MarkState mark = loads_.StateOf(picture.get()); mark.marked)
            return mark.hadThumbnail ? 1 : 0;
    return picture && picture->GetThumbnail(nullptr, nullptr) == S_OK ? 1 : 0;
}

bool BrowserModel::IsDirty(int32_t index) {
    CriticalSectionLock hold(lock_);
    return dirty_.Contains(index);
}

void BrowserModel::ClearDirty(int32_t index) {
    CriticalSectionLock hold(lock_);
    dirty_.Remove(index);
}

void BrowserModel::AddView(IBrowserView* view) {
    // A second registration is ignored, so a view is called once per change and one RemoveView is
    // enough.
    if (!view || std::find(views_.begin(), views_.end(), view) != views_.end())
        return;
    views_.push_back(view);
}

void BrowserModel::RemoveView(IBrowserView* view) {
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

void BrowserModel::NotifyItemChanged() {
    // A view may register or unregister others while it is called.
    std::vector<IBrowserView*> views = views_;
    for (IBrowserView* v : views) {
        // Walks the copy but checks each view against the present list. If the first view
        // unregisters the second during its call, the second is skipped and its pointer, perhaps
        // no longer valid, is not used.
        if (std::find(views_.begin(), views_.end(), v) == views_.end())
            continue;
        if (!v->OnItemChanged(this))
            break;
    }
}

void BrowserModel::Refresh(bool full) {
    std::vector<ComPtr<FileChangeNotifier>> oldNotifiers;
    brx::cstring folder;
    {
        CriticalSectionLock hold(lock_);
        if (closing_)
            return;
        if (full)
            fullPending_ = true;
        refreshFull_ = full || fullPending_;

        ComPtr<ScanThread> scan(new ScanThread(this));
        try {
            scan->Start();
        } catch (const brx::ErrorX& e) {
            scan.Reset();
            brx::LogLine(brx::cstring("Can't start the folder scan: ") << e.message().view());
        }
        if (scanThread_) {
            scanThread_->RequestStop();
            retired_.push_back(std::move(scanThread_));
        }
        scanThread_ = std::move(scan);
        PruneRetired();

        if (!full)
            return;
        oldNotifiers.swap(notifiers_);
        folder = directory_;
    }
    for (ComPtr<FileChangeNotifier>& n : oldNotifiers) n.Reset();

    std::vector<ComPtr<FileChangeNotifier>> fresh;
    auto watch = [&](const brx::cstring& f) {
        ComPtr<FileChangeNotifier> n(new FileChangeNotifier(this));
        n->Start(f.view());
        fresh.push_back(std::move(n));
    };
    // No folder set: nothing to redirect (an empty folder would read the current one's file).
    std::unique_ptr<RedirectTable> redirect;
    if (!folder.empty())
        redirect = std::make_unique<RedirectTable>(folder.view());
    // The redirect folders instead of the folder; entries that name no folder do not count,
    // so a table of only such entries watches the folder itself.
    for (int i = 0; redirect && i < redirect->Count(); ++i)
        if (brx::cstring f = redirect->Folder(i); !f.empty())
            watch(f);
    if (fresh.empty())
        watch(folder);

    bool refused = false;
    {
        CriticalSectionLock hold(lock_);
        if (closing_ || !notifiers_.empty()) {
            // Shut down, or another full refresh installed its own meanwhile.
            refused = true;
        } else {
            notifiers_.swap(fresh);
        }
    }
    if (refused)
        for (ComPtr<FileChangeNotifier>& n : fresh) n.Reset();
}

void BrowserModel::ReloadItem(int32_t index) {
    CriticalSectionLock hold(lock_);
    WaitForRows({index});
    ComPtr<IPicture> picture = PictureAt(index);
    if (!picture)
        return;
    dirty_.Insert(index);
    if (ComPtr<IPictureFile> file = Query<IPictureFile>(picture.get()); file) {
        uint32_t date = 0;
        file->GetDate(&date);
        brx::cstring serial;
        file->GetSerialNumber(StringSink(serial));
    }
    ImageDesc d;
    picture->GetThumbnail(&d, nullptr);
}

std::unique_ptr<brx::Snap> BrowserModel::GetThumbnail(int32_t index) {
    CriticalSectionLock hold(lock_);
    ComPtr<IPicture> picture = PictureAt(index);
    if (!picture)
        return nullptr;
    // A thumbnail being loaded again or freed is not waited for: the row has none meanwhile
    // (ItemState answers 0), shows its placeholder and is drawn again once it is back. A view
    // that asked ItemState just before the budget dropped it would otherwise wait for the
    // free and then decode the picture itself.
    if (const LoadMarks::MarkState mark = loads_.StateOf(picture.get());
        mark.marked && mark.work != LoadMarks::Work::Load)
        return nullptr;
    WaitForRows({index});
    picture = PictureAt(index);
    if (!picture)
        return nullptr;
    ThumbnailSink sink;
    ImageDesc d;
    HRESULT hr = E_FAIL;
    try {
        hr = picture->GetThumbnail(&d, &sink);
    } catch (const brx::ErrorX&) {
        // A picture that lets the sink's refusal through fails all the same.
        hr = E_FAIL;
    }
    // A dropped thumbnail loaded here is counted by the budget when its reload (asked for now
    // or at its next draw) finds it loaded, and trims; not here, as a caller holding the lock
    // further out may go on to wait for the marks a trim sets.
    if (FAILED(hr))
        return nullptr;
    return sink.Take();
}

int32_t BrowserModel::CompareItems(int32_t i, int32_t j, int32_t column) {
    CriticalSectionLock hold(lock_);
    if (!list_)
        return 0;
    WaitForRows({i, j}, Reads::AllButThumbnail);
    switch (column) {
        case kColumnName:
        case kColumnSerialNumber: {
            brx::cstring a, b;
            auto get =
                column == kColumnName ? &IPictureList::GetName : &IPictureList::GetSerialNumber;
            if (FAILED((list_.get()->*get)(i, StringSink(a))) ||
                FAILED((list_.get()->*get)(j, StringSink(b))))
                return 0;
            if (column == kColumnName)
                return Sign(NaturalOrder().Compare(a.view(), b.view()));
            return Sign(brx::strptr(a).CompareNoCase(b));
        }
        case kColumnDate:
        case kColumnTime: {
            uint32_t a = 0, b = 0;
            if (FAILED(list_->GetDate(i, &a)) || FAILED(list_->GetDate(j, &b)))
                return 0;
            return a > b ? 1 : a < b ? -1 : 0;
        }
        default:
            return 0;
    }
}

brx::cstring BrowserModel::ItemName(int32_t index) {
    CriticalSectionLock hold(lock_);
    // Set when the picture is opened; no load writes it (see ItemText).
    brx::cstring name;
    if (!list_ || FAILED(list_->GetName(index, StringSink(name))))
        return {};
    return name;
}

void BrowserModel::Sort(int32_t column, bool ascending) {
    CriticalSectionLock hold(lock_);
    if (!list_)
        return;
    // Sorting touches all the rows, so it waits for every load, with the lock held throughout so
    // that no new one can begin.
    WaitUntilNotLoading(nullptr);
    switch (column) {
        case kColumnName:
            list_->SortByName(ascending);
            break;
        case kColumnDate:
        // Date and time are two views of one timestamp, so both columns sort by the full value;
        // sorting by time does not group pictures by hour of day.
        case kColumnTime:
            list_->SortByDate(ascending);
            break;
        case kColumnSerialNumber:
            list_->SortBySerialNumber(ascending);
            break;
        default:
            break;
    }
}

bool BrowserModel::SetItemState(IBrowserView* /*source*/, int32_t index, int32_t which,
                                int32_t value) {
    if (which != kStateSelected)
        return false;
    const bool wanted = value >= 1;
    // Selection never waits for a load: the flag is atomic and no load touches it, so a click
    // during a scan answers at once rather than after the pictures in flight.
    if (index >= 0) {
        {
            CriticalSectionLock hold(lock_);
            if (list_)
                list_->SetSelected(index, wanted);
        }
        // Also for a row that has gone meanwhile: a view that asked for it repaints from the
        // model's present rows.
        NotifyItemChanged();
        return true;
    }
    if (index != -1)
        return true;
    for (int32_t row = 0; row < ItemCount(); ++row) {
        bool changed = false;
        {
            CriticalSectionLock hold(lock_);
            if (list_ && (list_->IsSelected(row) == S_OK) != wanted)
                changed = SUCCEEDED(list_->SetSelected(row, wanted));
        }
        if (changed)
            NotifyItemChanged();
    }
    return true;
}

void BrowserModel::SetVisibleItems(const IntArray& indices) {
    CriticalSectionLock hold(lock_);
    visible_ = indices;
    // Shown rows count as drawn: they are the last the budget drops.
    for (int32_t row : visible_)
        if (ComPtr<IPicture> p = PictureAt(row))
            Drawn(p.get());
}

bool BrowserModel::ItemDrawn(int32_t index) {
    // No wait: the budget's record alone is touched, never the picture.
    CriticalSectionLock hold(lock_);
    ComPtr<IPicture> picture = PictureAt(index);
    return picture && Drawn(picture.get());
}

}  // namespace lumora
