// Raws among photos, as the browser's scan meets them: the DCS Pro (.dcr) and DCS315 (.tif)
// kinds over the real stand-ins, opened and loaded on many threads at once, their as-shot
// thumbnails taken upright from the embedded preview and kept in a real thumbnail cache, so that
// a second visit reads no raw for them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <lumora/browser/picture_list_interface.h>
#include <lumora/frame/com_ptr.h>
#include "browser/browser_model.h"
#include "browser/loader_threads.h"
#include "browser/query_interface.h"
#include "browser/thumbnail_cache.h"
#include "brx/jpeg.h"
#include "hardware/hardware_globals.h"
#include "pictures/concurrent_loading.h"
#include "pictures/picture_format_table.h"
#include "pictures/settings.h"
#include "pictures/test_sinks.h"
#include "plugin/builtin_drivers.h"
#include "raw/raw_thumbnail.h"
#include "rawkit/rawkit.h"
#include "support/camera_raws.h"
#include "support/loaded_module.h"
#include "support/temp_dir.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr int kWidth = 192, kHeight = 128;

// A raw of the upright fixture picture (red along the top, blue along the bottom, green in the
// upper left) as the camera of its kind writes it; `previewSide` 0 writes no preview.
void WriteRaw(const fs::path& path, int orientation = 1,
              int previewSide = rawkit::DngSpec::kDefaultPreviewSide) {
    const std::vector<uint8_t> px = test::UprightPicture(kWidth, kHeight);
    rawkit::DngSpec spec;
    spec.model = path.extension() == ".tif" ? "DCS315" : "DCS 760";
    spec.orientation = orientation;
    spec.previewSide = previewSide;
    spec.balance = {2.0, 1.0, 1.5};
    spec.dateTime = "2002:03:15 10:04:59";
    spec.values = {{"serial", "K760-04242"},
                   {"wb.capture", "0"},
                   {"wb.daylight", "2,1,1.5"},
                   {"wb.tungsten", "1.25,1,2.9"}};
    rawkit::WriteDng(path.string(), {px.data(), kWidth, kHeight, 3 * kWidth}, spec);
}

void WriteJpeg(const fs::path& path) {
    const std::vector<uint8_t> px = test::UprightPicture(kWidth, kHeight);
    brx::Snap snap(kWidth, kHeight, 3);
    std::copy(px.begin(), px.end(), snap.data());
    const std::string bytes = brx::write_jpeg_memory(snap, 90);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Pixel of a bottom-up BGR thumbnail, as red-green-blue, at (x, y) counted from the top.
std::array<int, 3> Rgb(const test::VectorSink& s, uint32_t x, uint32_t y) {
    const uint8_t* p = s.At(x, s.desc.height - 1 - y);
    return {p[2], p[1], p[0]};
}

void ExpectUpright(const test::VectorSink& s) {
    const uint32_t w = s.desc.width, h = s.desc.height;
    auto red = Rgb(s, w / 2, h / 10), blue = Rgb(s, w / 2, h - 1 - h / 10),
         green = Rgb(s, w / 8, h * 3 / 8);
    EXPECT_GT(red[0], 150);
    EXPECT_LT(red[2], 110);
    EXPECT_GT(blue[2], 150);
    EXPECT_LT(blue[0], 110);
    EXPECT_GT(green[1], 130);
    EXPECT_LT(green[0], 110);
}

test::VectorSink Thumbnail(IPicture* p) {
    test::VectorSink sink;
    ImageDesc d{};
    EXPECT_EQ(p->GetThumbnail(&d, &sink), S_OK);
    return sink;
}

// The stand-ins found where the build put them; each test starts the drivers anew.
class MixedScan : public testing::Test {
  protected:
    void SetUp() override {
        ::setenv("LUMORA_LIBRARY_PATH", test::BuiltLibrary("libPDC_SDK.so").parent_path().c_str(),
                 1);
        ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
        InstallBuiltins();
    }
    void TearDown() override {
        ShutdownHardwareGlobals();
        ::unsetenv("LUMORA_LIBRARY_PATH");
        ::unsetenv("XDG_CACHE_HOME");
    }

    static ComPtr<IPictureFormat> Format(const char* ext,
                                         std::shared_ptr<ThumbnailStore> store = nullptr) {
        return ComPtr<IPictureFormat>::Adopt(NewRegisteredFormat(ext, std::move(store)));
    }

    TempDir home_, dir_;
};

// Every loading call of many pictures of both kinds at once, as the scan's loaders and
// openers make them, gives what one thread gives.
TEST_F(MixedScan, RawsOfBothKindsLoadOnManyThreadsAtOnce) {
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i)
        for (const char* ext : {".dcr", ".tif"}) {
            paths.push_back((dir_ / ("shot" + std::to_string(i) + ext)).string());
            WriteRaw(paths.back(), i % 2 ? 6 : 1);
        }
    struct Loaded {
        std::vector<uint8_t> thumbnail, image;
    };
    auto load = [](IPictureFormat* format, const std::string& path, Loaded* out) {
        ComPtr<IPicture> p;
        ASSERT_EQ(format->OpenFile(path.c_str(), p.Out()), S_OK) << path;
        out->thumbnail = Thumbnail(p.get()).pixels;
        test::VectorSink image;
        ImageDesc d{};
        ASSERT_EQ(p->GetImage(&d, &image), S_OK) << path;
        out->image = image.pixels;
    };
    ComPtr<IPictureFormat> dcr = Format(".dcr"), tif = Format(".tif");
    ASSERT_TRUE(dcr && tif);
    EXPECT_TRUE(Query<IConcurrentLoading>(dcr.get()));
    EXPECT_TRUE(Query<IConcurrentLoading>(tif.get()));
    auto formatOf = [&](const std::string& path) {
        return path.ends_with(".dcr") ? dcr.get() : tif.get();
    };
    std::vector<Loaded> one(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) load(formatOf(paths[i]), paths[i], &one[i]);

    constexpr int kThreads = 8;
    std::vector<std::vector<Loaded>> many(kThreads, std::vector<Loaded>(paths.size()));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            UseOneLibraryThreadHere();  // as the scan's loaders and openers do
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            for (size_t k = 0; k < paths.size(); ++k) {
                const size_t i = (k + size_t(t)) % paths.size();  // each thread its own order
                load(formatOf(paths[i]), paths[i], &many[size_t(t)][i]);
            }
        });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t)
        for (size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(paths[i] + " on thread " + std::to_string(t));
            EXPECT_EQ(many[size_t(t)][i].thumbnail, one[i].thumbnail);
            EXPECT_EQ(many[size_t(t)][i].image, one[i].image);
        }
}

