// Resident memory of a browse against the folder's size, and how smoothly its list scrolls.
//
//   QT_QPA_PLATFORM=offscreen bench_scan_memory FILES
//
// A folder of FILES small JPEGs (300 x 200, hard links to one file, so that making 50 000 costs
// little) in $LUMORA_BENCH_CACHE/memory<FILES>; the model scans it on every loader thread with
// the thumbnail cache off (LUMORA_THUMBNAIL_ROWS sets its budget, as in a host). Then the
// thumbnail list, offscreen in icon view, scrolls from the top to the bottom a page at a time;
// each page is repainted at once and then waited for until every row on it shows its
// thumbnail. Every call the list makes to the model on the window thread is timed.
//
// Prints one line of "name value" pairs:
//   files, scan_s, rss_before_MiB, peak_MiB (VmHWM at the scan's end), rss_MiB (VmRSS then),
//   held (thumbnails the model holds), scroll_peak_MiB and scroll_rss_MiB (after scrolling),
//   one_load_ms (one picture opened and its thumbnail made, median of 20), longest_call_ms
//   (the longest model call on the window thread while scrolling) and which it was, calls and
//   calls_over_one_load (how many took longer than one_load_ms), longest_load_ms (the longest
//   of 100 single loads after the scroll), longest_repaint_ms (the
//   longest paint of a page just scrolled to, in the event loop), page_fill_ms (the median time for
//   a page to show every thumbnail), pages.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_cache.h"
#include "bench/process_memory.h"
#include "browser/browser_model.h"
#include "browser/ui/slist_ctrl.h"
#include "frame/log_categories.h"
#include "pictures/picture_formats.h"
#include "tools/samples/camera_jpeg_writer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using lumora::bench::ResetPeak;
using lumora::bench::StatusMiB;

namespace {

size_t CountJpegs(const fs::path& dir) {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) n += e.path().extension() == ".jpg";
    return n;
}

fs::path Prepare(int files) {
    const fs::path root = lumora::bench::CacheRoot();
    const fs::path dir = root / ("memory" + std::to_string(files));
    if (CountJpegs(dir) == size_t(files))
        return dir;
    const fs::path original = root / "memory_original.jpg";
    if (!fs::exists(original)) {
        fs::create_directories(root);
        std::ofstream(original, std::ios::binary) << lumora::samples::PlainJpeg(300, 200);
    }
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "small_%06d.jpg", i);
        fs::create_hard_link(original, dir / name);
    }
    return dir;
}

// The median of 20 loads, or with `longest` the longest.
double OnePictureLoadMs(const fs::path& dir, bool longest = false) {
    IPictureFormat* format = lumora::NewGenericFormat();
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "small_%06d.jpg", i);
        const auto start = Clock::now();
        IPicture* picture = nullptr;
        if (SUCCEEDED(format->OpenFile((dir / name).c_str(), &picture)) && picture) {
            ImageDesc d{};
            picture->GetThumbnail(&d, nullptr);
            picture->Release();
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    format->Release();
    std::sort(times.begin(), times.end());
    return longest ? times.back() : times[times.size() / 2];
}

// The model as the list sees it, each call timed: the longest is the window thread's wait.
class TimedModel final : public IBrowserModel {
  public:
    explicit TimedModel(IBrowserModel& m) : m_(m) {}
    double longestMs = 0;
    const char* longestCall = "";
    double slowMs = 1e9;  // calls longer than this are counted
    int slow = 0;
    int calls = 0;

    template <class F>
    auto Time(const char* name, F f) {
        struct Done {
            TimedModel* self;
            const char* name;
            Clock::time_point start = Clock::now();
            ~Done() {
                const double ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                ++self->calls;
                if (ms > self->slowMs)
                    ++self->slow;
                if (ms > self->longestMs) {
                    self->longestMs = ms;
                    self->longestCall = name;
                }
            }
        } done{this, name};
        return f();
    }

