#include "browser/scan_thread.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "browser/browser_model.h"
#include "browser/picture_list.h"
#include "browser/picture_list_interface.h"
#include "browser/redirect_table.h"
#include "brx/file.h"
#include "brx/log.h"
#include "brx/path.h"
#include "frame/log_categories.h"
#include "frame/string_sink.h"
#include "pictures/picture_formats.h"
#include "pictures/raw_formats.h"

namespace lumora {

namespace {

template <class I>
void ReleaseAll(std::vector<I*>& v) {
    for (I* p : v)
        if (p)
            p->Release();
    v.clear();
}

// The formats the scan opens files with, chosen by the lower-cased extension. A format that
// cannot be set up here is left out, and its files are skipped.
struct ScanFormats {
    IPictureFormat* tiff = nullptr;
    IPictureFormat* generic = nullptr;
    IPictureFormat* dcr = nullptr;

    ScanFormats() {
        tiff = Make(NewDcs315TiffFormat);
        generic = Make(NewGenericFormat);
        dcr = Make(NewDcsProDcrFormat);
    }
    ~ScanFormats() {
        for (IPictureFormat* f : {tiff, generic, dcr})
            if (f)
                f->Release();
    }
    ScanFormats(const ScanFormats&) = delete;
    ScanFormats& operator=(const ScanFormats&) = delete;

    static IPictureFormat* Make(IPictureFormat* (*create)()) {
        try {
            return create();
        } catch (...) {
            return nullptr;
        }
    }

