// The background scan and the folder watchers, through a real model on real folders of real
// picture files, with real threads.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// Cases name only the fields they need (designated initializers).
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <lumora/browser/picture_list_interface.h>
#include "browser/browser_model.h"
#include "platform/file_time.h"
#include "support/image_files.h"
#include "support/model_wait.h"
#include "support/setting_picture.h"
#include "support/temp_dir.h"
#include "tests/browser/log_capture.h"

namespace fs = std::filesystem;
using lumora::BrowserModel;
using lumora::test::Eventually;
using lumora::test::LogCapture;
using lumora::test::TempDir;
using lumora::test::WriteFile;

namespace {

std::string SmallJpeg() {
    static const std::string bytes = lumora::test::MakeJpeg({.width = 24, .height = 16});
    return bytes;
}

// n small JPEGs: f10.jpg, f11.jpg, ...
void WriteSmallJpegs(const fs::path& dir, int n) {
    for (int i = 0; i < n; ++i)
        WriteFile(dir / ("f" + std::to_string(10 + i) + ".jpg"), SmallJpeg());
}

// The rows in the order the loaders took them, from the scan's "Updating:" log lines.
std::vector<int> TakeOrder(LogCapture& log) {
    std::vector<int> order;
    std::istringstream lines(log.Text());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Updating:", 0) == 0)
            order.push_back(std::stoi(line.substr(9)));
    return order;
}

void WriteJpegs(const fs::path& dir, std::initializer_list<const char*> names) {
    for (const char* n : names) WriteFile(dir / n, SmallJpeg());
}

std::vector<std::string> Paths(BrowserModel& m) {
    std::vector<std::string> out;
    for (int r = 0; r < m.ItemCount(); ++r) out.push_back(m.ItemText(r, 0).str());
    return out;
}

void Scan(BrowserModel& m, const fs::path& dir) {
    m.SetDirectory(dir.string());
    m.Refresh(true);
    m.WaitForScan();
}

TEST(Scan, RedirectedFolderComesFirst) {
    TempDir root;
    fs::create_directories(root / "shown");
    fs::create_directories(root / "camera");
    WriteJpegs(root / "shown", {"a.jpg", "b.jpg"});
    WriteJpegs(root / "camera", {"x.jpg", "y.jpg"});
    WriteFile(root / "shown" / "redirect.bws", "#0 = \"../camera\"\n");
    BrowserModel m;
    Scan(m, root / "shown");
    const std::vector<std::string> expected = {
        (root / "camera" / "x.jpg").string(), (root / "camera" / "y.jpg").string(),
        (root / "shown" / "a.jpg").string(), (root / "shown" / "b.jpg").string()};
    EXPECT_EQ(Paths(m), expected);
    // The redirect folders are watched instead of the folder.
    EXPECT_EQ(m.WatchingCount(), 1);
    WriteJpegs(root / "camera", {"z.jpg"});
    ASSERT_TRUE(Eventually(m, [&] { return m.ItemCount() == 5; }));
    EXPECT_EQ(Paths(m)[4], (root / "camera" / "z.jpg").string());  // a partial scan appends
}

TEST(Scan, RedirectEntriesThatNameNoFolderAreSkipped) {
    struct Case {
        const char* name;
        std::string redirect;
        std::vector<std::string> rows;  // relative to the root
    };
    const Case cases[] = {
        {"an empty entry before a folder",
         "#0 = \"\"\n#1 = \"../camera\"\n",
         {"camera/x.jpg", "shown/a.jpg"}},
        {"only an empty entry", "#0 = \"\"\n", {"shown/a.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        fs::create_directories(root / "shown");
        fs::create_directories(root / "camera");
        WriteJpegs(root / "shown", {"a.jpg"});
        WriteJpegs(root / "camera", {"x.jpg"});
        WriteFile(root / "shown" / "redirect.bws", c.redirect);
        BrowserModel m;
        Scan(m, root / "shown");
        std::vector<std::string> expected;
        for (const std::string& r : c.rows) expected.push_back((root / r).string());
        EXPECT_EQ(Paths(m), expected);
        // One folder watched: the redirect folder, or the folder itself when none is named.
        EXPECT_EQ(m.WatchingCount(), 1);
    }
}

TEST(Scan, FormatsByLowerCasedExtension) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        bool listed;
    };
    const lumora::test::ImageSpec spec{.width = 8, .height = 8};
    const Case cases[] = {
        {"CAPS.JPG", SmallJpeg(), true},
        {"lower.jpg", SmallJpeg(), true},
        {"long.jpeg", SmallJpeg(), true},
        {"Mixed.Jpeg", SmallJpeg(), true},
        {"pic.bmp", lumora::test::MakeBmp(spec), true},
        {"pic.TGA", lumora::test::MakeTga(spec), true},
        {"pic.gif", SmallJpeg(), false},
        {"pic.png", lumora::test::MakePng(spec), false},
        {"noext", SmallJpeg(), false},
        {"jpg", SmallJpeg(), false},
        {"broken.jpg", "not a picture", true},  // opened lazily: its thumbnail fails later
    };
    for (const Case& c : cases) WriteFile(dir / c.name, c.bytes);
    fs::create_directory(dir / "folder.jpg");
    BrowserModel m;
    Scan(m, dir.path());
    std::set<std::string> listed;
    for (const std::string& p : Paths(m)) listed.insert(fs::path(p).filename().string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listed.count(c.name), c.listed ? 1u : 0u);
    }
    EXPECT_EQ(listed.count("folder.jpg"), 0u);
}

