// The raw kit through real files: DNGs written from pictures develop back to them with LibRaw.
#include "rawkit/rawkit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "brx/image.h"
#include "support/fifo_release.h"
#include "support/image_compare.h"
#include "support/raw_dng.h"
#include "support/temp_dir.h"

namespace {

using lumora::test::Psnr;
using lumora::test::TempDir;

constexpr int kWidth = 480, kHeight = 320;

struct Card {
    std::vector<uint8_t> px = rawkit::TestCard(kWidth, kHeight);
    rawkit::RgbView view() const { return {px.data(), kWidth, kHeight, 3 * kWidth}; }
};

// Set LUMORA_KEEP_PICTURES to a folder to look at what the tests developed.
void Keep(const rawkit::Developed& d, const std::string& name) {
    const char* folder = std::getenv("LUMORA_KEEP_PICTURES");
    if (!folder || d.bits != 8)
        return;
    brx::Snap snap(d.width, d.height, 3);
    for (int y = 0; y < d.height; ++y)
        std::copy_n(d.bytes.data() + static_cast<size_t>(y) * 3 * d.width, 3 * d.width,
                    snap.row(y));
    brx::write_png_snap((std::filesystem::path(folder) / name).c_str(), snap);
}

TEST(RawKit, DevelopsBackToThePictureAtItsBalance) {
    struct Case {
        const char* name;
        rawkit::Multipliers balance;
    };
    constexpr Case kCases[] = {
        {"daylight", {2.0, 1.0, 1.5}},
        {"tungsten", {1.2, 1.0, 2.9}},
        {"neutral", {1.0, 1.0, 1.0}},
    };
    TempDir dir;
    Card card;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string path = (dir / (std::string(c.name) + ".dcr")).string();
        rawkit::DngSpec spec;
        spec.model = "DCS 760";
        spec.balance = c.balance;
        rawkit::WriteDng(path, card.view(), spec);

        rawkit::DevelopOptions options;
        options.balance = c.balance;
        rawkit::Developed d = rawkit::Develop(path, options);
        ASSERT_EQ(d.width, kWidth);
        ASSERT_EQ(d.height, kHeight);
        Keep(d, std::string("rawkit_") + c.name + ".png");
        // Demosaicing blurs the patch borders (about 32 dB at this size, 36.6 dB at 960 x 640);
        // flat areas come back within a level.
        EXPECT_GT(Psnr(d.bytes.data(), card.px.data(), card.px.size()), 30.0);

        // As shot gives the same: the file records the balance.
        rawkit::Developed asShot = rawkit::Develop(path, {});
        EXPECT_GT(Psnr(asShot.bytes.data(), d.bytes.data(), d.bytes.size()), 45.0);
    }
}

// A picture without a white keeps its brightness: its brightest sample lies below the file's
// white level (here at about 80 % of it), and the development must not stretch it to full scale.
TEST(RawKit, APictureWithoutWhiteKeepsItsBrightness) {
    TempDir dir;
    std::vector<uint8_t> grey(size_t(kWidth) * kHeight * 3, 230);
    std::string path = (dir / "grey.dcr").string();
    rawkit::DngSpec spec;
    spec.model = "DCS 760";
    rawkit::WriteDng(path, {grey.data(), kWidth, kHeight, 3 * kWidth}, spec);
    rawkit::DevelopOptions options;
    options.balance = spec.balance;
    rawkit::Developed d = rawkit::Develop(path, options);
    ASSERT_EQ(d.bytes.size(), grey.size());
    EXPECT_GT(Psnr(d.bytes.data(), grey.data(), grey.size()), 35.0);
}