    IPictureFormat* For(std::string_view ext) const {
        if (ext == ".tif")
            return tiff;
        if (ext == ".jpg" || ext == ".bmp" || ext == ".tga" || ext == ".jpeg")
            return generic;
        if (ext == ".dcr")
            return dcr;
        return nullptr;
    }
};

void LogUpdating(int32_t row) {
    if (!brx::LogEnabledQ(BrowserThreadsLog()))
        return;
    brx::cstring line("Updating:");
    line << int(row);
    brx::LogLine(BrowserThreadsLog(), line.view());
}

// Loads what the thumbnail list paints, so that painting never reads the file.
void LoadForDisplay(IPicture* picture) {
    ImageDesc d;
    picture->GetThumbnail(&d, nullptr);
    void* p = nullptr;
    if (SUCCEEDED(picture->QueryInterface(IPictureFile::IID, &p)) && p) {
        auto* file = static_cast<IPictureFile*>(p);
        uint32_t date = 0;
        file->GetDate(&date);
        brx::cstring serial;
        file->GetSerialNumber(StringSink(serial));
        file->Release();
    }
}

}  // namespace

bool ScanThread::RunOnce() {
    BrowserModel& m = *model_;
    IPictureList* list = nullptr;
    brx::cstring directory;
    bool full = false;
    StringSet preselect;
    {
        CriticalSectionLock hold(m.lock_);
        if (StopRequested())
            return false;
        directory = m.directory_;
        full = m.refreshFull_;
        preselect.CopyFrom(m.preselect_);
        if (full) {
            IPictureList* fresh = NewPictureList();
            if (fresh) {
                if (m.list_)
                    m.list_->Release();
                m.list_ = fresh;
                // Old rows are gone: their dirty marks and visible positions mean nothing now.
                m.dirty_.Clear();
            }
            m.fullPending_ = false;
        }
        list = m.list_;
        if (list)
            list->AddRef();
    }
    if (!list)
        return false;
    struct ListRef {
        IPictureList* p;
        ~ListRef() { p->Release(); }
    } listRef{list};

    // Partial: drop the rows whose files went, remember the others so as not to add them twice.
    // Paths compare exactly: names differing only in case are two files here.
    std::unordered_set<std::string> known;
    if (!full) {
        if (StopRequested())
            return false;
        CriticalSectionLock hold(m.lock_);
        if (StopRequested())
            return false;
        // A scan this one replaced may still be loading one of these pictures.
        m.WaitUntilNotLoading(nullptr);
        int32_t count = 0;
        list->GetCount(&count);
        IntArray gone;
        for (int32_t row = 0; row < count; ++row) {
            brx::cstring path;
            if (FAILED(list->GetPath(row, StringSink(path))))
                continue;
            if (!brx::FileExistsQ(path))
                gone.Append(row);
            else
                known.insert(path.str());
        }
        if (!gone.Empty())
            list->RemoveItems(&gone);
    }

    if (StopRequested())
        return false;
    ScanFormats formats;

    if (StopRequested())
        return false;
    std::vector<brx::cstring> folders;
    if (!directory.empty()) {  // else there is no folder, and no redirect file either
        RedirectTable redirect(directory.view());
        for (int i = 0; i < redirect.Count(); ++i) {
            brx::cstring f = redirect.Folder(i);
            // An entry that names no folder would otherwise list the current folder.
            if (!f.empty())
                folders.push_back(f);
        }
    }
    folders.push_back(directory);

    for (const brx::cstring& folder : folders) {
        if (StopRequested())
            return false;
        if (folder.empty())
            continue;
        for (brx::FileIterator it(folder, "*.*"); it; ++it) {
            if (StopRequested())
                return false;
            if (it.DirectoryQ())
                continue;
            brx::cstring path = it.GetPathName();
            if (known.count(path.str()))
                continue;
            brx::cstring ext = brx::GetFileExt(path);
            ext.MakeLower();
            IPictureFormat* format = formats.For(ext.view());
            if (!format)
                continue;
            IPicture* picture = nullptr;
            if (FAILED(format->OpenFile(path, &picture)) || !picture)
                continue;
            brx::cstring lower(path);
            lower.MakeLower();
            {
                CriticalSectionLock hold(m.lock_);
                // Once replaced, this scan adds nothing more.
                if (StopRequested()) {
                    picture->Release();
                    return false;
                }
                if (SUCCEEDED(list->Add(picture)) && preselect.Contains(lower)) {
                    int32_t count = 0;
                    list->GetCount(&count);
                    list->SetSelected(count - 1, true);
                }
            }
            picture->Release();
        }
    }

    // Pending work is kept by picture rather than by row: a sort on the window thread moves
    // rows under the scan, and every picture must still be loaded once.
    if (StopRequested())
        return false;
    std::unordered_set<IPicture*> pending;
    std::vector<IPicture*> held;
    {
        CriticalSectionLock hold(m.lock_);
        int32_t count = 0;
        list->GetCount(&count);
        for (int32_t row = 0; row < count; ++row) {
            IPicture* picture = nullptr;
            if (FAILED(list->GetItem(row, &picture)) || !picture)
                continue;
            held.push_back(picture);
            pending.insert(picture);
            if (list == m.list_)
                m.dirty_.Insert(row);
        }
    }
    struct HeldRef {
        std::vector<IPicture*>& v;
        ~HeldRef() { ReleaseAll(v); }
    } heldRef{held};

    IPicture* loadingNow = nullptr;
    int32_t loadingRow = -1;
    int32_t cursor = 0;  // rows before it hold no pending picture (unless rows moved)
    while (!pending.empty()) {
        if (StopRequested())
            return false;
        {
            CriticalSectionLock hold(m.lock_);
            if (StopRequested())
                return false;
            IPicture* next = nullptr;
            int32_t row = -1;
            auto pendingAt = [&](int32_t r) -> IPicture* {
                IPicture* p = nullptr;
                if (FAILED(list->GetItem(r, &p)) || !p)
                    return nullptr;
                p->Release();  // the scan holds its own reference in `held`
                return pending.count(p) ? p : nullptr;
            };
            if (list == m.list_) {
                for (int32_t r : m.visible_) {
                    if ((next = pendingAt(r))) {
                        row = r;
                        break;
                    }
                }
            }
            int32_t count = 0;
            list->GetCount(&count);
            for (; !next && cursor < count; ++cursor) {
                if ((next = pendingAt(cursor)))
                    row = cursor;
            }
            if (!next)
                next = *pending.begin();  // moved behind the cursor or removed
            pending.erase(next);
            // A scan this one replaced may still be loading the same picture.
            m.WaitUntilNotLoading(next);
            m.BeginLoad(next);
            loadingNow = next;
            loadingRow = row;
        }
        // Outside the lock: the window thread goes on meanwhile, and waits only if it needs
        // this very picture.
        LogUpdating(loadingRow);
        try {
            LoadForDisplay(loadingNow);
        } catch (...) {
            // Pictures answer with result codes; whatever escapes must not leave the picture
            // marked as loading, or the window thread would wait for it for ever.
        }
        m.EndLoad(loadingNow);
    }
    return false;
}

}  // namespace lumora
