// The DCS Pro SDK binding over the real stand-ins: attributes, connection, streams, the
// development through the colour transforms, and sampling.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include <limits>
#include <string>
#include <vector>

#include "brx/error.h"
#include "drivers/dcspro/dcspro_driver.h"
#include "drivers/dcspro/dcspro_picture.h"
#include "drivers/dcspro/dcspro_sdk.h"
#include "pictures/settings.h"
#include "sdk/sprof/profiles/profile_models.h"
#include "support/colour_chart.h"
#include "support/fifo_release.h"
#include "support/image_compare.h"
#include "support/raw_dng.h"
#include "tests/drivers/dcspro/dcspro_fixture.h"

namespace lumora::dcspro {
namespace {

using test::DcsProTest;
using test::RawCard;

std::string ErrorOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const brx::ErrorX& e) {
        return e.message().str();
    }
    return "(no error)";
}

// Owns one reference to a white balance setting for the length of a scope. The member initialiser
// creates the object before the constructor's body chooses its value, and the destructor gives the
// reference back.
struct Setting {
    IWhiteBalanceSetting* p = NewWhiteBalanceSetting();
    explicit Setting(uint32_t value) { ChoicesOf(p)->SetValue(value); }
    ~Setting() { p->Release(); }
};

// The image is opened on a pointer to the stream, so the stream is declared first and is destroyed
// last. Opening a file that is no raw picture does not throw here but leaves image unusable.
struct OpenedImage {
    DcIo stream;
    DcsProImage image;
    explicit OpenedImage(const std::string& path) {
        stream.OpenFromFile(path.c_str());
        OpenImage(&stream, image);
    }
};

TEST_F(DcsProTest, WithoutTheSdkNothingStarts) {
    test::TempDir empty;
    test::LibraryPath path(empty.str());
    ComPtr<DcsProSdk> sdk = GetSdk();
    // The missing SDK shows in three ways: GetSdk still returns an object, though an unusable one,
    // the format and driver factories return null, and direct calls throw.
    EXPECT_FALSE(sdk->usable());
    EXPECT_EQ(NewDcsProDcrFormat(), nullptr);
    EXPECT_EQ(StartDriver(), nullptr);
    SdkRef camera;
    EXPECT_EQ(ErrorOf([&] { ConnectCamera(0, camera); }), "SDK not initialized");
    DcIo io;
    // The file named here is an ordinary system file, so the error comes from the missing SDK and
    // not from the file.
    EXPECT_EQ(ErrorOf([&] { io.OpenFromFile("/etc/hostname"); }), "SDK not initialized");
}

TEST_F(DcsProTest, AttributesAreCheckedByTypeAndSize) {
    // With two cameras the valid indexes are 0 and 1. Index 2 below gives false and not an
    // exception, unlike a missing SDK.
    sim_dcspro_set_cameras(2);
    SdkRef camera;
    ASSERT_TRUE(ConnectCamera(1, camera));
    EXPECT_EQ(camera.GetString(kKpdcAttrModel), "DCS 720x");
    SdkRef none;
    EXPECT_FALSE(ConnectCamera(2, none));

    SdkRef comp, battery, frames;
    FindProperty(camera, "exposureCompensation", comp);
    comp.SetInt(kKpdcAttrPropValue, -2);
    // As 16 bits, -2 is 0xFFFE; read without its sign it would come back as 65534.
    EXPECT_EQ(comp.GetInt(kKpdcAttrPropValue), -2);  // Int16, sign-extended
    SdkRef actuations;
    FindProperty(camera, "shutterActuations", actuations);
    // This is the opposite case: 40000 is 0x9C40, which sign extension would turn into -25536.
    EXPECT_EQ(actuations.GetInt(kKpdcAttrPropValue), 40000);  // UInt16, not sign-extended
    FindProperty(camera, "frameCounter", frames);
    // frameCounter holds a single number, so both a text read and an array read fail on the type.
    // Reading it with GetInt is fine for a known attribute, but the property refuses to be
    // written.
    EXPECT_EQ(ErrorOf([&] { frames.GetString(kKpdcAttrPropValue); }), "Wrong Attribute type");
    EXPECT_EQ(ErrorOf([&] { frames.GetArray16(kKpdcAttrPropValue, nullptr, 3); }),
              "Wrong Attribute type");
    EXPECT_EQ(ErrorOf([&] { frames.GetInt(4711); }), "Attribute not found");
    EXPECT_EQ(ErrorOf([&] { frames.SetInt(kKpdcAttrPropValue, 3); }), "Can't set attribute data");
    EXPECT_EQ(ErrorOf([&] { FindProperty(camera, "noSuchThing", battery); }),
              "Camera property 'noSuchThing' not found.");
    SdkRef unusable;
    // A reference that was never filled throws on use, so callers need not test it before each
    // read.
    EXPECT_EQ(ErrorOf([&] { unusable.GetInt(1); }), "Can't get attribute of unusable object");

    // A UInt16 attribute reads 0 to 65535: the multipliers' largest is 65535.
    test::TempDir dir;
    OpenedImage opened(RawCard().Write(dir, "a.dcr", RawCard::kDaylight));
    EXPECT_EQ(opened.image.GetInt(kKpdcAttrWidth, types::Bit(kKpdcUInt16)), 480);
    uint16_t m[3];
    opened.image.GetArray16(kKpdcAttrDayLight, m, 3);
    // The multipliers are scaled to their largest, and in daylight that is red, the first of the
    // three.
    EXPECT_EQ(m[0], 65535);
}