TEST(RawKit, OrientationTurnsThePictureUpright) {
    TempDir dir;
    Card card;
    for (int orientation : {1, 3, 6, 8}) {
        SCOPED_TRACE(orientation);
        std::string path = (dir / "turned.dcr").string();
        rawkit::DngSpec spec;
        spec.model = "DCS 760";
        spec.orientation = orientation;
        rawkit::WriteDng(path, card.view(), spec);

        rawkit::RawInfo info = rawkit::Identify(path);
        bool quarter = orientation >= 5;
        EXPECT_EQ(info.width, quarter ? kHeight : kWidth);
        EXPECT_EQ(info.height, quarter ? kWidth : kHeight);

        rawkit::Developed d = rawkit::Develop(path, {});
        ASSERT_EQ(d.width, kWidth);
        ASSERT_EQ(d.height, kHeight);
        Keep(d, "rawkit_orientation" + std::to_string(orientation) + ".png");
        EXPECT_GT(Psnr(d.bytes.data(), card.px.data(), card.px.size()), 30.0);

        rawkit::DevelopOptions sensor;
        sensor.orient = false;
        rawkit::Developed s = rawkit::Develop(path, sensor);
        EXPECT_EQ(s.width, info.width);
    }
}

// The preview a browser shows without developing: the picture reduced to no less than the
// side asked for, stored in the sensor's frame with the raw's orientation, as cameras do.
TEST(RawKit, TheDngsItMakesCarryASmallPreviewInTheSensorsFrame) {
    TempDir dir;
    Card card;
    constexpr int kShownW = kWidth / 2, kShownH = kHeight / 2;  // a side of 200: by 2
    std::vector<uint8_t> reduced(size_t(kShownW) * kShownH * 3);
    for (int y = 0; y < kShownH; ++y)
        for (int x = 0; x < kShownW; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int d = 0; d < 4; ++d)
                    sum += card.px[(size_t(2 * y + d / 2) * kWidth + 2 * x + d % 2) * 3 + c];
                reduced[(size_t(y) * kShownW + x) * 3 + c] = uint8_t((sum + 2) / 4);
            }
    for (int orientation : {1, 6}) {
        SCOPED_TRACE(orientation);
        rawkit::DngSpec spec;
        spec.model = "DCS 760";
        spec.orientation = orientation;
        spec.previewSide = 200;
        const std::vector<uint8_t> file = rawkit::DngBytes("card.dcr", card.view(), spec);
        std::optional<rawkit::Preview> preview = rawkit::ExtractPreview(file, "card.dcr");
        ASSERT_TRUE(preview);
        EXPECT_FALSE(preview->jpeg);
        EXPECT_EQ(preview->flip, rawkit::Identify(file).flip);
        const bool quarter = orientation == 6;
        ASSERT_EQ(preview->width, quarter ? kShownH : kShownW);
        ASSERT_EQ(preview->height, quarter ? kShownW : kShownH);
        // Shown upright again (a quarter turn clockwise for 6), it is the reduced picture.
        std::vector<uint8_t> shown(reduced.size());
        for (int y = 0; y < kShownH; ++y)
            for (int x = 0; x < kShownW; ++x) {
                const int sx = quarter ? y : x, sy = quarter ? kShownW - 1 - x : y;
                std::copy_n(&preview->bytes[(size_t(sy) * preview->width + sx) * 3], 3,
                            &shown[(size_t(y) * kShownW + x) * 3]);
            }
        EXPECT_EQ(shown, reduced);
    }
    rawkit::DngSpec none;
    none.model = "DCS 760";
    none.previewSide = 0;
    EXPECT_FALSE(rawkit::ExtractPreview(rawkit::DngBytes("bare.dcr", card.view(), none), "bare"));
}

TEST(RawKit, HalfSizeLinearAndSixteenBits) {
    TempDir dir;
    Card card;
    std::string path = (dir / "a.dcr").string();
    rawkit::DngSpec spec;
    spec.model = "DCS 760";
    rawkit::WriteDng(path, card.view(), spec);

    rawkit::DevelopOptions half;
    half.halfSize = true;
    rawkit::Developed h = rawkit::Develop(path, half);
    EXPECT_EQ(h.width, kWidth / 2);
    EXPECT_EQ(h.height, kHeight / 2);

    // Linear 16-bit output of a white patch (sRGB 243) is its linear light, 0.896 of full scale.
    rawkit::DevelopOptions linear;
    linear.linear = true;
    linear.bits = 16;
    rawkit::Developed l = rawkit::Develop(path, linear);
    ASSERT_EQ(l.bits, 16);
    ASSERT_EQ(l.bytes.size(), size_t(kWidth) * kHeight * 6);
    // Middle of the white patch: row 4 (of 4) column 1 of the chart.
    int x = kWidth / 10 + (kWidth - 2 * (kWidth / 10)) / 12;
    int y = kHeight / 6 + (kHeight * 3 / 5) * 7 / 8;
    const uint16_t* px = l.samples16() + (static_cast<size_t>(y) * kWidth + x) * 3;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(px[c] / 65535.0, 0.896, 0.01) << c;
}

