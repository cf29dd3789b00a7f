/*
 * Exercises JPEG reading and writing, image previews and PNG writing by making pictures from known
 * patterns, passing them through the codec and measuring the largest difference from the pattern.
 * JPEG results are allowed a tolerance, PNG results must match exactly. The jpeg_custom tests plug
 * in their own byte source and row sink: the decoder pulls bytes with Fill, announces the size
 * with Begin, then asks RowDest for a destination and reports RowDone for each row. Failure tests
 * look for a null result, a short row count or an ErrorX, and for a message that says why.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "brx/error.h"
#include "brx/image.h"
#include "brx/jpeg.h"
#include "support/image_files.h"
#include "support/temp_dir.h"

namespace {

using lumora::test::Expect;
using lumora::test::ImageSpec;
using lumora::test::Pattern;
using testing::HasSubstr;
namespace t = lumora::test;
namespace jc = brx::jpeg_custom;

// 45 pixels of 3 bytes make 135 bytes a row, not a multiple of 4, so any mix-up between row length
// and stride shows. Neither side is a multiple of 8, so the JPEG blocks at the edges are partly
// filled.
constexpr ImageSpec kSpec{45, 30, Pattern::Gradient};
// 4:2:0 chroma subsampling blurs the colour of a steep gradient by this much at most.
constexpr int kTolerance = 24;

// Hands the bytes over `chunk` at a time, as a reader of a slow stream would.
class ChunkSource final : public jc::ByteSource {
  public:
    // Keeps a reference, so the string must outlive the source. A chunk of 0 would look like the
    // end of the input.
    ChunkSource(const std::string& bytes, size_t chunk) : bytes_(bytes), chunk_(chunk) {}
    // Points into the string instead of copying. With 10 bytes and a chunk of 7 the calls answer
    // 7, 3 and then 0, and 0 marks the end.
    size_t Fill(const uint8_t*& next) override {
        ++fills;
        const size_t n = std::min(chunk_, bytes_.size() - pos_);
        next = reinterpret_cast<const uint8_t*>(bytes_.data()) + pos_;
        pos_ += n;
        return n;
    }
    // Counts calls, including those that answer 0, so a test can tell that the decoder really came
    // back for more.
    int fills = 0;

  private:
    const std::string& bytes_;
    size_t chunk_;
    size_t pos_ = 0;
};

// The destination of a thumbnail or DIB: bottom-up rows of `stride` bytes in caller memory.
class DibSink final : public jc::RowSink {
  public:
    // A negative stopAfter means never stop; 0 stops at the first row. With refuse set, Begin
    // answers false.
    explicit DibSink(int stopAfter = -1, bool refuse = false)
        : stopAfter_(stopAfter), refuse_(refuse) {}
    bool Begin(int w, int h, int ch) override {
        ++begins;
        width = w, height = h, channels = ch;
        // Rounds the row up to a multiple of 4 bytes: 45 * 3 = 135 gives 138 / 4 * 4 = 136.
        stride = (w * ch + 3) / 4 * 4;
        // The filler value reveals later whether the decoder wrote into the padding.
        memory.assign(static_cast<size_t>(stride) * h, 0xEE);
        return !refuse_;
    }
    uint8_t* RowDest(int row) override {
        // A row must be asked for only after the one before it was reported done, so the expected
        // number is the count delivered so far.
        if (row != delivered)
            order = false;
        // A null destination is how the sink tells the decoder to stop.
        if (stopAfter_ >= 0 && row >= stopAfter_)
            return nullptr;
        // Bottom-up: for 30 rows of 136 bytes, row 0 goes to offset 29 * 136 = 3944 and row 29 to
        // offset 0.
        return memory.data() + static_cast<size_t>(stride) * (height - 1 - row);
    }
    void RowDone(int row) override {
        // Counts a row only when it is the next one due, so a skipped or repeated report leaves
        // the total short.
        if (row == delivered)
            ++delivered;
    }
    int begins = 0, width = 0, height = 0, channels = 0, stride = 0, delivered = 0;
    bool order = true;
    std::vector<uint8_t> memory;

  private:
    int stopAfter_;
    bool refuse_;
};

class ThrowingSource final : public jc::ByteSource {
  public:
    // Throws out of the decoder's own callback; the decoder has to turn this into an error message
    // and not let it escape.
    size_t Fill(const uint8_t*&) override { throw std::runtime_error("disk went away"); }
};

TEST(ReadJpegSnapTest, StreamFileAndMemoryGiveTheSamePicture) {
    const std::string bytes = t::MakeJpeg(kSpec);
    t::TempDir dir;
    t::WriteFile(dir / "a.jpg", bytes);

    std::istringstream stream(bytes);
    // The largest 32-bit signed value serves as a limit that this small picture can't reach.
    auto fromStream = brx::read_jpeg_snap(stream, 0x7FFFFFFF);
    FILE* f = std::fopen((dir / "a.jpg").c_str(), "rb");
    ASSERT_TRUE(f);
    auto fromFile = brx::read_jpeg_snap(f, 0x7FFFFFFF);
    std::fclose(f);
    auto fromMemory = brx::read_jpeg_snap(bytes.data(), bytes.size());
    for (const brx::Snap* snap : {fromStream.get(), fromFile.get(), fromMemory.get()}) {
        ASSERT_TRUE(snap);
        EXPECT_EQ(snap->width(), kSpec.width);
        EXPECT_EQ(snap->height(), kSpec.height);
        EXPECT_EQ(snap->channels(), 3);
        // The default result is packed, 135 bytes a row without padding.
        EXPECT_EQ(snap->stride(), 3 * kSpec.width);
        EXPECT_LE(t::MaxDifference(snap->data(), snap->stride(), 3, kSpec), kTolerance);
        // The three ways in must agree byte for byte, not just within the tolerance.
        EXPECT_EQ(std::memcmp(snap->data(), fromMemory->data(), snap->size()), 0);
    }
}

TEST(ReadJpegSnapTest, LimitRefusesPicturesThatNeedMoreBytes) {
    const std::string bytes = t::MakeJpeg(kSpec);
    struct Case {
        size_t limit;
        std::string trailer;
        bool decodes;
    };
    // The limit applies to the bytes the picture needs, not to what the stream holds: exactly the
    // file size passes and one byte less fails, while 5000 extra bytes after the picture change
    // nothing.
    const Case cases[] = {
        {bytes.size(), "", true},
        {bytes.size() - 1, "", false},
        {100, "", false},
        {0, "", false},
        {bytes.size(), std::string(5000, 'x'), true},  // what follows the picture is not read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << " trailer " << c.trailer.size());
        std::istringstream stream(bytes + c.trailer);
        brx::cstring error;
        auto snap = brx::read_jpeg_snap(stream, c.limit, &error);
        EXPECT_EQ(snap != nullptr, c.decodes) << error.c_str();
        if (!c.decodes) {
            EXPECT_THAT(error.str(), HasSubstr("limit"));
        }
    }
}

TEST(ReadJpegSnapTest, DecodeTimeScaling) {
    const ImageSpec spec{100, 60, Pattern::Solid, {30, 160, 220}};
    const std::string bytes = t::MakeJpeg(spec);
    struct Case {
        int denom, width, height;
    };
    // Reduced sizes round up: at 1/8, 100 columns give 12.5 and so 13, and 60 rows give 7.5 and so
    // 8.
    constexpr Case kCases[] = {{1, 100, 60}, {2, 50, 30}, {4, 25, 15}, {8, 13, 8}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.denom);
        brx::JpegDecodeOptions options;
        options.scaleDenom = c.denom;
        auto snap = brx::read_jpeg_snap(bytes.data(), bytes.size(), nullptr, options);
        ASSERT_TRUE(snap);
        EXPECT_EQ(snap->width(), c.width);
        EXPECT_EQ(snap->height(), c.height);
        // One solid colour stays the same at any scale, so a reduced picture can be checked
        // against the pattern at its new size, with a far tighter tolerance than a gradient
        // allows.
        const ImageSpec scaled{c.width, c.height, Pattern::Solid, spec.solid};
        EXPECT_LE(t::MaxDifference(snap->data(), snap->stride(), 3, scaled), 4);

        jc::MemorySource source(bytes.data(), bytes.size());
        DibSink sink;
        // The sink form answers the number of rows delivered, which is the reduced height and not
        // the picture's own.
        EXPECT_EQ(jc::read_jpeg_snap(source, sink, options), c.height);
        EXPECT_EQ(sink.width, c.width);
    }
    // Denominators such as these are refused with a message, not rounded to a neighbouring scale.
    for (int bad : {0, 3, 16, -2}) {
        SCOPED_TRACE(bad);
        brx::JpegDecodeOptions options;
        options.scaleDenom = bad;
        brx::cstring error;
        EXPECT_FALSE(brx::read_jpeg_snap(bytes.data(), bytes.size(), &error, options));
        EXPECT_THAT(error.str(), HasSubstr("scale"));
    }
}

// A preview decodes no more than it must cover and reports the picture's own size; formats
// without decode-time reduction come whole.
TEST(ReadImagePreviewTest, ReducesJpegsJustEnough) {
    t::TempDir dir;
    const ImageSpec spec{1600, 1000, Pattern::Solid, {30, 160, 220}};
    const std::string jpeg = (dir / "p.jpg").string();
    t::WriteFile(jpeg, t::MakeJpeg(spec));
    struct Case {
        int minWidth, minHeight, width, height;
    };
    // The strongest reduction that still covers both minimums is chosen. For a width of 500, 1/4
    // gives 400 columns, too few, so 1/2 with 800 is used.
    constexpr Case kCases[] = {
        {1, 100, 200, 125},    // 1/8
        {1, 192, 400, 250},    // 1/8 gives 125 rows: 1/4
        {1, 300, 800, 500},    // 1/4 gives 250 rows: 1/2
        {1, 900, 1600, 1000},  // only the whole picture covers 900 rows
        {500, 1, 800, 500},    // the width decides
        {0, 0, 1600, 1000},    // nothing asked: whole
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.minWidth << " x " << c.minHeight);
        int w = 0, h = 0;
        // w and h receive the size of the picture in the file, whatever size the decoded preview
        // has.
        auto snap = brx::ReadImagePreview(jpeg.c_str(), c.minWidth, c.minHeight, &w, &h);
        ASSERT_TRUE(snap);
        EXPECT_EQ(w, 1600);
        EXPECT_EQ(h, 1000);
        EXPECT_EQ(snap->width(), c.width);
        EXPECT_EQ(snap->height(), c.height);
        const ImageSpec scaled{snap->width(), snap->height(), Pattern::Solid, spec.solid};
        EXPECT_LE(t::MaxDifference(snap->data(), snap->stride(), 3, scaled), 4);
    }

    const std::string png = (dir / "p.png").string();
    t::WriteFile(png, t::MakePng({300, 200, Pattern::Solid}));
    int w = 0, h = 0;
    auto whole = brx::ReadImagePreview(png.c_str(), 1, 20, &w, &h);
    ASSERT_TRUE(whole);
    // Only 20 rows were asked for, yet the PNG comes at its full 300 columns.
    EXPECT_EQ(whole->width(), 300);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);

    brx::cstring error;
    t::WriteFile(png, "damaged");
    EXPECT_FALSE(brx::ReadImagePreview(png.c_str(), 1, 20, &w, &h, &error));
    // w still held 300 from the call before, so 0 shows that a failure resets it.
    EXPECT_EQ(w, 0);
    // The message names the file, so a caller can report it as it stands.
    EXPECT_THAT(error.str(), HasSubstr(png));
}

// A preview is decoded as the file is read, a buffer at a time: for a file of many buffers,
// whole or cut short, it is the same picture as the one decoded from the bytes in memory.
TEST(ReadImagePreviewTest, ReadingAsItDecodesGivesWhatMemoryGives) {
    t::TempDir dir;
    // Quality 100 keeps the file large enough to span several buffers, which the next line checks.
    const std::string bytes = t::MakeJpeg({1600, 1200, Pattern::Gradient}, t::JpegKind::Rgb, 100);
    ASSERT_GT(bytes.size(), 3u * 64 * 1024);  // several of the reader's buffers
    // The second size cuts the file at three fifths. A cut file still yields a picture, not an
    // error.
    for (const size_t size : {bytes.size(), bytes.size() * 3 / 5}) {
        SCOPED_TRACE(size);
        const std::string path = (dir / "p.jpg").string();
        t::WriteFile(path, bytes.substr(0, size));
        int w = 0, h = 0;
        auto fromFile = brx::ReadImagePreview(path.c_str(), 1, 192, &w, &h);
        brx::JpegDecodeOptions options;
        options.minWidth = 1;
        options.minHeight = 192;
        // Passes size and not bytes.size(), so the memory decode is cut at the same byte as the
        // file.
        auto fromMemory = brx::read_jpeg_snap(bytes.data(), size, nullptr, options);
        ASSERT_TRUE(fromFile);
        ASSERT_TRUE(fromMemory);
        EXPECT_EQ(w, 1600);
        EXPECT_EQ(h, 1200);
        ASSERT_EQ(fromFile->width(), fromMemory->width());
        ASSERT_EQ(fromFile->height(), fromMemory->height());
        EXPECT_EQ(fromFile->height(), 300);  // 1/4: 1/8 gives 150 rows
        // Comparing the whole buffer also covers rows beyond the cut, which both ways must fill
        // alike.
        EXPECT_EQ(0, std::memcmp(fromFile->data(), fromMemory->data(), fromFile->size()));
    }
}

TEST(ReadJpegSnapTest, LayoutAndGreyOptions) {
    struct Case {
        const char* name;
        t::JpegKind kind;
        unsigned layout;
        bool keepGrey;
        int channels;
        Expect expect;
    };
    // keepGrey matters only for a grey file: it yields 1 channel instead of 3, while a colour file
    // ignores it. A CMYK file is converted to three channels like the others.
    constexpr Case kCases[] = {
        {"rgb", t::JpegKind::Rgb, 0, false, 3, Expect::Colour},
        {"bgr", t::JpegKind::Rgb, brx::kSnapBGR, false, 3, Expect::Colour},
        {"bottom-up", t::JpegKind::Rgb, brx::kSnapBottomUp, false, 3, Expect::Colour},
        {"bgr bottom-up", t::JpegKind::Rgb, brx::kSnapBGR | brx::kSnapBottomUp, false, 3,
         Expect::Colour},
        {"grey as rgb", t::JpegKind::Grey, 0, false, 3, Expect::Grey},
        {"grey kept", t::JpegKind::Grey, brx::kSnapBottomUp, true, 1, Expect::Grey},
        {"colour ignores keepGrey", t::JpegKind::Rgb, 0, true, 3, Expect::Colour},
        {"cmyk as bgr", t::JpegKind::AdobeCmyk, brx::kSnapBGR, false, 3, Expect::Colour},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = t::MakeJpeg(kSpec, c.kind);
        brx::JpegDecodeOptions options;
        options.layout = c.layout;
        options.keepGrey = c.keepGrey;
        auto snap = brx::read_jpeg_snap(bytes.data(), bytes.size(), nullptr, options);
        ASSERT_TRUE(snap);
        ASSERT_EQ(snap->channels(), c.channels);
        // The comparison is told the layout, so it looks for red and blue, and for the top row,
        // where the options put them.
        EXPECT_LE(
            t::MaxDifference(snap->data(), snap->stride(), c.channels, kSpec, c.expect,
                             (c.layout & brx::kSnapBGR) != 0, (c.layout & brx::kSnapBottomUp) != 0),
            kTolerance);
    }
}

// Each scan of a progressive file is a full pass over the picture; a small file repeating one
// scan thousands of times would otherwise cost minutes. Refinement scans that repeat are
// only warned about by libjpeg, so the count is ours to bound.
TEST(ReadJpegSnapTest, ProgressiveFilesWithEndlessScansAreRefused) {
    const std::string bytes = t::MakeJpeg(kSpec, t::JpegKind::Progressive);
    // FF DA starts a scan and FF D9 ends the file. Inside coded data an FF byte is followed by a
    // stuffed 00 or a restart marker, so searching backwards can't stop in the middle of a scan's
    // data.
    const size_t lastScan = bytes.rfind("\xFF\xDA", std::string::npos, 2);
    const size_t end = bytes.rfind("\xFF\xD9", std::string::npos, 2);
    ASSERT_NE(lastScan, std::string::npos);
    // Makes sure nothing follows the end marker, so the slice taken below is exactly the last
    // scan, header and data.
    ASSERT_EQ(end, bytes.size() - 2);
    const std::string scan = bytes.substr(lastScan, end - lastScan);
    struct Case {
        int copies;
        bool decodes;
    };
    // Ten repeats are within the bound and must still decode; 1200 pass the bound of 1000.
    constexpr Case kCases[] = {{10, true}, {1200, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.copies);
        // Cut before the end marker, since a decoder stops there and would not see scans added
        // behind it. The marker is put back after the last copy.
        std::string repeated = bytes.substr(0, end);
        for (int i = 0; i < c.copies; ++i) repeated += scan;
        repeated += "\xFF\xD9";
        brx::cstring error;
        auto snap = brx::read_jpeg_snap(repeated.data(), repeated.size(), &error);
        EXPECT_EQ(snap != nullptr, c.decodes) << error.c_str();
        if (!c.decodes) {
            EXPECT_THAT(error.str(), HasSubstr("more than 1000 scans"));
        }
    }
}

TEST(JpegCustomTest, DecodesFromAnySourceStraightIntoCallerRows) {
    const std::string bytes = t::MakeJpeg(kSpec, t::JpegKind::Progressive);
    // Single bytes split every marker and length field across calls, 7 falls out of step with the
    // file's structure, and the last size hands over everything at once.
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}, bytes.size()}) {
        SCOPED_TRACE(chunk);
        ChunkSource source(bytes, chunk);
        DibSink sink;
        brx::JpegDecodeOptions options;
        options.layout = brx::kSnapBGR;
        brx::cstring error;
        EXPECT_EQ(jc::read_jpeg_snap(source, sink, options, &error), kSpec.height) << error.c_str();
        EXPECT_TRUE(error.empty());
        EXPECT_EQ(sink.begins, 1);
        EXPECT_TRUE(sink.order);
        EXPECT_EQ(sink.delivered, kSpec.height);
        EXPECT_EQ(sink.stride, 136);  // 45 * 3 = 135, padded to 4
        EXPECT_LE(
            t::MaxDifference(sink.memory.data(), sink.stride, 3, kSpec, Expect::Colour, true, true),
            kTolerance);
        // Byte 135 is the single padding byte of each row. It must still hold the filler, or the
        // decoder wrote past the row's pixels.
        for (int r = 0; r < sink.height; ++r)
            EXPECT_EQ(sink.memory[static_cast<size_t>(r) * sink.stride + 135], 0xEE) << r;
        if (chunk == 1) {
            // Shows that the input was really pulled piecemeal; a source drained in one call would
            // make the small chunk sizes test nothing.
            EXPECT_GT(source.fills, 100);
        }
    }
}

TEST(JpegCustomTest, SinkMayRefuseOrStop) {
    const std::string bytes = t::MakeJpeg(kSpec);
    struct Case {
        int stopAfter;
        bool refuse;
        int rows;
    };
    // The first case refuses in Begin, the second at the first RowDest. With 17, rows 0 to 16 are
    // delivered and the request for row 17 gets null.
    constexpr Case kCases[] = {{-1, true, 0}, {0, false, 0}, {1, false, 1}, {17, false, 17}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.stopAfter << " " << c.refuse);
        jc::MemorySource source(bytes.data(), bytes.size());
        DibSink sink(c.stopAfter, c.refuse);
        brx::cstring error;
        EXPECT_EQ(jc::read_jpeg_snap(source, sink, {}, &error), c.rows);
        // Stopping early is the sink's choice, so it shows in the row count alone and leaves no
        // error text.
        EXPECT_TRUE(error.empty()) << error.c_str();
        EXPECT_EQ(sink.delivered, c.rows);
    }
}

TEST(JpegCustomTest, FailuresDeliverNoRowsAndSayWhy) {
    const std::string png = t::MakePng(kSpec);
    const std::string jpeg = t::MakeJpeg(kSpec);
    const std::string cmyk = t::MakeJpeg(kSpec, t::JpegKind::Cmyk);
    struct Case {
        const char* name;
        const std::string* bytes;
        int maxSide;
        const char* reason;
    };
    // The cases hold pointers to strings, so the empty input needs a named object that lives as
    // long as they do.
    const std::string empty;
    // A maxSide of 44 is one less than the picture's width of 45, the smallest excess there can
    // be.
    const Case cases[] = {
        {"empty", &empty, 30000, "Empty input"},
        {"png", &png, 30000, "Not a JPEG file"},
        {"too wide", &jpeg, 44, "limit"},
        {"cmyk too wide", &cmyk, 44, "limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jc::MemorySource source(c.bytes->data(), c.bytes->size());
        DibSink sink;
        brx::JpegDecodeOptions options;
        options.limits.maxSide = c.maxSide;
        brx::cstring error;
        EXPECT_EQ(jc::read_jpeg_snap(source, sink, options, &error), 0);
        // The failure has to come before Begin, so a sink never sets up memory for a picture that
        // is turned down.
        EXPECT_EQ(sink.begins, 0);
        EXPECT_THAT(error.str(), HasSubstr(c.reason));
    }
    ThrowingSource throwing;
    DibSink sink;
    brx::cstring error;
    // The exception must not reach the caller; it becomes a count of 0 and a message.
    EXPECT_EQ(jc::read_jpeg_snap(throwing, sink, {}, &error), 0);
    EXPECT_THAT(error.str(), HasSubstr("source failed"));
}

TEST(WriteJpegSnapTest, RoundTripsEveryLayout) {
    t::TempDir dir;
    const std::vector<uint8_t> rgb = t::PatternPixels(kSpec);
    struct Case {
        const char* name;
        unsigned flags;
        bool progressive;
    };
    constexpr Case kCases[] = {
        {"rgb", 0, false},
        {"bgr", brx::kSnapBGR, false},
        {"bottom-up", brx::kSnapBottomUp, false},
        {"bgr bottom-up progressive", brx::kSnapBGR | brx::kSnapBottomUp | brx::kJpegProgressive,
         true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Lay the pattern out as the flags say, padded to DIB rows.
        brx::Snap snap(kSpec.width, kSpec.height, brx::Snap::AlignedStride(kSpec.width, 3, 4), 3);
        // Rows are copied one at a time because the pattern has 135 bytes a row and the snap 136.
        // For bottom-up, pattern row 0 lands in snap row 29.
        for (int y = 0; y < kSpec.height; ++y)
            std::memcpy(snap.row((c.flags & brx::kSnapBottomUp) ? kSpec.height - 1 - y : y),
                        rgb.data() + static_cast<size_t>(y) * kSpec.width * 3,
                        static_cast<size_t>(kSpec.width) * 3);
        // Exchanges red and blue in place, so the memory really is in the order the flag claims.
        if (c.flags & brx::kSnapBGR)
            snap.swapcomp();
        const auto path = dir / "out.jpg";
        brx::write_jpeg_snap(path.c_str(), snap, 95, c.flags);
        const std::string bytes = t::ReadFile(path);
        // FF C2 is the marker of a progressive frame header, so finding it proves the flag reached
        // the encoder.
        const bool hasProgressiveFrame = bytes.find("\xFF\xC2", 0, 2) != std::string::npos;
        EXPECT_EQ(hasProgressiveFrame, c.progressive);
        auto back = brx::ReadImage(path.c_str());
        ASSERT_TRUE(back);
        // ReadImage gives top-down RGB whatever layout the writer was handed, so one comparison
        // serves all the cases.
        EXPECT_LE(t::MaxDifference(back->data(), back->stride(), 3, kSpec), kTolerance);
        // Writing to a file and to memory must give identical bytes for the same flags.
        EXPECT_EQ(brx::write_jpeg_memory(snap, 95, c.flags), bytes);
    }
}

TEST(WriteJpegSnapTest, GreyQualityAndRefusals) {
    brx::Snap grey(8, 8, 1);
    std::memset(grey.data(), 77, grey.size());
    // Values outside the usual 1 to 100 must still produce a readable picture instead of an error.
    for (int quality : {-5, 1, 50, 100, 1000}) {
        SCOPED_TRACE(quality);
        const std::string bytes = brx::write_jpeg_memory(grey, quality);
        brx::JpegDecodeOptions options;
        options.keepGrey = true;
        auto back = brx::read_jpeg_snap(bytes.data(), bytes.size(), nullptr, options);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->channels(), 1);
        // At the lowest quality the coarse quantisation shifts even a flat grey by several levels,
        // hence the wider margin, which also applies to -5.
        EXPECT_NEAR(back->data()[0], 77, quality <= 1 ? 16 : 3);
    }
    // Two and four channels are refused rather than dropping a channel silently, and so is a
    // picture without columns.
    EXPECT_THROW(brx::write_jpeg_memory(brx::Snap(4, 4, 2), 90), brx::ErrorX);
    EXPECT_THROW(brx::write_jpeg_memory(brx::Snap(4, 4, 4), 90), brx::ErrorX);
    EXPECT_THROW(brx::write_jpeg_memory(brx::Snap(0, 4, 3), 90), brx::ErrorX);
}

// A write that cannot complete raises, names the path and leaves what was there.
TEST(ImageWritersTest, FailedWritesKeepTheEarlierFile) {
    t::TempDir dir;
    brx::Snap snap(4, 4, 3);
    std::memset(snap.data(), 128, snap.size());
    const auto missing = dir / "no-such-folder" / "x.jpg";
    // The unary plus turns each lambda into a plain function pointer; without it the two would
    // have different types and could not share one list.
    for (auto write : {+[](const char*p, const brx::Snap&s) { brx::write_jpeg_snap(p, s, 90); },
                       +[](const char*p, const brx::Snap&s) { brx::write_png_snap(p, s); }}) {
        try {
            write(missing.c_str(), snap);
            // Reached only when the write did not throw. It records the failure without throwing,
            // so the loop goes on to the next writer.
            ADD_FAILURE() << "no error";
        } catch (const brx::ErrorX& e) {
            EXPECT_THAT(e.message().str(), HasSubstr(missing.string()));
        }
        // A folder where the file should be is not replaced.
        std::filesystem::create_directory(dir / "taken");
        // In the second round the folder is still there from the first, which create_directory
        // accepts without an error.
        EXPECT_THROW(write((dir / "taken").c_str(), snap), brx::ErrorX);
        EXPECT_TRUE(std::filesystem::is_directory(dir / "taken"));
    }
    // Refused input never touches the file.
    t::WriteFile(dir / "keep.png", "old bytes");
    // The channel count has to be checked before the file is opened for writing, or the old
    // content would be lost.
    EXPECT_THROW(brx::write_png_snap((dir / "keep.png").c_str(), brx::Snap(4, 4, 2)), brx::ErrorX);
    EXPECT_THROW(brx::write_jpeg_snap((dir / "keep.png").c_str(), brx::Snap(4, 4, 4), 80),
                 brx::ErrorX);
    EXPECT_EQ(t::ReadFile(dir / "keep.png"), "old bytes");
    // A successful write replaces the file and keeps its permissions; no temporary is left.
    ::chmod((dir / "keep.png").c_str(), 0640);
    // Mode 0640 was set just above because a newly created file would commonly get another mode,
    // so a replacement that didn't take over the old permissions would show.
    brx::write_png_snap((dir / "keep.png").c_str(), snap);
    EXPECT_TRUE(brx::ReadImage((dir / "keep.png").c_str()));
    EXPECT_EQ(std::filesystem::status(dir / "keep.png").permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
    // Counts whatever is in the folder, so a leftover temporary under any name would raise the
    // total above 2.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2);  // keep.png and taken
}

TEST(WritePngSnapTest, RoundTripsLayoutsAndChannelCounts) {
    t::TempDir dir;
    struct Case {
        const char* name;
        int channels;
        unsigned layout;
        Expect expect;
    };
    constexpr Case kCases[] = {
        {"rgb", 3, 0, Expect::Colour},
        {"bgr bottom-up", 3, brx::kSnapBGR | brx::kSnapBottomUp, Expect::Colour},
        {"rgba", 4, 0, Expect::Colour},
        {"bgra", 4, brx::kSnapBGR, Expect::Colour},
        {"grey bottom-up", 1, brx::kSnapBottomUp, Expect::Grey},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Aligning to 4 gives strides of 136, 180 and 48 for 3, 4 and 1 channels. Two of them
        // carry padding that must not end up in the file.
        brx::Snap snap(kSpec.width, kSpec.height,
                       brx::Snap::AlignedStride(kSpec.width, c.channels, 4), c.channels);
        for (int y = 0; y < kSpec.height; ++y) {
            uint8_t* row = snap.row((c.layout & brx::kSnapBottomUp) ? kSpec.height - 1 - y : y);
            for (int x = 0; x < kSpec.width; ++x) {
                const t::Rgb p = t::PatternAt(kSpec, x, y);
                uint8_t* px = row + x * c.channels;
                if (c.channels == 1) {
                    px[0] = t::GreyOf(p);
                    continue;
                }
                const bool bgr = (c.layout & brx::kSnapBGR) != 0;
                // The layout flag moves only red and blue; green and alpha keep their places.
                px[0] = bgr ? p.b : p.r, px[1] = p.g, px[2] = bgr ? p.r : p.b;
                // An alpha below 255 makes any blending visible: the colours read back must still
                // be exactly the ones written.
                if (c.channels == 4)
                    px[3] = 200;
            }
        }
        const auto path = dir / "out.png";
        brx::write_png_snap(path.c_str(), snap, c.layout);
        auto back = brx::ReadImage(path.c_str());
        ASSERT_TRUE(back);
        // PNG loses nothing, so no tolerance is allowed. A grey picture comes back as three
        // channels and is compared with the pattern's grey value.
        EXPECT_EQ(t::MaxDifference(back->data(), back->stride(), 3, kSpec, c.expect), 0);
    }
}

// Each row is filtered before deflating; the filter must give every byte back at the edges of
// rows and pictures, for each pixel size: read back in the file's own format with libpng.
TEST(WritePngSnapTest, SmallAndOddSizesRoundTripEveryByte) {
    t::TempDir dir;
    struct Size {
        int width, height;
    };
    // A width of 1 leaves no pixel to the left and a height of 1 no row above, the neighbours that
    // PNG filters predict from.
    constexpr Size kSizes[] = {{1, 1}, {1, 9}, {7, 1}, {2, 2}, {3, 5}, {17, 3}, {33, 31}};
    uint32_t seed = 315;
    for (const Size& size : kSizes) {
        for (int channels : {1, 3, 4}) {
            SCOPED_TRACE(testing::Message()
                         << size.width << " x " << size.height << ", " << channels << " channels");
            brx::Snap snap(size.width, size.height, channels);
            // Noise over the whole range: the predictor's wrap-arounds and every branch.
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width * channels; ++x) {
                    // A fixed seed gives the same noise in each run, so a failure can be repeated.
                    // The top byte is taken because the low bits of such a generator repeat after
                    // short periods.
                    seed = seed * 1664525u + 1013904223u;
                    snap.row(y)[x] = uint8_t(seed >> 24);
                }
            const auto path = dir / "small.png";
            brx::write_png_snap(path.c_str(), snap);
            png_image image{};
            // libpng's simplified reader requires the version field to be set and the rest zeroed
            // before the first call.
            image.version = PNG_IMAGE_VERSION;
            ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
            // Set between the two read calls, and to the channel count that was written, so libpng
            // hands back the stored bytes without adding or dropping channels.
            image.format = channels == 1   ? PNG_FORMAT_GRAY
                           : channels == 3 ? PNG_FORMAT_RGB
                                           : PNG_FORMAT_RGBA;
            const size_t rowBytes = size_t(size.width) * channels;
            std::vector<uint8_t> back(rowBytes * size.height);
            // A row stride of 0 asks for packed rows, which is what the size of back allows for.
            ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr))
                << image.message;
            int wrong = 0;
            // Compared row by row, because the snap's own rows are reached through row() and may
            // be spaced differently from the packed copy.
            for (int y = 0; y < size.height; ++y)
                wrong += std::memcmp(back.data() + rowBytes * y, snap.row(y), rowBytes) != 0;
            EXPECT_EQ(wrong, 0) << "rows differ";
        }
    }
}

// Pictures larger than one band are deflated in pieces on several threads; the pieces must
// join into one stream that libpng reads back exactly, whatever the content of each band.
TEST(WritePngSnapTest, LargePicturesRoundTripExactly) {
    t::TempDir dir;
    struct Case {
        const char* name;
        int width, height, channels;
        unsigned layout;
    };
    // The first two pictures hold 1200 * 3 * 700 = 2,520,000 bytes and the grey one 2999 * 1001 =
    // 3,001,999, enough to be split into several bands.
    constexpr Case kCases[] = {
        {"rgb, three bands and a short one", 1200, 700, 3, 0},
        {"bgr bottom-up", 1200, 700, 3, brx::kSnapBGR | brx::kSnapBottomUp},
        {"grey, odd width", 2999, 1001, 1, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        brx::Snap snap(c.width, c.height, c.channels);
        // Flat areas, gradients and noise, changing from band to band.
        uint32_t seed = 27;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width * c.channels; ++x) {
                // Advances for each byte even where noise is not used, so the noise at a position
                // does not depend on the regions before it.
                seed = seed * 1664525u + 1013904223u;
                // x counts bytes here, not pixels. Byte 0 of row 0 is flat, byte 0 of row 97 is
                // gradient and byte 602 of row 0 is noise, so content changes both across a row
                // and down the picture.
                const int region = (y / 97 + x / 301) % 3;
                snap.row(y)[x] = region == 0   ? uint8_t(200)
                                 : region == 1 ? uint8_t(x + y)
                                               : uint8_t(seed >> 24);
            }
        const auto path = dir / "large.png";
        brx::write_png_snap(path.c_str(), snap, c.layout);
        auto back = brx::ReadImage(path.c_str());
        ASSERT_TRUE(back);
        // The size checks must stop the test, since the loops below index the result by the
        // expected width and height.
        ASSERT_EQ(back->width(), c.width);
        ASSERT_EQ(back->height(), c.height);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y) {
            // The result is top-down, so for a bottom-up layout its row 0 is compared with the
            // last row of the snap.
            const uint8_t* in = snap.row((c.layout & brx::kSnapBottomUp) ? c.height - 1 - y : y);
            const uint8_t* out = back->row(y);
            for (int x = 0; x < c.width; ++x) {
                const uint8_t* p = in + x * c.channels;
                const bool bgr = (c.layout & brx::kSnapBGR) != 0;
                // The expected pixel is RGB: a grey value is repeated three times, and BGR has its
                // first and third bytes exchanged.
                const uint8_t want[3] = {c.channels == 1 ? p[0]
                                         : bgr           ? p[2]
                                                         : p[0],
                                         c.channels == 1 ? p[0] : p[1],
                                         c.channels == 1 ? p[0]
                                         : bgr           ? p[0]
                                                         : p[2]};
                // Mismatches are counted and reported once; an expectation per pixel could print
                // 840,000 failures for a single broken join.
                wrong += std::memcmp(out + 3 * x, want, 3) != 0;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
