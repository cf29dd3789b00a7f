// DCS315 raw pictures as a host meets them: opened through the picture opener of the built
// libLumora.so, whose DCS315 format finds the driver through the library's own registry and
// develops through the PDC SDK stand-in.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <lumora/frame/com_ptr.h>
#include <lumora/frame/string_sink.h>
#include <lumora/hardware/registry_interfaces.h>
#include <lumora/pictures/picture_interfaces.h>
#include "brx/image.h"
#include "drivers/dcs315/dcs315_fixture.h"
#include "pictures/test_sinks.h"
#include "pictures/time_zone.h"
#include "support/image_compare.h"
#include "support/loaded_module.h"

namespace lumora::test {
namespace {

// A row of 320 pixels is 960 bytes, a multiple of four, so these pictures have no row padding. The
// odd widths have a test of their own.
constexpr int kWidth = 320, kHeight = 240;

// A bottom-up blue-green-red result turned into red-green-blue rows, top row first, of 8-bit
// samples (16-bit ones rounded).
std::vector<uint8_t> ToRgb(const VectorSink& sink) {
    const ImageDesc& d = sink.desc;
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < d.height; ++y) {
        for (uint32_t x = 0; x < d.width; ++x) {
            // Row 0 of the sink is the bottom of the picture, so output row y is read from row
            // height - 1 - y.
            const uint8_t* p = sink.At(x, d.height - 1 - y);
            // Counting down from 2 turns the stored blue, green, red into red, green, blue.
            for (int c = 2; c >= 0; --c) {
                if (d.bytesPerChannel == 2) {
                    // Copied out byte by byte, because the sample's address need not be aligned
                    // for a uint16_t.
                    uint16_t v;
                    std::memcpy(&v, p + 2 * c, 2);
                    // 257 maps the 16-bit range onto 0 to 255, and 128 rounds to the nearest:
                    // 65535 gives 65663 / 257 = 255, 128 gives 0 and 129 gives 1.
                    out.push_back(uint8_t((v + 128) / 257));
                } else {
                    out.push_back(p[c]);
                }
            }
        }
    }
    return out;
}

void Keep(const std::vector<uint8_t>& rgb, int w, int h, const char* name) {
    // Pictures are written out only when this variable names a folder; otherwise a run leaves
    // nothing behind.
    const char* folder = std::getenv("LUMORA_KEEP_PICTURES");
    if (!folder)
        return;
    brx::Snap snap(w, h, 3);
    for (int y = 0; y < h; ++y)
        std::memcpy(snap.row(y), rgb.data() + size_t(y) * w * 3, size_t(w) * 3);
    brx::write_png_snap((std::filesystem::path(folder) / name).c_str(), snap);
}

template <class I>
ComPtr<I> Query(IUnknown* p) {
    // Stays empty for a null p as well as for an object without the interface, so the result of a
    // failed Open can be passed in directly and checked once.
    ComPtr<I> out;
    if (p)
        p->QueryInterface(I::IID, out.OutVoid());
    return out;
}

// Works on the built library as a host would: functions and the factory are found by name, and
// each test runs between AllocGlobalData and FreeGlobalData.
class Dcs315PictureTest : public SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        alloc_ = module_.Function<void (*)()>("AllocGlobalData");
        free_ = module_.Function<int32_t (*)()>("FreeGlobalData");
        // The exported symbol is a pointer variable, so its address is a pointer to a pointer.
        // Both levels are checked before use.
        auto** factory = static_cast<IObjectFactory**>(module_.Symbol("StaticIObjectFactory"));
        ASSERT_TRUE(alloc_ && free_ && factory && *factory);
        // Called before the factory is asked for anything, since the registry fetched below
        // belongs to the library's global data.
        alloc_();
        factory_ = *factory;
        // A fresh registration, so that the driver starts under this test's environment.
        registry_ = static_cast<ICameraRegistry*>(factory_->GetStaticObject(ICameraRegistry::IID));
        ASSERT_NE(registry_, nullptr);
        registry_->Reset(true);
        // The card's pixels are kept, so that developed pictures can be measured against their
        // source.
        card_ = WriteRaw(dir_ / "DCS0001.tif", {.width = kWidth, .height = kHeight});
    }
    void TearDown() override {
        // gtest runs TearDown even when an assertion in SetUp stopped it early, hence the null
        // checks. The registry is reset first, because it may not be used once the global data is
        // freed.
        if (registry_)
            registry_->Reset(true);
        if (free_)
            free_();
        SimFixture::TearDown();
    }
    ComPtr<IPicture> Open(const std::filesystem::path& path) {
        ComPtr<IUnknown> opener;
        EXPECT_EQ(factory_->CreateInstance(IPictureOpener::IID, opener.OutVoid()), S_OK);
        ComPtr<IPicture> picture;
        // The holder is typed IUnknown, but CreateInstance was asked for IPictureOpener and stored
        // that pointer. Going through void* takes it back unchanged.
        static_cast<IPictureOpener*>(static_cast<void*>(opener.get()))
            ->OpenPicture(path.c_str(), picture.Out());
        return picture;
    }
    // Returns void because the ASSERT macros need it. A failure here leaves only this helper, and
    // the calling test goes on.
    static void SetImageType(IPicture* picture, uint32_t value) {
        auto setting = Query<IImageTypeSetting>(picture);
        ASSERT_TRUE(setting);
        ASSERT_EQ(ChoicesOf(setting.get())->SetValue(value), S_OK);
    }

    // First among this class's members and so destroyed last of them: the pointers below lead into
    // the library and are dead once it is unloaded.
    LoadedModule module_{BuiltLibrary("libLumora.so")};
    void (*alloc_)() = nullptr;
    int32_t (*free_)() = nullptr;
    IObjectFactory* factory_ = nullptr;
    ICameraRegistry* registry_ = nullptr;
    std::vector<uint8_t> card_;
};

