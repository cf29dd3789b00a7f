// The raw kit through real files: DNGs written from pictures develop back to them with LibRaw.
#include "rawkit/rawkit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <tuple>

#include "brx/image.h"
#include "support/camera_raws.h"
#include "support/fifo_release.h"
#include "support/image_compare.h"
#include "support/process_io.h"
#include "support/raw_dng.h"
#include "support/temp_dir.h"

namespace {

using lumora::test::Psnr;
using lumora::test::TempDir;

constexpr int kWidth = 480, kHeight = 320;

struct Card {
    std::vector<uint8_t> px = rawkit::TestCard(kWidth, kHeight);
    // The view borrows px, so the card must outlive it. The last value is the row stride in bytes.
    rawkit::RgbView view() const { return {px.data(), kWidth, kHeight, 3 * kWidth}; }
};

// Set LUMORA_KEEP_PICTURES to a folder to look at what the tests developed.
void Keep(const rawkit::Developed& d, const std::string& name) {
    const char* folder = std::getenv("LUMORA_KEEP_PICTURES");
    // Pictures with 16-bit samples are skipped, because the copy below counts one byte per sample.
    if (!folder || d.bits != 8)
        return;
    // Rows are copied one at a time through row(y), so the snap's own row spacing does not matter.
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

        // Developing with the balance the file was written for must cancel it, so the three cases
        // are all compared with the same card.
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
        // Both pictures come from the same raw data, so demosaicing errors cancel out and the
        // limit can be far stricter than the 30 dB against the card. At a peak of 255, 45 dB is an
        // error of about 1.4 levels.
        EXPECT_GT(Psnr(asShot.bytes.data(), d.bytes.data(), d.bytes.size()), 45.0);
    }
}

// A picture without a white keeps its brightness: its brightest sample lies below the file's
// white level (here at about 80 % of it), and the development must not stretch it to full scale.
TEST(RawKit, APictureWithoutWhiteKeepsItsBrightness) {
    TempDir dir;
    // Stretched to full scale, 230 would come back as 255. An error of 25 levels is about 20 dB,
    // well below the 35 dB asked for.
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
        // Orientations from 5 up swap width and height. For 6 the file holds a 320 x 480 frame,
        // which Identify reports as stored, while the developed picture is 480 x 320 again.
        bool quarter = orientation >= 5;
        EXPECT_EQ(info.width, quarter ? kHeight : kWidth);
        EXPECT_EQ(info.height, quarter ? kWidth : kHeight);

        rawkit::Developed d = rawkit::Develop(path, {});
        ASSERT_EQ(d.width, kWidth);
        ASSERT_EQ(d.height, kHeight);
        Keep(d, "rawkit_orientation" + std::to_string(orientation) + ".png");
        EXPECT_GT(Psnr(d.bytes.data(), card.px.data(), card.px.size()), 30.0);

        rawkit::DevelopOptions sensor;
        // With turning switched off the picture keeps the stored frame, so its width matches what
        // Identify said: 320 for orientations 6 and 8, 480 for 1 and 3.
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
    // Three samples of two bytes make six bytes a pixel, and bytes counts bytes and not samples:
    // 480 x 320 x 6 is 921600.
    ASSERT_EQ(l.bytes.size(), size_t(kWidth) * kHeight * 6);
    // Middle of the white patch: row 4 (of 4) column 1 of the chart.
    int x = kWidth / 10 + (kWidth - 2 * (kWidth / 10)) / 12;
    // Seven eighths of the chart's height is the middle of the last of four rows. With these sizes
    // x is 48 + 32 = 80 and y is 53 + 168 = 221.
    int y = kHeight / 6 + (kHeight * 3 / 5) * 7 / 8;
    // The index counts 16-bit samples, three to a pixel, so it is not doubled for their size.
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
    // The values serve two readers: ReadValues returns the whole map as written, and Identify
    // reports exposure, aperture, focal and iso as numbers, with exposure as the shutter time.
    spec.values = {{"serial", "K315-0042"}, {"wb.capture", "1"}, {"wb.tungsten", "1.2,1,2.9"},
                   {"exposure", "0.008"},   {"aperture", "5.6"}, {"focal", "50"},
                   {"iso", "200"}};
    rawkit::WriteDng(path, card.view(), spec);

    EXPECT_EQ(rawkit::ReadValues(path), spec.values);
    std::string bytes = lumora::test::ReadFile(path);
    // Reading from memory must give the same map as reading from the path.
    EXPECT_EQ(
        rawkit::ReadValues(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())),
        spec.values);
    auto tungsten = rawkit::ParseMultipliers(spec.values["wb.tungsten"]);
    ASSERT_TRUE(tungsten);
    // The text lists red, green and blue in that order, so the last number is the blue multiplier.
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
    // A readable file without values is no error for ReadValues and gives an empty map, while a
    // missing file throws further down.
    EXPECT_TRUE(rawkit::ReadValues(text).empty());
    try {
        rawkit::Develop(text, {});
        // FAIL records the failure and returns from the test, so it does not end up in the catch
        // below.
        FAIL() << "developed a text file";
    } catch (const rawkit::Error& e) {
        // The message has to name the file, so that a user with many pictures can tell which one
        // failed.
        EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
    }
    EXPECT_THROW(rawkit::ReadValues((dir / "missing.dcr").string()), rawkit::Error);
    EXPECT_THROW(rawkit::Develop(std::span<const uint8_t>(), {}), rawkit::Error);

    // A refused spec leaves an earlier file as it was.
    std::string path = (dir / "kept.dcr").string();
    lumora::test::WriteFile(path, "earlier");
    rawkit::DngSpec spec;
    spec.model = "DCS 760";
    // A key with capitals and a space is refused.
    spec.values["Bad Key"] = "x";
    EXPECT_THROW(rawkit::WriteDng(path, card.view(), spec), rawkit::Error);
    // The bad key is removed first, so that the zero green multiplier is the one reason left for
    // the second refusal.
    spec.values.clear();
    spec.balance.g = 0;
    EXPECT_THROW(rawkit::WriteDng(path, card.view(), spec), rawkit::Error);
    EXPECT_EQ(lumora::test::ReadFile(path), "earlier");
    // The refused writes must not leave a partial file beside the kept one either.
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