TEST_F(DcsProTest, StreamsAndImagesSayWhatIsWrong) {
    test::TempDir dir;
    test::WriteFile(dir / "empty.dcr", "");
    test::WriteFile(dir / "words.dcr", "no raw picture in here");
    DcIo io;
    EXPECT_EQ(ErrorOf([&] { io.OpenFromFile((dir / "empty.dcr").c_str()); }), "Empty file");
    // A missing file gives the same message as an empty one. Both failed openings leave io
    // uninitialised, which the next two checks rely on.
    EXPECT_EQ(ErrorOf([&] { io.OpenFromFile((dir / "missing.dcr").c_str()); }), "Empty file");
    EXPECT_EQ(ErrorOf([&] { io.Read(nullptr, 1); }), "IO Object not initialized");
    DcsProImage image;
    EXPECT_EQ(ErrorOf([&] { OpenImage(&io, image); }), "Uninitialized IO Ref");
    // The same stream object can be opened after failures. The words are accepted as a stream, and
    // only the image made from them turns out unusable.
    io.OpenFromFile((dir / "words.dcr").c_str());
    OpenImage(&io, image);
    EXPECT_FALSE(image.usable());
    int w = 10, h = 10;
    // The null buffer is never reached, because the unusable image is refused first.
    EXPECT_EQ(ErrorOf([&] { image.DevelopLinear(nullptr, &w, &h, 0, nullptr); }),
              "Can't get attribute of unusable object");
    // By now the simulated SDK must have no work left running from the refused image.
    EXPECT_EQ(sim_dcspro_wait_idle(1000), 1);
}

// A FIFO or a device under a raw file's name is refused at once, saying why; a raw whose CFA
// pattern would crash LibRaw opens as an unusable image.
TEST_F(DcsProTest, StreamsTakeOnlyRegularFilesAndImagesOnlySoundRaws) {
    test::TempDir dir;
    // Nobody writes to this FIFO, so a plain blocking open would wait for ever.
    ASSERT_EQ(::mkfifo((dir / "pipe.dcr").c_str(), 0600), 0);
    // This device never reaches an end, so reading it whole would not finish. The link also shows
    // that the check looks at the target and not at the link.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.dcr");
    for (const char* name : {"pipe.dcr", "zero.dcr"}) {
        SCOPED_TRACE(name);
        const std::string path = (dir / name).string();
        std::string error;
        // The opening runs under a time limit, so a blocked call fails the test and does not hang
        // it. The error text lives outside the lambda because it is compared afterwards.
        ASSERT_TRUE(test::ReturnsPromptly(dir / "pipe.dcr", [&] {
            DcIo io;
            error = ErrorOf([&] { io.OpenFromFile(path.c_str()); });
        }));
        EXPECT_EQ(error, path + ": not a regular file");
    }
    std::vector<uint8_t> bad = test::WriteRawDng(56, 56, 20000, [](test::TiffTags& t) {
        // Tag 33422 is the CFA pattern. All 36 entries name colour 1, so the mosaic has one colour
        // only.
        t[33422] = test::Bytes(std::vector<uint8_t>(36, 1));
    });
    test::WriteFile(dir / "bad.dcr", std::string(bad.begin(), bad.end()));
    DcIo io;
    // The stream takes this file, since it is a regular one; turning it down is left to OpenImage.
    io.OpenFromFile((dir / "bad.dcr").c_str());
    DcsProImage image;
    OpenImage(&io, image);
    EXPECT_FALSE(image.usable());
}

