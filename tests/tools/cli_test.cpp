// The lumora command line as a user and a script meet it: run as processes against the built
// library, with the exit status and both streams checked.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/camera_jpeg.h"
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

test::ProcessResult Lumora(std::vector<std::string> args, test::ProcessOptions options = {}) {
    args.insert(args.begin(), test::BuiltProgram("lumora").string());
    return test::RunProcess(args, options);
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A work folder with the demo's sample pictures, an empty file and a garbage one.
class CliTest : public ::testing::Test {
  protected:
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
    const Case kCases[] = {
        {{"--help"}, 0, "usage: lumora [--help | --version] COMMAND", ""},
        {{"help", "info"}, 0, "usage: lumora info [OPTIONS] FILE...", ""},
        {{"--version"}, 0, "lumora " LUMORA_VERSION "\n", ""},
        {{}, 2, "", "no command given"},
        {{"bogus"}, 2, "", "'bogus' is not a lumora command"},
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
        {{"scan", "--json", Path("pictures")},
         0,
         "{\"path\":\"" + Picture("chart.bmp") + "\"",
         "skipped 1 file"},
        {{"cameras", "--json"}, 0, "{\"drivers\":[{\"name\":\"Kodak DCS315 Camera\"", ""},
        {{"cameras", "extra"}, 2, "", "unexpected argument 'extra'"},
        {{"catalogue", "list", "--json"}, 0, "{\"masterDirectory\":", ""},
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
    std::istringstream lines(list.out.substr(list.out.find("commands:\n") + 10));
    for (std::string line; std::getline(lines, line) && line.starts_with("  ");)
        commands.push_back(line.substr(2, line.find(' ', 2) - 2));
    ASSERT_GE(commands.size(), 9u) << list.out;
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
    test::ProcessResult run = Lumora({"calibrate", "--json", "--add", "--focal", "50", picture});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "[{\"path\":\"" + picture +
                           "\",\"model\":\"DCS315C\",\"serial\":\"4711\",\"pixelSizeMicrometres\":"
                           "9,\"focalLengthPixels\":5555.5557}]\n");
    EXPECT_TRUE(Has(run.err, "[All Cameras] adding the camera")) << run.err;

    run = Lumora({"catalogue", "list", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "{\"name\":\"\",\"model\":\"DCS315C\",\"serial\":\"4711\""))
        << run.out;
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
    options.env = {{"HOME", home.str()}};
    test::ProcessResult bad = Lumora({"cameras", "--gphoto2-camera", "ptpip:127.0.0.1"}, options);
    EXPECT_EQ(bad.ShellStatus(), 2);
    EXPECT_TRUE(Has(bad.err, "--gphoto2-camera takes MODEL=PORT")) << bad.err;

    test::ProcessResult named =
        Lumora({"cameras", "--gphoto2-camera", "PTP/IP Camera=" + sim.path()}, options);
    ASSERT_EQ(named.ShellStatus(), 0) << named.err;
    EXPECT_TRUE(Has(named.out, "gPhoto2 Camera         started")) << named.out;
    const size_t at = named.out.find(" Lumora Z9, serial LPC000321, pictures .jpg");
    ASSERT_NE(at, std::string::npos) << named.out;
    EXPECT_TRUE(Has(named.out.substr(at), "ISO Speed: 100")) << named.out;
    const size_t hash = named.out.rfind('#', at);
    const std::string number = named.out.substr(hash + 1, at - hash - 1);

    const std::string out = Path("gphoto2-shot.jpg");
    test::ProcessResult shot = Lumora({"shoot", "--camera", number, out}, options);
    ASSERT_EQ(shot.ShellStatus(), 0) << shot.err << shot.out;
    EXPECT_EQ(test::ReadFile(out).substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(sim_ptpip_capture_count(sim.camera), 1u);
    EXPECT_EQ(sim_ptpip_object_count(sim.camera), 0u);
}

TEST_F(CliTest, InterruptStopsAScanPromptly) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        test::ProcessOptions options;
        options.signalWhen = [signal](const std::string& out, const std::string&) {
            return Has(out, "watching ") ? signal : 0;
        };
        test::ProcessResult run = Lumora({"scan", "--watch", Path("pictures")}, options);
        EXPECT_EQ(run.ShellStatus(), 128 + signal) << run.err;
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
    EXPECT_TRUE(Has(run.out, "no files skipped")) << run.out;
}

// A scan still loading thumbnails stops at the signal too.
TEST_F(CliTest, InterruptStopsAScanThatIsLoading) {
    test::TempDir folder;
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
    ASSERT_EQ(Lumora({"turntable", "--port", table.path(), "run", "forward"}).exitCode, 0);
    ASSERT_TRUE(table.Moving());
    table.ClearCommands();
    test::ProcessOptions options;
    options.signalWhen = [&](const std::string&, const std::string&) {
        std::vector<std::string> sent = table.Commands();
        return std::count(sent.begin(), sent.end(), "^") >= 2 ? SIGINT : 0;
    };
    test::ProcessResult run = Lumora({"turntable", "--port", table.path(), "wait"}, options);
    EXPECT_EQ(run.ShellStatus(), 130) << run.err;
    EXPECT_TRUE(Has(run.err, "interrupted: the table was stopped")) << run.err;
    std::vector<std::string> sent = table.Commands();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "\x1b"), sent.end());
    EXPECT_FALSE(table.Moving());
}

}  // namespace
}  // namespace lumora