// Containers of other formats, made by hand: big-endian or little-endian words and boxes.
void Be32At(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * (3 - i)));
}
void Add32(std::vector<uint8_t>& f, uint32_t v, bool big = false) {
    for (int i = 0; i < 4; ++i) f.push_back(uint8_t(v >> (8 * (big ? 3 - i : i))));
}
void Add16(std::vector<uint8_t>& f, uint16_t v) {
    f.push_back(uint8_t(v)), f.push_back(uint8_t(v >> 8));
}
void AddText(std::vector<uint8_t>& f, const std::string& s) {
    f.insert(f.end(), s.begin(), s.end());
}
std::vector<uint8_t> Box(const std::string& type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> b;
    Add32(b, uint32_t(8 + payload.size()), true);
    AddText(b, type);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A CRW: the CIFF header, then one heap whose table holds one record (in the heap) at
// `offset`, `size` bytes long.
std::vector<uint8_t> Ciff(uint32_t offset, uint32_t size) {
    std::vector<uint8_t> f = {'I', 'I'};
    Add32(f, 26);
    AddText(f, "HEAPCCDR");
    f.resize(26, 0);
    const size_t heap = f.size();
    f.resize(heap + 32, 0x20);  // the record's data
    const uint32_t table = uint32_t(f.size() - heap);
    Add16(f, 1);
    Add16(f, 0x0805), Add32(f, size), Add32(f, offset);
    Add32(f, table);
    return f;
}

// An X3F: its header, one section, and the section directory the last word points to.
std::vector<uint8_t> X3f(uint32_t sectionAt, uint32_t sectionLength, const char* mark = "SECd") {
    std::vector<uint8_t> f;
    AddText(f, "FOVb");
    f.resize(64, 0);
    const uint32_t directory = uint32_t(f.size());
    AddText(f, mark);
    Add32(f, 0x00020000), Add32(f, 1);
    Add32(f, sectionAt), Add32(f, sectionLength);
    AddText(f, "PROP");
    Add32(f, directory);
    return f;
}

// A CR3's outline: the file type, then the movie box holding Canon's metadata box (the TIFF
// `cmt1` as its CMT1) and a track whose chunk offset is `chunk`.
std::vector<uint8_t> Cr3(const std::vector<uint8_t>& cmt1, uint32_t chunk) {
    std::vector<uint8_t> type;
    AddText(type, "crx ");
    Add32(type, 1, true);
    AddText(type, "crx isom");
    const std::vector<uint8_t> canon = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                        0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
    std::vector<uint8_t> offsets(4, 0);
    Add32(offsets, 1, true), Add32(offsets, chunk, true);
    const auto track = Box("trak", Box("mdia", Box("minf", Box("stbl", Box("stco", offsets)))));
    return Cat({Box("ftyp", type),
                Box("moov", Cat({Box("uuid", Cat({canon, Box("CMT1", cmt1)})), track}))});
}

// Formats beyond the TIFF-based ones: the offsets and sizes their headers, heaps, directories
// and boxes give must lie within the file before LibRaw follows them.
TEST(RawKit, OtherContainersMustPointWithinTheFile) {
    lumora::test::CameraRawSpec rafSpec;
    rafSpec.make = "FUJIFILM", rafSpec.model = "X-A5";
    rafSpec.container = lumora::test::RawContainer::raf;
    const std::vector<uint8_t> raf = lumora::test::CameraRawFile(rafSpec);
    auto rafWith = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> f = raf;
        Be32At(f, at, value);
        return f;
    };
    const size_t records = size_t(raf[92]) << 24 | size_t(raf[93]) << 16 | raf[94] << 8 | raf[95];
    std::vector<uint8_t> rafCut(raf.begin(), raf.begin() + 100);
    const std::vector<uint8_t> tiff = lumora::test::WriteRawDng(56, 56, 20000);
    const std::vector<uint8_t> badTiff =
        lumora::test::WriteRawDng(56, 56, 20000, [](TiffTags& t) { t[33422] = Pattern(36); });
    std::vector<uint8_t> cr3Long = Cr3(tiff, 0);
    Be32At(cr3Long, 24, 1u << 30);  // the movie box, past the end
    std::vector<uint8_t> cr3Child = Cr3(tiff, 0);
    Be32At(cr3Child, 32, uint32_t(cr3Child.size()));  // the metadata box, past its parent

    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* reason;  // null: the screen lets it through
    };
    const Case kCases[] = {
        {"RAF", raf, nullptr},
        {"RAF cut header", rafCut, "the RAF header is cut"},
        {"RAF preview far away", rafWith(84, 1u << 30), "the RAF preview lies outside the file"},
        {"RAF records too long", rafWith(96, 1u << 30),
         "the RAF sensor records lie outside the file"},
        {"RAF data far away", rafWith(100, 1u << 30), "the RAF sensor data lie outside the file"},
        {"RAF record too long", rafWith(records + 4, 0x0100ffff),
         "a RAF sensor record lies outside the file"},
        {"CRW", Ciff(0, 32), nullptr},
        {"CRW record far away", Ciff(1u << 30, 16), "a CIFF record lies outside its heap"},
        {"CRW record too long", Ciff(0, 1u << 30), "a CIFF record lies outside its heap"},
        {"X3F", X3f(0, 64), nullptr},
        {"X3F section far away", X3f(1u << 30, 64), "an X3F section lies outside the file"},
        {"X3F without directory", X3f(0, 64, "SECx"), "the X3F section directory is missing"},
        {"CR3", Cr3(tiff, 40), nullptr},
        {"CR3 box past the end", cr3Long, "the box \"moov\" lies outside its parent"},
        {"CR3 box past its parent", cr3Child, "the box \"uuid\" lies outside its parent"},
        {"CR3 chunk far away", Cr3(tiff, 1u << 30), "a chunk lies outside the file"},
        {"CR3 metadata TIFF", Cr3(badTiff, 40),
         "the CFA pattern holds 36 colours for a 2 x 2 repeat"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string error =
            ErrorOf([&] { rawkit::Identify(std::span<const uint8_t>(c.file)); });
        if (c.reason)
            EXPECT_TRUE(StartsWith(error, std::string("raw data: damaged raw file (") + c.reason))
                << error;
        else
            EXPECT_EQ(error.find("damaged raw file"), std::string::npos) << error;
    }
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

auto Facts(const rawkit::RawInfo& i) {
    return std::tuple(i.make, i.model, i.serial, i.width, i.height, i.flip, i.iso, i.shutter,
                      i.aperture, i.focal, i.timestamp, i.asShot.r, i.asShot.g, i.asShot.b);
}

// A raw opened once, by path or by a descriptor, answers its facts from its directories and
// tags (a small part of the file, as the kernel counts the process's reads), and every answer
// is the one the whole file in memory gives. The caller's descriptor keeps its position.
TEST(RawKit, AFileOpenedOnceReadsOnlyWhatEachAnswerNeeds) {
    TempDir dir;
    constexpr int w = 1800, h = 1200;
    const std::vector<uint8_t> px = rawkit::TestCard(w, h);
    rawkit::DngSpec spec;
    spec.model = "DCS315";
    spec.dateTime = "2002:03:15 10:04:59";
    spec.values = {{"serial", "K315-0042"}, {"exposure", "0.008"}, {"focal", "50"}};
    const std::string path = (dir / "big.tif").string();
    rawkit::WriteDng(path, {px.data(), w, h, 3 * w}, spec);
    const std::vector<uint8_t> whole = rawkit::ReadRawFile(path);
    const std::span<const uint8_t> bytes(whole);
    rawkit::DevelopOptions half;
    half.halfSize = true;
    const std::optional<rawkit::Preview> preview = rawkit::ExtractPreview(bytes, "big.tif");
    ASSERT_TRUE(preview);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 123, SEEK_SET), 123);
    struct Way {
        const char* name;
        std::function<rawkit::RawFile()> open;
    };
    const Way kWays[] = {
        {"by path", [&] { return rawkit::RawFile(path); }},
        {"by descriptor", [&] { return rawkit::RawFile(fd, "big.tif"); }},
    };
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        const uint64_t before = lumora::test::BytesReadByProcess();
        rawkit::RawFile file = way.open();
        EXPECT_EQ(Facts(file.Identify()), Facts(rawkit::Identify(bytes)));
        EXPECT_EQ(file.ReadValues(), spec.values);
        const uint64_t read = lumora::test::BytesReadByProcess() - before;
        EXPECT_LT(read, whole.size() / 8) << read << " of " << whole.size() << " bytes read";
        EXPECT_LE(file.BytesRead(), read);
        EXPECT_EQ(file.Size(), whole.size());

        const std::optional<rawkit::Preview> p = file.ExtractPreview();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->bytes, preview->bytes);
        EXPECT_EQ(file.Develop(half).bytes, rawkit::Develop(bytes, half).bytes);
        EXPECT_EQ(file.ReadAll(), whole);
    }
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 123);
    ::close(fd);
}