TEST_F(DcsProTest, WhiteBalanceValuesSetTheDevelopmentMultipliers) {
    test::TempDir dir;
    OpenedImage opened(RawCard(64, 48).Write(dir, "a.dcr", RawCard::kDaylight));
    DcsProImage& image = opened.image;
    std::vector<uint16_t> buffer(Rows16(64) * 48);
    // Reads back what the image holds at that moment, so each block below sees the multipliers its
    // own development set.
    auto multipliers = [&] {
        std::vector<uint16_t> m(3);
        image.GetArray16(kKpdcAttrMultipliers, m.data(), 3);
        return m;
    };
    const std::vector<uint16_t> asShot = multipliers();
    int w = 64, h = 48;
    {
        // "None" comes first, while the image still holds the as-shot values; the blocks after it
        // replace them.
        Setting none(white_balance::kNone);
        image.GetImageRectangle(buffer.data(), &w, &h, 0, none.p);
        EXPECT_EQ(multipliers(), asShot);
    }
    {
        Setting custom(white_balance::kCalculate);
        custom.p->SetCustom(1.0f, 0.5f, 0.25f);
        image.GetImageRectangle(buffer.data(), &w, &h, 0, custom.p);
        // Each factor is multiplied by 65535 and cut to a whole number: 0.5 gives 32767.5 and so
        // 32767, 0.25 gives 16383.75 and so 16383.
        EXPECT_EQ(multipliers(), (std::vector<uint16_t>{65535, 32767, 16383}));
    }
    {
        Setting tungsten(white_balance::kTungsten);
        image.GetImageRectangle(buffer.data(), &w, &h, 0, tungsten.p);
        std::vector<uint16_t> preset(3);
        // The expected values are the file's own tungsten preset, read from the image and not
        // written down here.
        image.GetArray16(kKpdcAttrTungsten, preset.data(), 3);
        EXPECT_EQ(multipliers(), preset);
    }
    // The size goes in by pointer and is checked before any development; a width of zero is
    // refused.
    w = 0;
    EXPECT_EQ(ErrorOf([&] { image.GetImageRectangle(buffer.data(), &w, &h, 0, nullptr); }),
              "Invalid size");
}

// "Calculate" without usable multipliers (never sampled: -1 each, or any outside 0..1)
// develops at the as-shot balance instead of handing the SDK multipliers it refuses.
TEST_F(DcsProTest, CalculateWithoutUsableMultipliersKeepsTheAsShotBalance) {
    struct Case {
        const char* name;
        float r, g, b;
    };
    constexpr Case kCases[] = {
        {"never set", -1.0f, -1.0f, -1.0f},
        {"one below 0", 0.5f, 0.5f, -0.25f},
        {"one above 1", 2.5f, 0.5f, 0.5f},
        {"not a number", 0.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f},
    };
    test::TempDir dir;
    const std::string path = RawCard(64, 48).Write(dir, "a.dcr", RawCard::kDaylight);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new image for each case keeps multipliers changed by one case from becoming the next
        // one's as-shot values.
        OpenedImage opened(path);
        std::vector<uint16_t> asShot(3), now(3);
        opened.image.GetArray16(kKpdcAttrMultipliers, asShot.data(), 3);
        Setting custom(white_balance::kCalculate);
        custom.p->SetCustom(c.r, c.g, c.b);
        int w = 64, h = 48;
        std::vector<uint8_t> out(Rows8(w) * h);
        EXPECT_EQ(ErrorOf([&] { opened.image.DevelopProduction(out.data(), &w, &h, 0, custom.p); }),
                  "(no error)");
        // Reading the multipliers again shows that the unusable ones were left out altogether, not
        // clipped into range.
        opened.image.GetArray16(kKpdcAttrMultipliers, now.data(), 3);
        EXPECT_EQ(now, asShot);
    }
}

