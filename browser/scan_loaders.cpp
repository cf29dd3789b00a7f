#include "browser/scan_loaders.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include <lumora/browser/picture_list_interface.h>
#include <lumora/frame/com_ptr.h>
#include <lumora/frame/string_sink.h>
#include "browser/browser_model.h"
#include "browser/loader_threads.h"
#include "browser/query_interface.h"
#include "browser/work_thread.h"
#include "brx/error.h"
#include "brx/log.h"
#include "brx/thread.h"
#include "frame/log_categories.h"

namespace lumora {

namespace {

void LogUpdating(int32_t row) {
    if (!brx::LogEnabledQ(BrowserThreadsLog()))
        return;
    brx::cstring line("Updating:");
    line << int(row);
    brx::LogLine(BrowserThreadsLog(), line.view());
}

// Loads what the thumbnail list paints, so that painting never reads the file; a thumbnail
// the model dropped is loaded again only when its row is drawn.
void LoadForDisplay(IPicture* picture, bool thumbnail) {
    ImageDesc d;
    if (thumbnail)
        picture->GetThumbnail(&d, nullptr);
    if (ComPtr<IPictureFile> file = Query<IPictureFile>(picture)) {
        uint32_t date = 0;
        file->GetDate(&date);
        brx::cstring serial;
        file->GetSerialNumber(StringSink(serial));
    }
}

}  // namespace

ScanLoaders::ScanLoaders(BrowserModel& model, IPictureList* list, const WorkThread& scan)
    : model_(model), list_(list), scan_(scan) {}

ScanLoaders::~ScanLoaders() {
    // A scan that gave up while listing: its helpers stop at their next check.
    JoinHelpers();
}

void ScanLoaders::Add(IPicture* picture, bool concurrent, int32_t row) {
    held_.try_emplace(picture, picture);
    pending_.insert(picture);
    if (!concurrent)
        serial_.insert(picture);
    if (model_.ShownQ(list_))
        model_.MarkDirty(row);
}

bool ScanLoaders::CoveredQ() const {
    if (!model_.ShownQ(list_))
        return true;  // no row of this list is shown
    int32_t count = 0;
    list_->GetCount(&count);
    for (int32_t r : model_.VisibleRows())
        if (r >= count)
            return false;
    return true;
}

void ScanLoaders::Start(int threads) {
    if (started_ || threads <= 1)
        return;
    {
        // Helpers that found nothing to take would end at once: wait for a row they may take
        // (the listing calls again after each row).
        CriticalSectionLock hold(model_.ScanLock());
        if (!AnyLeft(Kind::Concurrent))
            return;
    }
    started_ = true;
    // Rows are still being listed: they need not be pending yet.
    StartHelpers(size_t(threads - 1), false);
}

void ScanLoaders::StartHelpers(size_t wanted, bool onlyWhatIsPending) {
    // Room first: a started thread must never be dropped for want of memory.
    helpers_.reserve(helpers_.size() + wanted);
    // At most `wanted` starts: a helper that ends at once must not make room for another.
    for (size_t started = 0; started < wanted; ++started) {
        {
            // Counted before it runs, under the lock as every helper's end: it may find nothing
            // to take and end at once.
            CriticalSectionLock hold(model_.ScanLock());
            size_t target = wanted;
            if (onlyWhatIsPending)
                target = std::min(target, pending_.size() - serial_.size());
            if (running_ >= target)
                return;
            ++running_;
        }
        auto t = std::make_unique<brx::Thread>();
        try {
            t->Start([this] {
                UseOneLibraryThreadHere();
                Loop(Kind::Concurrent);
            });
        } catch (const brx::ErrorX&) {
            CriticalSectionLock hold(model_.ScanLock());
            --running_;
            return;  // the system gives no more threads: fewer loaders do the work
        }
        helpers_.push_back(std::move(t));
    }
}

void ScanLoaders::JoinHelpers() {
    for (auto& t : helpers_) t->Wait();
    helpers_.clear();
}

void ScanLoaders::MarkPending(const ConcurrentQ& concurrent) {
    // Pending work is kept by picture rather than by row: a sort on the window thread moves
    // rows under the scan, and every picture must still be loaded once.
    {
        CriticalSectionLock hold(model_.ScanLock());
        int32_t count = 0;
        list_->GetCount(&count);
        held_.reserve(size_t(count > 0 ? count : 0));
        const bool shown = model_.ShownQ(list_);
        for (int32_t row = 0; row < count; ++row) {
            ComPtr<IPicture> picture;
            if (FAILED(list_->GetItem(row, picture.Out())) || !picture)
                continue;
            IPicture* p = picture.get();
            held_.try_emplace(p, std::move(picture));
            if (shown)
                model_.MarkDirty(row);
        }
    }
    // No loader runs yet, so the sets need no lock; asking each picture for its kind outside
    // it keeps a large folder from holding up the window thread.
    for (const auto& [picture, ref] : held_) {
        pending_.insert(picture);
        if (!concurrent(picture))
            serial_.insert(picture);
    }
}

IPicture* ScanLoaders::At(int32_t row) const {
    ComPtr<IPicture> p;
    if (FAILED(list_->GetItem(row, p.Out())) || !p)
        return nullptr;
    return p.get();  // held_ keeps it
}

bool ScanLoaders::Matches(IPicture* p, Kind kind) const {
    if (!p || !pending_.count(p))
        return false;
    if (kind == Kind::Any)
        return true;
    return serial_.count(p) == (kind == Kind::Serial ? 1u : 0u);
}

bool ScanLoaders::AnyLeft(Kind kind) const {
    switch (kind) {
        case Kind::Any:
            return !pending_.empty();
        case Kind::Serial:
            return !serial_.empty();
        case Kind::Concurrent:
            return pending_.size() > serial_.size();
    }
    return false;
}

IPicture* ScanLoaders::FirstFrom(Kind kind, int32_t* row) {
    if (!AnyLeft(kind))
        return nullptr;
    int32_t count = 0;
    list_->GetCount(&count);
    for (int32_t& cursor = cursor_[int(kind)]; cursor < count; ++cursor) {
        if (IPicture* p = At(cursor); Matches(p, kind)) {
            *row = cursor;
            return p;
        }
    }
    // Moved behind the cursor by a sort, or no longer in the list.
    for (IPicture* p : pending_)
        if (Matches(p, kind))
            return p;
    return nullptr;
}

bool ScanLoaders::FirstScreenInFlightQ() const {
    if (inFlight_.empty() || !model_.ShownQ(list_))
        return false;
    for (int32_t r : model_.VisibleRows()) {
        auto it = inFlight_.find(At(r));
        if (it != inFlight_.end() && it->second)
            return true;
    }
    return false;
}

IPicture* ScanLoaders::Take(Kind lane, int32_t* row, bool* droppable, bool* thumbnail, bool* wait,
                            bool visibleOnly) {
    *row = -1;
    *wait = false;
    IPicture* next = nullptr;
    if (model_.ShownQ(list_)) {
        for (int32_t r : model_.VisibleRows()) {
            if (IPicture* p = At(r); Matches(p, lane)) {
                next = p;
                *row = r;
                break;
            }
        }
    }
    if (!next && visibleOnly)
        return nullptr;
    // The first screen's last loads run while the other loaders wait: with every core
    // decoding, each load takes longer, and the screen waits for its slowest.
    if (!next && FirstScreenInFlightQ()) {
        *wait = true;
        return nullptr;
    }
    // Only the scan's own thread loads the serial kinds: it takes them first while helpers
    // take the rest, so that they do not all wait at the end.
    if (!next && lane == Kind::Any && running_ > 0)
        next = FirstFrom(Kind::Serial, row);
    if (!next)
        next = FirstFrom(lane, row);
    if (!next)
        return nullptr;
    pending_.erase(next);
    *droppable = serial_.erase(next) == 0;
    // A scan this one replaced may still be loading the same picture.
    model_.WaitUntilNotLoading(next);
    *thumbnail = !model_.ShownQ(list_) || !model_.ThumbnailDroppedQ(next);
    model_.BeginLoad(next);
    inFlight_.emplace(next, *droppable);
    return next;
}

void ScanLoaders::Loaded(IPicture* picture, bool droppable) {
    if (model_.ShownQ(list_))
        model_.ThumbnailLoaded(picture, droppable);
    inFlight_.erase(picture);
    if (waiting_)
        firstScreen_.notify_all();
    held_.erase(picture);
}

void ScanLoaders::LoadTaken(IPicture* picture, bool thumbnail) {
    // Outside the lock: the window thread goes on meanwhile, and waits only if it needs this
    // very picture.
    try {
        LoadForDisplay(picture, thumbnail);
    } catch (...) {
        // Pictures answer with result codes; whatever escapes must not leave the picture
        // marked as loading, or the window thread would wait for it for ever.
    }
    model_.EndLoad(picture);
}

void ScanLoaders::LoadFirstScreen() {
    for (;;) {
        IPicture* picture = nullptr;
        int32_t row = -1;
        bool droppable = false, thumbnail = true, wait = false;
        {
            CriticalSectionLock hold(model_.ScanLock());
            if (scan_.StopRequested())
                return;
            picture = Take(Kind::Any, &row, &droppable, &thumbnail, &wait, true);
            if (!picture)
                return;
            LogUpdating(row);
        }
        LoadTaken(picture, thumbnail);
        {
            CriticalSectionLock hold(model_.ScanLock());
            Loaded(picture, droppable);
        }
        model_.FinishDrops();
    }
}

void ScanLoaders::Loop(Kind lane) {
    IPicture* done = nullptr;  // loaded, not yet counted
    bool doneDroppable = false;
    for (;;) {
        IPicture* picture = nullptr;
        int32_t row = -1;
        bool droppable = false, thumbnail = true;
        {
            CriticalSectionLock hold(model_.ScanLock());
            // Counted here rather than after each load, so that a load costs one lock.
            if (done)
                Loaded(std::exchange(done, nullptr), doneDroppable);
            for (bool logged = false; !scan_.StopRequested();) {
                bool wait = false;
                picture = Take(lane, &row, &droppable, &thumbnail, &wait);
                if (picture || !wait)
                    break;
                if (!std::exchange(logged, true) && brx::LogEnabledQ(BrowserThreadsLog()))
                    brx::LogLine(BrowserThreadsLog(), "Waiting: for the first screen");
                // Woken when a load is counted; bounded, since a stop or a change of the
                // visible rows does not wake it.
                ++waiting_;
                firstScreen_.wait_for(model_.ScanLock(), std::chrono::milliseconds(2));
                --waiting_;
            }
            if (!picture) {
                // Decided under the lock, so that Run counts only helpers still taking.
                if (lane == Kind::Concurrent)
                    --running_;
            } else {
                // Logged as taken, so that the log gives the order of every loader's takes.
                LogUpdating(row);
            }
        }
        // What counting the last load dropped, freed outside the lock.
        model_.FinishDrops();
        if (!picture)
            return;
        LoadTaken(picture, thumbnail);
        done = picture;
        doneDroppable = droppable;
    }
}

bool ScanLoaders::Run(int threads) {
    // No more helpers than pictures they could take, counting those still taking.
    if (threads > 1)
        StartHelpers(size_t(threads - 1), true);
    Loop(Kind::Any);
    JoinHelpers();
    return !scan_.StopRequested();
}

}  // namespace lumora
