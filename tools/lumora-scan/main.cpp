// lumora-scan DIR [--watch] [--page N] [--list] [--json]: a full refresh of the browser model
// on DIR with the first page of rows visible, progress while the scan runs (on a terminal),
// the rows on request and a summary with the files skipped; with --watch it then prints each
// row that appears ("+ path") or goes ("- path") until interrupted. "lumora scan" runs it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <lumora/browser/picture_list_interface.h>
#include <lumora/frame/string_sink.h>
#include "browser/browser_model.h"
#include "browser/redirect_table.h"
#include "brx/file.h"
#include "brx/path.h"
#include "frame/log_categories.h"
#include "pictures/picture_format_table.h"
#include "plugin/builtin_drivers.h"
#include "tools/lumora/cli/interrupt.h"
#include "tools/lumora/cli/picture_facts.h"
#include "tools/lumora/cli/scan_options.h"

namespace {

namespace cli = lumora::cli;
using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is changed, so durations cannot turn
// negative.
double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Counts {
    int rows = 0;
    int loaded = 0;
    bool pageLoaded = false;
};

// The page is capped at the rows present: with 3 rows and a page of 20, it counts as loaded once
// those 3 are. An empty list never has a loaded page, so an empty folder reports no first-page
// time from here.
Counts Count(lumora::BrowserModel& m, int page) {
    Counts c;
    c.rows = m.ItemCount();
    int pageRows = std::min(page, c.rows), pageDone = 0;
    for (int r = 0; r < c.rows; ++r) {
        if (m.ItemState(r, kStateThumbnailLoaded) == 1) {
            ++c.loaded;
            if (r < pageRows)
                ++pageDone;
        }
    }
    c.pageLoaded = pageRows > 0 && pageDone == pageRows;
    return c;
}

// Column 0 serves as the path. Skipped and the watch loop compare these strings exactly, so the
// text must match the form a file iterator gives.
std::set<std::string> Rows(lumora::BrowserModel& m) {
    std::set<std::string> rows;
    for (int r = 0, n = m.ItemCount(); r < n; ++r) rows.insert(m.ItemText(r, 0).str());
    return rows;
}

// The extensions the scan opens, as its own table has them, and the raw kinds' ones.
bool PictureName(const std::string& path) {
    brx::cstring ext = brx::GetFileExt(path);
    ext.MakeLower();
    if (lumora::HasRegisteredFormat(ext.view()))
        return true;
    for (const char* e : {".tif", ".jpg", ".jpeg", ".bmp", ".tga", ".dcr"})
        if (ext == e)
            return true;
    return false;
}

// A file of the scanned folders that did not become a row, and why.
struct SkippedFile {
    std::string path;
    const char* reason;
};

std::vector<SkippedFile> Skipped(const std::string& dir, const std::set<std::string>& rows) {
    std::vector<brx::cstring> folders;
    lumora::RedirectTable redirect(dir);
    for (int i = 0; i < redirect.Count(); ++i)
        if (brx::cstring f = redirect.Folder(i); !f.empty())
            folders.push_back(f);
    folders.push_back(brx::cstring(dir));
    std::vector<SkippedFile> skipped;
    for (const brx::cstring& folder : folders) {
        for (brx::FileIterator it(folder, "*.*"); it; ++it) {
            if (it.DirectoryQ())
                continue;
            std::string path = it.GetPathName().str();
            if (rows.count(path))
                continue;
            if (path.ends_with("/" + std::string(lumora::RedirectTable::kFileName)))
                continue;
            skipped.push_back(
                {path, PictureName(path) ? "could not be opened" : "not a picture name"});
        }
    }
    std::sort(skipped.begin(), skipped.end(),
              [](const SkippedFile& a, const SkippedFile& b) { return a.path < b.path; });
    return skipped;
}

// "skipped 2 files: 1 could not be opened, 1 not a picture name"
std::string SkippedText(const std::vector<SkippedFile>& skipped) {
    std::map<std::string, int> byReason;
    for (const SkippedFile& f : skipped) ++byReason[f.reason];
    std::string why;
    for (const auto& [reason, n] : byReason)
        why += (why.empty() ? "" : ", ") + std::to_string(n) + " " + reason;
    if (skipped.empty())
        return "no files skipped";
    return "skipped " + std::to_string(skipped.size()) + " file" +
           (skipped.size() == 1 ? "" : "s") + ": " + why;
}

// Each skipped file with its reason, for a listing: "skipped PATH: REASON" on the notes'
// stream, so that the rows on stdout stay rows.
void ListSkipped(std::FILE* notes, const std::vector<SkippedFile>& skipped) {
    for (const SkippedFile& f : skipped)
        std::fprintf(notes, "skipped %s: %s\n", f.path.c_str(), f.reason);
}

// Prints every row, as text or as one JSON object a line. Call with no scan running.
std::set<std::string> ListRows(lumora::BrowserModel& model, bool json) {
    std::set<std::string> paths;
    auto list = lumora::ComPtr<IPictureList>::Adopt(model.GetList());
    if (!list)
        return paths;
    int32_t count = 0;
    list->GetCount(&count);
    for (int32_t r = 0; r < count; ++r) {
        lumora::ComPtr<IPicture> picture;
        if (FAILED(list->GetItem(r, picture.Out())) || !picture)
            continue;
        brx::cstring path;
        list->GetPath(r, lumora::StringSink(path));
        lumora::host::PictureFacts f = lumora::host::ReadFacts(picture.get(), path.str());
        // The scan opens JPEG names with the generic format (raw names with their own).
        if (f.kind.ends_with("JPEG"))
            f.kind = "generic";
        paths.insert(f.path);
        if (json) {
            lumora::host::FactsJson(f).Print();
        } else {
            std::printf("%s\t%s\t%ux%u\t%s\t%s\t%s\n", f.path.c_str(), f.kind.c_str(), f.width,
                        f.height, f.model.empty() ? "-" : f.model.c_str(),
                        f.serial.empty() ? "-" : f.serial.c_str(),
                        lumora::host::DateText(f.date).c_str());
        }
    }
    return paths;
}

// Stops the model's scans and watchers, then ends the process by the signal.
[[noreturn]] void Stop(lumora::BrowserModel& model, int signal, bool progress) {
    // The process ends below without unwinding, so the model's destructor will not run and its
    // threads have to be stopped here.
    model.ReleaseScanThread();
    if (progress)
        std::fputs("\n", stderr);
    cli::Error("scan", "interrupted");
    cli::EndBySignal(signal);
}

int Scan(const cli::Parsed& args) {
    const bool json = args.json();
    const bool list = json || args.Has("list");
    const bool watch = args.Has("watch");
    int32_t page = 20;
    if (const std::string* p = args.Value("page"); p && (!cli::ToInt32(*p, &page) || page < 1))
        return cli::ReportUsageError(cli::ScanSpec(),
                                     "--page needs a whole number of at least 1, not '" + *p + "'");
    std::string dir = args.operands()[0];
    if (std::string why = brx::DirectoryQ(dir)     ? ""
                          : !brx::FileExistsQ(dir) ? std::strerror(ENOENT)
                                                   : std::strerror(ENOTDIR);
        !why.empty()) {
        cli::Error("scan", dir + ": " + why);
        return cli::kExitFailed;
    }
    dir = brx::GetFullPath(dir).str();
    lumora::InitLogCategories();
    cli::InterruptScope interrupts;
    const bool progress = cli::ProgressWanted();
    // Results of a --json run are the rows: everything else goes to stderr.
    std::FILE* notes = json ? stderr : stdout;

    lumora::BrowserModel model;
    lumora::IntArray visible;
    for (int r = 0; r < page; ++r) visible.Append(r);
    model.SetVisibleItems(visible);
    model.SetDirectory(dir);

    std::fprintf(notes, "scanning %s\n", dir.c_str());
    std::fflush(notes);
    const auto start = Clock::now();
    model.Refresh(true);
    double firstPage = -1, lastReport = 0;
    Counts c;
    // Looked at soon and then every 2 ms: a small folder's scan ends within a millisecond or
    // two, a folder seen before within tens of them (its thumbnails cached), and the command
    // should not wait longer than the scan does. Each look reads a page of rows, next to nothing.
    auto poll = std::chrono::microseconds(500);
    while (model.ScanningQ()) {
        if (int signal = cli::Interrupted())
            Stop(model, signal, progress);
        std::this_thread::sleep_for(poll);
        poll = std::min<std::chrono::microseconds>(2 * poll, std::chrono::milliseconds(2));
        c = Count(model, page);
        if (c.pageLoaded && firstPage < 0)
            firstPage = Seconds(start);
        if (progress && Seconds(start) - lastReport >= 0.5) {
            lastReport = Seconds(start);
            std::fprintf(stderr, "\r  %6.2f s: %d rows listed, %d thumbnails loaded", lastReport,
                         c.rows, c.loaded);
        }
    }
    if (progress && lastReport > 0)
        std::fputs("\n", stderr);
    model.WaitForScan();
    const double all = Seconds(start);
    c = Count(model, page);
    if (firstPage < 0 && c.pageLoaded)
        firstPage = all;

    std::set<std::string> rows;
    if (list || !watch) {
        // No scan may change the list while its pictures are read; a watch starts again below.
        model.ReleaseScanThread();
        rows = list ? ListRows(model, json) : Rows(model);
    }
    std::fprintf(notes,
                 "%d rows, %d thumbnails loaded (%d without), first page of %d in %.2f s, "
                 "all in %.2f s\n",
                 c.rows, c.loaded, c.rows - c.loaded, std::min(page, c.rows),
                 firstPage < 0 ? 0.0 : firstPage, all);
    const std::vector<SkippedFile> skipped = Skipped(dir, rows.empty() ? Rows(model) : rows);
    if (list)
        ListSkipped(json ? stderr : stdout, skipped);
    std::fprintf(notes, "%s\n", SkippedText(skipped).c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    if (!watch)
        return cli::kExitOk;

    if (list) {
        model.Refresh(true);  // the watchers were stopped for the listing
        model.WaitForScan();
    }
    std::fprintf(notes, "watching %s (%d folder%s); interrupt to stop\n", dir.c_str(),
                 model.WatchingCount(), model.WatchingCount() == 1 ? "" : "s");
    std::fflush(notes);
    std::set<std::string> shown = Rows(model);
    for (;;) {
        if (int signal = cli::Interrupted()) {
            model.ReleaseScanThread();
            std::fprintf(notes, "stopped\n");
            cli::EndBySignal(signal);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (model.ScanningQ())
            continue;  // report what a finished scan shows
        std::set<std::string> now = Rows(model);
        for (const auto& p : now)
            if (!shown.count(p)) {
                if (json)
                    cli::Json::Object().Add("added", p).Print();
                else
                    std::printf("+ %s\n", p.c_str());
            }
        for (const auto& p : shown)
            if (!now.count(p)) {
                if (json)
                    cli::Json::Object().Add("removed", p).Print();
                else
                    std::printf("- %s\n", p.c_str());
            }
        std::fflush(stdout);
        shown.swap(now);
    }
}

}  // namespace

#if defined(__SANITIZE_THREAD__)
// The C library sets its time zone up under a lock of its own, which the thread checker cannot
// see; the scan's raw kinds convert local times on several threads at once, each vendor
// stand-in with its own copy of the raw kit's clock lock (as in tests/support/load_check).
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "race:tzset_internal\n";
}
#endif

int main(int argc, char** argv) {
    const cli::Spec& spec = cli::ScanSpec();
    cli::Parsed args;
    try {
        args = cli::Parse(spec, std::vector<std::string>(argv + 1, argv + argc));
    } catch (const cli::UsageError& e) {
        return cli::ReportUsageError(spec, e.what());
    }
    if (args.help()) {
        std::fputs(cli::HelpText(spec).c_str(), stdout);
        return cli::kExitOk;
    }
    try {
        // The raw kinds come with their drivers, as they do in the library.
        lumora::InstallBuiltins();
        return Scan(args);
    } catch (const std::exception& e) {
        cli::Error("scan", e.what());
        return cli::kExitFailed;
    }
}
