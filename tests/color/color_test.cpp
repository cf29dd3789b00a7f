// ColorLibrary and ColorTransform over the real colour stand-in and its shipped profiles.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "color/color_library.h"
#include "color/color_transform.h"
#include "rawkit/rawkit.h"
#include "sdk/sprof/profiles/profile_models.h"
#include "sprof/api.h"
#include "sprof/sim.h"
#include "support/fifo_release.h"
#include "support/temp_dir.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Loads colour profiles into transforms, combines them into chains and runs pixel rows through
// those chains, checking the pixels, the statuses and the error texts. A library is made first,
// transforms load their profiles through it, and a combined chain is then evaluated from a source
// layout into a destination layout. The simulated library shares its call counts, live object
// counts and injected failures across the process, so the fixture resets them around each test.
// Folders for the library and the profiles are given through environment variables that are set
// before the library is made.
fs::path BuildDir() {
    const char* dir = std::getenv("LUMORA_TEST_BINARY_DIR");
    return dir ? fs::path(dir) : fs::current_path();
}

// Points the library search at one folder for the test's lifetime.
class LibraryPath {
  public:
    // Declared before the Library in a test, so that the variable is in place when the library is
    // made and is still set when it is released.
    explicit LibraryPath(const std::string& folder) {
        setenv("LUMORA_LIBRARY_PATH", folder.c_str(), 1);
    }
    ~LibraryPath() { unsetenv("LUMORA_LIBRARY_PATH"); }
};

// Gives the library back through Release() at the end of the scope. The transforms in these tests
// are declared after it, so they are destroyed while the library still exists.
struct Library {
    ColorLibrary* lib = NewColorLibrary();
    ~Library() { lib->Release(); }
};

class ColorTest : public ::testing::Test {
  protected:
    void SetUp() override { sim_sprof_reset(); }
    void TearDown() override { sim_sprof_reset(); }
};

TEST_F(ColorTest, AbsentLibraryFailsEveryTransformWithTheLoadText) {
    test::TempDir empty;
    LibraryPath path(empty.str());
    Library l;
    // A library that does not load and one that lacks a function both give -2, so only the text
    // tells the two apart.
    EXPECT_EQ(l.lib->status(), -2);
    ColorTransform t;
    EXPECT_FALSE(t.Load(l.lib, 1, "DCSRGB.pf"));
    std::string text = t.ErrorText().str();
    const std::string prefix = "Color Management: Loading 'sprof32.dll' failed: ";
    // rfind with position 0 can match only at the start, which makes this a test for a prefix. The
    // rest of the text is the system's own and is checked only for being there.
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
    EXPECT_GT(text.size(), prefix.size()) << "the system's text follows";
}

TEST_F(ColorTest, MissingEntryPointIsNamed) {
    test::TempDir dir;
    // The partial library takes the file name that the search looks for, while the message below
    // still speaks of 'sprof32.dll'.
    fs::copy_file(BuildDir() / "lib" / "libsprof_partial.so", dir / "libsprof32.so");
    LibraryPath path(dir.str());
    Library l;
    EXPECT_EQ(l.lib->status(), -2);
    EXPECT_EQ(l.lib->StatusText(-2),
              "Color Management: Loading 'sprof32.dll' failed: Function not found: SpEvaluate");
}

TEST_F(ColorTest, EmptyHoldersFailWithoutCallingTheLibrary) {
    Library l;
    ASSERT_EQ(l.lib->status(), 0);
    ColorTransform never;
    // The layouts are all zero, and the text expected below shows that the empty transform is the
    // reason given, not the layout.
    SpPixelLayout layout{};
    EXPECT_FALSE(never.Evaluate(layout, layout));
    EXPECT_EQ(never.ErrorText(), "Transform not initialized");

    ColorTransform comp, look, combined;
    ASSERT_TRUE(comp.Load(l.lib, 1, "DCS 760DayComp.pf")) << comp.ErrorText().str();
    // Counted after the load, so only Combine could change the number. Two of its three inputs are
    // empty, since look is not loaded either.
    int before = sim_sprof_calls("SpCombineXforms");
    EXPECT_FALSE(combined.Combine(l.lib, comp, look, never));
    EXPECT_EQ(sim_sprof_calls("SpCombineXforms"), before);
    EXPECT_EQ(combined.ErrorText(), "Transform not initialized");
}