// A generated raw file through the whole chain (stand-in, binding, colour transform) gives
// back the picture it was made from, upright also for a picture taken upright.
TEST_F(DcsProTest, ProductionDevelopmentRecoversThePicture) {
    struct Case {
        const char* name;
        rawkit::Multipliers light;
        uint32_t whiteBalance;
        int orientation;
        const char* profile;
    };
    const Case kCases[] = {
        {"daylight", RawCard::kDaylight, white_balance::kDayLight, 1, "DCS 760DayComp.pf"},
        {"tungsten", RawCard::kTungsten, white_balance::kTungsten, 1, "DCS 760TungComp.pf"},
        {"upright", RawCard::kDaylight, white_balance::kDayLight, 6, "DCS 760DayComp.pf"},
    };
    RawCard card;
    test::TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        OpenedImage opened(card.Write(dir, std::string(c.name) + ".dcr", c.light, c.orientation));
        int w = opened.image.GetInt(kKpdcAttrWidth), h = opened.image.GetInt(kKpdcAttrHeight);
        // The size attributes describe the upright picture, so the turned file gives the card's
        // width and height as well.
        ASSERT_EQ(w, card.width);
        ASSERT_EQ(h, card.height);
        std::vector<uint8_t> out(Rows8(w) * h);
        Setting setting(c.whiteBalance);
        opened.image.DevelopProduction(out.data(), &w, &h, 0, setting.p);
        ASSERT_EQ(w, card.width);
        // The profile name joins the file's model and the balance. Finding it in the SDK object
        // proves which profile the development went through.
        EXPECT_TRUE(opened.image.sdk()->HasCompensation(c.profile));
        std::vector<uint8_t> rgb = test::FromDib(out.data(), w, h);
        test::Keep(rgb, w, h, std::string("dcspro_") + c.name + ".png");
        EXPECT_GT(test::Psnr(rgb.data(), card.px.data(), rgb.size()), 30.0);

        // Linear: the high bytes of linear light, darker than the picture in the mid-tones.
        std::vector<uint8_t> linear(Rows8(w) * h);
        opened.image.DevelopLinear(linear.data(), &w, &h, 0, setting.p);
        std::vector<uint8_t> lin = test::FromDib(linear.data(), w, h);
        test::Keep(lin, w, h, std::string("dcspro_linear_") + c.name + ".png");
        // Index of the first byte of the centre pixel, at three bytes a pixel; adding 1 below
        // picks green.
        size_t mid = (size_t(h / 2) * w + w / 2) * 3;
        // An sRGB mid-grey of 128 is about 55 in linear light, so the gap is wide. The margin of
        // 20 makes sure that the curve is really missing and the difference is not rounding.
        EXPECT_LT(lin[mid + 1] + 20, rgb[mid + 1]);
    }
}

// The whole full-size picture is developed straight into the caller's buffer, every other
// rectangle from the SDK's cached development: both give the same rows in every layout, also
// for a picture taken upright.
TEST_F(DcsProTest, TheWholePictureComesAsItsRectanglesDo) {
    test::TempDir dir;
    RawCard card(90, 60);
    for (int orientation : {1, 6}) {
        OpenedImage opened(card.Write(dir, "a" + std::to_string(orientation) + ".dcr",
                                      RawCard::kDaylight, orientation));
        const int w = opened.image.GetInt(kKpdcAttrWidth), h = opened.image.GetInt(kKpdcAttrHeight);
        for (int bottomUp : {0, 1})
            for (int bgr : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "orientation " << orientation << ", bottom-up "
                                                << bottomUp << ", bgr " << bgr);
                // Three 16-bit channels take 6 bytes a pixel, and 4 more bytes pad the row: 544
                // for a width of 90. The padding makes the row length differ from the pixel data,
                // so code that ignores it gives shifted rows.
                const int rowBytes = 6 * w + 4;
                auto rectangle = [&](int right, std::vector<uint8_t>& out) {
                    out.assign(size_t(rowBytes) * h, 0);
                    // Only the right edge varies. The full width asks for the whole picture, and
                    // one column less is enough to make it a rectangle like any other.
                    KPDCRect rect{0, 0, right, h};
                    KPDCBufferDesc desc{out.data(), 3, 16, 6, rowBytes, bottomUp, bgr};
                    return opened.image.sdk()->kpdc().GetImageRectangle(
                        opened.image.handle(), kKpdcFull, &rect, &desc, nullptr, nullptr);
                };
                std::vector<uint8_t> whole, part;
                ASSERT_EQ(rectangle(w, whole), 0);
                ASSERT_EQ(rectangle(w - 1, part), 0);
                int differ = 0;
                for (int y = 0; y < h; ++y)
                    differ += std::memcmp(whole.data() + size_t(y) * rowBytes,
                                          part.data() + size_t(y) * rowBytes, 6 * (w - 1)) != 0;
                EXPECT_EQ(differ, 0);
            }
    }
}