TEST(Scan, PartialRefreshAfterADeletionKeepsTheOtherRowsAndTheirSelection) {
    TempDir dir;
    WriteJpegs(dir.path(), {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    BrowserModel m;
    Scan(m, dir.path());
    ASSERT_EQ(m.ItemCount(), 4);
    m.SetItemState(nullptr, 0, kStateSelected, 1);
    m.SetItemState(nullptr, 2, kStateSelected, 1);
    fs::remove(dir / "b.jpg");
    WriteJpegs(dir.path(), {"e.jpg"});
    m.Refresh(false);
    // The watcher may ask for its own partial refreshes as well; they end in the same rows.
    ASSERT_TRUE(
        Eventually(m, [&] { return m.ItemCount() == 4 && Paths(m)[3].ends_with("e.jpg"); }));
    const std::vector<std::string> expected = {(dir / "a.jpg").string(), (dir / "c.jpg").string(),
                                               (dir / "d.jpg").string(), (dir / "e.jpg").string()};
    EXPECT_EQ(Paths(m), expected);
    const int selected[] = {1, 1, 0, 0};
    for (int r = 0; r < 4; ++r) EXPECT_EQ(m.ItemState(r, kStateSelected), selected[r]) << r;
}

TEST(Scan, PartialRefreshAddsANameDifferingOnlyInCase) {
    TempDir dir;
    WriteJpegs(dir.path(), {"shot.jpg"});
    BrowserModel m;
    Scan(m, dir.path());
    WriteJpegs(dir.path(), {"SHOT.jpg"});
    m.Refresh(false);
    ASSERT_TRUE(Eventually(m, [&] { return m.ItemCount() == 2; }));
    const std::set<std::string> paths = {(dir / "SHOT.jpg").string(), (dir / "shot.jpg").string()};
    const std::vector<std::string> listed = Paths(m);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), paths);
}

TEST(Scan, PartialRefreshKnowsTheSameFileUnderANameDifferingOnlyInCase) {
    TempDir dir;
    WriteJpegs(dir.path(), {"shot.jpg"});
    BrowserModel m;
    m.SetDirectory(dir.str());
    m.Refresh(false);  // no watcher: only the refreshes the test asks for
    m.WaitForScan();
    ASSERT_EQ(m.ItemCount(), 1);
    // Both names one file, as a folder that ignores case shows one file under another case.
    fs::create_hard_link(dir / "shot.jpg", dir / "SHOT.JPG");
    m.Refresh(false);
    m.WaitForScan();
    EXPECT_EQ(Paths(m), std::vector<std::string>{(dir / "shot.jpg").string()});
}