    int32_t ColumnCount() override {
        return Time("ColumnCount", [&] { return m_.ColumnCount(); });
    }
    int32_t ItemCount() override {
        return Time("ItemCount", [&] { return m_.ItemCount(); });
    }
    brx::cstring ItemText(int32_t i, int32_t c) override {
        return Time("ItemText", [&] { return m_.ItemText(i, c); });
    }
    brx::cstring ColumnTitle(int32_t c) override {
        return Time("ColumnTitle", [&] { return m_.ColumnTitle(c); });
    }
    int32_t ItemState(int32_t i, int32_t w) override {
        return Time("ItemState", [&] { return m_.ItemState(i, w); });
    }
    bool IsDirty(int32_t i) override {
        return Time("IsDirty", [&] { return m_.IsDirty(i); });
    }
    void ClearDirty(int32_t i) override {
        Time("ClearDirty", [&] { m_.ClearDirty(i); });
    }
    void AddView(IBrowserView* v) override { m_.AddView(v); }
    void RemoveView(IBrowserView* v) override { m_.RemoveView(v); }
    void Refresh(bool full) override { m_.Refresh(full); }
    void ReloadItem(int32_t i) override { m_.ReloadItem(i); }
    std::unique_ptr<brx::Snap> GetThumbnail(int32_t i) override {
        return Time("GetThumbnail", [&] { return m_.GetThumbnail(i); });
    }
    int32_t CompareItems(int32_t i, int32_t j, int32_t c) override {
        return m_.CompareItems(i, j, c);
    }
    brx::cstring ItemName(int32_t i) override {
        return Time("ItemName", [&] { return m_.ItemName(i); });
    }
    void Sort(int32_t c, bool a) override { m_.Sort(c, a); }
    int32_t SettingGroupCount() override { return m_.SettingGroupCount(); }
    brx::cstring SettingGroupName(int32_t g) override { return m_.SettingGroupName(g); }
    int32_t SettingChoiceCount(int32_t g) override { return m_.SettingChoiceCount(g); }
    brx::cstring SettingChoiceName(int32_t g, int32_t i) override {
        return m_.SettingChoiceName(g, i);
    }
    bool GetSettingState(int32_t g, int32_t* i) override { return m_.GetSettingState(g, i); }
    bool ApplySetting(int32_t m, const void* a) override { return m_.ApplySetting(m, a); }
    bool SetItemState(IBrowserView* s, int32_t i, int32_t w, int32_t v) override {
        return Time("SetItemState", [&] { return m_.SetItemState(s, i, w, v); });
    }
    void SetVisibleItems(const lumora::IntArray& rows) override {
        Time("SetVisibleItems", [&] { m_.SetVisibleItems(rows); });
    }
    bool ItemDrawn(int32_t i) override {
        return Time("ItemDrawn", [&] { return m_.ItemDrawn(i); });
    }

  private:
    IBrowserModel& m_;
};

bool PageShown(lumora::SListCtrl& list, IBrowserModel& model) {
    const int32_t top = list.TopIndex();
    const int32_t end = std::min(list.ItemCount(), top + list.CountPerPage());
    for (int32_t row = top; row < end; ++row)
        if (model.ItemState(row, kStateThumbnailLoaded) != 1)
            return false;
    return list.pending().empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::atoi(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: bench_scan_memory FILES\n");
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int files = std::atoi(argv[1]);
    QApplication app(argc, argv);
    lumora::InitLogCategories();
    const fs::path dir = Prepare(files);
    const double oneLoad = OnePictureLoadMs(dir);

    ResetPeak();
    const double before = StatusMiB("VmRSS:");
    lumora::BrowserModel model;
    model.SetThumbnailCache(false);
    const auto start = Clock::now();
    model.SetDirectory(dir.string());
    model.Refresh(true);
    model.WaitForScan();
    const double scanS = std::chrono::duration<double>(Clock::now() - start).count();
    const double peak = StatusMiB("VmHWM:");
    const double rss = StatusMiB("VmRSS:");
    const size_t held = model.HeldThumbnails();

    TimedModel timed(model);
    lumora::SListCtrl list;
    list.resize(800, 600);
    list.SetCellSize(150, 110);
    list.Attach(&timed);
    list.SetIconView();
    list.show();
    QDialog owner;
    list.StartTimer(&owner);
    list.Tick();
    QCoreApplication::processEvents();

    std::vector<double> fills;
    double longestRepaint = 0;
    QScrollBar* bar = list.verticalScrollBar();
    int pages = 0;
    timed.longestMs = 0;
    timed.slowMs = oneLoad;
    list.viewport()->update();
    for (;;) {
        // The paint the scroll asked for, as a user's scroll gets it (one paint, from the
        // event loop).
        const auto t0 = Clock::now();
        QCoreApplication::processEvents();
        longestRepaint = std::max(
            longestRepaint, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        while (!PageShown(list, model)) {
            // The list's own timers (its poll after drawing placeholders) repaint the rows.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            QThread::usleep(200);
            if (Clock::now() - t0 > std::chrono::seconds(60)) {
                std::fprintf(stderr, "page at row %d not shown after 60 s\n", list.TopIndex());
                return 1;
            }
        }
        QCoreApplication::processEvents();
        fills.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        ++pages;
        if (bar->value() >= bar->maximum())
            break;
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
    }
    std::sort(fills.begin(), fills.end());
    // The yardstick for the longest wait: single loads on this machine as it is now.
    double longestLoad = 0;
    for (int i = 0; i < 5; ++i) longestLoad = std::max(longestLoad, OnePictureLoadMs(dir, true));
    std::printf(
        "files %d scan_s %.3f rss_before_MiB %.1f peak_MiB %.1f rss_MiB %.1f held %zu "
        "scroll_peak_MiB %.1f scroll_rss_MiB %.1f one_load_ms %.3f longest_call_ms %.3f "
        "longest_call %s calls %d calls_over_one_load %d longest_load_ms %.3f longest_repaint_ms "
        "%.3f page_fill_ms %.3f pages %d\n",
        files, scanS, before, peak, rss, held, StatusMiB("VmHWM:"), StatusMiB("VmRSS:"), oneLoad,
        timed.longestMs, timed.longestCall, timed.calls, timed.slow, longestLoad, longestRepaint,
        fills[fills.size() / 2], pages);
    list.Detach();
    return 0;
}
