// The lumora command line as a user and a script meet it: run as processes against the built
// library, with the exit status and both streams checked.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "brx/image.h"
#include "support/camera_jpeg.h"
#include "support/exiv2_jpeg.h"
#include "support/loaded_module.h"
#include "support/process.h"
#include "support/ptpip_camera.h"
#include "support/temp_dir.h"
#include "support/temp_registry.h"
#include "tests/drivers/dcspro/dcspro_fixture.h"
#include "tools/samples/sample_pictures.h"
#include "tools/turntable_sim/turntable_sim.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Runs the built lumora program as a child process and checks its exit status, stdout and stderr,
// as a shell script would see them. Lumora() puts the program's path before the arguments and
// hands both to RunProcess; the options add a working folder, environment variables or a signal to
// send. The fixture shares one folder of sample files across the suite but gives each test a
// registry store of its own. Runs within one test share that store, so a camera added by one
// command can be looked up by the next. The interrupt tests watch the child's output, or the
// commands a simulated turntable received, to choose the moment for the signal.
test::ProcessResult Lumora(std::vector<std::string> args, test::ProcessOptions options = {}) {
    args.insert(args.begin(), test::BuiltProgram("lumora").string());
    return test::RunProcess(args, options);
}

// An empty part is found in any text, so a caller that means "nothing was printed" must compare
// with "" itself, as the table in StatusAndStreamsFollowTheConventions does.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A work folder with the demo's sample pictures, an empty file and a garbage one.
class CliTest : public ::testing::Test {
  protected:
    // Runs once, before the suite's first test. The order matters: Picture() and Path() read dir_,
    // and the copy at the end needs the sample pictures to be written already. The extra files sit
    // beside "pictures", not in it, so the scans of that folder do not meet them.
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        samples::WriteSamplePictures(*dir_ / "pictures");
        test::WriteFile(*dir_ / "empty.jpg", "");
        test::WriteFile(*dir_ / "garbage.png", "not a picture at all");
        fs::copy_file(Picture("landscape.jpg"), *dir_ / "-dash.jpg");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Picture(const std::string& name) {
        return (*dir_ / "pictures" / name).string();
    }
    static std::string Path(const std::string& name) { return (*dir_ / name).string(); }

    // Not static, unlike dir_: GoogleTest builds a new fixture object for each test, so each
    // starts with an empty store and a camera one test adds is unknown to the next.
    test::TempRegistry registry_;  // no command may touch the user's own store
    static test::TempDir* dir_;
};
test::TempDir* CliTest::dir_ = nullptr;