TEST(Scan, QuickRefreshesLeaveOneScanAddingRows) {
    TempDir dir;
    BrowserModel m;
    Scan(m, dir.path());
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back("p" + std::to_string(100 + i) + ".jpg");
    for (const auto& n : names) WriteFile(dir / n, SmallJpeg());

    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "full" : "partial");
        m.Refresh(full);
        m.Refresh(full);
        m.Refresh(full);
        ASSERT_TRUE(Eventually(m, [&] { return m.ItemCount() >= 30; }));
        std::vector<std::string> paths = Paths(m);
        std::set<std::string> unique(paths.begin(), paths.end());
        EXPECT_EQ(paths.size(), 30u);
        EXPECT_EQ(unique.size(), 30u);
        // Every row's data end up loaded by the scan that was left working.
        for (int r = 0; r < m.ItemCount(); ++r)
            EXPECT_EQ(m.ItemState(r, kStateThumbnailLoaded), 1) << r;
    }
}

TEST(Scan, PreselectedFilesAreSelected) {
    TempDir dir;
    WriteJpegs(dir.path(), {"a.jpg", "B.JPG", "c.jpg"});
    BrowserModel m;
    std::string wanted = (dir / "b.jpg").string();  // case is ignored
    for (char& ch : wanted) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    m.AddPreselection(wanted);
    m.AddPreselection((dir / "c.jpg").string());
    m.AddPreselection((dir / "elsewhere.jpg").string());
    Scan(m, dir.path());
    ASSERT_EQ(m.ItemCount(), 3);
    EXPECT_EQ(m.ItemText(0, 0), (dir / "B.JPG").string());
    const int selected[] = {1, 0, 1};
    for (int r = 0; r < 3; ++r) EXPECT_EQ(m.ItemState(r, kStateSelected), selected[r]) << r;
}

TEST(Scan, VisibleRowsAreLoadedFirst) {
    LogCapture log("BrowserThreads");
    TempDir dir;
    WriteSmallJpegs(dir.path(), 12);
    BrowserModel m;
    m.SetLoaderThreads(1);  // one loader: the log shows the order of the loads
    lumora::IntArray visible;
    for (int r : {9, 4, 10}) visible.Append(r);
    m.SetVisibleItems(visible);
    Scan(m, dir.path());
    const std::vector<int> order = TakeOrder(log);
    ASSERT_EQ(order.size(), 12u);
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 3), (std::vector<int>{9, 4, 10}));
    std::set<int> all(order.begin(), order.end());
    EXPECT_EQ(all.size(), 12u);
    for (int r = 0; r < 12; ++r) {
        EXPECT_EQ(m.ItemState(r, kStateThumbnailLoaded), 1);
        EXPECT_TRUE(m.IsDirty(r));
    }
}