TEST_F(ColorTest, ErrorTextsAndTheBufferLoop) {
    Library l;
    EXPECT_EQ(l.lib->StatusText(0), "");
    // A number without a text of its own is put into the message. ErrorText below returns the bare
    // text, while StatusText puts "Color Management: " in front.
    EXPECT_EQ(l.lib->StatusText(4242), "Color Management: Error #4242");
    EXPECT_EQ(l.lib->ErrorText(kSpErrProfileNotFound), "Profile file not found");

    // Longer than the largest buffer (5120): the text as far as it came, and " ...".
    std::string longText(6000, 'x');
    sim_sprof_set_error_text(777, longText.c_str());
    // A buffer of 5120 holds 5119 characters and the terminator. The mark is added after them, so
    // the result is 5123 characters long.
    EXPECT_EQ(l.lib->ErrorText(777), longText.substr(0, 5119) + " ...");
    // Taken here to leave out the calls made for the long text. The 150 characters below need 151
    // bytes with their terminator, so a buffer of 80 is too small and 160 is the first that fits.
    int calls = sim_sprof_calls("SpGetErrorText");
    std::string fits(150, 'y');  // 10, 20, ..., 160: five calls
    sim_sprof_set_error_text(778, fits.c_str());
    EXPECT_EQ(l.lib->ErrorText(778), fits);
    EXPECT_EQ(sim_sprof_calls("SpGetErrorText") - calls, 5);
}

TEST_F(ColorTest, LoadReplacesTheTransformAndFailuresExplainThemselves) {
    Library l;
    ColorTransform t;
    ASSERT_TRUE(t.Load(l.lib, 2, "DCSRGB.pf"));
    // The baseline counts one loaded transform. Loading into the same holder must free the old one
    // exactly once and leave the number of live objects as it was.
    int live = sim_sprof_live_objects();
    int frees = sim_sprof_calls("SpXformFree");
    ASSERT_TRUE(t.Load(l.lib, 1, "DCSProductLookComp.pf"));
    EXPECT_EQ(sim_sprof_calls("SpXformFree"), frees + 1);
    EXPECT_EQ(sim_sprof_live_objects(), live);

    struct Case {
        int32_t selector;
        const char* name;
        const char* text;
    };
    // The second name would lead back to a shipped profile if its path were followed, yet it
    // counts as not found. The last two name profiles that do load, but with another selector: 1
    // for the look and 2 for the RGB profile.
    const Case kCases[] = {
        {1, "NoSuch.pf", "Color Management: Profile file not found"},
        {1, "../profiles/DCSRGB.pf", "Color Management: Profile file not found"},
        {2, "DCSProductLookComp.pf",
         "Color Management: The profile has no transform for this selector"},
        {7, "DCSRGB.pf", "Color Management: The profile has no transform for this selector"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(t.Load(l.lib, c.selector, c.name));
        EXPECT_EQ(t.ErrorText(), c.text);
    }
    t.Reset();
    // One less than with a single loaded transform, so the four failed loads have left no object
    // behind.
    EXPECT_EQ(sim_sprof_live_objects(), live - 1);
}

// A profile name that leads to a FIFO, a device or a folder, or to a file larger than any
// profile, is refused at once with the reason; the profiles beside them still load.
TEST_F(ColorTest, ProfilesAreRegularFilesOfBoundedSize) {
    test::TempDir dir;
    fs::copy_file(BuildDir() / "resources" / "profiles" / "DCSRGB.pf", dir / "DCSRGB.pf");
    // Opening a FIFO for reading normally blocks until a writer comes, so a loader that simply
    // opened it would hang here.
    ASSERT_EQ(::mkfifo((dir / "Pipe.pf").c_str(), 0600), 0);
    // Reading /dev/zero never reaches an end, so this name would keep a loader busy that reads
    // until the end of the file.
    fs::create_symlink("/dev/zero", dir / "Zero.pf");
    fs::create_directory(dir / "Folder.pf");
    test::WriteFile(dir / "Huge.pf", "");
    // One byte over the limit, the smallest size that must be refused. Growing the file this way
    // fills it with zeros without writing them here.
    fs::resize_file(dir / "Huge.pf", kSpMaxProfileBytes + 1);
    setenv("LUMORA_PROFILE_PATH", dir.str().c_str(), 1);
    struct Case {
        const char* name;
        const char* text;
    };
    constexpr Case kCases[] = {
        {"Pipe.pf", "Color Management: The profile is not a regular file"},
        {"Zero.pf", "Color Management: The profile is not a regular file"},
        {"Folder.pf", "Color Management: The profile is not a regular file"},
        {"Huge.pf", "Color Management: The profile is larger than 8 MiB"},
    };
    Library l;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ColorTransform t;
        // Starts as true, so that only a load that ran and was refused can satisfy the check
        // below.
        bool loaded = true;
        ASSERT_TRUE(
            test::ReturnsPromptly(dir / "Pipe.pf", [&] { loaded = t.Load(l.lib, 1, c.name); }));
        EXPECT_FALSE(loaded);
        EXPECT_EQ(t.ErrorText(), c.text);
    }
    ColorTransform good;
    EXPECT_TRUE(good.Load(l.lib, 2, "DCSRGB.pf"));
    unsetenv("LUMORA_PROFILE_PATH");
}