TEST_F(CliTest, StatusAndStreamsFollowTheConventions) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // expected in stdout ("" : stdout must be empty)
        std::string err;  // expected in stderr ("" : stderr must be empty)
    };
    const std::string good = Picture("studio_0001.JPG");
    const std::string missing = Path("missing.jpg");
    // Status 0 is success, 1 a run that failed on a file or device, 2 a command line that was
    // wrong. Each row holds one expected part per stream, so some commands appear several times to
    // check several parts. An empty string is a demand for silence, not a "don't care". The row
    // with a good and a missing file expects status 1 and still the good file's details on stdout.
    // "by -45" from 0 must read 315, because angles wrap into one turn, and "-45" must pass as a
    // value, not an option.
    const Case kCases[] = {
        {{"--help"}, 0, "usage: lumora [--help | --version] COMMAND", ""},
        {{"help", "info"}, 0, "usage: lumora info [OPTIONS] FILE...", ""},
        {{"--version"}, 0, "lumora " LUMORA_VERSION "\n", ""},
        {{}, 2, "", "no command given"},
        {{"bogus"}, 2, "", "'bogus' is not a lumora command"},
        {{"--bogus"}, 2, "", "unknown option '--bogus'"},
        {{"develop", "x.dcr"}, 2, "", "lumora develop: missing OUT.png"},
        {{"version", "extra"}, 2, "", "unexpected argument 'extra'"},
        {{"info"}, 2, "", "lumora info: missing FILE"},
        {{"info", "--frob", good}, 2, "", "unknown option '--frob'"},
        {{"info", "-x"}, 2, "", "unknown option '-x'"},
        {{"info", "-"}, 2, "", "'-' (standard input)"},
        {{"info", missing}, 1, "", missing + ": No such file or directory"},
        {{"info", Path("empty.jpg")}, 1, "", "empty.jpg: the file is empty"},
        {{"info", Path("garbage.png")}, 1, "", "garbage.png: does not decode as a picture"},
        {{"info", Path("pictures")}, 1, "", "Is a directory"},
        {{"info", good, missing}, 1, "model:    DCS620x", "No such file or directory"},
        {{"info", "--", Path("-dash.jpg")}, 0, "kind:     plain JPEG", ""},
        {{"info", "--json", good}, 0, "[{\"path\":\"" + good + "\",\"kind\":\"camera JPEG\"", ""},
        {{"--json", "info", good}, 0, "\"model\":\"DCS620x\",\"serial\":\"620123\"", ""},
        {{"thumb", good}, 2, "", "missing OUT.png"},
        {{"thumb", good, Path("t.png"), "more"}, 2, "", "unexpected argument 'more'"},
        {{"turntable", "angle"}, 2, "", "give either --port PATH or --simulate"},
        {{"turntable", "--simulate", "angle"}, 0, "angle 0.00\u00b0\n", "simulated turntable"},
        {{"turntable", "angle", "--simulate", "--json"}, 0, "{\"degrees\":0}\n", "simulated"},
        {{"turntable", "--simulate", "by", "-45"}, 0, "angle 315.00\u00b0\n", "simulated"},
        {{"turntable", "--simulate", "spin"}, 2, "", "unknown action 'spin'"},
        {{"turntable", "--simulate", "goto"}, 2, "", "missing DEG"},
        {{"turntable", "--steps", "0", "--simulate", "angle"}, 2, "", "--steps needs"},
        {{"turntable", "--port", missing, "angle"},
         1,
         "",
         "Can't open \"" + missing + "\" at 9600 baud."},
        {{"scan", missing}, 1, "", "No such file or directory"},
        {{"scan", "--page", "x", Path("pictures")}, 2, "", "--page needs a whole number"},
        {{"scan", "--list", Path("pictures")},
         0,
         Picture("landscape.jpg") + "\tgeneric\t300x200",
         ""},
        {{"scan", Path("pictures")}, 0, "skipped 1 file: 1 not a picture name", ""},
        {{"scan", "--list", Path("pictures")},
         0,
         "skipped " + Picture("chart.png") + ": not a picture name\nskipped 1 file",
         ""},
        {{"scan", "--json", Path("pictures")},
         0,
         "{\"path\":",
         "skipped " + Picture("chart.png") + ": not a picture name\n"},
        {{"scan", "--json", Path("pictures")},
         0,
         "{\"path\":\"" + Picture("chart.bmp") + "\"",
         "skipped 1 file"},
        {{"cameras", "--json"}, 0, "{\"drivers\":[{\"name\":\"Kodak DCS315 Camera\"", ""},
        {{"cameras"}, 0, "Kodak DCS315 Camera    started, simulated cameras: PDC_SDK.dll as /", ""},
        {{"cameras", "--json"}, 0, "\"library\":\"D1_Mod.md3\",\"loaded\":\"/", ""},
        {{"cameras", "--json"}, 0, "\"name\":\"Shutter speed\",\"text\":\"1/125\"", ""},
        {{"cameras", "extra"}, 2, "", "unexpected argument 'extra'"},
        {{"catalogue", "list", "--json"}, 0, "{\"master_directory\":", ""},
        {{"catalogue", "frob"}, 2, "", "unknown action 'frob'"},
        {{"calibrate", "--focal", "nope", good}, 2, "", "--focal needs a positive number"},
        {{"calibrate", "--bogus", good}, 2, "", "unknown option '--bogus'"},
    };
    for (const Case& c : kCases) {
        std::string line;
        for (const auto& a : c.args) line += " " + a;
        SCOPED_TRACE("lumora" + line);
        test::ProcessResult run = Lumora(c.args);
        EXPECT_EQ(run.ShellStatus(), c.status) << run.err;
        if (c.out.empty()) {
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_TRUE(Has(run.out, c.out)) << run.out;
        }
        if (c.err.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_TRUE(Has(run.err, c.err)) << run.err;
        }
        // On top of the row's own message, a usage error must show the usage line, and on stderr,
        // so that stdout stays empty for a script.
        if (c.status == 2) {
            EXPECT_TRUE(Has(run.err, "usage: lumora")) << run.err;
        }
    }
}