TEST(RawKit, PrivateValuesAndCaptureTagsRoundTrip) {
    TempDir dir;
    Card card;
    std::string path = (dir / "a.tif").string();
    rawkit::DngSpec spec;
    spec.make = "Kodak";
    spec.model = "DCS315";
    spec.dateTime = "2002:03:15 10:04:59";
    spec.values = {{"serial", "K315-0042"}, {"wb.capture", "1"}, {"wb.tungsten", "1.2,1,2.9"},
                   {"exposure", "0.008"},   {"aperture", "5.6"}, {"focal", "50"},
                   {"iso", "200"}};
    rawkit::WriteDng(path, card.view(), spec);

    EXPECT_EQ(rawkit::ReadValues(path), spec.values);
    std::string bytes = lumora::test::ReadFile(path);
    EXPECT_EQ(
        rawkit::ReadValues(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())),
        spec.values);
    auto tungsten = rawkit::ParseMultipliers(spec.values["wb.tungsten"]);
    ASSERT_TRUE(tungsten);
    EXPECT_DOUBLE_EQ(tungsten->b, 2.9);

    rawkit::RawInfo info = rawkit::Identify(path);
    EXPECT_EQ(info.make, "Kodak");
    EXPECT_EQ(info.model, "DCS315");
    EXPECT_NEAR(info.shutter, 0.008, 1e-6);
    EXPECT_NEAR(info.aperture, 5.6, 1e-6);
    EXPECT_NEAR(info.focal, 50, 1e-6);
    EXPECT_NEAR(info.iso, 200, 1e-6);
    EXPECT_NE(info.timestamp, 0);
}

// Two shots of one scene in one second are still two pictures: each carries its own
// RawDataUniqueID (50781), and a file made without one stays the same bytes every time.
TEST(RawKit, EachShotCarriesAUniqueIdOfItsOwn) {
    Card card;
    rawkit::DngSpec spec;
    spec.model = "DCS760";
    spec.dateTime = "2002:03:15 10:04:59";
    EXPECT_EQ(rawkit::DngBytes("a", card.view(), spec), rawkit::DngBytes("b", card.view(), spec));

    rawkit::DngSpec first = spec, second = spec;
    first.uniqueId = rawkit::NewUniqueId();
    second.uniqueId = rawkit::NewUniqueId();
    EXPECT_NE(first.uniqueId, second.uniqueId);
    std::vector<uint8_t> a = rawkit::DngBytes("a", card.view(), first);
    EXPECT_NE(a, rawkit::DngBytes("b", card.view(), second));
    std::string idBytes(first.uniqueId.begin(), first.uniqueId.end());
    EXPECT_NE(std::string(a.begin(), a.end()).find(idBytes), std::string::npos);
    EXPECT_EQ(rawkit::Identify(std::span<const uint8_t>(a)).model, "DCS760");
}