// Each model's sensor sees colour its own way, and its profiles are what carry that colour
// into sRGB: the chart comes out of the chain within a mean CIEDE2000 of 1 of LibRaw's own
// sRGB development of the same file, while the camera's colour itself is far from it.
TEST_F(DcsProTest, ProfilesCarryEachModelsColourToLibRawsSrgb) {
    test::TempDir dir;
    RawCard chart(360, 240);
    // The chart takes the place of the card's pixels and must have the same width and height,
    // since Write goes by those.
    chart.px = test::ColourChart(chart.width, chart.height);
    for (const char* model : profiles::kModels) {
        SCOPED_TRACE(model);
        // The model name goes into the file, and the development chooses its profiles by it.
        const std::string path =
            chart.Write(dir, std::string(model) + ".dcr", RawCard::kDaylight, 1, model);
        OpenedImage opened(path);
        int w = chart.width, h = chart.height;
        std::vector<uint8_t> out(Rows8(w) * h);
        Setting day(white_balance::kDayLight);
        opened.image.DevelopProduction(out.data(), &w, &h, 0, day.p);
        const std::vector<uint8_t> ours = test::FromDib(out.data(), w, h);
        test::Keep(ours, w, h, std::string("dcspro_chart_") + model + ".png");

        rawkit::DevelopOptions options;
        // LibRaw gets the same light the file was made with, so that white balance adds nothing to
        // the colour difference.
        options.balance = RawCard::kDaylight;
        const rawkit::Developed libraw = rawkit::Develop(path, options);
        // The second development differs from the first in this option alone: it stays in the
        // camera's colour and is not taken to sRGB.
        options.cameraColour = true;
        const rawkit::Developed camera = rawkit::Develop(path, options);
        const double chain = test::ChartDeltaE2000(ours.data(), libraw.bytes.data(), w, h);
        const double raw = test::ChartDeltaE2000(camera.bytes.data(), libraw.bytes.data(), w, h);
        RecordProperty(std::string("deltaE_") + model, std::to_string(chain));
        std::printf("%s: chain %.3f, camera colour %.3f mean CIEDE2000 from LibRaw's sRGB\n", model,
                    chain, raw);
        EXPECT_LE(chain, 1.0);
        // This bound gives the one above its meaning: if the camera's colour were already close to
        // sRGB, a chain that did nothing would pass too.
        EXPECT_GT(raw, 3.0);
    }
}

TEST_F(DcsProTest, ThumbnailModeAndTheCompensationForOtherValues) {
    RawCard card;
    test::TempDir dir;
    OpenedImage opened(card.Write(dir, "a.dcr", RawCard::kDaylight, 1, "DCS 720x"));
    int w = opened.image.GetInt(kKpdcAttrThumbWidth), h = opened.image.GetInt(kKpdcAttrThumbHeight);
    EXPECT_EQ(w, 120);
    EXPECT_EQ(h, 80);
    std::vector<uint8_t> out(Rows8(w) * h);
    Setting automatic(white_balance::kAuto);
    // Resolution 2 is the thumbnail, so the buffer has the thumbnail's size. The automatic balance
    // uses the Flash compensation of the file's model.
    opened.image.DevelopProduction(out.data(), &w, &h, 2, automatic.p);
    EXPECT_TRUE(opened.image.sdk()->HasCompensation("DCS 720xFlashComp.pf"));
    EXPECT_EQ(w, 120);
}

// A balance's first development builds its chain on a helper thread while the SDK develops;
// it gives what a later development, over the chain already built, does, and the chain is
// built once.
TEST_F(DcsProTest, TheFirstDevelopmentOfABalanceGivesWhatLaterOnesDo) {
    test::TempDir dir;
    RawCard card(90, 60);
    OpenedImage opened(card.Write(dir, "a.dcr", RawCard::kDaylight, 1, "DCS Pro 14n"));
    // The compensations outlive a single image, so this test needs a model and balance that no
    // other test here develops together. If one did, the first pass would no longer build the
    // chain.
    ASSERT_FALSE(opened.image.sdk()->HasCompensation("DCS Pro 14nFluorComp.pf"))
        << "not the first development of this balance";
    Setting fluorescent(white_balance::kFluorescent);
    // The counter runs on across tests, so only its growth is checked: two developments must add
    // one.
    const int32_t built = sim_sprof_transforms_built();
    std::vector<uint8_t> first, later;
    for (std::vector<uint8_t>* out : {&first, &later}) {
        int w = card.width, h = card.height;
        // Both buffers start as zeros, so bytes that a development leaves alone compare equal. The
        // width and height are set again each turn, because they are passed by pointer.
        out->assign(Rows8(w) * h, 0);
        opened.image.DevelopProduction(out->data(), &w, &h, 0, fluorescent.p);
        EXPECT_TRUE(opened.image.sdk()->HasCompensation("DCS Pro 14nFluorComp.pf"));
    }
    EXPECT_TRUE(first == later);
    EXPECT_EQ(sim_sprof_transforms_built(), built + 1);
}