TEST_F(Dcs315PictureTest, OpensWithItsCameraDataAndCaptureValues) {
    ComPtr<IPicture> picture = Open(dir_ / "DCS0001.tif");
    ASSERT_TRUE(picture);
    auto file = Query<IPictureFile>(picture.get());
    brx::cstring model, serial;
    file->GetModel(StringSink(model));
    file->GetSerialNumber(StringSink(serial));
    EXPECT_EQ(model, "DCS315C");
    EXPECT_EQ(serial, "K315-4711");
    uint32_t geometry[3] = {};
    picture->GetGeometry(geometry);
    // The three values are width, height and channels.
    EXPECT_EQ(geometry[0], uint32_t(kWidth));
    EXPECT_EQ(geometry[1], uint32_t(kHeight));
    EXPECT_EQ(geometry[2], 3u);
    uint32_t date = 0;
    file->GetDate(&date);
    // 990000000 seconds falls in the middle of May 2001. The file's date is 15 June 2001, about
    // 992.6 million, so the check holds in every time zone.
    EXPECT_GT(date, 990000000u);

    auto exposure = Query<IExposureInfo>(picture.get());
    ASSERT_TRUE(exposure) << "the DCS315 kind, not the generic one";
    float v = 0;
    EXPECT_EQ(exposure->GetFocalLength(&v), S_OK);
    // The 50, the 0.008 and the 200 checked here are what WriteRaw put into the file.
    EXPECT_FLOAT_EQ(v, 50.0f);
    EXPECT_EQ(exposure->GetExtension4(&v), S_OK);
    EXPECT_FLOAT_EQ(v, 0.008f);
    uint32_t program = 0, iso = 0;
    EXPECT_EQ(exposure->GetExtension6(&program, &iso), S_OK);
    EXPECT_EQ(iso, 200u);
    EXPECT_TRUE(Query<IWhiteBalanceSetting>(picture.get()));
    EXPECT_TRUE(Query<IWhiteBalanceSampler>(picture.get()));

    WriteRaw(dir_ / "NOFOCAL.tif", {.focal = false});
    ComPtr<IPicture> other = Open(dir_ / "NOFOCAL.tif");
    auto otherExposure = Query<IExposureInfo>(other.get());
    ASSERT_TRUE(otherExposure);
    // A missing focal length fails that one call; the aperture is still read from the same file
    // below.
    EXPECT_EQ(otherExposure->GetFocalLength(&v), E_FAIL);
    EXPECT_EQ(otherExposure->GetExtension5(&v), S_OK);
    EXPECT_FLOAT_EQ(v, 5.6f);

    // The name alone picks no format: the ending is right, but the content is not a picture, and
    // the result is no picture at all.
    WriteFile(dir_ / "broken.tif", std::string(5000, 'x'));
    EXPECT_FALSE(Open(dir_ / "broken.tif")) << "a .tif the SDK cannot open";
}

// The format loads the plug-in's own file, wherever the host keeps its vendor libraries.
TEST_F(Dcs315PictureTest, OpensWhenTheLibraryPathHoldsOnlyTheVendorLibrary) {
    Dcs315Libraries vendorOnly(false);
    ScopedEnv path("LUMORA_LIBRARY_PATH", vendorOnly.str());
    // The driver started under the path from SetUp has to go, or the opening below would use it
    // and never look at the new folder.
    registry_->Reset(true);
    ComPtr<IPicture> picture = Open(dir_ / "DCS0001.tif");
    ASSERT_TRUE(picture);
    EXPECT_TRUE(Query<IExposureInfo>(picture.get())) << "the DCS315 kind, not the generic one";
}

