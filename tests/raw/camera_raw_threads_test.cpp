// The camera raw kind loads pictures of different files on several threads at once, as the
// browser's scan does with a kind that promises it: one format and one thumbnail cache shared,
// LibRaw called from every thread.
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <lumora/frame/com_ptr.h>
#include <lumora/frame/string_sink.h>
#include "browser/query_interface.h"
#include "browser/thumbnail_cache.h"
#include "pictures/concurrent_loading.h"
#include "pictures/test_sinks.h"
#include "raw/camera_raw_picture.h"
#include "support/camera_raws.h"
#include "support/temp_dir.h"

namespace lumora {
namespace {

// What one thread found, checked later on the main thread. The results start as failures, so a
// thread that returns early cannot look successful.
struct Result {
    HRESULT opened = E_FAIL, thumbnail = E_FAIL, image = E_FAIL;
    std::string model;
    uint32_t thumbWidth = 0, imageWidth = 0;
    int top[3] = {};  // the thumbnail's colour near its top edge, red green blue
};

TEST(CameraRawThreads, PicturesOfDifferentFilesLoadAtOnce) {
    test::TempDir dir;
    auto cache = std::make_shared<ThumbnailCache>((dir / "thumbnails").string());
    ComPtr<IPictureFormat> format =
        ComPtr<IPictureFormat>::Adopt(NewCameraRawFormat(".nef", cache));
    // Sharing one format between threads is allowed on the strength of this interface, so the rest
    // of the test has no footing without it.
    ASSERT_TRUE(Query<IConcurrentLoading>(format.get()));

    constexpr int kThreads = 6;
    const test::RawContainer containers[] = {test::RawContainer::tiff, test::RawContainer::cr2,
                                             test::RawContainer::raf};
    std::vector<std::string> paths;
    // The six files mix layouts and orientations: 0 is a DNG, 3 a plain TIFF-based raw, 1 and 4
    // are CR2, 2 and 5 are RAF. Files 1 and 5 are turned. All are named ".nef" because a single
    // format opens them.
    for (int i = 0; i < kThreads; ++i) {
        test::CameraRawSpec spec;
        spec.container = containers[i % 3];
        spec.dng = spec.container == test::RawContainer::tiff && i % 2 == 0;
        if (spec.container == test::RawContainer::raf)
            spec.make = "FUJIFILM", spec.model = "X-A5";
        spec.orientation = i % 4 == 1 ? 6 : 1;
        paths.push_back((dir / ("shot" + std::to_string(i) + ".nef")).string());
        test::WriteCameraRaw(paths.back(), spec);
    }

    // Sized before the threads start and not resized after, so the reference each thread takes to
    // its own element stays valid and needs no lock.
    std::vector<Result> results(kThreads);
    // Holds the threads back until all six have arrived, so that the loads overlap instead of
    // running one after another as the threads are created.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            Result& r = results[size_t(i)];
            start.arrive_and_wait();
            ComPtr<IPicture> picture;
            r.opened = format->OpenFile(paths[size_t(i)].c_str(), picture.Out());
            if (FAILED(r.opened))
                return;
            if (ComPtr<IPictureFile> file = Query<IPictureFile>(picture.get())) {
                brx::cstring model;
                file->GetModel(StringSink(model));
                r.model = model.str();
            }
            test::VectorSink thumb, image;
            ImageDesc d{}, full{};
            r.thumbnail = picture->GetThumbnail(&d, &thumb);
            r.image = picture->GetImage(&full, &image);
            r.thumbWidth = thumb.desc.width, r.imageWidth = image.desc.width;
            if (SUCCEEDED(r.thumbnail)) {
                // The rows are stored bottom up, so nine tenths of the way through them is near
                // the top: of 96 rows this is row 86, nine below the upper edge.
                const uint8_t* p = thumb.At(thumb.desc.width / 2, thumb.desc.height * 9 / 10);
                r.top[0] = p[2], r.top[1] = p[1], r.top[2] = p[0];
            }
        });
    // Joining comes before any result is read, which makes the threads' writes visible here.
    for (std::thread& t : threads) t.join();

    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(paths[size_t(i)]);
        const Result& r = results[size_t(i)];
        ASSERT_EQ(r.opened, S_OK);
        EXPECT_FALSE(r.model.empty());
        EXPECT_EQ(r.thumbnail, S_OK);
        EXPECT_EQ(r.thumbWidth, 144u);
        EXPECT_GT(r.top[0], 150);  // upright: the red band along the top
        EXPECT_LT(r.top[2], 110);
        EXPECT_EQ(r.image, S_OK);
        EXPECT_EQ(r.imageWidth, i % 4 == 1 ? 64u : 96u);
    }
}

}  // namespace
}  // namespace lumora