TEST_F(DcsProTest, MissingProfileIsNamedInTheError) {
    test::TempDir dir;
    // A model without a profile still opens; the profile is needed only when the production
    // development starts.
    OpenedImage opened(RawCard(64, 48).Write(dir, "a.dcr", RawCard::kDaylight, 1, "DCS 999"));
    int w = 64, h = 48;
    std::vector<uint8_t> out(Rows8(w) * h);
    Setting day(white_balance::kDayLight);
    EXPECT_EQ(ErrorOf([&] { opened.image.DevelopProduction(out.data(), &w, &h, 0, day.p); }),
              "Color Management: Profile file not found");
}

TEST_F(DcsProTest, SampleWindowStaysInsideThePicture) {
    test::TempDir dir;
    RawCard wide(1000, 120);
    OpenedImage opened(wide.Write(dir, "wide.dcr", RawCard::kDaylight));
    struct Case {
        double fx;
        int left, right;
    };
    // The window is 16 pixels wide and is moved, not cut, at an edge. On 1000 pixels, 0.005 is
    // column 5, whose window from -3 becomes 0 to 16; 0.995 is column 995, whose window up to 1003
    // becomes 984 to 1000. At 0.5 it is simply 500 less and plus 8.
    constexpr Case kCases[] = {{0.005, 0, 16}, {0.02, 12, 28}, {0.995, 984, 1000}, {0.5, 492, 508}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.fx);
        float r = 0, g = 0, b = 0;
        try {
            opened.image.SampleBalance(0, c.fx, 0.5, &r, &g, &b);
        } catch (const brx::ErrorX&) {
            // the card may be too dark or bright there; the window is what counts here
        }
        KPDCRect area = sim_dcspro_last_sample_area();
        EXPECT_EQ(area.left, c.left);
        EXPECT_EQ(area.right, c.right);
        EXPECT_EQ(area.bottom - area.top, 16);
    }
    // Sampling never gives negative multipliers, so a red still at -1 shows that nothing was
    // written.
    float r = -1, g = -1, b = -1;
    opened.image.SampleBalance(0, 1.5, 0.5, &r, &g, &b);
    EXPECT_EQ(r, -1);  // outside: no result, no error
    EXPECT_EQ(ErrorOf([&] { opened.image.SampleBalance(3, 0.5, 0.5, &r, &g, &b); }),
              "Invalid resolution");
}

TEST_F(DcsProTest, SamplingAGreyGivesTheLightsMultipliers) {
    test::TempDir dir;
    struct Case {
        uint8_t grey;
        const char* error;
    };
    const Case kCases[] = {{128, nullptr},
                           {255, "One or more pixels in sample area is too bright"},
                           {0, "One or more pixels in sample area is too dark"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(int(c.grey));
        // Every pixel has the same grey, so the result does not depend on where the window lies.
        std::vector<uint8_t> px(64 * 48 * 3, c.grey);
        rawkit::DngSpec spec;
        spec.model = "DCS 760";
        spec.balance = RawCard::kTungsten;
        std::string path = (dir / "grey.dcr").string();
        rawkit::WriteDng(path, {px.data(), 64, 48, 192}, spec);
        OpenedImage opened(path);
        float r = 0, g = 0, b = 0;
        std::string error = ErrorOf([&] { opened.image.SampleBalance(1, 0.5, 0.5, &r, &g, &b); });
        if (c.error) {
            EXPECT_EQ(error, c.error);
            // After an error there are no multipliers to check.
            continue;
        }
        EXPECT_EQ(error, "(no error)");
        // Tungsten light (1.25, 1, 2.9) scaled so that the largest is 1.
        EXPECT_NEAR(r, 1.25 / 2.9, 0.02);
        EXPECT_NEAR(g, 1.0 / 2.9, 0.02);
        EXPECT_NEAR(b, 1.0, 0.001);
    }
}

}  // namespace
}  // namespace lumora::dcspro