TEST_F(ColorTest, FailedThreadStartLeavesTheLibraryUnusable) {
    Library l;
    // The failure is injected for one call only. The second Load below therefore fails from the
    // status that the library has kept, not from another injected fault.
    sim_sprof_fail("SpInitThread", kSpErrThread, 1);
    ColorTransform t;
    EXPECT_FALSE(t.Load(l.lib, 2, "DCSRGB.pf"));
    EXPECT_EQ(t.status(), kSpErrThread);
    EXPECT_EQ(t.ErrorText(), "Color Management: The calling thread did not call SpInitThread");
    // The library keeps the status: later operations fail the same way.
    EXPECT_FALSE(t.Load(l.lib, 2, "DCSRGB.pf"));
    EXPECT_EQ(l.lib->status(), kSpErrThread);
}

// The development's chain (compensation, look, RGB) turns the camera's 16-bit rows, bottom row
// first, into 8-bit sRGB: colours as the model's sensor sees them come out as the sRGB colours
// they were.
TEST_F(ColorTest, CombinedTransformRunsRows) {
    Library l;
    ColorTransform comp, look, rgb, chain;
    ASSERT_TRUE(comp.Load(l.lib, 1, "DCS 760TungComp.pf"));
    ASSERT_TRUE(look.Load(l.lib, 1, "DCSProductLookComp.pf"));
    ASSERT_TRUE(rgb.Load(l.lib, 2, "DCSRGB.pf"));
    ASSERT_TRUE(chain.Combine(l.lib, comp, look, rgb)) << chain.ErrorText().str();
    EXPECT_EQ(chain.ErrorText(), "");

    const int w = 4, h = 2;
    const uint8_t kPixels[h][w][3] = {
        {{255, 255, 255}, {200, 100, 50}, {20, 120, 220}, {0, 0, 0}},
        {{128, 128, 128}, {10, 200, 30}, {240, 180, 60}, {64, 64, 64}}};
    // The sRGB curve both ways, to put the pixels through the sensor in linear light.
    auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    auto encoded = [](double v) {
        return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    };
    // Nine factors, row by row: row c says how much of linear red, green and blue the sensor's
    // channel c sees.
    const rawkit::Matrix3 sensor = rawkit::SensorOf("DCS 760").crosstalk;
    std::vector<uint16_t> in(w * 3 * h);
    for (int y = 0; y < h; ++y)  // stored bottom row first, blue-green-red
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double seen = 0;
                for (int k = 0; k < 3; ++k)
                    seen += sensor[3 * c + k] * linear(kPixels[y][x][k] / 255.0);
                // Mirrors the row and the channel order. Red (c = 0) of the pixel at x = 1, y = 0
                // goes to ((2 - 1 - 0) * 4 + 1) * 3 + 2 = 17, the last sample of the second pixel
                // in the second stored row.
                in[((h - 1 - y) * w + x) * 3 + (2 - c)] =
                    uint16_t(std::lround(encoded(seen) * 65535));
            }
    std::vector<uint8_t> out(w * 3 * h);
    // The stride is in bytes: 4 pixels of 3 samples of 2 bytes make 24. The last two fields mark
    // rows stored bottom first and blue-green-red order; the destination has both off, so its
    // pixels can be compared with the table directly.
    SpPixelLayout src{in.data(), w, h, 16, w * 6, 1, 1};
    SpPixelLayout dst{out.data(), w, h, 8, w * 3, 0, 0};
    ASSERT_TRUE(chain.Evaluate(src, dst)) << chain.ErrorText().str();
    // Three levels of 255 are allowed, because the colours pass through rounding and through three
    // profiles on the way.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(out[(y * w + x) * 3 + c], kPixels[y][x][c], 3)
                    << x << "," << y << "," << c;

    // The same chain and layouts have just succeeded, so the failure can only come from the
    // injected status, which the transform must then report.
    sim_sprof_fail("SpEvaluate", kSpErrEvaluate, 1);
    EXPECT_FALSE(chain.Evaluate(src, dst));
    EXPECT_EQ(chain.status(), kSpErrEvaluate);
}