// A descriptor is taken only for a regular file: a pipe, a device or a descriptor that is not
// open is refused with the reason, under the caller's name for it.
TEST(RawKit, ADescriptorIsTakenOnlyForARegularFile) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const int device = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(device, 0);
    struct Case {
        const char* name;
        int fd;
        const char* reason;
    };
    const Case kCases[] = {
        {"pipe", ends[0], "not a regular file"},
        {"device", device, "not a regular file"},
        {"closed", 1 << 20, "No such file or directory"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf([&] { rawkit::RawFile(c.fd, c.name); }),
                  std::string(c.name) + ": can't read the file (" + c.reason + ")");
    }
    for (int fd : {ends[0], ends[1], device}) ::close(fd);
}

// A file cut after it was opened and before it is developed: the answer that meets the cut
// says so in words, whether the cut takes the directories (the kit writes them after the
// picture) or only the picture (written after the directories), and nothing crashes.
TEST(RawKit, AFileCutAfterOpeningSaysSo) {
    TempDir dir;
    Card card;
    rawkit::DngSpec spec;
    spec.model = "DCS315";
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    const Case kCases[] = {
        {"directories last", rawkit::DngBytes("a", card.view(), spec)},
        {"directories first", lumora::test::WriteRawDng(480, 320, 20000)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / "cut.tif").string();
        lumora::test::WriteFile(path, std::string(c.file.begin(), c.file.end()));
        rawkit::RawFile file(path);
        EXPECT_EQ(file.Identify().width, 480);
        std::filesystem::resize_file(path, c.file.size() / 2);
        const std::string want =
            path + ": the file ends before the data it points to (cut or damaged)";
        EXPECT_EQ(ErrorOf([&] { file.Develop({}); }), want);
        EXPECT_EQ(ErrorOf([&] { file.ReadAll(); }), want);
    }
}

}  // namespace raw_checks
}  // namespace
