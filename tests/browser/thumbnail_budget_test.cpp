// The model's bound on thumbnails held in memory: a real model scanning real folders on real
// loader threads, with rows drawn as the thumbnail list draws them and dropped thumbnails loaded
// again on the model's reloader threads.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <lumora/browser/picture_list_interface.h>
#include <lumora/frame/com_ptr.h>
#include "browser/browser_model.h"
#include "support/cache_home.h"
#include "support/image_files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using lumora::BrowserModel;
using lumora::ComPtr;
using lumora::test::CacheHome;
using lumora::test::TempDir;
using lumora::test::WriteFile;

namespace {

constexpr int kRows = 40;
constexpr size_t kBudget = 8;

// Pictures that differ in every pixel from one file to the next, so that a thumbnail that came
// back as another row's would show.
void WriteDistinctJpegs(const fs::path& dir, int n) {
    for (int i = 0; i < n; ++i) {
        lumora::test::ImageSpec spec{.width = 48, .height = 32};
        spec.pattern = lumora::test::Pattern::Checker;
        spec.cell = 1 + i % 5;
        spec.solid = {uint8_t(i * 6), uint8_t(250 - i * 5), uint8_t(i * 3)};
        WriteFile(dir / ("p" + std::to_string(100 + i) + ".jpg"), lumora::test::MakeJpeg(spec));
    }
}

struct Pixels {
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> bytes;
    friend bool operator==(const Pixels&, const Pixels&) = default;
};

std::optional<Pixels> ThumbnailOf(BrowserModel& m, int row) {
    std::unique_ptr<brx::Snap> s = m.GetThumbnail(row);
    if (!s)
        return std::nullopt;
    const uint8_t* p = s->data();
    return Pixels{s->width(), s->height(), s->stride(),
                  std::vector<uint8_t>(p, p + size_t(s->stride()) * size_t(s->height()))};
}

void Scan(BrowserModel& m, const fs::path& dir) {
    m.SetDirectory(dir.string());
    m.Refresh(true);
    m.WaitForScan();
}

// Every row's thumbnail by path, from a model that keeps them all.
std::map<std::string, Pixels> Reference(const fs::path& dir, bool cache) {
    BrowserModel m;
    m.SetThumbnailCache(cache);
    m.SetLoaderThreads(4);
    Scan(m, dir);
    std::map<std::string, Pixels> out;
    for (int r = 0; r < m.ItemCount(); ++r)
        if (std::optional<Pixels> t = ThumbnailOf(m, r))
            out[m.ItemText(r, 0).str()] = *t;
    return out;
}

bool LoadedQ(BrowserModel& m, int row) {
    return m.ItemState(row, kStateThumbnailLoaded) == 1;
}

int LoadedCount(BrowserModel& m) {
    int n = 0;
    for (int r = 0; r < m.ItemCount(); ++r) n += LoadedQ(m, r) ? 1 : 0;
    return n;
}

// A reload has no completion signal a caller can wait on; this only guards against a hang.
bool WaitLoaded(BrowserModel& m, int row) {
    for (int i = 0; i < 60000; ++i) {
        if (LoadedQ(m, row))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Scrolls through the list a page at a time as the thumbnail list does: the page becomes the
// visible rows, each row is drawn, and a row that shows its placeholder is drawn again once
// its thumbnail is back. `check` runs on every row once it is drawn with its thumbnail.
template <class Check>
void DrawThrough(BrowserModel& m, int page, Check check) {
    for (int top = 0; top < m.ItemCount(); top += page) {
        lumora::IntArray visible;
        for (int r = top; r < top + page && r < m.ItemCount(); ++r) visible.Append(r);
        m.SetVisibleItems(visible);
        for (int r = top; r < top + page && r < m.ItemCount(); ++r) {
            SCOPED_TRACE("row " + std::to_string(r));
            m.ItemDrawn(r);
            ASSERT_TRUE(WaitLoaded(m, r));
            check(r);
        }
    }
}

TEST(ThumbnailBudget, DroppedThumbnailsComeBackAsTheyWere) {
    TempDir dir;
    WriteDistinctJpegs(dir.path(), kRows);
    const std::map<std::string, Pixels> reference = Reference(dir.path(), false);
    ASSERT_EQ(reference.size(), size_t(kRows));

    BrowserModel m;
    m.SetThumbnailCache(false);
    m.SetLoaderThreads(4);
    m.SetThumbnailRows(kBudget);
    Scan(m, dir.path());
    ASSERT_EQ(m.ItemCount(), kRows);
    EXPECT_LE(m.HeldThumbnails(), kBudget);
    EXPECT_LE(LoadedCount(m), int(kBudget));
    // The scan's progress counts the rows it loaded, the dropped ones too.
    EXPECT_EQ(m.RowsLoaded(), kRows);

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        // The second time with a partial refresh going on: its loaders and the reloads meet.
        if (pass == 1)
            m.Refresh(false);
        DrawThrough(m, 4, [&](int r) {
            std::optional<Pixels> t = ThumbnailOf(m, r);
            ASSERT_TRUE(t);
            EXPECT_TRUE(*t == reference.at(m.ItemText(r, 0).str()));
            // While the refresh runs, the pictures its scan still has to load are never
            // dropped, so the bound may be passed for a moment; it holds once the scan ends.
            if (pass == 0) {
                EXPECT_LE(m.HeldThumbnails(), kBudget);
                EXPECT_LE(LoadedCount(m), int(kBudget));
            }
        });
    }
    m.WaitForScan();
    EXPECT_EQ(m.ItemCount(), kRows);
    EXPECT_LE(m.HeldThumbnails(), kBudget);
    EXPECT_LE(LoadedCount(m), int(kBudget));
    // Least recently drawn first: the rows drawn early are the ones dropped.
    for (int r = 0; r < kRows - int(kBudget); ++r) EXPECT_FALSE(LoadedQ(m, r)) << r;
    for (int r = kRows - 4; r < kRows; ++r) EXPECT_TRUE(LoadedQ(m, r)) << r;
}

TEST(ThumbnailBudget, PicturesHeldByACallerKeepTheirThumbnails) {
    TempDir dir;
    WriteDistinctJpegs(dir.path(), kRows);
    BrowserModel m;
    m.SetThumbnailCache(false);
    m.SetLoaderThreads(4);
    Scan(m, dir.path());  // the whole folder fits the default budget
    ASSERT_EQ(LoadedCount(m), kRows);

    // Taken from the list as a host does, and a copy of the selection as the dialog's OK does.
    std::vector<ComPtr<IPicture>> taken;
    {
        ComPtr<IPictureList> list = ComPtr<IPictureList>::Adopt(m.GetList());
        for (int r : {0, 5}) {
            ComPtr<IPicture> p;
            ASSERT_EQ(list->GetItem(r, p.Out()), S_OK);
            taken.push_back(std::move(p));
        }
    }
    m.SetItemState(nullptr, 9, kStateSelected, 1);
    ComPtr<IPictureList> selection = ComPtr<IPictureList>::Adopt(m.CopySelected());
    ASSERT_TRUE(selection);

    m.SetThumbnailRows(kBudget);
    DrawThrough(m, 4, [&](int) {
        for (const ComPtr<IPicture>& p : taken) EXPECT_EQ(p->GetThumbnail(nullptr, nullptr), S_OK);
        EXPECT_TRUE(LoadedQ(m, 9));
        EXPECT_LE(m.HeldThumbnails(), kBudget);
    });
    EXPECT_LE(LoadedCount(m), int(kBudget));

    // Let go, they are dropped as any other row.
    taken.clear();
    selection.Reset();
    DrawThrough(m, 4, [](int) {});
    for (int r : {0, 5, 9}) EXPECT_FALSE(LoadedQ(m, r)) << r;
}

// Overwrites the file's first bytes, keeping its size and times, so that it no longer decodes
// but its thumbnail cache entry still counts as current.
void SpoilKeepingTimes(const fs::path& file) {
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.write("\0\0\0\0", 4);
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(ThumbnailBudget, DroppedThumbnailsComeBackFromTheThumbnailCache) {
    CacheHome home;
    TempDir dir;
    WriteDistinctJpegs(dir.path(), kRows);
    BrowserModel m;
    m.SetThumbnailCache(true);
    m.SetLoaderThreads(4);
    m.SetThumbnailRows(kBudget);
    Scan(m, dir.path());  // decodes every file, and keeps each thumbnail in the cache
    // What a second visit shows, every thumbnail from the cache.
    const std::map<std::string, Pixels> cached = Reference(dir.path(), true);
    ASSERT_EQ(cached.size(), size_t(kRows));

    std::vector<int> dropped;
    for (int r = 0; r < m.ItemCount(); ++r) {
        if (!LoadedQ(m, r))
            dropped.push_back(r);
        SpoilKeepingTimes(m.ItemText(r, 0).str());
    }
    ASSERT_GE(dropped.size(), size_t(kRows) - kBudget);
    DrawThrough(m, 4, [&](int r) {
        if (std::find(dropped.begin(), dropped.end(), r) == dropped.end())
            return;
        std::optional<Pixels> t = ThumbnailOf(m, r);
        ASSERT_TRUE(t);
        EXPECT_TRUE(*t == cached.at(m.ItemText(r, 0).str()));
    });
}

// Holds the first thumbnail work the model's hook sees (a reload or a drop) until released.
// It must outlive the model, whose threads call it.
class HeldWork {
  public:
    // Holds the first work to start, or with `only` that picture's work alone.
    std::function<void(IPicture*)> Hook(IPicture* only = nullptr) {
        return [this, only](IPicture* p) {
            std::unique_lock<std::mutex> hold(mutex_);
            if (picture_ || (only && p != only))
                return;
            picture_ = p;
            changed_.notify_all();
            changed_.wait(hold, [this] { return released_; });
        };
    }
    IPicture* WaitStarted() {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [this] { return picture_ != nullptr; });
        return picture_;
    }
    void Release() {
        std::lock_guard<std::mutex> hold(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    IPicture* picture_ = nullptr;
    bool released_ = false;
};

int RowOf(BrowserModel& m, IPicture* picture) {
    ComPtr<IPictureList> list = ComPtr<IPictureList>::Adopt(m.GetList());
    int32_t count = 0;
    list->GetCount(&count);
    for (int32_t r = 0; r < count; ++r) {
        ComPtr<IPicture> p;
        if (list->GetItem(r, p.Out()) == S_OK && p.get() == picture)
            return r;
    }
    return -1;
}

// While a dropped thumbnail is loaded again, or a thumbnail is being freed, the window
// thread's calls about that row return at once: the row has no thumbnail meanwhile (the view
// draws its placeholder and draws it again once it is back), its name, fixed when the picture
// was opened, is there, and a drop, which touches nothing else, holds up none of its details.
TEST(ThumbnailBudget, TheWindowThreadDoesNotWaitForAReloadOrADrop) {
    TempDir dir;
    WriteDistinctJpegs(dir.path(), kRows);
    const std::map<std::string, Pixels> reference = Reference(dir.path(), false);
    enum class Work { Reload, Drop };
    for (Work work : {Work::Reload, Work::Drop}) {
        SCOPED_TRACE(work == Work::Reload ? "reload" : "drop");
        HeldWork held;
        BrowserModel m;
        m.SetThumbnailCache(false);
        m.SetLoaderThreads(4);
        if (work == Work::Reload)
            m.SetThumbnailRows(kBudget);
        Scan(m, dir.path());
        ASSERT_EQ(m.ItemCount(), kRows);

        int row = -1;
        std::thread worker;
        if (work == Work::Reload) {
            for (int r = 0; r < kRows && row < 0; ++r)
                if (!LoadedQ(m, r))
                    row = r;
            ASSERT_GE(row, 0);
            // The reload makes room first: the drop it makes is let through.
            ComPtr<IPictureList> list = ComPtr<IPictureList>::Adopt(m.GetList());
            ComPtr<IPicture> picture;
            ASSERT_EQ(list->GetItem(row, picture.Out()), S_OK);
            m.SetThumbnailWorkHook(held.Hook(picture.get()));
            ASSERT_TRUE(m.ItemDrawn(row));  // asks for the reload, on the reloader's thread
            EXPECT_EQ(RowOf(m, held.WaitStarted()), row);
        } else {
            // The budget shrinks: the drops are made on the thread that shrinks it.
            m.SetThumbnailWorkHook(held.Hook());
            worker = std::thread([&] { m.SetThumbnailRows(kBudget); });
            row = RowOf(m, held.WaitStarted());
        }
        // The window thread's calls, on a thread of their own so that a wait shows as a
        // failure rather than a hang: the work stays held until they have returned.
        auto calls = std::async(std::launch::async, [&] {
            const bool none = !m.GetThumbnail(row);
            const bool notLoaded = !LoadedQ(m, row);
            const std::string path = m.ItemText(row, kColumnName).str();
            const bool named = !m.ItemName(row).empty();
            if (work == Work::Drop) {
                m.ItemText(row, kColumnDate);
                m.DetailText(row, kDetailPixels);
                m.ItemOrientation(row);
            }
            return std::make_tuple(none, notLoaded, path, named);
        });
        const bool returned = calls.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        held.Release();
        if (worker.joinable())
            worker.join();
        ASSERT_GE(row, 0);
        ASSERT_TRUE(returned) << "the window thread waited for the work in progress";
        const auto [none, notLoaded, path, named] = calls.get();
        EXPECT_TRUE(none);
        EXPECT_TRUE(notLoaded);
        EXPECT_TRUE(reference.count(path)) << path;
        EXPECT_TRUE(named);
        // Drawn again, the row shows its own thumbnail once it is back.
        m.ItemDrawn(row);
        ASSERT_TRUE(WaitLoaded(m, row));
        std::optional<Pixels> t = ThumbnailOf(m, row);
        ASSERT_TRUE(t);
        EXPECT_TRUE(*t == reference.at(m.ItemText(row, 0).str()));
    }
}

}  // namespace
