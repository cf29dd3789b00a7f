/*
 * Checks brx::ResampleSnap in both of its forms: one returns a new image of the requested size,
 * the other fills an image the caller has already made. Sources come from a constant fill, from
 * patterns in support/image_files.h or from a few bytes set by hand. Results are compared with
 * worked-out bytes, with a pattern drawn at the target size, or with order and range bounds where
 * exact values would be tedious. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "brx/error.h"
#include "brx/resample.h"
#include "support/image_files.h"

namespace {

using brx::Snap;
namespace t = lumora::test;

// Copies pixel by pixel through row(), so the fill does not depend on the stride. The value must
// hold at least as many bytes as there are channels.
Snap Filled(int w, int h, int channels, const uint8_t* value) {
    Snap snap(w, h, channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) std::memcpy(snap.row(y) + x * channels, value, channels);
    return snap;
}

// The single memcpy relies on rows without padding on both sides: a Snap made from width, height
// and channels has a stride of exactly width * 3 here.
Snap FromPattern(const t::ImageSpec& spec) {
    Snap snap(spec.width, spec.height, 3);
    const auto pixels = t::PatternPixels(spec);
    std::memcpy(snap.data(), pixels.data(), pixels.size());
    return snap;
}

TEST(ResampleTest, ConstantImageStaysConstant) {
    struct Case {
        int fromW, fromH, toW, toH;
    };
    // The sizes cover shrinking, enlarging, equal size and single-pixel sources and targets. 97x13
    // to 13x97 shrinks one axis while it enlarges the other, so both kinds of weighting meet in
    // one call.
    constexpr Case kCases[] = {
        {300, 200, 144, 96}, {7, 5, 3, 2},     {3, 2, 7, 5},    {1, 1, 9, 4},    {10, 10, 1, 1},
        {5, 5, 5, 5},        {97, 13, 13, 97}, {2, 300, 1, 96}, {1000, 1, 3, 1},
    };
    // One distinct byte per channel, of which the first `channels` are used. Mixed-up channels
    // would show, and 0 and 255 leave no room for weights that do not add up to one.
    const uint8_t value[4] = {0, 255, 131, 7};
    for (const Case& c : kCases) {
        for (int channels = 1; channels <= 4; ++channels) {
            SCOPED_TRACE(testing::Message() << c.fromW << "x" << c.fromH << " -> " << c.toW << "x"
                                            << c.toH << " channels " << channels);
            const Snap src = Filled(c.fromW, c.fromH, channels, value);
            auto dst = brx::ResampleSnap(src, c.toW, c.toH);
            // The size checks are fatal because the loops below index the result by the requested
            // size.
            ASSERT_EQ(dst->width(), c.toW);
            ASSERT_EQ(dst->height(), c.toH);
            ASSERT_EQ(dst->channels(), channels);
            for (int y = 0; y < c.toH; ++y)
                for (int x = 0; x < c.toW; ++x)
                    ASSERT_EQ(std::memcmp(dst->row(y) + x * channels, value, channels), 0)
                        << x << "," << y;
        }
    }
}

TEST(ResampleTest, ShrinkingAveragesTheCoveredArea) {
    // A 2x2 checker of 0 and 255 averages to 128 (127.5 rounded).
    const t::ImageSpec checker{2, 2, t::Pattern::Checker, {0, 0, 0}, {255, 255, 255}, 1};
    auto one = brx::ResampleSnap(FromPattern(checker), 1, 1);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(one->data()[k], 128);

    // Cells of 2 pixels halve exactly into single pixels.
    const t::ImageSpec cells{8, 6, t::Pattern::Checker, {200, 100, 50}, {10, 20, 240}, 2};
    const t::ImageSpec half{4, 3, t::Pattern::Checker, {200, 100, 50}, {10, 20, 240}, 1};
    auto small = brx::ResampleSnap(FromPattern(cells), 4, 3);
    EXPECT_EQ(t::MaxDifference(small->data(), small->stride(), 3, half), 0);

    // Three columns into two: each target column takes one whole source column and half of
    // the middle one.
    Snap row(3, 1, 1);
    const uint8_t values[3] = {0, 100, 200};
    std::memcpy(row.data(), values, 3);
    // The scale is 3 / 2 = 1.5 source columns per target column. The quotients 33.33 and 166.67
    // must become 33 and 167, which shows rounding to nearest rather than truncation.
    auto two = brx::ResampleSnap(row, 2, 1);
    EXPECT_EQ(two->data()[0], 33);   // (0 + 100 / 2) / 1.5
    EXPECT_EQ(two->data()[1], 167);  // (100 / 2 + 200) / 1.5
}

TEST(ResampleTest, EnlargingInterpolatesAndHoldsTheBorders) {
    Snap row(2, 1, 1);
    row.data()[0] = 0;
    row.data()[1] = 200;
    // A target centre x maps to (x + 0.5) * 2 / 4 - 0.5. Position 0.25 gives 0.75 * 0 + 0.25 * 200
    // = 50, while -0.25 and 1.25 lie outside the two centres and take the border pixel.
    auto wide = brx::ResampleSnap(row, 4, 1);
    // Target centres at source positions -0.25, 0.25, 0.75, 1.25.
    const uint8_t want[4] = {0, 50, 150, 200};
    EXPECT_EQ(std::memcmp(wide->data(), want, 4), 0);

    // Same size is an exact copy.
    const t::ImageSpec spec{9, 7, t::Pattern::Gradient};
    const Snap src = FromPattern(spec);
    auto same = brx::ResampleSnap(src, 9, 7);
    EXPECT_EQ(std::memcmp(same->data(), src.data(), src.size()), 0);
}

TEST(ResampleTest, GradientStaysMonotonicAndWithinItsRange) {
    const t::ImageSpec spec{300, 200, t::Pattern::Gradient};
    const Snap src = FromPattern(spec);
    // The first size shrinks both axes, the second shrinks the width and enlarges the height, and
    // the third does the reverse.
    for (auto [w, h] : {std::pair{144, 96}, std::pair{37, 411}, std::pair{600, 5}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        auto dst = brx::ResampleSnap(src, w, h);
        for (int y = 0; y < h; ++y) {
            const uint8_t* p = dst->row(y);
            for (int x = 1; x < w; ++x) ASSERT_GE(p[3 * x], p[3 * (x - 1)]) << x << "," << y;
        }
        for (int x = 0; x < w; ++x)
            for (int y = 1; y < h; ++y)
                ASSERT_GE(dst->row(y)[3 * x + 1], dst->row(y - 1)[3 * x + 1]) << x << "," << y;
        // The ends stay near the source's ends: shrinking averages at most one box width in.
        EXPECT_LE(dst->row(0)[0], 255 / w + 2);
        // With w = 37 the integer division gives 6, so the first red value may be at most 8 and
        // the last must be at least 247.
        EXPECT_GE(dst->row(0)[3 * (w - 1)], 255 - 255 / w - 2);
    }
}

TEST(ResampleTest, AlignedRowsAndExistingTargets) {
    const t::ImageSpec spec{30, 20, t::Pattern::Gradient};
    // The last argument aligns the rows: 13 * 3 = 39 bytes are rounded up to 40, which leaves byte
    // 39 of each row as padding.
    auto dib = brx::ResampleSnap(FromPattern(spec), 13, 5, 4);
    EXPECT_EQ(dib->stride(), 40);
    for (int y = 0; y < 5; ++y) EXPECT_EQ(dib->row(y)[39], 0);

    // Built with the same 40-byte stride, so the whole buffers can be compared, padding included.
    Snap target(13, 5, 40, 3);
    brx::ResampleSnap(FromPattern(spec), target);
    EXPECT_EQ(std::memcmp(target.data(), dib->data(), target.size()), 0);

    // A target size of zero is a valid request and gives an empty image, whereas a negative one
    // throws.
    auto none = brx::ResampleSnap(FromPattern(spec), 0, 5);
    EXPECT_TRUE(none->empty());
}

TEST(ResampleTest, RefusesWhatCannotBeResized) {
    const Snap src(4, 4, 3);
    Snap grey(2, 2, 1);
    // The target has one channel and the source three; resampling does not convert between them.
    EXPECT_THROW(brx::ResampleSnap(src, grey), brx::ErrorX);
    EXPECT_THROW(brx::ResampleSnap(Snap(0, 4, 3), 2, 2), brx::ErrorX);
    EXPECT_THROW(brx::ResampleSnap(src, -1, 2), brx::ErrorX);
}

}  // namespace