// Pictures added to a model's list by hand, each holding its load at a gate the test opens;
// their files exist, so that a partial scan keeps the rows and loads them again.
class GatedPictures {
  public:
    GatedPictures(BrowserModel& m, const fs::path& dir, const std::vector<std::string>& names) {
        IPictureList* list = m.GetList();
        for (const std::string& name : names) {
            WriteFile(dir / name, "x");
            lumora::test::SettingPictureSpec spec;
            spec.path = (dir / name).string();
            spec.onLoad = [this, name] { Enter(name); };
            auto* p = lumora::test::NewSettingPicture(spec);
            list->Add(p);
            p->Release();
        }
        list->Release();
    }
    // Until n loads have begun; false after a long while (a hang guard).
    bool WaitForEntered(size_t n) {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, std::chrono::seconds(60),
                                 [&] { return entered_.size() >= n; });
    }
    void Open() {
        std::lock_guard<std::mutex> hold(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Lets the loads of these pictures go on; the others stay held.
    void Release(const std::vector<std::string>& names) {
        std::lock_guard<std::mutex> hold(mutex_);
        released_.insert(names.begin(), names.end());
        changed_.notify_all();
    }
    std::vector<std::string> entered() {
        std::lock_guard<std::mutex> hold(mutex_);
        return entered_;
    }
    int mostAtOnce() {
        std::lock_guard<std::mutex> hold(mutex_);
        return mostAtOnce_;
    }
    std::set<std::thread::id> threadsOf(std::string_view suffix) {
        std::lock_guard<std::mutex> hold(mutex_);
        std::set<std::thread::id> ids;
        for (const auto& [name, id] : threads_)
            if (name.ends_with(suffix))
                ids.insert(id);
        return ids;
    }
    int mostAtOnceOf(std::string_view suffix) {
        std::lock_guard<std::mutex> hold(mutex_);
        return mostOf_[std::string(suffix)];
    }

  private:
    void Enter(const std::string& name) {
        std::unique_lock<std::mutex> hold(mutex_);
        entered_.push_back(name);
        threads_.emplace_back(name, std::this_thread::get_id());
        const std::string kind = fs::path(name).extension().string();
        mostAtOnce_ = std::max(mostAtOnce_, ++inside_);
        mostOf_[kind] = std::max(mostOf_[kind], ++insideOf_[kind]);
        changed_.notify_all();
        changed_.wait(hold, [&] { return open_ || released_.count(name); });
        --inside_;
        --insideOf_[kind];
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    std::set<std::string> released_;
    std::vector<std::string> entered_;
    std::vector<std::pair<std::string, std::thread::id>> threads_;
    int inside_ = 0, mostAtOnce_ = 0;
    std::map<std::string, int> insideOf_, mostOf_;
};

// The picture of a row, with a reference of the caller's.
IPicture* RowPicture(BrowserModel& m, int32_t row) {
    IPictureList* list = m.GetList();
    IPicture* picture = nullptr;
    if (FAILED(list->GetItem(row, &picture)))
        picture = nullptr;
    list->Release();
    return picture;
}

uint32_t References(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// Until the object has exactly n references; false after a long while (a hang guard).
bool WaitForReferences(IUnknown* object, uint32_t n) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (References(object) != n) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<std::string> Names(const char* stem, int n, const char* ext) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(stem + std::to_string(10 + i) + ext);
    return out;
}

// Until a line starting with `prefix` is in the log; false after a long while (a hang guard).
bool WaitForLogLine(LogCapture& log, const std::string& prefix) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const std::string text = log.Text();
        if (text.rfind(prefix, 0) == 0 || text.find("\n" + prefix) != std::string::npos)
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(ParallelScan, VisibleRowsAreTakenFirstByEveryLoader) {
    LogCapture log("BrowserThreads");
    TempDir dir;
    BrowserModel m;
    m.SetDirectory(dir.str());
    m.SetLoaderThreads(3);
    GatedPictures pictures(m, dir.path(), Names("g", 9, ".jpg"));
    lumora::IntArray visible;
    for (int r : {6, 2, 7, 4, 5}) visible.Append(r);
    m.SetVisibleItems(visible);
    m.Refresh(false);
    // Three loaders, each held inside its first load: all three took visible rows.
    ASSERT_TRUE(pictures.WaitForEntered(3));
    const std::set<std::string> shown = {"g16.jpg", "g12.jpg", "g17.jpg", "g14.jpg", "g15.jpg"};
    std::vector<std::string> first = pictures.entered();
    ASSERT_EQ(first.size(), 3u);
    for (const std::string& name : first) EXPECT_EQ(shown.count(name), 1u) << name;
    // Two of them take the two visible rows left and are held again; the third, finding no
    // visible row to take, waits for those loads rather than taking another row.
    pictures.Release(first);
    ASSERT_TRUE(pictures.WaitForEntered(5));
    ASSERT_TRUE(WaitForLogLine(log, "Waiting:"));
    std::vector<std::string> order = pictures.entered();
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(std::set<std::string>(order.begin(), order.end()), shown);
    // Once the screen is loaded, the loaders go on with the other rows.
    pictures.Release(order);
    ASSERT_TRUE(pictures.WaitForEntered(6));
    order = pictures.entered();
    EXPECT_EQ(shown.count(order[5]), 0u) << order[5];
    pictures.Open();
    m.WaitForScan();
    EXPECT_EQ(pictures.mostAtOnce(), 3);
    // Each picture once.
    order = pictures.entered();
    ASSERT_EQ(order.size(), 9u);
    EXPECT_EQ(std::set<std::string>(order.begin(), order.end()).size(), 9u);
    for (int r = 0; r < 9; ++r) EXPECT_EQ(m.ItemState(r, kStateThumbnailLoaded), 1) << r;
}

// Kinds that do not promise concurrent loading (here files of no extension the scan knows)
// load on one thread, one at a time, while the others load beside them.
TEST(ParallelScan, KindsWithoutThePromiseLoadOnOneThread) {
    TempDir dir;
    BrowserModel m;
    m.SetDirectory(dir.str());
    m.SetLoaderThreads(4);
    std::vector<std::string> names = Names("c", 8, ".jpg");
    for (const std::string& n : Names("s", 6, ".vendor")) names.push_back(n);
    GatedPictures pictures(m, dir.path(), names);
    pictures.Open();
    m.Refresh(false);
    m.WaitForScan();
    ASSERT_EQ(pictures.entered().size(), names.size());
    EXPECT_EQ(pictures.threadsOf(".vendor").size(), 1u);
    EXPECT_EQ(pictures.mostAtOnceOf(".vendor"), 1);
}

TEST(ParallelScan, RefreshDuringAParallelLoadLeavesOneScanAndEveryRowOnce) {
    TempDir dir;
    BrowserModel m;
    m.SetDirectory(dir.str());
    m.SetLoaderThreads(3);
    GatedPictures pictures(m, dir.path(), Names("r", 12, ".jpg"));
    for (int i = 0; i < 20; ++i)
        WriteFile(dir / ("f" + std::to_string(10 + i) + ".jpg"), SmallJpeg());
    m.Refresh(false);
    ASSERT_TRUE(pictures.WaitForEntered(3));  // the first scan's loaders are all held
    // Superseded while its three loaders are inside loads: it lists and loads nothing more.
    // A refresh may wait for the loads in flight (the next scan's first step waits for them
    // with the model's lock held), so the gate opens from another thread shortly after; the
    // outcome must be the same whenever it opens.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pictures.Open();
    });
    m.Refresh(false);
    m.Refresh(false);
    opener.join();
    m.WaitForScan();
    EXPECT_FALSE(m.ScanningQ());
    std::vector<std::string> paths = Paths(m);
    EXPECT_EQ(paths.size(), 32u);
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), 32u);
    for (int r = 0; r < m.ItemCount(); ++r)
        EXPECT_EQ(m.ItemState(r, kStateThumbnailLoaded), 1) << r;
    // The held pictures were loaded by the first scan and then by the one left working (a
    // load after the first finds the thumbnail there), never by two scans at once.
    EXPECT_LE(pictures.mostAtOnce(), 3);
}

