/*
 * Runs the built lumora program as a separate process on generated picture files and judges it by
 * exit status, printed text and the PNG files it writes. Before each test the fixture fills a
 * temporary folder with a JPEG, two studio files and one raw for each row of kRaws, and the tests
 * add damaged files where they need them. Commands are put together as shell text, and facts are
 * then looked up in the output by searching for JSON fragments, so the checks depend on the exact
 * spelling and order of those fields.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brx/image.h"
#include "rawkit/rawkit.h"
#include "support/camera_raws.h"
#include "support/loaded_module.h"
#include "support/temp_dir.h"
#include "support/temp_registry.h"
#include "tools/samples/camera_jpeg_writer.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Single quotes make the shell take the path as one word, spaces included; this holds for paths
// that have no single quote of their own.
std::string Quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

// Error output is dropped by default so that it cannot mix with the JSON the tests search;
// withErrors merges it into the same text.
test::ProgramRun Lumora(const std::string& args, bool withErrors = false) {
    return test::RunProgram(test::BuiltProgram("lumora").string() + " " + args +
                            (withErrors ? " 2>&1" : " 2>/dev/null"));
}

// Gives an empty path when the variable is unset or empty, and ExpectUprightPng then keeps no
// copies for viewing.
fs::path LookFolder() {
    const char* dir = std::getenv("LUMORA_LOOK_DIR");
    return dir && *dir ? fs::path(dir) : fs::path();
}

// The fixture's picture as a PNG shows it upright: red along the top, blue along the bottom,
// green in the upper left.
void ExpectUprightPng(const fs::path& png, int width, int height) {
    // A failed ASSERT here leaves this helper only; the calling test goes on with its next
    // picture.
    std::unique_ptr<brx::Snap> image = brx::ReadImage(png.c_str());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width(), width);
    ASSERT_EQ(image->height(), height);
    // Row 0 is the top and a pixel is three bytes, red first. For 144 x 96 the samples are red at
    // (72, 9), blue at (72, 86) and green at (18, 36). A half turn would swap red and blue, and
    // the green sample, being off centre, also catches a left-right mirror image.
    auto at = [&](int x, int y) { return image->row(y) + 3 * x; };
    const uint8_t* red = at(width / 2, height / 10);
    const uint8_t* blue = at(width / 2, height - 1 - height / 10);
    const uint8_t* green = at(width / 8, height * 3 / 8);
    EXPECT_GT(red[0], 150);
    EXPECT_LT(red[2], 110);
    EXPECT_GT(blue[2], 150);
    EXPECT_LT(blue[0], 110);
    EXPECT_GT(green[1], 140);
    EXPECT_LT(green[0], 110);
    if (fs::path look = LookFolder(); !look.empty())
        fs::copy_file(png, look / png.filename(), fs::copy_options::overwrite_existing);
}

struct Raw {
    const char* name;
    const char* make;
    const char* model;
    bool dng;
    // The orientation tag as TIFF and EXIF number it: 1 upright, 3 a half turn, 6 and 8 quarter
    // turns.
    int orientation;
    // The model as the program prints it, with the maker's name tidied and not doubled: "PENTAX"
    // and "PENTAX K-1" give "Pentax K-1".
    const char* shownModel;
    test::RawContainer container = test::RawContainer::tiff;
};
constexpr Raw kRaws[] = {
    {"side.nef", "NIKON CORPORATION", "NIKON D850", false, 6, "Nikon D850"},
    {"level.DNG", "Lumora", "Studio One", true, 1, "Lumora Studio One"},
    {"left.arw", "SONY", "ILCE-7M3", false, 8, "Sony ILCE-7M3"},
    {"over.pef", "PENTAX", "PENTAX K-1", false, 3, "Pentax K-1"},
    {"canon.CR2", "Canon", "Canon EOS 5D Mark IV", false, 6, "Canon EOS 5D Mark IV",
     test::RawContainer::cr2},
    {"pen.orf", "OLYMPUS CORPORATION", "E-M1MarkII", false, 1, "Olympus E-M1MarkII",
     test::RawContainer::orf},
    {"lumix.rw2", "Panasonic", "DC-GH5", false, 8, "Panasonic DC-GH5", test::RawContainer::rw2},
    {"fuji.RAF", "FUJIFILM", "X-A5", false, 3, "Fujifilm X-A5", test::RawContainer::raf},
};

class CameraRawHost : public testing::Test {
  protected:
    void SetUp() override {
        test::WriteFile(dir_ / "photo.jpg", samples::PlainJpeg(120, 80));
        // The card is 64 x 48 with three bytes a pixel, hence the stride of 192 passed below.
        std::vector<uint8_t> card = rawkit::TestCard(64, 48);
        rawkit::DngSpec dcr;
        dcr.model = "DCS 760";
        dcr.dateTime = "2002:03:15 10:00:00";
        rawkit::WriteDng((dir_ / "studio.dcr").string(), {card.data(), 64, 48, 192}, dcr);
        rawkit::DngSpec tif;
        tif.model = "DCS315C";
        tif.dateTime = "2001:06:15 14:30:05";
        tif.values = {{"serial", "K315-4711"}};
        rawkit::WriteDng((dir_ / "studio.tif").string(), {card.data(), 64, 48, 192}, tif);
        for (const Raw& r : kRaws) {
            // A fresh spec for each raw: fields not set here keep their defaults, and the info
            // test relies on that when it expects the same serial, date and exposure of every raw.
            test::CameraRawSpec spec;
            spec.make = r.make, spec.model = r.model, spec.dng = r.dng;
            spec.orientation = r.orientation;
            spec.container = r.container;
            test::WriteCameraRaw(dir_ / r.name, spec);
        }
    }
    test::TempDir dir_;
};

TEST_F(CameraRawHost, AFolderOfEveryKindScansWithTheRawsAmongIt) {
    // Among them a damaged raw, a cut one and a FIFO: each fails its own row only.
    fs::copy_file(fs::path(RAW_CORPUS) / "cfa_36_colours_2x2_crash", dir_ / "crash.cr2");
    const std::vector<uint8_t> whole = test::CameraRawFile({});
    test::WriteFile(dir_ / "cut.nef", std::string(whole.begin(), whole.begin() + 200));
    // Opening a FIFO to read normally blocks until a writer comes, and none does here, so a scan
    // that opened it like a plain file would hang.
    ASSERT_EQ(mkfifo((dir_ / "pipe.raf").c_str(), 0600), 0);

    test::ProgramRun run = Lumora("scan --json " + Quoted(dir_.path()));
    ASSERT_EQ(run.status, 0) << run.out;
    // Takes the text from the file's "path" field to the end of its line, or nothing if the file
    // has no row. The closing quote in the search keeps a longer name from matching. On a last
    // line without a newline, substr stops at the end of the text.
    auto row = [&](const std::string& name) {
        const size_t at = run.out.find("\"path\":\"" + (dir_ / name).string() + "\"");
        return at == std::string::npos ? std::string()
                                       : run.out.substr(at, run.out.find('\n', at) - at);
    };
    EXPECT_NE(row("photo.jpg"), "");
    EXPECT_NE(row("studio.dcr").find("\"kind\":\"DCS Pro raw\""), std::string::npos) << run.out;
    EXPECT_NE(row("studio.tif").find("\"kind\":\"DCS315 raw\""), std::string::npos) << run.out;
    for (const Raw& r : kRaws) {
        SCOPED_TRACE(r.name);
        const std::string line = row(r.name);
        EXPECT_NE(line.find("\"kind\":\"camera raw\""), std::string::npos) << run.out;
        EXPECT_NE(line.find(std::string("\"model\":\"") + r.shownModel + "\""), std::string::npos)
            << line;
    }
    for (const char* bad : {"crash.cr2", "cut.nef", "pipe.raf"}) EXPECT_EQ(row(bad), "") << bad;
}

TEST_F(CameraRawHost, InfoThumbAndDevelop) {
    std::string files;
    for (const Raw& r : kRaws) files += " " + Quoted(dir_ / r.name);
    test::ProgramRun info = Lumora("info --json" + files);
    ASSERT_EQ(info.status, 0);
    for (const Raw& r : kRaws) {
        SCOPED_TRACE(r.name);
        const size_t at = info.out.find((dir_ / r.name).string());
        ASSERT_NE(at, std::string::npos);
        // The entry ends at the first closing brace after "capture", so a brace closed earlier
        // does not cut it short.
        const std::string entry =
            info.out.substr(at, info.out.find('}', info.out.find("capture", at)) - at);
        // Sizes are reported upright: the 96 x 64 picture becomes 64 x 96 when the orientation is
        // a quarter turn.
        const bool quarter = r.orientation == 6 || r.orientation == 8;
        EXPECT_NE(entry.find(quarter ? "\"width\":64,\"height\":96" : "\"width\":96,\"height\":64"),
                  std::string::npos)
            << entry;
        for (std::string fact :
             {std::string("\"model\":\"") + r.shownModel + "\"",
              std::string("\"serial\":\"6001234\""),
              std::string("\"date\":\"2026-05-04T10:20:30\""), std::string("\"exposure_s\":0.008"),
              std::string("\"f_number\":5.6"), std::string("\"iso\":200"),
              std::string("\"focal_mm\":50")})
            EXPECT_NE(entry.find(fact), std::string::npos) << fact << " in " << entry;

        const fs::path png = dir_ / (std::string(r.name) + ".thumb.png");
        ASSERT_EQ(Lumora("thumb " + Quoted(dir_ / r.name) + " " + Quoted(png)).status, 0);
        ExpectUprightPng(png, 144, 96);
    }

    // The level shot develops upright at each balance the command names.
    for (const char* wb : {"as shot", "daylight", "auto"}) {
        SCOPED_TRACE(wb);
        // The first two letters, "as", "da" and "au", give each balance its own file and keep the
        // space of "as shot" out of the name.
        const fs::path png = dir_ / ("level-" + std::string(wb).substr(0, 2) + ".png");
        ASSERT_EQ(Lumora("develop " + Quoted(dir_ / "level.DNG") + " " + Quoted(png) + " --wb '" +
                         wb + "'")
                      .status,
                  0);
        if (std::string(wb) != "auto")  // grey world moves the grey of this picture
            ExpectUprightPng(png, 96, 64);
    }
    // A balance the command does not know must end in status 1 and leave no output file behind.
    test::ProgramRun refused = Lumora(
        "develop " + Quoted(dir_ / "level.DNG") + " " + Quoted(dir_ / "t.png") + " --wb tungsten",
        true);
    EXPECT_EQ(refused.status, 1);
    EXPECT_FALSE(fs::exists(dir_ / "t.png"));
}

// Raws calibrate as photos do: once the catalogue knows the camera by model and serial, its
// pixel size and the file's own focal length give the focal length in pixels.
TEST_F(CameraRawHost, RawsCalibrateFromTheCatalogue) {
    // Has to outlive both runs below, which are separate processes: the second is given no pixel
    // size and must find what the first one added.
    test::TempRegistry registry;
    const std::string nef = Quoted(dir_ / "side.nef"), dng = Quoted(dir_ / "level.DNG");
    test::ProgramRun added = Lumora(
        "calibrate --json --yes --lens-name Normal --add --pixel-size 4.35 " + nef + " " + dng,
        true);
    ASSERT_EQ(added.status, 0) << added.out;
    // 50 mm / 0.00435 mm is 11494.25 pixels; the text searched for stops at 11494.2, so further
    // digits do not matter.
    test::ProgramRun run = Lumora("calibrate --json " + nef + " " + dng);
    ASSERT_EQ(run.status, 0) << run.out;
    // 50 mm over 4.35 micrometres
    for (const char* model : {"Nikon D850", "Lumora Studio One"})
        EXPECT_NE(run.out.find(std::string("\"model\":\"") + model +
                               "\",\"serial\":\"6001234\",\"pixel_size_um\":4.35,"
                               "\"focal_length_px\":11494.2"),
                  std::string::npos)
            << model << " in " << run.out;
}

TEST_F(CameraRawHost, HostileRawsEndInAClearError) {
    struct Case {
        std::string name;
        std::string why;  // what the error names
    };
    fs::copy_file(fs::path(RAW_CORPUS) / "strip_outside_the_file", dir_ / "strip.nef");
    fs::copy_file(fs::path(RAW_CORPUS) / "cfa_36_colours_odd_header_crash", dir_ / "odd.dng");
    const std::vector<uint8_t> whole = test::CameraRawFile({});
    // Only the first 40 bytes are kept, so what the header points to lies past the end of the
    // file.
    test::WriteFile(dir_ / "cut.cr3", std::string(whole.begin(), whole.begin() + 40));
    ASSERT_EQ(mkfifo((dir_ / "pipe.orf").c_str(), 0600), 0);
    // The host hears that the file does not open; the library's log says why, in words.
    const Case cases[] = {{"strip.nef", "strip 0 lies outside the file"},
                          {"odd.dng", "damaged raw file (the CFA pattern"},
                          {"cut.cr3", "the file ends before the data it points to"},
                          {"pipe.orf", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One log for each case, so that a reason written for one file cannot satisfy the check of
        // another.
        const fs::path log = dir_ / (c.name + ".log");
        // The command is spelled out here because the variable has to stand before the program
        // name, where Lumora() has no room for it.
        test::ProgramRun run = test::RunProgram("LUMORA_LOG=" + Quoted(log) + " " +
                                                test::BuiltProgram("lumora").string() + " info " +
                                                Quoted(dir_ / c.name) + " 2>&1");
        EXPECT_EQ(run.status, 1) << run.out;
        if (c.why.empty()) {  // the host itself refuses what is no regular file
            EXPECT_NE(run.out.find("not a regular file"), std::string::npos) << run.out;
            continue;
        }
        EXPECT_NE(run.out.find("cannot open it as a picture"), std::string::npos) << run.out;
        const std::string said = test::ReadFile(log);
        EXPECT_NE(said.find(c.why), std::string::npos) << said;
    }
}

}  // namespace
}  // namespace lumora