// Every command the host lists answers -h and --help with its own help, and does nothing
// else: "demo --help" makes no folder named "--help".
TEST_F(CliTest, EveryCommandHasItsHelp) {
    test::ProcessResult list = Lumora({"--help"});
    ASSERT_EQ(list.exitCode, 0);
    std::vector<std::string> commands;
    // The 10 is the length of "commands:\n", so reading starts at the first command's line. The
    // list ends at the first line that is not indented by two spaces.
    std::istringstream lines(list.out.substr(list.out.find("commands:\n") + 10));
    for (std::string line; std::getline(lines, line) && line.starts_with("  ");)
        commands.push_back(line.substr(2, line.find(' ', 2) - 2));
    // Guards the loops below: with an empty or badly parsed list they would run no checks and the
    // test would pass.
    ASSERT_GE(commands.size(), 9u) << list.out;
    // An empty working folder shared by all the help runs, so the single is_empty check after the
    // loop catches a file or folder made by any of them.
    test::TempDir cwd;
    for (const std::string& command : commands) {
        for (const char* flag : {"-h", "--help"}) {
            SCOPED_TRACE(command + " " + flag);
            test::ProcessOptions options;
            options.cwd = cwd.str();
            test::ProcessResult run = Lumora({command, flag}, options);
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_TRUE(run.out.starts_with("usage: lumora " + command)) << run.out;
            EXPECT_TRUE(Has(run.out, "  -h, --help")) << run.out;
            EXPECT_EQ(run.err, "");
        }
    }
    EXPECT_TRUE(fs::is_empty(cwd.path()));

    // The man page is the same text.
    test::ProcessResult man = Lumora({"--man"});
    EXPECT_EQ(man.exitCode, 0);
    EXPECT_TRUE(man.out.starts_with(".TH LUMORA 1")) << man.out;
    for (const std::string& command : commands)
        EXPECT_TRUE(Has(man.out, ".SS \"lumora " + command)) << command;
}

TEST_F(CliTest, CalibrateAndCatalogueSpeakMicrometresAndJson) {
    test::CameraJpeg jpeg;
    jpeg.model = "DCS315C";
    jpeg.serial = 4711;
    const std::string picture = (registry_.dir() / "shot.jpg").string();
    test::WriteFile(picture, jpeg.Bytes());
    // No --pixel-size is given, so the 9 micrometres must come from what the program knows about
    // the model. The focal length in pixels is 50 mm / 0.009 mm = 5555.5556; the expected
    // 5555.5557 is the nearest single-precision value, 5555.55566, to eight digits. The whole of
    // stdout is compared, so the notice about adding the camera has to go to stderr, or the JSON
    // would no longer parse.
    test::ProcessResult run = Lumora({"calibrate", "--json", "--add", "--focal", "50", picture});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "[{\"path\":\"" + picture +
                           "\",\"model\":\"DCS315C\",\"serial\":\"4711\",\"pixel_size_um\":"
                           "9,\"focal_length_px\":5555.5557}]\n");
    EXPECT_TRUE(Has(run.err, "[All Cameras] adding the camera")) << run.err;

    // A second process, which can know the camera only through the registry store the first one
    // wrote.
    run = Lumora({"catalogue", "list", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "{\"name\":\"\",\"model\":\"DCS315C\",\"serial\":\"4711\""))
        << run.out;
}

