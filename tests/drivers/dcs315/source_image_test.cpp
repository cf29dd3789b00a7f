// DCS315 sources on disk and the images opened in them: camera data, the development
// settings the SDK is given, the white-balance window, bit depths.
#include <gtest/gtest.h>

#include <ctime>

#include <lumora/frame/com_ptr.h>
#include "drivers/dcs315/dcs315_driver.h"
#include "drivers/dcs315/dcs315_fixture.h"
#include "drivers/dcs315/dcs315_interfaces.h"

namespace lumora::dcs315 {
namespace {

class SourceImageTest : public test::SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        sdk_ = ComPtr<IDcs315Sdk>::Adopt(static_cast<IDcs315Sdk*>(MakeObject<CameraDll>()));
        // A fatal failure here makes gtest skip the test body, so the tests can use sdk_ without
        // checking it.
        ASSERT_EQ(sdk_->OpenDriver(), S_OK);
    }
    // The image `name` of the test folder, opened.
    ComPtr<ICameraImage> OpenImage(const char* name) {
        source_ = ComPtr<IDcs315Source>::Adopt(NewDcs315Source());
        // The source needs its SDK before OpenFolder, which fails without one.
        source_->SetSdk(sdk_.get());
        // EXPECT rather than ASSERT, because the fatal macros return without a value and so
        // compile only in void functions.
        EXPECT_EQ(source_->OpenFolder(dir_.str().c_str()), S_OK);
        auto image = ComPtr<ICameraImage>::Adopt(NewCameraImage());
        EXPECT_EQ(image->Open(sdk_.get(), source_.get(), name), S_OK);
        return image;
    }
    std::vector<uint64_t> LastArgs(const char* entry) {
        std::vector<uint64_t> args(8);
        args.resize(size_t(sim_last_args(entry, args.data(), 8)));
        return args;
    }

    ComPtr<IDcs315Sdk> sdk_;
    ComPtr<IDcs315Source> source_;
};

TEST_F(SourceImageTest, AnImageGivesItsCameraDataAndCaptureValues) {
    test::ScopedEnv utc("TZ", "UTC");
    // Makes the C library take up the new TZ value; the date expected below is in seconds since
    // 1970 for a UTC clock and would shift by the local offset otherwise.
    tzset();
    test::WriteRaw(dir_ / "A.tif", {.width = 96, .height = 64});
    auto image = OpenImage("A.tif");
    uint32_t w = 0, h = 0, channels = 0, date = 0;
    const char* model = nullptr;
    const char* serial = nullptr;
    EXPECT_EQ(image->GetWidth(&w), S_OK);
    EXPECT_EQ(image->GetHeight(&h), S_OK);
    EXPECT_EQ(image->GetChannels(&channels), S_OK);
    EXPECT_EQ(w, 96u);
    EXPECT_EQ(h, 64u);
    EXPECT_EQ(channels, 3u);
    EXPECT_EQ(image->GetModel(&model), S_OK);
    EXPECT_EQ(image->GetSerialNumber(&serial), S_OK);
    EXPECT_STREQ(model, "DCS315C");
    EXPECT_STREQ(serial, "K315-4711");
    EXPECT_EQ(image->GetDate(&date), S_OK);
    EXPECT_EQ(date, 992615405u);  // 2001-06-15 14:30:05
    float v = 0;
    EXPECT_EQ(image->GetExtension4(&v), S_OK);
    EXPECT_FLOAT_EQ(v, 0.008f);
    EXPECT_EQ(image->GetExtension5(&v), S_OK);
    EXPECT_FLOAT_EQ(v, 5.6f);
    EXPECT_EQ(image->GetFocalLength(&v), S_OK);
    EXPECT_FLOAT_EQ(v, 50.0f);
    EXPECT_EQ(image->GetExtension14(&v), S_OK);
    EXPECT_FLOAT_EQ(v, -0.5f);
    uint32_t program = 0, iso = 0;
    EXPECT_EQ(image->GetExtension6(&program, &iso), S_OK);
    EXPECT_EQ(program, 2u);
    EXPECT_EQ(iso, 200u);

    test::WriteRaw(dir_ / "B.tif", {.focal = false});
    auto noFocal = OpenImage("B.tif");
    // A missing focal length fails its own getter only; the next one still finds its value in the
    // same file.
    EXPECT_EQ(noFocal->GetFocalLength(&v), E_FAIL);
    EXPECT_EQ(noFocal->GetExtension5(&v), S_OK);
}

