/*
 * Keeps an ordered array of pictures, answers questions about a row through that picture's
 * IPictureFile, and fills the array from a folder pattern. Build has two modes over the same walk:
 * without load it only counts files into total_, with load it opens them and reports done_ against
 * that total. Both modes visit the pattern's own folder first and then the folders its redirect
 * table names. A load pass leaves the indices of new items in added_ and of items it did not meet
 * in missing_. Those indices describe the list as Build left it, so read them before sorting or
 * removing.
 */
#include "browser/picture_list.h"

#include <algorithm>

#include <lumora/frame/com_ptr.h>
#include <lumora/frame/string_sink.h>
#include "browser/natural_order.h"
#include "browser/redirect_table.h"
#include "brx/file.h"
#include "brx/log.h"
#include "brx/path.h"
#include "frame/boundary.h"
#include "frame/log_categories.h"
#include "pictures/picture_format_table.h"
#include "pictures/picture_formats.h"
#include "platform/event.h"
#include "platform/window.h"

namespace lumora {
namespace {

// The query's result code is dropped: callers test the returned pointer, which is null for a null
// picture and for one without the interface.
ComPtr<IPictureFile> FileOf(IPicture* picture) {
    ComPtr<IPictureFile> file;
    if (picture)
        picture->QueryInterface(IPictureFile::IID, file.OutVoid());
    return file;
}

// Adds the text as it stands, with no line end: a Build that also walks one redirect folder leaves
// "bb!" in the log.
void AppendToLog(std::string_view text) {
    if (!brx::LogEnabledQ(AcquireLog()))
        return;
    brx::LogLock log;
    log.text().Add(text);
}

// Opens a file for Build: with the caller's format, else the DCS315 format for ".tif" (the raw
// kind registered for it; the generic one where that format cannot work here), else the
// generic format. The drivers' other raw extension, ".dcr", goes to the generic format with the
// rest; extensions that only the kinds beyond the drivers' read (today's camera raws) go to the
// first registered kind that can be made, as they do in the scan and the opener.
bool BuildTakesRegisteredKind(std::string_view ext) {
    if (ext == ".tif")
        return true;
    // HasRegisteredFormat would also answer for ".dcr", so that extension is ruled out before the
    // table is asked.
    return ext != ".dcr" && HasRegisteredFormat(ext);
}

// Null when the file cannot be opened, which Walk takes as a reason to skip it, not to stop.
ComPtr<IPicture> OpenForBuild(IPictureFormat* given, const brx::cstring& path) {
    ComPtr<IPictureFormat> format(given);
    if (!format) {
        brx::cstring ext = brx::GetFileExt(path);
        // The extension is compared with lower-case names, so "A.TIF" must choose the same format
        // as "a.tif".
        ext.MakeLower();
        IPictureFormat* made =
            BuildTakesRegisteredKind(ext.view()) ? NewRegisteredFormat(ext.view()) : nullptr;
        if (!made)
            made = NewGenericFormat();
        // A format made here arrives with a reference of its own, which is adopted; the caller's
        // format above is only shared for the length of the call.
        format = ComPtr<IPictureFormat>::Adopt(made);
    }
    ComPtr<IPicture> picture;
    if (FAILED(format->OpenFile(path.c_str(), picture.Out())))
        return nullptr;
    return picture;
}

}  // namespace

// What one Build call carries from folder to folder. The format and the stop event are borrowed
// from the caller and must outlive the call.
struct PictureList::BuildState {
    IPictureFormat* format;
    bool load;
    Event* stop;
    // When set, known is not consulted and every file is opened as a new item, even one whose path
    // is already listed.
    bool noMerge;
    // Paths of the items listed, first index of each; kept up to date as items are added.
    std::unordered_map<std::string, int32_t> known;
    // Indices of the items met so far, old and new. An index may occur twice when two walks reach
    // the same file; the final lookup does not mind.
    std::vector<int32_t> found;
};

// The shared path of the per-row methods: a bad index gives E_FAIL, an item without IPictureFile
// gives E_UNEXPECTED, and otherwise op's own result goes back unchanged. The local pointer keeps
// the interface alive while op runs.
template <class Op>
HRESULT PictureList::WithFile(int32_t index, Op op) {
    if (index < 0 || size_t(index) >= items_.Count())
        return E_FAIL;
    ComPtr<IPictureFile> file = FileOf(items_[size_t(index)]);
    if (!file)
        return E_UNEXPECTED;
    return op(file.get());
}

// The window is only remembered, not owned. A null window turns the progress messages off.
HRESULT PictureList::SetProgressTarget(WindowHandle window, uint32_t message) {
    progressWindow_ = window;
    progressMessage_ = message;
    return S_OK;
}

HRESULT PictureList::GetCount(int32_t* out) {
    if (!out)
        return E_POINTER;
    *out = int32_t(items_.Count());
    return S_OK;
}

HRESULT PictureList::GetName(int32_t index, IStringSink* sink) {
    if (!sink)
        return E_POINTER;
    return WithFile(index, [&](IPictureFile* f) { return f->GetName(sink); });
}
HRESULT PictureList::GetDate(int32_t index, uint32_t* out) {
    if (!out)
        return E_POINTER;
    return WithFile(index, [&](IPictureFile* f) { return f->GetDate(out); });
}
HRESULT PictureList::GetSerialNumber(int32_t index, IStringSink* sink) {
    if (!sink)
        return E_POINTER;
    return WithFile(index, [&](IPictureFile* f) { return f->GetSerialNumber(sink); });
}
HRESULT PictureList::GetModel(int32_t index, IStringSink* sink) {
    if (!sink)
        return E_POINTER;
    return WithFile(index, [&](IPictureFile* f) { return f->GetModel(sink); });
}
HRESULT PictureList::GetPath(int32_t index, IStringSink* sink) {
    if (!sink)
        return E_POINTER;
    return WithFile(index, [&](IPictureFile* f) { return f->GetPath(sink); });
}
// The flag is kept by the picture's IPictureFile, not by the list, so sorting and removing have no
// selection of their own to move. The answer is IsFlag1's result code, handed through.
HRESULT PictureList::IsSelected(int32_t index) {
    return WithFile(index, [&](IPictureFile* f) { return f->IsFlag1(); });
}
HRESULT PictureList::SetSelected(int32_t index, bool on) {
    return WithFile(index, [&](IPictureFile* f) { return f->SetFlag1(on); });
}
HRESULT PictureList::IsMarked(int32_t index) {
    return WithFile(index, [&](IPictureFile* f) { return f->IsFlag2(); });
}
HRESULT PictureList::SetMarked(int32_t index, bool on) {
    return WithFile(index, [&](IPictureFile* f) { return f->SetFlag2(on); });
}

// Drops the items alone; added_, missing_ and the two counters keep what the last Build left in
// them.
HRESULT PictureList::Clear() {
    items_.Clear();
    return S_OK;
}

HRESULT PictureList::Add(IPicture* picture) {
    if (!picture)
        return E_POINTER;
    return Guard("PictureList::Add: ", [&] {
        items_.Append(picture);
        return S_OK;
    });
}

// The caller receives a reference of its own and must release it. Unlike the per-row getters, a
// bad index answers E_INVALIDARG here, with the output already set to null.
HRESULT PictureList::GetItem(int32_t index, IPicture** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (index < 0 || size_t(index) >= items_.Count())
        return E_INVALIDARG;
    *out = items_[size_t(index)];
    if (*out)
        (*out)->AddRef();
    return S_OK;
}

HRESULT PictureList::RemoveItems(const IntArray* indices) {
    if (!indices)
        return E_POINTER;
    return Guard("PictureList::RemoveItems: ", [&] {
        // A sorted copy, so that the caller's array keeps its order and one cursor can follow the
        // rows.
        IntArray sorted(*indices);
        sorted.Sort();
        // One pass: an item whose index is the next one to remove goes; repeated and negative
        // indices are passed over so that they cannot stall the walk.
        size_t next = 0;
        std::vector<IPicture*> kept;
        std::vector<IPicture*> dropped;
        kept.reserve(items_.Count());
        // With four items and the indices 2, 0, 2, -1, sorted to -1, 0, 2, 2: row 0 passes over -1
        // and goes, row 1 stays, row 2 goes, and row 3 passes over both 2s and stays.
        for (size_t i = 0; i < items_.Count(); ++i) {
            while (next < sorted.Count() && sorted[next] < int32_t(i)) ++next;
            bool remove = next < sorted.Count() && sorted[next] == int32_t(i);
            (remove ? dropped : kept).push_back(items_[i]);
        }
        if (dropped.empty())
            return S_OK;
        // The new array takes its references before the old one lets go, so a kept picture is not
        // freed in between, and a failure while filling it leaves items_ as it was.
        InterfaceArray<IPicture> rest;
        for (IPicture* p : kept) rest.Append(p);
        items_ = std::move(rest);  // releases every old reference, the dropped ones last
        return S_OK;
    });
}

// One folder's share of a Build. Counters and state run on from the previous folder: with 3 files
// here and 2 in a redirect folder, the counting pass ends with total_ at 5.
bool PictureList::Walk(const brx::cstring& pattern, BuildState& state) {
    AppendToLog("b");
    for (brx::FileIterator it(pattern); it; ++it) {
        // A zero timeout only polls the event. It is asked before each entry, so a stop takes
        // effect between files and not during an open.
        if (state.stop && state.stop->Wait(0) != WaitResult::TimedOut) {
            AppendToLog("\nStop Build\r\n");
            return false;
        }
        if (it.DirectoryQ())
            continue;
        // Full paths are the keys of known; a relative pattern would otherwise miss items listed
        // under their absolute path.
        brx::cstring path = brx::GetFullPath(it.GetPathName());
        if (!state.load) {
            ++total_;
            continue;
        }
        // Counted before the merge and open steps, so files already listed or skipped also advance
        // the progress towards total_.
        ++done_;
        // Without an earlier counting pass that found files there is no total to measure against,
        // and nothing is posted.
        if (progressWindow_ && total_ > 0)
            PostMessage(progressWindow_, progressMessage_, done_, intptr_t(total_));
        if (!state.noMerge) {
            auto hit = state.known.find(path.str());
            if (hit != state.known.end()) {
                state.found.push_back(hit->second);
                continue;
            }
        }
        ComPtr<IPicture> picture = OpenForBuild(state.format, path);
        if (!picture)
            continue;  // files no format opens are skipped
        // Taken before the append: the current count is the index the new item will get.
        int32_t index = int32_t(items_.Count());
        // Detach hands the picture's one reference to the list, hence the adopting append, which
        // adds none.
        items_.AppendAdopted(picture.Detach());
        added_.Append(index);
        state.found.push_back(index);
        state.known.emplace(path.str(), index);
    }
    return true;
}

// Call it first with load false and then with load true if progress is wanted. A stop gives E_FAIL
// and keeps the items already added; added_ then lists them, while missing_ stays empty.
HRESULT PictureList::Build(const char* pattern, IPictureFormat* format, bool load, Event* stop,
                           bool noMerge) {
    if (!pattern)
        return E_POINTER;
    return Guard("PictureList::Build: ", [&]() -> HRESULT {
        added_.Clear();
        missing_.Clear();
        // Only the counter of this pass is reset, because the load pass still needs the total the
        // counting pass left.
        if (load)
            done_ = 0;
        else
            total_ = 0;

        BuildState state{format, load, stop, noMerge, {}, {}};
        // Seeds known with the items already listed. For a path listed twice, emplace keeps the
        // first index, so the later item will count as missing.
        if (load && !noMerge) {
            for (size_t i = 0; i < items_.Count(); ++i) {
                brx::cstring path;
                if (ComPtr<IPictureFile> file = FileOf(items_[i]))
                    if (SUCCEEDED(file->GetPath(StringSink(path))))
                        state.known.emplace(path.str(), int32_t(i));
            }
        }

        brx::cstring first(pattern);
        if (!Walk(first, state))
            return E_FAIL;

        brx::cstring folder = brx::GetFilePath(first);
        brx::cstring namePattern = brx::GetFileNameExt(first);
        if (!folder.empty())
            brx::StripFileName(folder);
        // Redirects go one level deep: a redirect file inside a target folder is not read. The
        // targets are searched with the same name pattern as the first folder.
        RedirectTable redirects(folder.view());
        for (int i = 0; i < redirects.Count(); ++i) {
            brx::cstring target = redirects.Folder(i);
            if (target.empty())
                continue;
            if (!Walk(brx::DirFileJoin(target, namePattern), state))
                return E_FAIL;
        }

        // With items 0 to 2 listed, files found for 0 and 2 and one new file, found holds 0, 2, 3;
        // added_ holds 3 and missing_ holds 1. Under noMerge no old item is matched, so all of
        // them are missing.
        if (load) {
            std::sort(state.found.begin(), state.found.end());
            for (size_t i = 0; i < items_.Count(); ++i)
                if (!std::binary_search(state.found.begin(), state.found.end(), int32_t(i)))
                    missing_.Append(int32_t(i));
        }
        AppendToLog("!");
        return S_OK;
    });
}

HRESULT PictureList::GetAdded(IntArray* out) {
    if (!out)
        return E_POINTER;
    *out = added_;
    return S_OK;
}

HRESULT PictureList::GetMissing(IntArray* out) {
    if (!out)
        return E_POINTER;
    *out = missing_;
    return S_OK;
}

void PictureList::Sort(SortKey key, bool ascending) {
    // Keys are fetched once per item, so comparisons make no calls into the pictures. The picture
    // pointer is borrowed from items_.
    struct Keyed {
        IPicture* picture;
        bool has;
        brx::cstring text;
        uint32_t date;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(items_.Count());
    for (IPicture* p : items_) {
        Keyed k{p, false, {}, 0};
        if (ComPtr<IPictureFile> file = FileOf(p)) {
            k.has = true;
            if (key == SortKey::Name)
                file->GetName(StringSink(k.text));
            if (key == SortKey::SerialNumber)
                file->GetSerialNumber(StringSink(k.text));
            if (key == SortKey::Date)
                file->GetDate(&k.date);
        }
        keyed.push_back(std::move(k));
    }
    const NaturalOrder names;
    auto less = [&](const Keyed& a, const Keyed& b) {
        if (!a.has || !b.has)
            return false;  // neither counts as the smaller
        if (key == SortKey::Date)
            return a.date < b.date;
        if (key == SortKey::Name)
            return names.Compare(a.text.view(), b.text.view()) < 0;
        // Serial numbers compare as plain text without case, so "10" comes before "9", unlike in
        // names.
        return brx::strptr(a.text).CompareNoCase(b.text) < 0;
    };
    // A merge sort: the rule for items without a view is no strict weak order, and a merge
    // stays within bounds whatever the comparison answers.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        return ascending ? less(a, b) : less(b, a);
    });
    // The list keeps its references: only the order changes.
    for (size_t i = 0; i < keyed.size(); ++i) items_.data()[i] = keyed[i].picture;
}

HRESULT PictureList::SortByName(bool ascending) {
    return Guard("PictureList::SortByName: ", [&] {
        Sort(SortKey::Name, ascending);
        return S_OK;
    });
}
HRESULT PictureList::SortByDate(bool ascending) {
    return Guard("PictureList::SortByDate: ", [&] {
        Sort(SortKey::Date, ascending);
        return S_OK;
    });
}
HRESULT PictureList::SortBySerialNumber(bool ascending) {
    return Guard("PictureList::SortBySerialNumber: ", [&] {
        Sort(SortKey::SerialNumber, ascending);
        return S_OK;
    });
}

IPictureList* NewPictureList() {
    return MakeObject<PictureList>();
}

}  // namespace lumora