TEST(RawKit, BadInputGetsAClearError) {
    TempDir dir;
    Card card;
    std::string text = (dir / "notes.dcr").string();
    lumora::test::WriteFile(text, "not a raw file at all, just words");
    EXPECT_TRUE(rawkit::ReadValues(text).empty());
    try {
        rawkit::Develop(text, {});
        FAIL() << "developed a text file";
    } catch (const rawkit::Error& e) {
        EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
    }
    EXPECT_THROW(rawkit::ReadValues((dir / "missing.dcr").string()), rawkit::Error);
    EXPECT_THROW(rawkit::Develop(std::span<const uint8_t>(), {}), rawkit::Error);

    // A refused spec leaves an earlier file as it was.
    std::string path = (dir / "kept.dcr").string();
    lumora::test::WriteFile(path, "earlier");
    rawkit::DngSpec spec;
    spec.model = "DCS 760";
    spec.values["Bad Key"] = "x";
    EXPECT_THROW(rawkit::WriteDng(path, card.view(), spec), rawkit::Error);
    spec.values.clear();
    spec.balance.g = 0;
    EXPECT_THROW(rawkit::WriteDng(path, card.view(), spec), rawkit::Error);
    EXPECT_EQ(lumora::test::ReadFile(path), "earlier");
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

namespace raw_checks {

using lumora::test::Bytes;
using lumora::test::Longs;
using lumora::test::Shorts;
using lumora::test::TiffTags;

// A CFA pattern of n colours 0, 1, 2, 0, ...
lumora::test::TiffEntry Pattern(int n) {
    std::vector<uint8_t> p(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) p[size_t(i)] = uint8_t(i % 3);
    return Bytes(p);
}

testing::AssertionResult StartsWith(const std::string& text, const std::string& start) {
    if (text.rfind(start, 0) == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "'" << text << "' does not start with '" << start << "'";
}

std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const rawkit::Error& e) {
        return e.what();
    }
    return "(no error)";
}

// Files whose tags LibRaw trusts: each is refused before LibRaw sees it, by every way in,
// with the reason. The first two crashed the process inside LibRaw; the others developed to
// pictures of the wrong colours, of garbage or all black.
TEST(RawKit, RefusesTheTagsLibRawWouldTrust) {
    struct Case {
        const char* name;
        std::function<void(TiffTags&)> edit;
        const char* reason;
    };
    const Case kCases[] = {
        {"36 colours for 2 x 2", [](TiffTags& t) { t[33422] = Pattern(36); },
         "the CFA pattern holds 36 colours for a 2 x 2 repeat"},
        {"36 colours, no repeat",
         [](TiffTags& t) {
             t.erase(33421);
             t[33422] = Pattern(36);
         },
         "the CFA pattern holds 36 colours for a 2 x 2 repeat"},
        {"8 colours for 2 x 2", [](TiffTags& t) { t[33422] = Pattern(8); },
         "the CFA pattern holds 8 colours"},
        {"colour 9",
         [](TiffTags& t) {
             t[33422] = Bytes({0, 9, 1, 2});
         },
         "a CFA pattern colour is not 0 to 3"},
        {"repeat 9 x 9",
         [](TiffTags& t) {
             t[33421] = Shorts({9, 9});
             t[33422] = Pattern(81);
         },
         "the CFA repeat pattern must be 1 x 1 to 8 x 8"},
        {"repeat 0 x 0",
         [](TiffTags& t) {
             t[33421] = Shorts({0, 0});
             t[33422] = Pattern(0);
         },
         "the CFA repeat pattern must be 1 x 1 to 8 x 8"},
        {"no width", [](TiffTags& t) { t[256] = Longs({0}); },
         "the picture must be 1 to 65535 pixels on a side"},
        {"larger than the file",
         [](TiffTags& t) {
             t[256] = Longs({6000});
             t[257] = Longs({4000});
         },
         "the uncompressed picture is larger than the file"},
        {"0 bits", [](TiffTags& t) { t[258] = Shorts({0}); },
         "the bits per sample must be 1 to 32"},
        {"64 bits", [](TiffTags& t) { t[258] = Shorts({64}); },
         "the bits per sample must be 1 to 32"},
        {"strip far away", [](TiffTags& t) { t[273] = Longs({1u << 30}); },
         "strip 0 lies outside the file"},
        {"strip too long", [](TiffTags& t) { t[279] = Longs({1u << 30}); },
         "strip 0 lies outside the file"},
        {"tiles far away",
         [](TiffTags& t) {
             t.erase(273), t.erase(278), t.erase(279);
             t[322] = Longs({16});
             t[323] = Longs({16});
             t[324] = Longs(std::vector<uint32_t>(16, 1u << 30));
             t[325] = Longs(std::vector<uint32_t>(16, 512));
         },
         "tile 0 lies outside the file"},
        {"black at white", [](TiffTags& t) { t[50714] = Longs({65535}); },
         "the black level is not below the white level"},
        {"white 0", [](TiffTags& t) { t[50717] = Longs({0}); },
         "the black level is not below the white level"},
    };
    TempDir dir;
    const std::string path = (dir / "bad.dcr").string();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = lumora::test::WriteRawDng(56, 56, 20000, c.edit);
        lumora::test::WriteFile(path, std::string(file.begin(), file.end()));
        const std::string inMemory = std::string("raw data: damaged raw file (") + c.reason;
        const std::string onDisk = path + ": damaged raw file (" + c.reason;
        std::span<const uint8_t> bytes(file);
        rawkit::DevelopOptions half;
        half.halfSize = true;
        EXPECT_TRUE(StartsWith(ErrorOf([&] { rawkit::Identify(bytes); }), inMemory));
        EXPECT_TRUE(StartsWith(ErrorOf([&] { rawkit::Develop(bytes, half); }), inMemory));
        EXPECT_TRUE(StartsWith(ErrorOf([&] { rawkit::Identify(path); }), onDisk));
        EXPECT_TRUE(StartsWith(ErrorOf([&] { rawkit::Develop(path, {}); }), onDisk));
    }

    // The same file without the fault develops, at its level, to a grey.
    std::vector<uint8_t> good = lumora::test::WriteRawDng(56, 56, 20000);
    rawkit::Developed d = rawkit::Develop(std::span<const uint8_t>(good), {});
    ASSERT_EQ(d.width, 56);
    EXPECT_GT(*std::min_element(d.bytes.begin(), d.bytes.end()), 100);
}

