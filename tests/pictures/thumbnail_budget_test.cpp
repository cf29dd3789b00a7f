// Thin panoramas whose thumbnail the size rule makes millions of pixels wide: beyond the
// budget there is no thumbnail, and the geometry and the image stay as they are.
#include <gtest/gtest.h>

#include "picture_ref.h"
#include "pictures/box_thumbnail.h"
#include "pictures/picture_formats.h"
#include "support/image_files.h"
#include "support/temp_dir.h"
#include "test_sinks.h"

namespace lumora {
namespace {

constexpr test::Rgb kColour{200, 100, 50};

std::string SolidJpeg(int w, int h) {
    test::ImageSpec spec;
    spec.width = w;
    spec.height = h;
    spec.pattern = test::Pattern::Solid;
    spec.solid = kColour;
    return test::MakeJpeg(spec);
}

TEST(ThumbnailBudget, ThinPanoramasKeepGeometryAndImageWithoutAThumbnail) {
    constexpr struct {
        int w, h;
        uint32_t thumbWidth;  // 0: none, beyond the budget
        bool generic;         // the generic kind reads it too (its reader stops at 30000)
    } kCases[] = {
        {30000, 1, 0, true},
        {4097, 1, 0, true},
        {65500, 8, 0, false},
        {65500, 1, 0, false},
        // Within the budget the size rule holds, however wide.
        {30720, 320, 9216, false},
        {20000, 200, 9600, true},
        {1000, 1, 96000, true},
    };
    test::TempDir dir;
    for (const auto& c : kCases) {
        for (auto make : {NewPlainJpegFormat, NewGenericFormat}) {
            if (make == static_cast<IPictureFormat* (*)()>(NewGenericFormat) && !c.generic)
                continue;
            SCOPED_TRACE(testing::Message()
                         << c.w << " x " << c.h
                         << (make == static_cast<IPictureFormat* (*)()>(NewGenericFormat)
                                 ? " generic"
                                 : " plain"));
            auto path = dir / "thin.jpg";
            const std::string bytes = SolidJpeg(c.w, c.h);
            test::WriteFile(path, bytes);
            ComPtr<IPictureFormat> format = ComPtr<IPictureFormat>::Adopt(make());
            ComPtr<IPicture> picture;
            ASSERT_EQ(format->OpenFile(path.c_str(), picture.Out()), S_OK);

            ImageDesc d;
            test::VectorSink thumb;
            HRESULT hr = picture->GetThumbnail(&d, &thumb);
            if (c.thumbWidth == 0) {
                EXPECT_EQ(hr, E_FAIL);
                EXPECT_EQ(picture->GetThumbnail(nullptr, nullptr), S_FALSE);
                EXPECT_EQ(thumb.calls, 0) << "nothing allocated for it";
            } else {
                ASSERT_EQ(hr, S_OK);
                EXPECT_EQ(d.width, c.thumbWidth);
                EXPECT_EQ(d.height, 96u);
            }

            uint32_t geometry[3] = {};
            ASSERT_EQ(picture->GetGeometry(geometry), S_OK);
            EXPECT_EQ(geometry[0], uint32_t(c.w));
            EXPECT_EQ(geometry[1], uint32_t(c.h));
            EXPECT_EQ(geometry[2], 3u);

            test::VectorSink image;
            ASSERT_EQ(picture->GetImage(&d, &image), S_OK);
            ASSERT_EQ(d.width, uint32_t(c.w));
            ASSERT_EQ(d.height, uint32_t(c.h));
            for (uint32_t x : {0u, uint32_t(c.w / 2), uint32_t(c.w - 1)}) {
                const uint8_t* px = image.At(x, 0);
                EXPECT_NEAR(px[0], kColour.b, 4);
                EXPECT_NEAR(px[1], kColour.g, 4);
                EXPECT_NEAR(px[2], kColour.r, 4);
            }
        }
    }
}

TEST(ThumbnailBudget, BoxFilterRefusesBeforeAllocatingAndWorksInOneRow) {
    // Besides the thumbnail the filter keeps one source row of sums and one thumbnail row:
    // a 6000 x 4000 picture (72 MB decoded) costs less than a quarter of a megabyte.
    EXPECT_LT(BoxThumbnail::Cost(6000, 4000, 3, 144, 96), uint64_t(256) << 10);

    BoxThumbnail box(96, false, /*budget=*/1 << 20);
    EXPECT_FALSE(box.Begin(4097, 1, 3));
    EXPECT_TRUE(box.refused());
    EXPECT_EQ(box.width(), 4097u);
    EXPECT_EQ(box.height(), 1u);
    EXPECT_EQ(box.thumbWidth(), 393312u);
    EXPECT_TRUE(box.Finish().empty());

    BoxThumbnail fits(96, false, 1 << 20);
    EXPECT_TRUE(fits.Begin(300, 200, 3));
    EXPECT_FALSE(fits.refused());
    EXPECT_FALSE(fits.Begin(0, 200, 3)) << "no picture";
    EXPECT_FALSE(fits.refused()) << "refused for its size only, not for its cost";
}

}  // namespace
}  // namespace lumora
