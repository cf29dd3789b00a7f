/*
 * Exercises the image readers of brx with small pictures built in memory, so the expected pixels
 * are known from the spec that made them. A table of format cases drives both the file reader and
 * the memory reader through one shared pixel check, and the remaining tests build their own tables
 * of bad names, cut files, oversized headers, tight limits and noise. A failed read must return
 * null and leave a reason in the error string, or throw with that same reason in the throwing
 * variant. Tests share no state beyond constant specs and tables, and those that need files make
 * their own temporary directory.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "brx/error.h"
#include "brx/image.h"
#include "support/image_files.h"
#include "support/temp_dir.h"

namespace {

using brx::ImageFormat;
using lumora::test::Expect;
using lumora::test::ImageSpec;
using lumora::test::Pattern;
using testing::HasSubstr;
namespace t = lumora::test;

// The odd width makes row padding and bit packing matter: 13 RGB pixels take 39 bytes, which a BMP
// row pads to 40, and 13 one-bit pixels fill one byte and only five bits of the next.
constexpr ImageSpec kGradient{13, 7, Pattern::Gradient};
// Used where the gradient is not: the palette cases and the run-length TGA.
constexpr ImageSpec kChecker{13, 7, Pattern::Checker, {200, 100, 50}, {10, 20, 240}, 3};
// TIFF tile sides are multiples of 16, and neither 37 nor 21 is one, so the tiles at the right and
// bottom edges are only partly covered by the picture.
constexpr ImageSpec kTiles{37, 21, Pattern::Gradient};

// One row of the table that the file test and the memory test both walk, so a format added there
// is checked through both readers.
struct FormatCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing, and it
    // lets the table be constexpr.
    std::string (*make)(const ImageSpec&);
    // Points at one of the constants above, which live for the whole program. The same spec makes
    // the file and later judges the result.
    const ImageSpec* spec;
    // Tells the pixel check how the spec should look after the format has stored it, since a grey
    // or one-bit file can't give the original colours back.
    Expect expect;
    // Largest difference from the spec that still passes. It is 0 for the lossless rows, so they
    // must match exactly, while the JPEG rows allow 24 in colour and 6 in grey.
    int tolerance;  // lossy formats only
};

// clang-format off
constexpr FormatCase kFormats[] = {
    {"png rgb8", [](const ImageSpec& s) { return t::MakePng(s); }, &kGradient, Expect::Colour, 0},
    {"png grey8", [](const ImageSpec& s) { return t::MakePng(s, t::PngKind::Grey8); }, &kGradient, Expect::Grey, 0},
    {"png grey1", [](const ImageSpec& s) { return t::MakePng(s, t::PngKind::Grey1); }, &kGradient, Expect::Mono, 0},
    {"png palette", [](const ImageSpec& s) { return t::MakePng(s, t::PngKind::Palette); }, &kChecker, Expect::Colour, 0},
    {"png rgba8", [](const ImageSpec& s) { return t::MakePng(s, t::PngKind::Rgba8); }, &kGradient, Expect::Colour, 0},
    {"png grey+alpha", [](const ImageSpec& s) { return t::MakePng(s, t::PngKind::GreyAlpha8); }, &kGradient, Expect::Grey, 0},
    {"png rgb16", [](const ImageSpec& s) { return t::MakePng(s, t::PngKind::Rgb16); }, &kGradient, Expect::Colour, 0},
    {"png interlaced", [](const ImageSpec& s) { return t::MakePng(s, t::PngKind::Interlaced); }, &kGradient, Expect::Colour, 0},
    {"tiff rgb8", [](const ImageSpec& s) { return t::MakeTiff(s); }, &kGradient, Expect::Colour, 0},
    {"tiff grey8", [](const ImageSpec& s) { return t::MakeTiff(s, t::TiffKind::Grey8); }, &kGradient, Expect::Grey, 0},
    {"tiff palette", [](const ImageSpec& s) { return t::MakeTiff(s, t::TiffKind::Palette); }, &kChecker, Expect::Colour, 0},
    {"tiff rgb16", [](const ImageSpec& s) { return t::MakeTiff(s, t::TiffKind::Rgb16); }, &kGradient, Expect::Colour, 0},
    {"tiff rgba8", [](const ImageSpec& s) { return t::MakeTiff(s, t::TiffKind::Rgba8); }, &kGradient, Expect::Colour, 0},
    {"tiff cmyk8", [](const ImageSpec& s) { return t::MakeTiff(s, t::TiffKind::Cmyk8); }, &kGradient, Expect::Colour, 0},
    {"tiff lzw", [](const ImageSpec& s) { return t::MakeTiff(s, t::TiffKind::Lzw); }, &kGradient, Expect::Colour, 0},
    {"tiff tiled", [](const ImageSpec& s) { return t::MakeTiff(s, t::TiffKind::Tiled); }, &kTiles, Expect::Colour, 0},
    {"tiff bottom-up", [](const ImageSpec& s) { return t::MakeTiff(s, t::TiffKind::BottomUp); }, &kGradient, Expect::Colour, 0},
    {"bmp 24", [](const ImageSpec& s) { return t::MakeBmp(s); }, &kGradient, Expect::Colour, 0},
    {"bmp 32", [](const ImageSpec& s) { return t::MakeBmp(s, t::BmpKind::Bgra32); }, &kGradient, Expect::Colour, 0},
    {"bmp palette", [](const ImageSpec& s) { return t::MakeBmp(s, t::BmpKind::Palette8); }, &kChecker, Expect::Colour, 0},
    {"bmp top-down", [](const ImageSpec& s) { return t::MakeBmp(s, t::BmpKind::TopDown24); }, &kGradient, Expect::Colour, 0},
    {"tga 24", [](const ImageSpec& s) { return t::MakeTga(s); }, &kGradient, Expect::Colour, 0},
    {"tga 32", [](const ImageSpec& s) { return t::MakeTga(s, t::TgaKind::Bgra32); }, &kGradient, Expect::Colour, 0},
    {"tga rle", [](const ImageSpec& s) { return t::MakeTga(s, t::TgaKind::Rle24); }, &kChecker, Expect::Colour, 0},
    {"tga grey", [](const ImageSpec& s) { return t::MakeTga(s, t::TgaKind::Grey8); }, &kGradient, Expect::Grey, 0},
    {"tga top-down", [](const ImageSpec& s) { return t::MakeTga(s, t::TgaKind::TopDown24); }, &kGradient, Expect::Colour, 0},
    {"jpeg rgb", [](const ImageSpec& s) { return t::MakeJpeg(s); }, &kGradient, Expect::Colour, 24},
    {"jpeg grey", [](const ImageSpec& s) { return t::MakeJpeg(s, t::JpegKind::Grey); }, &kGradient, Expect::Grey, 6},
    {"jpeg cmyk", [](const ImageSpec& s) { return t::MakeJpeg(s, t::JpegKind::Cmyk); }, &kGradient, Expect::Colour, 24},
    {"jpeg adobe cmyk", [](const ImageSpec& s) { return t::MakeJpeg(s, t::JpegKind::AdobeCmyk); }, &kGradient, Expect::Colour, 24},
    {"jpeg progressive", [](const ImageSpec& s) { return t::MakeJpeg(s, t::JpegKind::Progressive); }, &kGradient, Expect::Colour, 24},
};
// clang-format on

void ExpectPattern(const brx::Snap& snap, const FormatCase& c) {
    // These are fatal checks because the pixel comparison walks the buffer by the spec's size, so
    // a wrong size or stride must stop it first. A fatal failure leaves only this helper, and the
    // calling loop goes on to its next case.
    ASSERT_EQ(snap.width(), c.spec->width);
    ASSERT_EQ(snap.height(), c.spec->height);
    // Holds for grey, palette, alpha, 16-bit and CMYK sources too: whatever the file stores, the
    // result has three channels.
    ASSERT_EQ(snap.channels(), 3);
    // Rows are packed without padding, so a 13 pixel wide picture has a stride of exactly 39.
    ASSERT_EQ(snap.stride(), 3 * snap.width());
    EXPECT_LE(t::MaxDifference(snap.data(), snap.stride(), 3, *c.spec, c.expect), c.tolerance);
}

TEST(ReadImageTest, EveryFormatGivesRgbTopDown) {
    t::TempDir dir;
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.name);
        // Every case is written under this one name, whose extension gives no hint of the format.
        const auto path = dir / "image.bin";
        t::WriteFile(path, c.make(*c.spec));
        brx::cstring error;
        auto snap = brx::ReadImage(path.c_str(), &error);
        // Fatal because the next line dereferences the picture; a null here ends the whole test,
        // not just this case.
        ASSERT_TRUE(snap) << error.c_str();
        ExpectPattern(*snap, c);
    }
}

TEST(ReadImageTest, FormatComesFromContentNotName) {
    t::TempDir dir;
    struct Case {
        const char* file;
        std::string bytes;
        ImageFormat format;
    };
    const Case cases[] = {
        {"looks.jpg", t::MakePng(kGradient), ImageFormat::Png},
        {"looks.tif", t::MakeJpeg(kGradient), ImageFormat::Jpeg},
        {"looks.png", t::MakeTiff(kGradient), ImageFormat::Tiff},
        {"no_extension", t::MakeBmp(kGradient), ImageFormat::Bmp},
        {"looks.bmp", t::MakeTga(kGradient), ImageFormat::Tga},
        {"big.tiff", t::MakeTiff(kTiles, t::TiffKind::Tiled), ImageFormat::Tiff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Detection is checked on the bare bytes first, with no name involved, so a failure here
        // can be told apart from one in the file read below.
        EXPECT_EQ(brx::SniffImageFormat(c.bytes.data(), c.bytes.size()), c.format);
        t::WriteFile(dir / c.file, c.bytes);
        EXPECT_TRUE(brx::ReadImage((dir / c.file).c_str()));
    }
    // A null pointer must give Unknown even when the length claims there are bytes.
    EXPECT_EQ(brx::SniffImageFormat(nullptr, 10), ImageFormat::Unknown);
    // These two bytes do begin a JPEG, but they are too few to decide on.
    EXPECT_EQ(brx::SniffImageFormat("\xFF\xD8", 2), ImageFormat::Unknown);
}

// The two readers are not compared with each other; each is held to the same spec and tolerance,
// so they agree as far as the tolerance allows.
TEST(ReadImageTest, MemoryReaderMatchesFileReader) {
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.make(*c.spec);
        brx::cstring error;
        auto snap = brx::ReadImageMemory(bytes.data(), bytes.size(), &error);
        ASSERT_TRUE(snap) << error.c_str();
        ExpectPattern(*snap, c);
    }
}

TEST(ReadImageTest, FilesThatAreNoPictureGiveNullAndSayWhy) {
    t::TempDir dir;
    t::WriteFile(dir / "empty.jpg", "");
    t::WriteFile(dir / "garbage.jpg", t::Garbage(4096));
    t::WriteFile(dir / "text.png", "just some words, not a picture\n");
    std::filesystem::create_directory(dir / "folder.tif");
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here, so a reader that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.jpg");
    struct Case {
        // Owns its text because the paths are built from temporaries that are gone once the table
        // is initialised.
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {(dir / "missing.jpg").string(), "No such file or directory"},
        {(dir / "empty.jpg").string(), "the file is empty"},
        {(dir / "garbage.jpg").string(), "not an image of a known format"},
        {(dir / "text.png").string(), "not an image of a known format"},
        {(dir / "folder.tif").string(), "not a regular file"},
        {(dir / "pipe.jpg").string(), "not a regular file"},  // and no wait for a writer
        {(dir / "zero.jpg").string(), "not a regular file"},  // and no read without end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        brx::cstring error;
        EXPECT_FALSE(brx::ReadImage(c.path.c_str(), &error));
        // The message must quote the path exactly as passed in, followed by the reason.
        EXPECT_THAT(error.str(), HasSubstr("Can't read image \"" + c.path + "\": "));
        EXPECT_THAT(error.str(), HasSubstr(c.reason));
        // The error argument may be left out; the result must still be null.
        EXPECT_FALSE(brx::ReadImage(c.path.c_str()));
        try {
            // Must throw where the other variant returns null. Reaching the next line means it
            // returned, which is recorded as a failure.
            brx::ReadImageX(c.path.c_str());
            ADD_FAILURE() << "no error raised";
        } catch (const brx::ErrorX& e) {
            // Both variants must report the same text, compared here with the string filled in by
            // the earlier call on this path.
            EXPECT_EQ(e.message(), error);
        }
    }
    brx::cstring error;
    EXPECT_FALSE(brx::ReadImage(nullptr, &error));
    EXPECT_THAT(error.str(), HasSubstr("no file name"));
    // Reuses the error string from the call above, so the old message must be replaced. The null
    // pointer is reported as an empty file although the size says 100, and the exact match shows
    // that no path prefix is added for memory input.
    EXPECT_FALSE(brx::ReadImageMemory(nullptr, 100, &error));
    EXPECT_EQ(error, "the file is empty");
}

// Cut inside the header every format fails; cut inside the pixel data, PNG and TIFF (whose
// decoders notice) fail, while JPEG, BMP and TGA give the picture with the missing part filled.
// A progressive JPEG may be cut inside the tables between two scans, which is damage; it only
// must not crash.
TEST(ReadImageTest, TruncatedFiles) {
    struct Case {
        const char* name;
        std::string bytes;
        int decodesWhenCutInData;  // 1 yes, 0 no, -1 either
    };
    // Large enough that half a file ends among the pixels: uncompressed RGB takes 160 * 3 * 120 =
    // 57600 bytes, far more than a BMP or TGA header.
    const ImageSpec big{160, 120, Pattern::Gradient};
    const Case cases[] = {
        {"jpeg", t::MakeJpeg(big), 1},
        {"progressive jpeg", t::MakeJpeg(big, t::JpegKind::Progressive), -1},
        {"png", t::MakePng(big), 0},
        {"interlaced png", t::MakePng(big, t::PngKind::Interlaced), 0},
        {"tiff", t::MakeTiff(big), 0},
        {"lzw tiff", t::MakeTiff(big, t::TiffKind::Lzw), 0},
        {"bmp", t::MakeBmp(big), 1},
        {"tga", t::MakeTga(big), 1},
        {"rle tga", t::MakeTga(big, t::TgaKind::Rle24), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The longest cut, 17 bytes, is one short of the 18-byte TGA header, so even the format
        // with no signature at its start has to fail.
        for (size_t keep : {size_t{1}, size_t{3}, size_t{12}, size_t{17}}) {
            SCOPED_TRACE(keep);
            const std::string cut = t::Truncated(c.bytes, keep);
            brx::cstring error;
            EXPECT_FALSE(brx::ReadImageMemory(cut.data(), cut.size(), &error));
            EXPECT_FALSE(error.empty());
        }
        const std::string half = t::Truncated(c.bytes, c.bytes.size() / 2);
        brx::cstring error;
        auto snap = brx::ReadImageMemory(half.data(), half.size(), &error);
        // A value of -1 skips this check, and only the consistency checks below apply.
        if (c.decodesWhenCutInData >= 0) {
            EXPECT_EQ(snap != nullptr, c.decodesWhenCutInData == 1) << error.c_str();
        }
        // Whatever the outcome, it must be complete: a picture has the full size from the header
        // and not just the rows that were present, and a null comes with a reason.
        if (snap) {
            EXPECT_EQ(snap->width(), big.width);
            EXPECT_EQ(snap->height(), big.height);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

// Each header claims a picture far beyond the limits while the file holds a few bytes:
// the reader must refuse from the header (the message names the limit) without trying.
// Each header claims a picture far beyond the limits while the file holds a few bytes: the
// reader must refuse from the header, before decoding. Where the codec's own sanity checks
// do not already reject the header, the message names our limit.
TEST(ReadImageTest, HostileDimensionsAreRefusedFromTheHeader) {
    struct Case {
        t::HostileFormat format;
        uint32_t width, height;
        // When true, the wording of the error is left open, because the codec may reject the
        // header before the limit check sees it.
        bool codecRefuses;
    };
    // The sizes also probe the arithmetic: 2^30 * 2^30 is 2^60, which becomes 0 in 32 bits, and
    // 65535 * 65535 still fits in 32 unsigned bits but not once multiplied by three channels. The
    // long thin ones, such as 100000 x 1, have a small area and so aim at the limit on a side.
    constexpr Case kCases[] = {
        {t::HostileFormat::Jpeg, 65000, 65000, false},
        {t::HostileFormat::Jpeg, 20000, 20000, false},
        {t::HostileFormat::Png, 1u << 30, 1u << 30, false},
        {t::HostileFormat::Png, 30000, 30000, false},
        {t::HostileFormat::Png, 100000, 1, false},
        {t::HostileFormat::Tiff, 1u << 31, 1u << 31, true},
        {t::HostileFormat::Tiff, 30000, 30000, false},
        {t::HostileFormat::Tiff, 1, 4000000, false},
        {t::HostileFormat::Bmp, 1u << 30, 1u << 30, false},
        {t::HostileFormat::Bmp, 20000, 20000, false},
        {t::HostileFormat::Tga, 65535, 65535, false},
        {t::HostileFormat::Tga, 29000, 29000, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(c.format) << ": " << c.width << " x " << c.height);
        const std::string bytes = t::HostileImage(c.format, c.width, c.height);
        brx::cstring error;
        EXPECT_FALSE(brx::ReadImageMemory(bytes.data(), bytes.size(), &error));
        EXPECT_FALSE(error.empty());
        if (!c.codecRefuses) {
            EXPECT_THAT(error.str(), testing::AnyOf(HasSubstr("limit"), HasSubstr("too large")));
        }
    }
}

TEST(ReadImageTest, CallersMayTightenTheLimits) {
    const ImageSpec spec{100, 60, Pattern::Gradient};
    struct Case {
        brx::ImageLimits limits;
        bool accepted;
    };
    // A 100 x 60 picture has 6000 pixels and 18000 RGB bytes. The first row equals those figures,
    // so the limits are inclusive; each other row lowers one figure by one and must be refused for
    // that alone.
    const Case cases[] = {
        {{100, 6000, 18000}, true},
        {{99, 6000, 18000}, false},
        {{100, 5999, 18000}, false},
        {{100, 6000, 17999}, false},
    };
    const std::string files[] = {t::MakeJpeg(spec), t::MakePng(spec), t::MakeTiff(spec),
                                 t::MakeBmp(spec), t::MakeTga(spec)};
    for (const std::string& bytes : files) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << brx::ImageFormatName(brx::SniffImageFormat(bytes.data(), bytes.size()))
                         << " side " << c.limits.maxSide << " pixels " << c.limits.maxPixels
                         << " bytes " << c.limits.maxBytes);
            brx::cstring error;
            // The budget for TIFF, BMP and TGA also counts the decoders' own buffers.
            brx::ImageLimits limits = c.limits;
            const auto format = brx::SniffImageFormat(bytes.data(), bytes.size());
            // Accepted cases of these formats get 7 bytes a pixel, 42000 in place of 18000.
            // Refused cases keep the table's figures, so the limit under test stays the one that
            // is too low.
            if (c.accepted && format != ImageFormat::Jpeg && format != ImageFormat::Png)
                limits.maxBytes = 7 * 6000;
            auto snap = brx::ReadImageMemory(bytes.data(), bytes.size(), &error, limits);
            EXPECT_EQ(snap != nullptr, c.accepted) << error.c_str();
            if (!c.accepted) {
                // The refusal has to mention the limit, so a decode that failed for some other
                // reason does not pass as one.
                EXPECT_THAT(error.str(), HasSubstr("limit"));
            }
        }
    }
}

TEST(ReadImageTest, GarbageAfterAValidSignature) {
    // The lengths are given because two of these contain a zero byte: without its length, the
    // big-endian TIFF mark would end after "MM".
    const std::string signatures[] = {
        std::string("\xFF\xD8\xFF\xE0", 4),
        std::string("\x89PNG\r\n\x1a\n", 8),
        std::string("II*\0", 4),
        std::string("MM\0*", 4),
        std::string("BM", 2),
    };
    for (const std::string& signature : signatures) {
        // Twenty inputs for each signature, 100 in all. The seed is in the trace, so a failing
        // input can be made again.
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE(testing::Message()
                         << brx::ImageFormatName(brx::SniffImageFormat(signature.data(), 16))
                         << " seed " << seed);
            std::string bytes = signature + t::Garbage(600, seed);
            brx::cstring error;
            auto snap = brx::ReadImageMemory(bytes.data(), bytes.size(), &error);
            // Noise may by chance hold a tiny valid picture; it must never crash or hang.
            if (!snap) {
                EXPECT_FALSE(error.empty());
            }
        }
    }
}

}  // namespace