// Raw files by path: only regular files, at most the picture kinds' limit, refused at once
// with the reason instead of waiting on a FIFO or reading a device without end.
TEST(RawKit, FilesByPathAreRegularFilesOfBoundedSize) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.dcr").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.tif");
    std::filesystem::create_directory(dir / "folder.dcr");
    { std::ofstream huge(dir / "huge.dcr"); }
    std::filesystem::resize_file(dir / "huge.dcr", rawkit::kMaxRawFileBytes + 1);  // sparse
    struct Case {
        const char* name;
        const char* reason;
    };
    constexpr Case kCases[] = {
        {"pipe.dcr", "not a regular file"},
        {"zero.tif", "not a regular file"},
        {"folder.dcr", "not a regular file"},
        {"huge.dcr", "the file is larger than 100000000 bytes"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        const std::string want = path + ": can't read the file (" + c.reason + ")";
        std::string identify, develop, values, read;
        ASSERT_TRUE(lumora::test::ReturnsPromptly(dir / "pipe.dcr", [&] {
            identify = ErrorOf([&] { rawkit::Identify(path); });
            develop = ErrorOf([&] { rawkit::Develop(path, {}); });
            values = ErrorOf([&] { rawkit::ReadValues(path); });
            read = ErrorOf([&] { rawkit::ReadRawFile(path); });
        }));
        EXPECT_EQ(identify, want);
        EXPECT_EQ(develop, want);
        EXPECT_EQ(values, want);
        EXPECT_EQ(read, want);
    }
}

// The file is made under a name of its own beside the target, never through what stands
// there: a link planted at the name an earlier version used leaves its target alone.
TEST(RawKit, WritingNeverFollowsALinkBesideTheTarget) {
    TempDir dir;
    lumora::test::WriteFile(dir / "victim", "keep me");
    const std::string path = (dir / "capture.dcr").string();
    std::filesystem::create_symlink(dir / "victim", path + ".part");
    std::vector<uint8_t> px = rawkit::TestCard(64, 48);
    rawkit::DngSpec spec;
    spec.model = "DCS 760";
    rawkit::WriteDng(path, {px.data(), 64, 48, 3 * 64}, spec);

    EXPECT_EQ(lumora::test::ReadFile(dir / "victim"), "keep me");
    std::vector<uint8_t> written = rawkit::ReadRawFile(path);
    EXPECT_EQ(written, rawkit::DngBytes(path, {px.data(), 64, 48, 3 * 64}, spec));
    EXPECT_EQ(rawkit::Identify(path).width, 64);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"capture.dcr", "capture.dcr.part", "victim"}))
        << "no temporary file is left";

    // The finished file has the mode any new file gets.
    lumora::test::WriteFile(dir / "plain", "x");
    struct stat made {
    }, plain{};
    ASSERT_EQ(::stat(path.c_str(), &made), 0);
    ASSERT_EQ(::stat((dir / "plain").c_str(), &plain), 0);
    EXPECT_EQ(made.st_mode & 0777, plain.st_mode & 0777);
}

}  // namespace raw_checks
}  // namespace