// While the white balance is the camera's, the thumbnail is the embedded preview turned
// upright, at the size the SDK gives its own; another balance develops it through the SDK.
TEST_F(MixedScan, AsShotThumbnailsAreTheUprightPreviewAndOtherBalancesDevelop) {
    for (const char* ext : {".dcr", ".tif"}) {
        for (int orientation : {1, 6}) {
            SCOPED_TRACE(std::string(ext) + " orientation " + std::to_string(orientation));
            const fs::path with = dir_ / (std::string("with") + ext);
            const fs::path without = dir_ / (std::string("without") + ext);
            WriteRaw(with, orientation);
            WriteRaw(without, orientation, 0);
            ComPtr<IPictureFormat> format = Format(ext);
            ASSERT_TRUE(format);
            ComPtr<IPicture> shot, bare;
            ASSERT_EQ(format->OpenFile(with.c_str(), shot.Out()), S_OK);
            ASSERT_EQ(format->OpenFile(without.c_str(), bare.Out()), S_OK);
            const uint64_t reads = RawThumbnailReads();
            const test::VectorSink preview = Thumbnail(shot.get());
            const test::VectorSink developed = Thumbnail(bare.get());
            EXPECT_EQ(RawThumbnailReads(), reads);  // both loaded as they opened
            EXPECT_EQ(preview.desc.width, developed.desc.width);
            EXPECT_EQ(preview.desc.height, developed.desc.height);
            EXPECT_GT(preview.desc.width, preview.desc.height);
            ExpectUpright(preview);

            // A balance of the user's: the SDK develops the thumbnail, the preview is not read.
            ComPtr<IWhiteBalanceSetting> balance = Query<IWhiteBalanceSetting>(shot.get());
            ASSERT_TRUE(balance);
            ASSERT_EQ(ChoicesOf(balance.get())->SetValue(white_balance::kTungsten), S_OK);
            shot->FreeThumbnail();
            const test::VectorSink tungsten = Thumbnail(shot.get());
            EXPECT_EQ(RawThumbnailReads(), reads);
            EXPECT_EQ(tungsten.desc.width, preview.desc.width);
            EXPECT_NE(tungsten.pixels, preview.pixels);
        }
    }
}

// A folder of photos and raws on several loaders, twice: the first visit keeps the upright
// raws' thumbnails in the cache, the second takes them from there without reading those raws.
TEST_F(MixedScan, ASecondVisitTakesRawThumbnailsFromTheCache) {
    std::vector<fs::path> upright;
    for (int i = 0; i < 4; ++i) {
        WriteJpeg(dir_ / ("photo" + std::to_string(i) + ".jpg"));
        for (const char* ext : {".dcr", ".tif"}) {
            upright.push_back(dir_ / ("raw" + std::to_string(i) + ext));
            WriteRaw(upright.back());
        }
    }
    WriteRaw(dir_ / "turned.dcr", 6);  // a turned preview is not kept: read on every visit
    auto visit = [&](std::vector<std::vector<uint8_t>>* thumbnails) {
        BrowserModel m;
        m.SetLoaderThreads(6);
        m.SetThumbnailCache(true);
        m.SetDirectory(dir_.str());
        m.Refresh(true);
        m.WaitForScan();
        EXPECT_EQ(m.ItemCount(), 13);
        auto list = ComPtr<IPictureList>::Adopt(m.GetList());
        for (int32_t r = 0; r < m.ItemCount(); ++r) {
            EXPECT_EQ(m.ItemState(r, kStateThumbnailLoaded), 1) << m.ItemText(r, 0).str();
            ComPtr<IPicture> p;
            ASSERT_EQ(list->GetItem(r, p.Out()), S_OK);
            thumbnails->push_back(Thumbnail(p.get()).pixels);
        }
        m.ReleaseScanThread();
    };
    std::vector<std::vector<uint8_t>> first, second;
    const uint64_t before = RawThumbnailReads();
    visit(&first);
    EXPECT_EQ(RawThumbnailReads() - before, upright.size() + 1);
    ThumbnailCache cache((home_ / "cache" / "thumbnails").string());
    for (const fs::path& p : upright) {
        SCOPED_TRACE(p.string());
        EXPECT_TRUE(cache.Find(p.c_str(), 1).image);
    }
    const uint64_t between = RawThumbnailReads();
    visit(&second);
    EXPECT_EQ(RawThumbnailReads() - between, 1u);  // the turned one alone
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(second[i].size(), first[i].size()) << i;
}

}  // namespace
}  // namespace lumora
