// The raw kit through real files: DNGs written from pictures develop back to them with LibRaw.
#include "sdk/rawkit/rawkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "brx/image.h"
#include "support/image_compare.h"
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

}  // namespace
