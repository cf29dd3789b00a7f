#include "browser/scan_thread.h"

#include <sys/stat.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <lumora/browser/picture_list_interface.h>
#include <lumora/frame/com_ptr.h>
#include <lumora/frame/string_sink.h>
#include "browser/browser_model.h"
#include "browser/freed_memory.h"
#include "browser/loader_threads.h"
#include "browser/redirect_table.h"
#include "browser/scan_formats.h"
#include "browser/scan_loaders.h"
#include "browser/scan_open_ahead.h"
#include "brx/file.h"
#include "brx/path.h"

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

using Row = std::pair<ComPtr<IPicture>, brx::cstring>;

// The pictures and paths of the list's rows (an empty path where the row has none).
std::vector<Row> ReadRows(IPictureList* list) {
    std::vector<Row> rows;
    int32_t count = 0;
    list->GetCount(&count);
    rows.reserve(size_t(count > 0 ? count : 0));
    for (int32_t row = 0; row < count; ++row) {
        ComPtr<IPicture> picture;
        if (FAILED(list->GetItem(row, picture.Out())) || !picture)
            continue;
        rows.emplace_back(std::move(picture), brx::cstring());
        if (FAILED(list->GetPath(row, StringSink(rows.back().second))))
            rows.back().second.Flush();
    }
    return rows;
}

// Removes the rows that hold one of `gone`, wherever they are now.
void RemovePictures(IPictureList* list, const std::unordered_set<IPicture*>& gone) {
    int32_t count = 0;
    list->GetCount(&count);
    IntArray remove;
    for (int32_t row = 0; row < count; ++row) {
        ComPtr<IPicture> picture;
        if (FAILED(list->GetItem(row, picture.Out())) || !picture)
            continue;
        if (gone.count(picture.get()))
            remove.Append(row);
    }
    if (!remove.Empty())
        list->RemoveItems(&remove);
}

// The folders a scan lists: those of the directory's redirect table in entry order, then the
// directory itself.
std::vector<brx::cstring> FoldersToList(const brx::cstring& directory) {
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
    return folders;
}

// One scan's run, step by step; every step returns false once the scan is stopped.
class Scan {
  public:
    Scan(BrowserModel& model, const WorkThread& thread) : model_(model), thread_(thread) {}

    bool Run() {
        if (!model_.TakeScanRequest(thread_, &request_) || !request_.list)
            return false;
        if (!request_.full && !DropGoneRows())
            return false;
        if (Stopped())
            return false;
        // With helpers, this thread is one loader among several.
        if (OverlapQ())
            UseOneLibraryThreadHere();
        ScanFormats formats(std::move(request_.thumbnails));
        if (Stopped())
            return false;
        const std::vector<brx::cstring> folders = FoldersToList(request_.directory);
        ScanLoaders loaders(model_, request_.list.get(), thread_);
        const auto concurrentQ = [&formats](IPicture* p) { return formats.ConcurrentQ(p); };
        if (!ListFolders(folders, formats, loaders, concurrentQ))
            return false;
        if (Stopped())
            return false;
        if (!OverlapQ())
            loaders.MarkPending(concurrentQ);
        loaders.Run(request_.threads);
        // What the loaders worked in is free now, spread over their arenas.
        GiveBackFreedMemory();
        return false;
    }

  private:
    bool Stopped() const { return thread_.StopRequested(); }
    // With helpers, loading overlaps the listing.
    bool OverlapQ() const { return request_.threads > 1; }

    // A partial scan drops the rows whose files went and remembers the others, so as not to
    // add them twice. Known paths compare without case, as on the platform the browser was
    // made for; a name that differs from a known one only in case is known when it is the same
    // file (a folder that ignores case, as FAT and SMB shares do), and a file of its own where
    // case counts. The paths are read under the lock and the files looked at outside it, so
    // that a stat for every row of a large folder does not hold up the window thread; rows are
    // then found again by picture, since a sort may have moved them meanwhile.
    bool DropGoneRows() {
        if (Stopped())
            return false;
        IPictureList* list = request_.list.get();
        std::vector<Row> rows;
        {
            CriticalSectionLock hold(model_.ScanLock());
            if (Stopped())
                return false;
            // A scan this one replaced may still be loading one of these pictures.
            model_.WaitUntilNotLoading(nullptr);
            rows = ReadRows(list);
        }
        std::unordered_set<IPicture*> gone;
        for (const auto& [picture, path] : rows) {
            if (Stopped())
                return false;
            if (path.empty())
                continue;
            if (!brx::FileExistsQ(path))
                gone.insert(picture.get());
            else
                known_.Insert(path);
        }
        if (gone.empty())
            return true;
        CriticalSectionLock hold(model_.ScanLock());
        if (Stopped())
            return false;
        model_.WaitUntilNotLoading(nullptr);
        RemovePictures(list, gone);
        return true;
    }