TEST_F(SourceImageTest, WhatIsNoImageOrNoFolderDoesNotOpen) {
    auto source = ComPtr<IDcs315Source>::Adopt(NewDcs315Source());
    EXPECT_EQ(source->OpenFolder(dir_.str().c_str()), E_FAIL) << "no SDK given yet";
    source->SetSdk(sdk_.get());
    EXPECT_EQ(source->OpenFolder((dir_ / "missing").c_str()), E_FAIL);
    // With the slash this makes 301 characters, and a single name of 300 is beyond the usual file
    // name limit of 255 bytes.
    std::string tooLong(300, 'a');
    EXPECT_EQ(source->OpenFolder(("/" + tooLong).c_str()), E_FAIL);
    ASSERT_EQ(source->OpenFolder(dir_.str().c_str()), S_OK);
    test::WriteFile(dir_ / "junk.tif", std::string(4000, 'x'));
    auto image = ComPtr<ICameraImage>::Adopt(NewCameraImage());
    // The same image object takes all three failing calls, so a failed Open must leave it fit for
    // another.
    EXPECT_EQ(image->Open(sdk_.get(), source.get(), "junk.tif"), E_FAIL);
    EXPECT_EQ(image->Open(sdk_.get(), source.get(), "none.tif"), E_FAIL);
    EXPECT_EQ(image->Open(sdk_.get(), nullptr, "none.tif"), E_FAIL);
    // An Open that fails must not leave an image open in the SDK.
    EXPECT_EQ(sim_open_images(), 0);
}

TEST_F(SourceImageTest, SetProcessingGivesTheSdkItsTypeAndWhiteBalance) {
    test::WriteRaw(dir_ / "A.tif");
    auto image = OpenImage("A.tif");
    struct Case {
        uint32_t type, wb;
        float r, g, b;
        uint32_t sdkType;
        int64_t mode;  // -1: no white balance set
        uint32_t custom, word1, word2;
    };
    // Factors of -1 mean that no white was sampled. In the sampled row each factor is multiplied
    // by 65535 and cut to a whole number: red 0.5 gives 32767 in the low half of word1, green 0.25
    // gives 16383 in its high half, and blue 1.0 gives 65535 in word2.
    constexpr Case kCases[] = {
        {0, 0, -1, -1, -1, 4, -1, 0, 0, 0},   // None
        {0, 1, -1, -1, -1, 4, 0, 0, 0, 0},    // Day light
        {3, 2, -1, -1, -1, 13, 1, 0, 0, 0},   // Tungsten
        {1, 3, -1, -1, -1, 12, 2, 0, 0, 0},   // Fluorescent
        {2, 4, -1, -1, -1, 6, 3, 0, 0, 0},    // Flash
        {0, 5, -1, -1, -1, 4, 5, 0, 0, 0},    // Auto on rendered data
        {1, 5, -1, -1, -1, 12, -1, 0, 0, 0},  // Auto on linear data: none
        {0, 6, -1, -1, -1, 4, -1, 0, 0, 0},   // Calculate, never sampled: none
        {2, 6, 0.5f, 0.25f, 1.0f, 6, 3, 1, 16383u * 65536u + 32767u, 65535},
        {0, 6, 0.5f, 1.5f, 0.5f, 4, -1, 0, 0, 0},  // out of 0..1: none
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " wb " << c.wb);
        // The count tells whether this case made the call at all; LastArgs alone could still show
        // the arguments of an earlier case.
        int before = sim_call_count("DCSetExtension");
        EXPECT_EQ(image->SetProcessing(c.type, c.wb, c.r, c.g, c.b), S_OK);
        EXPECT_EQ(LastArgs("DCSetImageType").at(1), c.sdkType);
        if (c.mode < 0) {
            EXPECT_EQ(sim_call_count("DCSetExtension"), before);
            continue;
        }
        ASSERT_EQ(sim_call_count("DCSetExtension"), before + 1);
        std::vector<uint64_t> a = LastArgs("DCSetExtension");
        // The first argument is compared with itself, so its value is left open while the six
        // after it and the total of seven must match.
        EXPECT_EQ(
            a, (std::vector<uint64_t>{a[0], 20, 1, uint64_t(c.mode), c.custom, c.word1, c.word2}));
    }
    EXPECT_EQ(image->SetProcessing(7, 0, -1, -1, -1), E_FAIL) << "no such image type";
}