// Each development combines the same kept profiles anew: the transform they make is built once
// and shared by the later combinations, and another compensation builds its own.
TEST_F(ColorTest, CombinationsOfTheSameProfilesShareOneBuiltTransform) {
    Library l;
    ColorTransform day, other, look, rgb;
    ASSERT_TRUE(day.Load(l.lib, 1, "DCS 760DayComp.pf"));
    ASSERT_TRUE(other.Load(l.lib, 1, "DCS 720xDayComp.pf"));
    ASSERT_TRUE(look.Load(l.lib, 1, "DCSProductLookComp.pf"));
    ASSERT_TRUE(rgb.Load(l.lib, 2, "DCSRGB.pf"));
    const int w = 64, h = 4;
    std::vector<uint16_t> in(size_t(w) * 3 * h);
    // The product wraps at 65536, which spreads the samples over the 16-bit range: sample 65 is
    // 64805 and sample 66 is 65802 - 65536 = 266.
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint16_t(i * 997);
    // The chain lives only for one call. A transform that is shared by a later call must therefore
    // be kept somewhere other than in the chain.
    auto develop = [&](ColorTransform& compensation) {
        ColorTransform chain;
        EXPECT_TRUE(chain.Combine(l.lib, compensation, look, rgb));
        std::vector<uint8_t> out(size_t(w) * 3 * h);
        SpPixelLayout src{in.data(), w, h, 16, w * 6, 1, 1};
        SpPixelLayout dst{out.data(), w, h, 8, w * 3, 1, 1};
        EXPECT_TRUE(chain.Evaluate(src, dst));
        return out;
    };
    const int32_t before = sim_sprof_transforms_built();
    const std::vector<uint8_t> first = develop(day);
    EXPECT_EQ(sim_sprof_transforms_built(), before + 1);
    EXPECT_EQ(develop(day), first);
    EXPECT_EQ(sim_sprof_transforms_built(), before + 1);
    // Different bytes show that the kept transform is not handed out for another compensation, and
    // the count below shows that a second one was built.
    EXPECT_NE(develop(other), first);
    EXPECT_EQ(sim_sprof_transforms_built(), before + 2);
}