// The capture time is the moment the file's local date text names, in summer time as in
// winter, the same as for the DCS Pro kind.
TEST_F(Dcs315PictureTest, TheCaptureDateIsTheLocalTimeOfTheFileInSummerAndWinter) {
    // Set before the first opening, so that the date text is converted under a zone that has
    // summer time.
    ScopedTimeZone zone(kSummerTimeZone);
    for (const LocalDate& c : kSummerAndWinterDates) {
        SCOPED_TRACE(c.text);
        // The same file is rewritten in each round and opened anew, so no date can carry over from
        // the round before.
        WriteRaw(dir_ / "DATED.tif", {.date = c.text});
        ComPtr<IPicture> picture = Open(dir_ / "DATED.tif");
        ASSERT_TRUE(Query<IExposureInfo>(picture.get())) << "the DCS315 kind";
        uint32_t date = 0;
        Query<IPictureFile>(picture.get())->GetDate(&date);
        EXPECT_EQ(date, uint32_t(c.Moment()));
    }
}

TEST_F(Dcs315PictureTest, DevelopsBackToItsSourceAtEightAndSixteenBits) {
    ComPtr<IPicture> picture = Open(dir_ / "DCS0001.tif");
    ASSERT_TRUE(picture);
    VectorSink eight;
    ImageDesc d{};
    ASSERT_EQ(picture->GetImage(&d, &eight), S_OK);
    EXPECT_EQ(d.stride, uint32_t(kWidth * 3));
    EXPECT_EQ(d.bytesPerChannel, 1u);
    std::vector<uint8_t> rgb8 = ToRgb(eight);
    // ToRgb puts the result into the card's own layout, so the two buffers can be compared byte
    // for byte. Developing is not exact, which is why a signal-to-noise limit is used and not
    // equality.
    double psnr8 = Psnr(rgb8.data(), card_.data(), card_.size());
    EXPECT_GT(psnr8, 28.0);
    Keep(rgb8, kWidth, kHeight, "dcs315_8bit.png");

    SetImageType(picture.get(), 2);  // Production 16x16x3
    VectorSink sixteen;
    uint32_t bits = 0, precision = 0;
    ASSERT_EQ(picture->GetImage16(&d, &sixteen, &bits, &precision), S_OK);
    EXPECT_EQ(bits, 16u);
    // Ten of the bits are significant although each sample takes up 16.
    EXPECT_EQ(precision, 10u);
    EXPECT_EQ(d.bytesPerChannel, 2u);
    // Three channels of two bytes: 320 x 6 = 1920 bytes a row.
    EXPECT_EQ(d.stride, uint32_t(kWidth * 6));
    std::vector<uint8_t> rgb16 = ToRgb(sixteen);
    double psnr16 = Psnr(rgb16.data(), card_.data(), card_.size());
    EXPECT_GT(psnr16, 28.0);
    Keep(rgb16, kWidth, kHeight, "dcs315_16bit.png");
    std::printf("PSNR against the source: %.1f dB at 8 bits, %.1f dB at 16 bits\n", psnr8, psnr16);

    // An 8-bit image of a 16-bit setting is its 8-bit counterpart, never a 16-bit overrun.
    VectorSink again;
    // The setting is still the 16-bit one from above. GetImage has to produce one byte per channel
    // all the same, and the very same bytes as before the change.
    ASSERT_EQ(picture->GetImage(&d, &again), S_OK);
    EXPECT_EQ(again.pixels, eight.pixels);
}

TEST_F(Dcs315PictureTest, WidthsThatAreNoMultipleOfFourStayInsideTheCallersRows) {
    // The SDK pads such rows its own way (97 pixels: 294 bytes, the DIB row 292).
    std::vector<uint8_t> card = WriteRaw(dir_ / "ODD.tif", {.width = 97, .height = 65});
    ComPtr<IPicture> picture = Open(dir_ / "ODD.tif");
    ASSERT_TRUE(picture);
    VectorSink eight;
    ImageDesc d{};
    ASSERT_EQ(picture->GetImage(&d, &eight), S_OK);
    // 97 x 3 = 291 bytes of pixels, rounded up to the next multiple of four.
    EXPECT_EQ(d.stride, 292u);
    EXPECT_EQ(eight.pixels.size(), 292u * 65u);
    // Index 291 is the last byte of the first row, the single padding byte after 291 bytes of
    // pixels.
    EXPECT_EQ(eight.pixels[291], 0) << "the DIB padding is zero";
    std::vector<uint8_t> rgb = ToRgb(eight);
    EXPECT_GT(Psnr(rgb.data(), card.data(), card.size()), 24.0);

    uint32_t bits = 0, precision = 0;
    VectorSink refused;
    // No image type has been chosen yet, so the default 8-bit one applies; the refusal leaves bits
    // at 0.
    EXPECT_EQ(picture->GetImage16(&d, &refused, &bits, &precision), E_UNEXPECTED)
        << "an 8-bit setting has no 16-bit development";
    EXPECT_EQ(bits, 0u);
    SetImageType(picture.get(), 3);  // Linear 16x16x3
    VectorSink sixteen;
    ASSERT_EQ(picture->GetImage16(&d, &sixteen, &bits, &precision), S_OK);
    // The pixels need 6 x 97 = 582 bytes, so two bytes of padding end each row.
    EXPECT_EQ(d.stride, 584u);  // (6 x 97 + 3) rounded down to a multiple of 4
    EXPECT_EQ(sixteen.pixels.size(), 584u * 65u);
}