// A photo whose camera kept its serial number nowhere: --serial gives it, and the camera is
// found (or added) under that serial; a serial the photo carries is its own.
TEST_F(CliTest, CalibrateTakesTheSerialAPhotoLacks) {
    const std::string bare = (registry_.dir() / "bare.jpg").string();
    const std::string tagged = (registry_.dir() / "tagged.jpg").string();
    const std::string base = test::PlainJpeg(64, 48);
    // Both files hold the same image and differ only in their tags. This one names a maker and
    // model but no serial number; the other carries "#1120504235", which is expected back without
    // its "#".
    test::WriteFile(bare, test::WithExiv2Tags(base, {{"Exif.Image.Make", "NIKON CORPORATION"},
                                                     {"Exif.Image.Model", "NIKON Z 6"}}));
    test::WriteFile(tagged,
                    test::WithExiv2Tags(base, {{"Exif.Image.Make", "Canon"},
                                               {"Exif.Image.Model", "Canon EOS 40D"},
                                               {"Exif.Canon.SerialNumber", "#1120504235"}}));

    test::ProcessResult run = Lumora({"calibrate", bare});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Has(run.out, "camera 'Nikon Z 6', serial number ''")) << run.out;
    EXPECT_TRUE(Has(run.out, "Camera serial number undefined")) << run.out;

    // One --serial for two photos: it must fill the gap in the first and leave the second's own
    // number alone. The checks below would fail if 6012345 were given to both.
    run = Lumora({"calibrate", "--json", "--add", "--pixel-size", "5.9", "--focal", "50",
                  "--serial", "6012345", bare, tagged});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(
        Has(run.out, "\"model\":\"Nikon Z 6\",\"serial\":\"6012345\",\"pixel_size_um\":5.9"))
        << run.out;
    EXPECT_TRUE(Has(run.out, "\"model\":\"Canon EOS 40D\",\"serial\":\"1120504235\"")) << run.out;

    run = Lumora({"catalogue", "list"});
    EXPECT_TRUE(Has(run.out, "6012345")) << run.out;
    EXPECT_TRUE(Has(run.out, "1120504235")) << run.out;
    // An empty --serial is a usage error, not a way to ask for a camera without a number.
    EXPECT_EQ(Lumora({"calibrate", "--serial", "", bare}).exitCode, 2);
}

// info says how a photo is to be turned and what its decoder passed over; a damaged picture
// that still decodes keeps exit status 0.
TEST_F(CliTest, InfoReportsOrientationAndDamage) {
    test::TempDir dir;
    const std::string turned = (dir / "turned.jpg").string(), cut = (dir / "cut.jpg").string();
    // Stored as 300 x 200; orientation 8 is a quarter turn, so the upright size swaps to 200 x
    // 300.
    test::WriteFile(turned, test::WithExiv2Tags(test::PlainJpeg(300, 200),
                                                {{"Exif.Image.Orientation", "short:8"}}));
    const std::string whole = test::PlainJpeg(600, 450);
    // The first third of the file keeps the header, so the size still reads as 600 x 450 while the
    // image data stops short.
    test::WriteFile(cut, whole.substr(0, whole.size() / 3));

    test::ProcessResult run = Lumora({"info", turned, cut});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.out,
                    "turned:   turned a quarter anticlockwise (orientation 8), upright "
                    "200 x 300\n"))
        << run.out;
    // Compared as a whole, so this also proves that the undamaged picture causes no message.
    EXPECT_EQ(run.err, "lumora info: " + cut + ": damaged: the data ends early\n");

    run = Lumora({"info", "--json", turned, cut});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.out,
                    "\"orientation\":8,\"upright\":{\"width\":200,\"height\":300},"
                    "\"warnings\":[]"))
        << run.out;
    // The cut picture has no orientation tag and is reported as 1, upright as stored. In JSON the
    // damage is an entry in the picture's own warnings; the intact one has an empty list.
    EXPECT_TRUE(Has(run.out,
                    "\"orientation\":1,\"upright\":{\"width\":600,\"height\":450},"
                    "\"warnings\":[\"damaged: the data ends early\"]"))
        << run.out;
}