TEST_F(SourceImageTest, BitDepthAndPrecisionFollowTheImageType) {
    test::WriteRaw(dir_ / "A.tif");
    auto image = OpenImage("A.tif");
    struct Case {
        uint32_t type, bits, precision;
    };
    constexpr Case kCases[] = {{0, 0, 0}, {1, 0, 0}, {2, 16, 10}, {3, 16, 10}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.type);
        image->SetProcessing(c.type, 0, -1, -1, -1);
        // Starting at 99 shows that a reported 0 was really written by the getter.
        uint32_t bits = 99, precision = 99, bytes = 0;
        EXPECT_EQ(image->GetBitDepth(&bits), S_OK);
        EXPECT_EQ(image->GetPrecision(&precision), S_OK);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(precision, c.precision);
        EXPECT_EQ(image->GetImageSize(&bytes), S_OK);
        EXPECT_EQ(bytes, 96u * 64u * 3u * (c.bits == 16 ? 2u : 1u));
    }
}

TEST_F(SourceImageTest, RowsArePaddedForWidthsThatAreNoMultipleOfFour) {
    test::WriteRaw(dir_ / "A.tif", {.width = 98, .height = 64});
    auto image = OpenImage("A.tif");
    image->SetProcessing(0, 0, -1, -1, -1);
    uint32_t bytes = 0;
    ASSERT_EQ(image->GetImageSize(&bytes), S_OK);
    EXPECT_EQ(LastArgs("DCSetImagePadBytes").at(1), 2u);  // 4 - 98 mod 4
    // A row is 294 bytes of pixels plus 2 of padding, 296 in all, and 64 rows make 18944.
    EXPECT_EQ(bytes, 64u * (98u * 3u + 2u));
    // The 0xEE fill makes the zeros checked below proof that GetImage wrote the padding.
    std::vector<uint8_t> pixels(bytes, 0xEE);
    ASSERT_EQ(image->GetImage(pixels.data()), S_OK);
    EXPECT_EQ(pixels[98 * 3], 0) << "padding bytes are zero";
    EXPECT_EQ(pixels[98 * 3 + 1], 0);
}

TEST_F(SourceImageTest, TheWhiteBalanceWindowIsSixteenEvenPixels) {
    test::WriteRaw(dir_ / "A.tif", {.width = 1524, .height = 1012});
    auto image = OpenImage("A.tif");
    struct Case {
        float fx, fy;
        int64_t left, top;
    };
    // The window is centred on the point and then kept inside the picture: 0.5 of 1524 is 762,
    // less 8 gives 754, while 1 would give 1516 and is held at 1524 - 16 = 1508.
    constexpr Case kCases[] = {{0, 1, 0, 996}, {0.5f, 0.5f, 754, 498}, {1, 0, 1508, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.fx << "," << c.fy);
        float r = 0, g = 0, b = 0;
        ASSERT_EQ(image->CalculateWhiteBalance(c.fx, c.fy, &r, &g, &b), S_OK);
        std::vector<uint64_t> a = LastArgs("DCCalculateWhiteBalance");
        EXPECT_EQ(int64_t(a.at(1)), c.left);
        EXPECT_EQ(int64_t(a.at(2)), c.top);
        EXPECT_EQ(a.at(3), 16u);
        EXPECT_EQ(a.at(4), 16u);
        for (float m : {r, g, b}) {
            EXPECT_GT(m, 0.0f);
            EXPECT_LE(m, 0.5f);
        }
    }
    float r, g, b;
    EXPECT_EQ(image->CalculateWhiteBalance(1.5f, 0, &r, &g, &b), E_FAIL);
}

}  // namespace
}  // namespace lumora::dcs315