// With helpers, loading begins while the folder is still being listed: the helpers start once
// the list holds every visible row, so those are still the first taken, and every row listed
// after the loaders began is loaded once.
TEST(ParallelScan, RowsListedWhileLoadingKeepVisibleRowsFirstAndLoseNone) {
    LogCapture log("BrowserThreads");
    TempDir dir;
    WriteSmallJpegs(dir.path(), 60);
    BrowserModel m;
    m.SetLoaderThreads(4);
    lumora::IntArray visible;
    const std::set<int> shown = {50, 3, 40, 10};
    for (int r : {50, 3, 40, 10}) visible.Append(r);
    m.SetVisibleItems(visible);
    Scan(m, dir.path());
    // Each loader logs the row it takes as it takes it, under the model's lock: the log is the
    // order of the takes.
    const std::vector<int> order = TakeOrder(log);
    ASSERT_EQ(order.size(), 60u);
    EXPECT_EQ(std::set<int>(order.begin(), order.begin() + 4), shown);
    std::set<int> all(order.begin(), order.end());
    ASSERT_EQ(all.size(), 60u);
    EXPECT_EQ(*all.begin(), 0);
    EXPECT_EQ(*all.rbegin(), 59);
    ASSERT_EQ(m.ItemCount(), 60);
    for (int r = 0; r < 60; ++r) {
        EXPECT_EQ(m.ItemState(r, kStateThumbnailLoaded), 1) << r;
        EXPECT_TRUE(m.IsDirty(r)) << r;
    }
}