// thumb writes the format its output's name asks for, at the size asked, upright.
TEST_F(CliTest, ThumbWritesTheFormatAndSizeAsked) {
    test::TempDir out;
    const std::string turned = (out / "turned.jpg").string();
    test::WriteFile(turned, test::WithExiv2Tags(test::PlainJpeg(300, 200),
                                                {{"Exif.Image.Orientation", "short:6"}}));
    // The size is the longer side and the other follows in proportion: landscape.jpg is 300 x 200,
    // so 40 gives 40 * 200 / 300 = 26.67, rounded to 27. The turned picture is 200 x 300 once
    // upright, so 600 gives 400 x 600. An empty message matches any output.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* file;  // written, "" none
        bool jpeg;
        int width, height;
        const char* message;  // on stdout when 0, else on stderr
    } kCases[] = {
        {{Picture("landscape.jpg"), "a.png"}, 0, "a.png", false, 144, 96, "144 x 96 thumbnail"},
        {{Picture("landscape.jpg"), "b.JPG"}, 0, "b.JPG", true, 144, 96, "144 x 96"},
        {{"--size", "40", Picture("landscape.jpg"), "c.png"}, 0, "c.png", false, 40, 27, ""},
        // Larger than the library's thumbnail: made from the full picture.
        {{"-s", "600", Picture("landscape.jpg"), "d.jpeg"}, 0, "d.jpeg", true, 600, 400, ""},
        {{"--size", "600", turned, "e.png"}, 0, "e.png", false, 400, 600, ""},
        {{Picture("landscape.jpg"), "f.gif"}, 2, "", false, 0, 0, "write a .png or a .jpg"},
        {{"--size", "0", Picture("landscape.jpg"), "g.png"}, 2, "", false, 0, 0, "--size needs"},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> args = {"thumb"};
        // An argument with a dot and no slash is taken for an output name and placed in the
        // temporary folder: "a.png" is moved there, while "--size", "40" and the full input paths
        // pass unchanged. A new row with a value such as "1.5" would be turned into a path too.
        // The output has to stay last, because the checks below read args.back().
        for (const std::string& a : c.args)
            args.push_back(a.find('.') != std::string::npos && a.find('/') == std::string::npos
                               ? (out / a).string()
                               : a);
        SCOPED_TRACE(args.back());
        test::ProcessResult run = Lumora(args);
        EXPECT_EQ(run.exitCode, c.status) << run.err;
        EXPECT_TRUE(Has(c.status == 0 ? run.out : run.err, c.message)) << run.out << run.err;
        // A refused command must not leave a file behind, not even an empty one.
        if (!*c.file) {
            EXPECT_FALSE(fs::exists(args.back()));
            continue;
        }
        const std::string bytes = test::ReadFile(args.back());
        // FF D8 opens every JPEG file. Comparing the result with c.jpeg checks both ways: a .png
        // output must not begin with it, and "b.JPG" shows that the ending's case does not matter.
        EXPECT_EQ(bytes.substr(0, 2) == "\xFF\xD8", c.jpeg);
        std::unique_ptr<brx::Snap> written = brx::ReadImage(args.back().c_str());
        ASSERT_TRUE(written);
        EXPECT_EQ(written->width(), c.width);
        EXPECT_EQ(written->height(), c.height);
    }
}

// A series whose camera the catalogue does not know is refused once, before the first stop,
// unless --add adds it with its data; nothing is taken.
TEST_F(CliTest, SeriesAsksAboutItsCameraOnceBeforeTheFirstStop) {
    const std::string folder = (registry_.dir() / "turn").string();
    test::ProcessResult run =
        Lumora({"series", "--camera", "2", "--stops", "3", "--simulate", folder});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_TRUE(Has(run.err, "cannot be calibrated")) << run.err;
    EXPECT_TRUE(Has(run.err, "--add adds it")) << run.err;
    const std::string said = run.out + run.err;  // the question goes where the host prints
    // The first search finds the refusal; the second, starting one character later, looks for the
    // bare "[All Cameras]" so that any further question counts, whatever its answer. If the first
    // finds nothing, first + 1 wraps to 0 and the second searches the whole text, which does no
    // harm.
    const auto first = said.find("[All Cameras] refused");
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find("[All Cameras]", first + 1), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(fs::path(folder) / "series.json"));

    // The same folder and store as the refused run, now with the data the camera lacks. Three
    // stops divide the turn into steps of 120 degrees, 0, 120 and 240, so the last one is reported
    // at 240.0.
    run = Lumora({"series", "--camera", "2", "--stops", "3", "--simulate", "--add", "--pixel-size",
                  "9", "--focal", "50", folder});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.err, "stop 3/3 at 240.0")) << run.err;  // progress goes to stderr
    EXPECT_TRUE(Has(run.err, "pixel size 9.00")) << run.err;
    EXPECT_TRUE(Has(run.out, "3 of 3 pictures")) << run.out;
}

