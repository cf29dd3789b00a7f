// The model's thumbnail sink: its refusals, and what it hands over.
#include "browser/thumbnail_sink.h"

#include <gtest/gtest.h>

#include "brx/error.h"

namespace {

// The values of d are, in order, width, height, channels, stride, pixel format, data and size.
struct Refusal {
    const char* message;
    ImageDesc d;
};

// Ten pixels of three bytes need a stride of 30, so 29 is refused. The last case needs 60000 *
// 180000 = 10,800,000,000 bytes, above the 32-bit limit of 4,294,967,295.
constexpr Refusal kRefusals[] = {
    {"Bad size", {0, 10, 3, 12, 1, nullptr, 0}},
    {"Bad size", {10, 0, 3, 32, 1, nullptr, 0}},
    {"Bad size", {0x80000000u, 1, 3, 0xFFFFFFFFu, 1, nullptr, 0}},
    {"Image is not RGB", {10, 10, 4, 40, 1, nullptr, 0}},
    {"Image is not RGB", {10, 10, 1, 12, 1, nullptr, 0}},
    {"Pixel format mismatch", {10, 10, 3, 32, 2, nullptr, 0}},
    {"Invalid stride", {10, 10, 3, 29, 1, nullptr, 0}},
    {"Invalid stride", {10, 10, 3, 0, 1, nullptr, 0}},
    // Larger than the descriptor's 32-bit size can state.
    {"No memory", {60000, 60000, 3, 180000, 1, nullptr, 0}},
};

TEST(ThumbnailSink, RefusesWhatItCannotHold) {
    lumora::ThumbnailSink sink;
    try {
        sink.Allocate(nullptr);
        ADD_FAILURE() << "null descriptor accepted";
    } catch (const brx::ErrorX& e) {
        EXPECT_STREQ(e.what(), "Invalid argument");
    }
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(r.message);
        // Allocate takes a pointer it can write through, so it gets a copy of the constant row.
        ImageDesc d = r.d;
        try {
            sink.Allocate(&d);
            ADD_FAILURE() << "accepted";
        } catch (const brx::ErrorX& e) {
            EXPECT_STREQ(e.what(), r.message);
        }
        // A refusal must leave the caller without a buffer and the sink with nothing to take.
        EXPECT_EQ(d.data, nullptr);
        EXPECT_EQ(sink.Take(), nullptr);
    }
}

TEST(ThumbnailSink, AllocatesTheProposedLayoutAndReplacesTheLastOne) {
    lumora::ThumbnailSink sink;
    ImageDesc first{5, 4, 3, 16, 1, nullptr, 0};
    ASSERT_EQ(sink.Allocate(&first), S_OK);
    ASSERT_NE(first.data, nullptr);
    // Four rows at a stride of 16; the fifteen bytes of pixels leave one of padding.
    EXPECT_EQ(first.size, 64u);

    // No Take in between, so this picture takes the place of the first.
    ImageDesc second{96, 64, 3, 288, 1, nullptr, 0};  // a stride of exactly 3 x width
    ASSERT_EQ(sink.Allocate(&second), S_OK);
    EXPECT_EQ(second.size, 288u * 64u);
    auto snap = sink.Take();
    ASSERT_NE(snap, nullptr);
    EXPECT_EQ(snap->width(), 96);
    EXPECT_EQ(snap->height(), 64);
    EXPECT_EQ(snap->stride(), 288);
    EXPECT_EQ(snap->channels(), 3);
    // The same memory, not a copy: pixels written through the descriptor are those in the snap.
    EXPECT_EQ(snap->data(), second.data);
    EXPECT_EQ(sink.Take(), nullptr);  // handed over once
}

}  // namespace