// Scans replaced while they list, their helpers loading or waiting for rows: one scan is left,
// with every file once and loaded.
TEST(ParallelScan, RefreshesWhileListingLeaveOneScanAndEveryRowOnce) {
    TempDir dir;
    WriteSmallJpegs(dir.path(), 120);
    BrowserModel m;
    m.SetLoaderThreads(4);
    lumora::IntArray visible;
    for (int r = 0; r < 20; ++r) visible.Append(r);
    m.SetVisibleItems(visible);
    m.SetDirectory(dir.str());
    for (bool full : {true, false, true, true, false, true}) m.Refresh(full);
    m.WaitForScan();
    EXPECT_FALSE(m.ScanningQ());
    std::vector<std::string> paths = Paths(m);
    EXPECT_EQ(paths.size(), 120u);
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), 120u);
    for (int r = 0; r < m.ItemCount(); ++r)
        EXPECT_EQ(m.ItemState(r, kStateThumbnailLoaded), 1) << r;
}

// A window-thread call that waits for a row in flight lets the model's lock go meanwhile: the
// other loaders go on taking pictures, and the call answers once its own picture is loaded.
TEST(ParallelScan, AWindowThreadWaitingForARowLetsTheOtherLoadersGoOn) {
    TempDir dir;
    BrowserModel m;
    m.SetDirectory(dir.str());
    m.SetLoaderThreads(2);
    GatedPictures pictures(m, dir.path(), Names("w", 5, ".jpg"));  // rows 0 .. 4: w10 .. w14
    // No row is visible, so that the loaders take the rows in order (while a visible row is in
    // flight, the others would wait for the first screen rather than take the next picture).
    m.Refresh(false);
    ASSERT_TRUE(pictures.WaitForEntered(2));  // both loaders are held in rows 0 and 1

    // While it waits for a row, the call holds a reference to the row's picture: that extra
    // reference is the sign that it is inside its wait.
    IPicture* first = RowPicture(m, 0);
    ASSERT_NE(first, nullptr);
    const uint32_t before = References(first);
    std::atomic<bool> answered{false};
    brx::cstring text;
    // The date: a row's name is fixed when its picture is opened and is answered at once.
    std::thread window([&] {
        text = m.ItemText(0, kColumnDate);
        answered = true;
    });
    EXPECT_TRUE(WaitForReferences(first, before + 1));
    pictures.Release({"w11.jpg"});
    // The loader of row 1 takes the next picture while the window thread still waits for row 0.
    EXPECT_TRUE(pictures.WaitForEntered(3));
    EXPECT_FALSE(answered);
    pictures.Open();
    window.join();
    m.WaitForScan();
    EXPECT_EQ(text.str(), m.ItemText(0, kColumnDate).str());
    for (int r = 0; r < 5; ++r) EXPECT_EQ(m.ItemState(r, kStateThumbnailLoaded), 1) << r;
    first->Release();
}

TEST(ParallelScan, SelectingNeverWaitsForTheLoadsInFlight) {
    TempDir dir;
    BrowserModel m;
    m.SetDirectory(dir.str());
    m.SetLoaderThreads(2);
    GatedPictures pictures(m, dir.path(), Names("s", 4, ".jpg"));
    m.Refresh(false);
    ASSERT_TRUE(pictures.WaitForEntered(2));  // two rows are held in their loads

    // A click, Ctrl+A and a read of the selection, on the window thread, while they are held.
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    int selectedAfterAll = -1, selectedAfterClear = -1;
    std::thread window([&] {
        m.SetItemState(nullptr, -1, kStateSelected, 1);
        const int all = m.ItemState(0, kStateSelected) + m.ItemState(1, kStateSelected) +
                        m.ItemState(2, kStateSelected) + m.ItemState(3, kStateSelected);
        m.SetItemState(nullptr, 0, kStateSelected, 0);
        const int cleared = m.ItemState(0, kStateSelected);
        std::lock_guard<std::mutex> hold(mutex);
        selectedAfterAll = all;
        selectedAfterClear = cleared;
        done = true;
        changed.notify_all();
    });
    bool answered;
    {
        std::unique_lock<std::mutex> hold(mutex);
        answered = changed.wait_for(hold, std::chrono::seconds(60), [&] { return done; });
    }
    EXPECT_TRUE(answered) << "the selection waited for the loads";
    EXPECT_EQ(pictures.entered().size(), 2u);  // still held: nothing was let through meanwhile
    pictures.Open();
    window.join();
    EXPECT_EQ(selectedAfterAll, 4);
    EXPECT_EQ(selectedAfterClear, 0);
    m.WaitForScan();
}