// Each command's help lists the options it takes, each once.
TEST_F(CliTest, HelpListsEachOptionOnceWhereItApplies) {
    const struct {
        const char* command;
        const char* listed;  // "" none
        const char* absent;  // "" none
    } kCases[] = {
        {"catalogue", "--yes", "--add"},   {"calibrate", "--serial SERIAL", ""},
        {"series", "--json", ""},          {"develop", "Day light, Tungsten", ""},
        {"shoot", "Production 8x8x3", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.command);
        test::ProcessResult run = Lumora({c.command, "--help"});
        ASSERT_EQ(run.exitCode, 0);
        if (*c.listed) {
            EXPECT_TRUE(Has(run.out, c.listed)) << run.out;
        }
        if (*c.absent) {
            // The added space ends the option's name, so a longer option that merely begins with
            // the same letters is not taken for it.
            EXPECT_FALSE(Has(run.out, std::string(c.absent) + " ")) << run.out;
        }
        // No option twice.
        std::istringstream lines(run.out);
        std::vector<std::string> options;
        for (std::string line; std::getline(lines, line);) {
            const size_t dash = line.find("--");
            // An option line is indented and has its "--" before column 8: in "  -h, --help" it is
            // at 6. A "--" further right belongs to a description and is passed over. The name
            // ends at a space or comma.
            if (line.starts_with("  ") && dash != std::string::npos && dash < 8)
                options.push_back(line.substr(dash, line.find_first_of(" ,", dash) - dash));
        }
        // adjacent_find compares neighbours only, so the names must be sorted for a repeat to
        // show.
        std::sort(options.begin(), options.end());
        EXPECT_EQ(std::adjacent_find(options.begin(), options.end()), options.end()) << run.out;
    }
}

// Ctrl-C and SIGTERM stop a watching scan through the model's own stop; the shell sees 130
// and 143.
// A network camera named for the gPhoto2 driver: kept in the registry, listed with its
// settings by every later run, and shot with; a malformed name is a usage error.
TEST_F(CliTest, CamerasAndShootDriveANetworkCameraThroughTheGphoto2Driver) {
    PtpipSimConfig config{};
    config.model = "Lumora Z9";
    config.serial = "LPC000321";
    test::SimCamera sim(config);
    test::TempDir home;
    test::ProcessOptions options;
    // HOME is an empty temporary folder, so settings files in the user's own home neither affect
    // these runs nor get changed by them.
    options.env = {{"HOME", home.str()}};
    test::ProcessResult bad = Lumora({"cameras", "--gphoto2-camera", "ptpip:127.0.0.1"}, options);
    EXPECT_EQ(bad.ShellStatus(), 2);
    EXPECT_TRUE(Has(bad.err, "--gphoto2-camera takes MODEL=PORT")) << bad.err;

    // Only this run is told about the camera. The shoot command below gets just a number, so it
    // works only if the name was kept in the registry.
    test::ProcessResult named =
        Lumora({"cameras", "--gphoto2-camera", "PTP/IP Camera=" + sim.path()}, options);
    ASSERT_EQ(named.ShellStatus(), 0) << named.err;
    EXPECT_TRUE(Has(named.out, "gPhoto2 Camera         started")) << named.out;
    const size_t at = named.out.find(" Lumora Z9, serial LPC000321, pictures .jpg");
    ASSERT_NE(at, std::string::npos) << named.out;
    EXPECT_TRUE(Has(named.out.substr(at), "ISO Speed: 100")) << named.out;
    // The number is not fixed, as other drivers list cameras too. Searching backwards from the
    // model name finds the "#" of the same entry: for "#3 Lumora Z9" the text between the two is
    // "3".
    const size_t hash = named.out.rfind('#', at);
    const std::string number = named.out.substr(hash + 1, at - hash - 1);

    const std::string out = Path("gphoto2-shot.jpg");
    test::ProcessResult shot = Lumora({"shoot", "--camera", number, out}, options);
    ASSERT_EQ(shot.ShellStatus(), 0) << shot.err << shot.out;
    EXPECT_EQ(test::ReadFile(out).substr(0, 3), "\xFF\xD8\xFF");
    // Exactly one capture over all the runs, so listing the cameras must not take a picture; and
    // no object may remain on the camera after the shot.
    EXPECT_EQ(sim_ptpip_capture_count(sim.camera), 1u);
    EXPECT_EQ(sim_ptpip_object_count(sim.camera), 0u);
}