    // Lists every folder into the list. With helpers, the rows already in the list are
    // pending before the listing, and each listed row as it is added, so that the helpers
    // load the visible rows while the rest of the folder is being listed. One loader lists
    // everything first, then loads.
    bool ListFolders(const std::vector<brx::cstring>& folders, ScanFormats& formats,
                     ScanLoaders& loaders, const ScanLoaders::ConcurrentQ& concurrentQ) {
        bool covered = false;
        if (OverlapQ()) {
            loaders.MarkPending(concurrentQ);
            CriticalSectionLock hold(loaders.Lock());
            covered = loaders.CoveredQ();
        }
        if (covered)
            loaders.Start(request_.threads);
        for (const brx::cstring& folder : folders) {
            if (Stopped())
                return false;
            if (!folder.empty() && !ListFolder(folder, formats, loaders, &covered))
                return false;
        }
        return true;
    }

    // Lists one folder: its names first (each format is set up when its first file is met),
    // then its files opened in listing order, with helpers opening ahead.
    bool ListFolder(const brx::cstring& folder, ScanFormats& formats, ScanLoaders& loaders,
                    bool* covered) {
        std::vector<OpenAhead::File> files;
        for (brx::FileIterator it(folder, "*.*"); it; ++it) {
            if (Stopped())
                return false;
            if (it.DirectoryQ())
                continue;
            brx::cstring path = it.GetPathName();
            brx::cstring lower(path);
            lower.MakeLower();
            if (known_.ContainsQ(path, lower))
                continue;
            if (!KindShownQ(request_.kinds, brx::GetFileExt(lower).view()))
                continue;
            if (IPictureFormat* format = formats.ForPath(path))
                files.push_back({std::move(path), format, formats.Concurrent(format)});
        }
        OpenAhead ahead(files, OverlapQ() ? request_.threads - 1 : 0, thread_);
        for (size_t i = 0; i < files.size(); ++i) {
            if (Stopped())
                return false;
            ComPtr<IPicture> picture = ahead.Take(i);
            if (picture && !Append(files[i], std::move(picture), loaders, covered))
                return false;
        }
        return true;
    }

    // Appends one opened picture; false once the scan is stopped.
    bool Append(const OpenAhead::File& file, ComPtr<IPicture> picture, ScanLoaders& loaders,
                bool* covered) {
        brx::cstring lower(file.path);
        lower.MakeLower();
        {
            CriticalSectionLock hold(loaders.Lock());
            // Once replaced, this scan adds nothing more.
            if (Stopped())
                return false;
            IPictureList* list = request_.list.get();
            if (SUCCEEDED(list->Add(picture.get()))) {
                int32_t count = 0;
                list->GetCount(&count);
                if (request_.preselect.Contains(lower))
                    list->SetSelected(count - 1, true);
                if (OverlapQ()) {
                    loaders.Add(picture.get(), file.concurrent, count - 1);
                    // Helpers start once they can take the visible rows first.
                    *covered = *covered || loaders.CoveredQ();
                }
            }
        }
        picture.Reset();
        if (*covered) {
            loaders.Start(request_.threads);
            // The rest of the listing can wait for the first screen.
            if (OverlapQ())
                loaders.LoadFirstScreen();
        }
        return true;
    }

    BrowserModel& model_;
    const WorkThread& thread_;
    BrowserModel::ScanRequest request_;
    KnownPaths known_;
};

}  // namespace

bool ScanThread::RunOnce() {
    return Scan(*model_, *this).Run();
}

}  // namespace lumora
