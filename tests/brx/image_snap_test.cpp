/*
 * Checks the brx::Snap pixel buffer: how width, height, stride and channels fix its layout, which
 * geometries its constructors refuse, and what the in-place operations, copying and moving do to
 * the bytes. Rows may be longer than their pixels, so several tests look at the padding as well as
 * at the pixels. Each test builds its own small images, with bytes chosen so that a misplaced one
 * shows.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "brx/error.h"
#include "brx/snap.h"

namespace {

using brx::Snap;

TEST(SnapTest, GeometryStrideAndZeroedPadding) {
    // The arguments are width, height, stride and channels. Five pixels take 15 bytes, so each
    // 16-byte row has one padding byte at index 15, and three rows make 48.
    Snap snap(5, 3, 16, 3);
    EXPECT_EQ(snap.width(), 5);
    EXPECT_EQ(snap.height(), 3);
    EXPECT_EQ(snap.stride(), 16);
    EXPECT_EQ(snap.channels(), 3);
    EXPECT_EQ(snap.size(), 48u);
    EXPECT_EQ(snap.row(2), snap.data() + 32);
    for (int r = 0; r < 3; ++r)
        for (int b = 15; b < 16; ++b) EXPECT_EQ(snap.row(r)[b], 0) << r;

    Snap unpadded(5, 3, 4);
    EXPECT_EQ(unpadded.stride(), 20);
}

TEST(SnapTest, RefusesImpossibleGeometry) {
    struct Case {
        int width, height, stride, channels;
    };
    // A row of 4 pixels with 3 channels needs 12 bytes, so a stride of 11 is one short. In the
    // last case a row would need 2^30 * 4 = 2^32 bytes, more than a 32-bit int can hold.
    constexpr Case kCases[] = {
        {-1, 4, 0, 3}, {4, -1, 0, 3}, {4, 4, 0, 0}, {4, 4, 0, 5}, {4, 4, 11, 3}, {1 << 30, 1, 0, 4},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " stride " << c.stride
                                        << " channels " << c.channels);
        EXPECT_THROW(Snap(c.width, c.height, c.stride, c.channels), brx::ErrorX);
    }
}

TEST(SnapTest, EmptySnapHasNoPixels) {
    // One zero dimension is enough to make the image empty. The in-place operations must then cope
    // with a null data pointer, and Clone still returns an object.
    Snap snap(0, 7, 3);
    EXPECT_TRUE(snap.empty());
    EXPECT_EQ(snap.data(), nullptr);
    snap.swapcomp();
    snap.flip();
    EXPECT_TRUE(snap.Clone()->empty());
}

TEST(SnapTest, SwapcompExchangesFirstAndThirdComponentOnly) {
    Snap rgba(2, 1, 4);
    const uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(rgba.data(), in, 8);
    rgba.swapcomp();
    const uint8_t want[8] = {3, 2, 1, 4, 7, 6, 5, 8};
    EXPECT_EQ(std::memcmp(rgba.data(), want, 8), 0);

    // With a single channel there is no third component to exchange, so the pixels must stay as
    // they are.
    Snap grey(2, 1, 1);
    grey.data()[0] = 9;
    grey.data()[1] = 10;
    grey.swapcomp();
    EXPECT_EQ(grey.data()[0], 9);
    EXPECT_EQ(grey.data()[1], 10);
}

TEST(SnapTest, FlipReversesRowsAndKeepsPadding) {
    // Odd heights have a middle row that stays in place, and height 1 changes nothing. Row r
    // starts as r + 1 and ends as height - r: with height 4, row 0 goes from 1 to 4.
    for (int height : {1, 2, 3, 4}) {
        SCOPED_TRACE(height);
        Snap snap(1, height, 4, 3);
        for (int r = 0; r < height; ++r) std::memset(snap.row(r), r + 1, 3);
        snap.flip();
        for (int r = 0; r < height; ++r) {
            EXPECT_EQ(snap.row(r)[0], height - r);
            EXPECT_EQ(snap.row(r)[3], 0);
        }
    }
}

TEST(SnapTest, CloneIsDeepAndMoveLeavesEmpty) {
    Snap snap(3, 2, 12, 3);
    for (size_t i = 0; i < snap.size(); ++i) snap.data()[i] = static_cast<uint8_t>(i);
    auto copy = snap.Clone();
    // Written after the clone was taken: a shared buffer would show 99 in the copy too.
    snap.data()[0] = 99;
    EXPECT_EQ(copy->stride(), 12);
    EXPECT_EQ(copy->data()[0], 0);
    EXPECT_EQ(copy->data()[11], 11);

    Snap moved(std::move(snap));
    EXPECT_EQ(moved.data()[0], 99);
    EXPECT_TRUE(snap.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is defined
}

TEST(SnapTest, AlignedStride) {
    struct Case {
        int width, channels, align, stride;
    };
    // The row bytes are rounded up to a multiple of align: 5 * 3 = 15 becomes 16 and 3 * 4 = 12
    // becomes 16 for align 8, while 144 * 3 = 432 already fits.
    constexpr Case kCases[] = {{144, 3, 4, 432}, {5, 3, 4, 16}, {1, 1, 4, 4},
                               {7, 3, 1, 21},    {0, 3, 4, 0},  {3, 4, 8, 16}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.channels << " " << c.align);
        EXPECT_EQ(Snap::AlignedStride(c.width, c.channels, c.align), c.stride);
    }
}

}  // namespace