TEST_F(CliTest, InterruptStopsAScanPromptly) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        test::ProcessOptions options;
        // Called with the output so far; 0 means "not yet". Waiting for "watching " makes sure the
        // signal meets a scan that is already watching, not a program still starting.
        options.signalWhen = [signal](const std::string& out, const std::string&) {
            return Has(out, "watching ") ? signal : 0;
        };
        test::ProcessResult run = Lumora({"scan", "--watch", Path("pictures")}, options);
        EXPECT_EQ(run.ShellStatus(), 128 + signal) << run.err;
        // The line on stdout tells an orderly stop from a process simply killed by the signal,
        // which would give the same shell status.
        EXPECT_TRUE(Has(run.out, "stopped\n")) << run.out;
    }
}

// The raw kinds come with their drivers: a scan opens .dcr and .tif raws as the library does.
TEST_F(CliTest, AScanOpensTheRawKindsTheDriversBring) {
    test::TempDir folder;
    test::RawCard(64, 48).Write(folder, "shot.dcr", test::RawCard::kDaylight);
    test::RawCard(64, 48).Write(folder, "shot.tif", test::RawCard::kDaylight, 1, "DCS315");
    fs::copy_file(Picture("landscape.jpg"), folder / "landscape.jpg");
    test::ProcessResult run = Lumora({"scan", "--list", folder.str()});
    EXPECT_EQ(run.ShellStatus(), 0) << run.err;
    EXPECT_TRUE(Has(run.out, (folder / "shot.dcr").string() + "\tDCS Pro raw\t64x48")) << run.out;
    EXPECT_TRUE(Has(run.out, (folder / "shot.tif").string() + "\t")) << run.out;
    // Together with status 0 this shows that neither raw file was passed over; the .tif line above
    // checks only that the file is listed, not its kind or size.
    EXPECT_TRUE(Has(run.out, "no files skipped")) << run.out;
}

// A scan still loading thumbnails stops at the signal too.
TEST_F(CliTest, InterruptStopsAScanThatIsLoading) {
    test::TempDir folder;
    // Enough files to keep the scan loading when the signal arrives; with a handful it could
    // finish first and print its summary.
    for (int i = 0; i < 3000; ++i)
        fs::copy_file(Picture("landscape.jpg"), folder / ("shot_" + std::to_string(i) + ".jpg"));
    test::ProcessOptions options;
    options.signalWhen = [](const std::string& out, const std::string&) {
        return Has(out, "scanning ") ? SIGTERM : 0;
    };
    test::ProcessResult run = Lumora({"scan", folder.str()}, options);
    EXPECT_EQ(run.ShellStatus(), 128 + SIGTERM) << run.out << run.err;
    EXPECT_TRUE(Has(run.err, "lumora scan: interrupted")) << run.err;
    EXPECT_FALSE(Has(run.out, "rows, ")) << run.out;  // no summary: it did not finish
}

// Interrupted while it waits for the table, the command stops the table first.
TEST_F(CliTest, InterruptStopsTheTurntable) {
    sim::SimOptions slow;
    slow.stepsPerSecondPerUnit = 0.01;  // speed 1: 4 steps a second
    sim::TurntableSim table(slow);
    table.Start();
    // This process starts the table and exits, leaving it turning. The slow speed keeps it in
    // motion until the wait command is interrupted.
    ASSERT_EQ(Lumora({"turntable", "--port", table.path(), "run", "forward"}).exitCode, 0);
    ASSERT_TRUE(table.Moving());
    // Drops what the run command sent, so the counts and searches below see only the commands of
    // the wait.
    table.ClearCommands();
    test::ProcessOptions options;
    // The output is ignored here. Two "^" commands recorded since the clearing show that the wait
    // is already talking to the table, so the signal cannot come too early.
    options.signalWhen = [&](const std::string&, const std::string&) {
        std::vector<std::string> sent = table.Commands();
        return std::count(sent.begin(), sent.end(), "^") >= 2 ? SIGINT : 0;
    };
    test::ProcessResult run = Lumora({"turntable", "--port", table.path(), "wait"}, options);
    EXPECT_EQ(run.ShellStatus(), 130) << run.err;
    EXPECT_TRUE(Has(run.err, "interrupted: the table was stopped")) << run.err;
    std::vector<std::string> sent = table.Commands();
    // The escape character is the stop command. Its arrival and the table's standstill are checked
    // separately, so neither a message without effect nor a table that ended its run unaided is
    // enough.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "\x1b"), sent.end());
    EXPECT_FALSE(table.Moving());
}

}  // namespace
}  // namespace lumora