TEST(Scan, JpegWithoutCaptureDateShowsTheFileDate) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    TempDir dir;
    WriteJpegs(dir.path(), {"plain.jpg"});
    BrowserModel m;
    Scan(m, dir.path());
    ASSERT_EQ(m.ItemCount(), 1);
    // The file's own date (its creation time, where the file system keeps one).
    auto created = lumora::GetFileCreationTime((dir / "plain.jpg").string());
    ASSERT_TRUE(created);
    time_t t = time_t(created->seconds);
    struct tm utc;
    gmtime_r(&t, &utc);
    char date[64], clock[16];
    strftime(date, sizeof date, "%B %d, %Y", &utc);
    strftime(clock, sizeof clock, "%H:%M", &utc);
    EXPECT_EQ(m.ItemText(0, 1), date);
    EXPECT_EQ(m.ItemText(0, 2), clock);
    EXPECT_EQ(m.ItemText(0, 3), "");
}

TEST(Scan, ALoadDoesNotHoldUpTheWindowThread) {
    TempDir dir;
    WriteJpegs(dir.path(), {"a.jpg", "b.jpg"});
    WriteFile(dir / "held.dat", "x");  // exists, so a partial scan keeps the row
    BrowserModel m;
    Scan(m, dir.path());

    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, open = false;
    lumora::test::SettingPictureSpec spec;
    spec.path = (dir / "held.dat").string();
    spec.onLoad = [&] {
        std::unique_lock<std::mutex> hold(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(hold, [&] { return open; });
    };
    auto* held = lumora::test::NewSettingPicture(spec);
    IPictureList* list = m.GetList();
    list->Add(held);
    list->Release();
    held->Release();
    lumora::IntArray visible;
    visible.Append(2);
    m.SetVisibleItems(visible);

    m.Refresh(false);
    {
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait(hold, [&] { return entered; });
    }
    // The scan is inside the held picture's load: the rows answer meanwhile.
    EXPECT_EQ(m.ItemCount(), 3);
    EXPECT_EQ(m.ItemText(0, 0), (dir / "a.jpg").string());
    EXPECT_EQ(m.ItemState(1, kStateThumbnailLoaded), 1);
    EXPECT_EQ(m.ItemState(2, kStateThumbnailLoaded), 0);
    {
        std::lock_guard<std::mutex> hold(mutex);
        open = true;
        changed.notify_all();
    }
    m.WaitForScan();
    EXPECT_EQ(m.ItemState(2, kStateThumbnailLoaded), 1);
    EXPECT_EQ(m.ItemText(2, 0), spec.path);
}

TEST(Scan, ARowLoadedAgainByARefreshStaysLoadedMeanwhile) {
    TempDir dir;
    WriteFile(dir / "held.dat", "x");  // exists, so a partial scan keeps the row
    BrowserModel m;
    m.SetDirectory(dir.str());
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    bool open = false;
    lumora::test::SettingPictureSpec spec;
    spec.path = (dir / "held.dat").string();
    spec.onLoad = [&] {  // the first load goes through, the next ones wait to be let go
        std::unique_lock<std::mutex> hold(mutex);
        ++entered;
        changed.notify_all();
        changed.wait(hold, [&] { return open || entered == 1; });
    };
    auto* picture = lumora::test::NewSettingPicture(spec);
    IPictureList* list = m.GetList();
    list->Add(picture);
    list->Release();
    picture->Release();
    m.Refresh(false);
    m.WaitForScan();
    ASSERT_EQ(m.ItemState(0, kStateThumbnailLoaded), 1);

    m.Refresh(false);
    {
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait(hold, [&] { return entered == 2; });
    }
    EXPECT_EQ(m.ItemState(0, kStateThumbnailLoaded), 1);  // not 1, 0, 1 across the refresh
    {
        std::lock_guard<std::mutex> hold(mutex);
        open = true;
        changed.notify_all();
    }
    m.WaitForScan();
    EXPECT_EQ(m.ItemState(0, kStateThumbnailLoaded), 1);
}

TEST(Watch, FilesCopiedInAppearAndContentChangesRefreshNothing) {
    LogCapture log("NotifyThreads,BrowserThreads");
    TempDir source, dir;
    WriteJpegs(source.path(), {"new1.jpg", "new2.jpg", "new3.jpg"});
    WriteJpegs(dir.path(), {"old.jpg"});
    BrowserModel m;
    Scan(m, dir.path());
    ASSERT_EQ(m.WatchingCount(), 1);

    // Rewriting a file's contents changes no name.
    WriteFile(dir / "old.jpg", SmallJpeg());
    for (const char* n : {"new1.jpg", "new2.jpg", "new3.jpg"}) fs::copy_file(source / n, dir / n);
    ASSERT_TRUE(Eventually(m, [&] { return m.ItemCount() == 4; }));
    for (int r = 0; r < 4; ++r) EXPECT_EQ(m.ItemState(r, kStateThumbnailLoaded), 1) << r;
    const std::string text = log.Text();
    EXPECT_NE(text.find(" NOTICE OF CHANGE RECEIVED " + dir.str()), std::string::npos);

    // Deleting one is seen too.
    fs::remove(dir / "new2.jpg");
    ASSERT_TRUE(Eventually(m, [&] { return m.ItemCount() == 3; }));
}

TEST(Watch, MissingFolderIsNotWatched) {
    TempDir dir;
    BrowserModel m;
    Scan(m, dir / "missing");
    EXPECT_EQ(m.ItemCount(), 0);
    EXPECT_EQ(m.WatchingCount(), 0);
}

TEST(Scan, NoFolderSetListsNothing) {
    // Not even the current folder, whatever redirect file it holds.
    TempDir cwd, other;
    WriteJpegs(cwd.path(), {"here.jpg"});
    WriteJpegs(other.path(), {"there.jpg"});
    WriteFile(cwd / "redirect.bws", "#0 = \"" + other.str() + "\"\n");
    const fs::path before = fs::current_path();
    fs::current_path(cwd.path());
    {
        BrowserModel m;
        m.Refresh(true);
        m.WaitForScan();
        EXPECT_EQ(m.ItemCount(), 0);
        EXPECT_EQ(m.WatchingCount(), 0);
    }
    fs::current_path(before);
}

TEST(Shutdown, ModelDestroyedWhileScanningAndWatching) {
    TempDir dir;
    for (int i = 0; i < 40; ++i) WriteFile(dir / ("s" + std::to_string(i) + ".jpg"), SmallJpeg());
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> done{false};
        auto* m = new BrowserModel;
        m->SetDirectory(dir.str());
        m->Refresh(true);
        // Files keep arriving, so the watcher keeps asking for refreshes during the teardown.
        std::thread writer([&] {
            for (int i = 0; !done.load(); ++i)
                WriteFile(
                    dir / ("w" + std::to_string(round) + "_" + std::to_string(i % 8) + ".jpg"),
                    SmallJpeg());
        });
        m->Refresh(false);
        delete m;
        done.store(true);
        writer.join();
    }
}

TEST(Shutdown, ReleaseScanThreadStopsEverythingUntilTheNextFullRefresh) {
    TempDir dir;
    WriteJpegs(dir.path(), {"a.jpg"});
    BrowserModel m;
    Scan(m, dir.path());
    m.ReleaseScanThread();
    EXPECT_FALSE(m.ScanningQ());
    EXPECT_EQ(m.WatchingCount(), 0);
    EXPECT_EQ(m.ItemCount(), 1);  // the list stays
    m.Refresh(true);
    m.WaitForScan();
    EXPECT_EQ(m.WatchingCount(), 1);
    EXPECT_EQ(m.ItemCount(), 1);
}

}  // namespace