TEST_F(Dcs315PictureTest, CalculateWithoutSamplingDevelopsAsNoWhiteBalance) {
    ComPtr<IPicture> picture = Open(dir_ / "DCS0001.tif");
    ASSERT_TRUE(picture);
    VectorSink none, calculate;
    ImageDesc d{};
    // The picture as first opened is the reference here, with no white balance chosen.
    ASSERT_EQ(picture->GetImage(&d, &none), S_OK);
    auto wb = Query<IWhiteBalanceSetting>(picture.get());
    // Choice 6 is the calculated white balance. Nothing has been sampled at this point, so it has
    // no multipliers to apply.
    ASSERT_EQ(ChoicesOf(wb.get())->SetValue(6), S_OK);
    ASSERT_EQ(picture->GetImage(&d, &calculate), S_OK);
    EXPECT_EQ(calculate.pixels, none.pixels) << "multipliers of -1 are none";

    // Sampled on the card's grey ramp, the multipliers then make that grey neutral.
    auto sampler = Query<IWhiteBalanceSampler>(picture.get());
    float r = 0, g = 0, b = 0;
    // The position is given as fractions of width and height, counted from the top: 0.93 lies near
    // the bottom edge, where the card has its grey ramp.
    ASSERT_EQ(sampler->Sample(0.5f, 0.93f, &r, &g, &b), S_OK);
    // The picture is still set to choice 6, so handing over the sampled multipliers is enough for
    // the next development to use them.
    wb->SetCustom(r, g, b);
    VectorSink sampled;
    ASSERT_EQ(picture->GetImage(&d, &sampled), S_OK);
    // The sampled point again, in bottom-up rows: 0.93 x 240 gives row 223 from the top, which is
    // stored row 240 - 1 - 223 = 16.
    const uint8_t* px = sampled.At(kWidth / 2, kHeight - 1 - uint32_t(0.93 * kHeight));
    // Neutral means that blue (0) and red (2) both lie close to green (1); a few steps are allowed
    // for rounding and interpolation.
    EXPECT_NEAR(px[0], px[1], 6);
    EXPECT_NEAR(px[2], px[1], 6);
    // One missing output pointer is enough for a refusal, even with the others valid.
    EXPECT_EQ(sampler->Sample(0.5f, 0.5f, nullptr, &g, &b), E_POINTER);
}

TEST_F(Dcs315PictureTest, TheThumbnailIsHandedOverBottomRowFirst) {
    ComPtr<IPicture> picture = Open(dir_ / "DCS0001.tif");
    ASSERT_TRUE(picture);
    VectorSink thumb;
    ImageDesc d{};
    ASSERT_EQ(picture->GetThumbnail(&d, &thumb), S_OK);
    EXPECT_EQ(d.width, 160u);
    EXPECT_EQ(d.height, 120u);
    EXPECT_EQ(d.bytesPerChannel, 1u);
    // The card's bottom rows are its grey ramp, its top rows the arrow on white: the first
    // row handed over is the ramp's dark end on the left.
    std::vector<uint8_t> rgb = ToRgb(thumb);
    Keep(rgb, 160, 120, "dcs315_thumb.png");
    // The reference is the card reduced by taking single pixels: thumbnail pixel (x, y) is
    // compared with card pixel (2x, 2y), since 320 / 160 and 240 / 120 are both 2.
    brx::Snap small(160, 120, 3);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x)
            for (int c = 0; c < 3; ++c)
                small.row(y)[x * 3 + c] =
                    card_[(size_t(y * kHeight / 120) * kWidth + size_t(x * kWidth / 160)) * 3 + c];
    // The limit is lower than for the full picture, because the reference takes every second pixel
    // without any smoothing.
    EXPECT_GT(Psnr(rgb.data(), small.data(), rgb.size()), 20.0);
    EXPECT_EQ(picture->FreeThumbnail(), S_OK);
    // With neither a descriptor nor a sink to fill, the call answers S_FALSE and not an error
    // code.
    EXPECT_EQ(picture->GetThumbnail(nullptr, nullptr), S_FALSE);
}

}  // namespace
}  // namespace lumora::test
