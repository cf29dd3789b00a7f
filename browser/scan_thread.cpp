#include "browser/scan_thread.h"

#include <sys/stat.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <lumora/browser/picture_list_interface.h>
#include <lumora/frame/string_sink.h>
#include "browser/browser_model.h"
#include "browser/picture_list.h"
#include "browser/redirect_table.h"
#include "browser/scan_formats.h"
#include "browser/scan_loaders.h"
#include "brx/file.h"
#include "brx/log.h"
#include "brx/path.h"
#include "frame/log_categories.h"
#include "pictures/thumbnail_store.h"

namespace lumora {

namespace {

bool SameFileQ(const char* a, const char* b) {
    struct stat sa, sb;
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The paths of the rows a partial scan keeps, by their lower-cased text.
class KnownPaths {
  public:
    void Insert(const brx::cstring& path) {
        brx::cstring lower(path);
        lower.MakeLower();
        byLower_[lower.str()].push_back(path.str());
    }
    bool ContainsQ(const brx::cstring& path, const brx::cstring& lower) const {
        auto it = byLower_.find(lower.str());
        if (it == byLower_.end())
            return false;
        for (const std::string& p : it->second)
            if (p == path.view() || SameFileQ(p.c_str(), path.c_str()))
                return true;
        return false;
    }

  private:
    std::unordered_map<std::string, std::vector<std::string>> byLower_;
};

}  // namespace

bool ScanThread::RunOnce() {
    BrowserModel& m = *model_;
    IPictureList* list = nullptr;
    brx::cstring directory;
    bool full = false;
    int threads = 1;
    std::shared_ptr<ThumbnailStore> thumbnails;
    StringSet preselect;
    {
        CriticalSectionLock hold(m.lock_);
        if (StopRequested())
            return false;
        directory = m.directory_;
        full = m.refreshFull_;
        threads = m.loaderThreads_;
        thumbnails = m.thumbnails_;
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
    // Known paths compare without case, as on the platform the browser was made for; a name
    // that differs from a known one only in case is known when it is the same file (a folder
    // that ignores case, as FAT and SMB shares do), and a file of its own where case counts.
    // The paths are read under the lock and the files looked at outside it, so that a stat for
    // every row of a large folder does not hold up the window thread; rows are then found
    // again by picture, since a sort may have moved them meanwhile.
    KnownPaths known;
    if (!full) {
        if (StopRequested())
            return false;
        std::vector<std::pair<IPicture*, brx::cstring>> rows;
        struct RowsRef {
            std::vector<std::pair<IPicture*, brx::cstring>>& v;
            ~RowsRef() {
                for (auto& r : v) r.first->Release();
            }
        } rowsRef{rows};
        {
            CriticalSectionLock hold(m.lock_);
            if (StopRequested())
                return false;
            // A scan this one replaced may still be loading one of these pictures.
            m.WaitUntilNotLoading(nullptr);
            int32_t count = 0;
            list->GetCount(&count);
            rows.reserve(size_t(count > 0 ? count : 0));
            for (int32_t row = 0; row < count; ++row) {
                IPicture* picture = nullptr;
                if (FAILED(list->GetItem(row, &picture)) || !picture)
                    continue;
                rows.emplace_back(picture, brx::cstring());
                if (FAILED(list->GetPath(row, StringSink(rows.back().second))))
                    rows.back().second.Flush();
            }
        }
        std::unordered_set<IPicture*> gone;
        for (const auto& [picture, path] : rows) {
            if (StopRequested())
                return false;
            if (path.empty())
                continue;
            if (!brx::FileExistsQ(path))
                gone.insert(picture);
            else
                known.Insert(path);
        }
        if (!gone.empty()) {
            CriticalSectionLock hold(m.lock_);
            if (StopRequested())
                return false;
            m.WaitUntilNotLoading(nullptr);
            int32_t count = 0;
            list->GetCount(&count);
            IntArray remove;
            for (int32_t row = 0; row < count; ++row) {
                IPicture* picture = nullptr;
                if (FAILED(list->GetItem(row, &picture)) || !picture)
                    continue;
                if (gone.count(picture))
                    remove.Append(row);
                picture->Release();
            }
            if (!remove.Empty())
                list->RemoveItems(&remove);
        }
    }

    if (StopRequested())
        return false;
    ScanFormats formats(std::move(thumbnails));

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

    // With helpers, the rows already in the list are pending before the listing, and each
    // listed row as it is added, so that the helpers load the visible rows while the rest of
    // the folder is being listed. One loader lists everything first, then loads.
    ScanLoaders loaders(m, list, *this);
    const auto concurrentQ = [&formats](IPicture* picture) { return formats.ConcurrentQ(picture); };
    const bool overlap = threads > 1;
    bool covered = false;
    if (overlap) {
        loaders.MarkPending(concurrentQ);
        CriticalSectionLock hold(m.lock_);
        covered = loaders.CoveredQ();
    }
    if (covered)
        loaders.Start(threads);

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
            brx::cstring lower(path);
            lower.MakeLower();
            if (known.ContainsQ(path, lower))
                continue;
            IPictureFormat* format = formats.ForPath(path);
            if (!format)
                continue;
            IPicture* picture = nullptr;
            if (FAILED(format->OpenFile(path, &picture)) || !picture)
                continue;
            {
                CriticalSectionLock hold(m.lock_);
                // Once replaced, this scan adds nothing more.
                if (StopRequested()) {
                    picture->Release();
                    return false;
                }
                if (SUCCEEDED(list->Add(picture))) {
                    int32_t count = 0;
                    list->GetCount(&count);
                    if (preselect.Contains(lower))
                        list->SetSelected(count - 1, true);
                    if (overlap) {
                        loaders.Add(picture, formats.Concurrent(format), count - 1);
                        // Helpers start once they can take the visible rows first.
                        covered = covered || loaders.CoveredQ();
                    }
                }
            }
            picture->Release();
            if (covered)
                loaders.Start(threads);
        }
    }

    if (StopRequested())
        return false;
    if (!overlap)
        loaders.MarkPending(concurrentQ);
    loaders.Run(threads);
    return false;
}

}  // namespace lumora