TEST_F(ColorTest, ShippedProfilesAreIccProfiles) {
    fs::path dir = BuildDir() / "resources" / "profiles";
    std::vector<std::string> names = {"DCSRGB.pf", "DCSProductLookComp.pf"};
    // One name for each pair of model and light, so a model added to the table needs a profile
    // file for each of the lights.
    for (const char* model : profiles::kModels)
        for (const auto& light : profiles::kLights)
            names.push_back(std::string(model) + light.suffix);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Opened with Little CMS rather than the library under test, so the files are judged by an
        // independent reader. The handle belongs to the test and is closed below.
        cmsHPROFILE h = cmsOpenProfileFromFile((dir / name).c_str(), "r");
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(cmsIsTag(h, cmsSigProfileDescriptionTag));
        cmsCloseProfile(h);
    }
}

// A picture large enough to be split into bands of rows on several threads comes out as each
// of its rows does on its own, whichever way up the two layouts are stored.
TEST_F(ColorTest, LargePicturesComeOutAsTheirRowsDo) {
    Library l;
    ColorTransform comp, look, rgb, chain;
    ASSERT_TRUE(comp.Load(l.lib, 1, "DCS 760TungComp.pf"));
    ASSERT_TRUE(look.Load(l.lib, 1, "DCSProductLookComp.pf"));
    ASSERT_TRUE(rgb.Load(l.lib, 2, "DCSRGB.pf"));
    ASSERT_TRUE(chain.Combine(l.lib, comp, look, rgb)) << chain.ErrorText().str();
    // 1201 is a prime number, so the rows cannot be split into several bands of equal height and
    // uneven bands are covered too.
    const int w = 1000, h = 1201;
    std::vector<uint16_t> in(size_t(w) * 3 * h);
    uint32_t seed = 27;
    // A generator with a fixed seed that wraps at 32 bits gives the same picture on each run. The
    // upper 16 bits are taken because the low bits of such a generator repeat after short cycles.
    for (auto& v : in) v = uint16_t((seed = seed * 1664525u + 1013904223u) >> 16);
    for (int dstBottomUp : {0, 1}) {
        SCOPED_TRACE(dstBottomUp ? "bottom-up into bottom-up" : "bottom-up into top-down");
        std::vector<uint8_t> out(size_t(w) * 3 * h);
        SpPixelLayout src{in.data(), w, h, 16, w * 6, 1, 1};
        SpPixelLayout dst{out.data(), w, h, 8, w * 3, dstBottomUp, 1};
        ASSERT_TRUE(chain.Evaluate(src, dst)) << chain.ErrorText().str();
        // Counts differing rows, so a bad picture gives one failure with a number instead of up to
        // 1201 failures.
        int wrong = 0;
        std::vector<uint8_t> row(size_t(w) * 3);
        for (int y = 0; y < h; ++y) {
            // Row y counts from the top of the picture. For y = 0 the source row is the last one
            // stored, 1200, and the destination row is 1200 when bottom-up and 0 when top-down.
            const int sy = h - 1 - y, dy = dstBottomUp ? h - 1 - y : y;
            // A single row has no up or down, so the row order is off here while the channel order
            // stays that of the large layouts.
            SpPixelLayout one{in.data() + size_t(sy) * w * 3, w, 1, 16, w * 6, 0, 1};
            SpPixelLayout oneOut{row.data(), w, 1, 8, w * 3, 0, 1};
            ASSERT_TRUE(chain.Evaluate(one, oneOut));
            // The comparison is exact, since the split into bands must not change a single byte.
            wrong += std::memcmp(row.data(), out.data() + size_t(dy) * w * 3, row.size()) != 0;
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
}  // namespace lumora
