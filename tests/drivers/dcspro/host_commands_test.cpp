// The lumora host's camera and raw commands, run as a user runs them, over the stand-ins.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/image_compare.h"
#include "support/loaded_module.h"
#include "support/temp_dir.h"
#include "tests/drivers/dcspro/dcspro_fixture.h"

namespace lumora {
namespace {

test::ProgramRun Lumora(const std::string& args) {
    return test::RunProgram(test::BuiltProgram("lumora").string() + " " + args + " 2>/dev/null");
}

// Single quotes keep a path as one shell argument even when it holds spaces; the path itself must
// not contain a single quote.
std::string Quoted(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

// The number "lumora cameras" gives the simulated DCS Pro camera ("#2 DCS 760, ..."), as
// text; every stand-in's cameras are listed.
std::string DcsProCamera() {
    const std::string out = Lumora("cameras").out;
    const size_t at = out.find(" DCS 760, serial");
    // The search runs backwards from the name, so it finds the nearest number sign before it. In
    // "#2 DCS 760, serial" the sign is at 0 and the match at 2, which leaves one character, "2".
    // When nothing matches, "0" is a number that shoot refuses with status 2, so the caller's
    // assertion fails.
    const size_t hash = out.rfind('#', at);
    return at == std::string::npos || hash == std::string::npos
               ? "0"
               : out.substr(hash + 1, at - hash - 1);
}

TEST(DcsProHost, CamerasListsTheCameraWithItsProperties) {
    test::ProgramRun run = Lumora("cameras");
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Kodak DCS7XX Camera    started"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("#" + DcsProCamera() + " DCS 760, serial K760-01001, pictures .dcr"),
              std::string::npos);
    EXPECT_NE(run.out.find("* Shutter speed  1/125"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Top:80 Left:100 Bottom:160 Right:200"), std::string::npos);
}

TEST(DcsProHost, ShootSavesAndDevelopsAndDevelopTakesTheSettingsByName) {
    test::TempDir dir;
    auto raw = dir / "shot.dcr", png = dir / "shot.png";
    test::ProgramRun run = Lumora("shoot --camera " + DcsProCamera() + " " + Quoted(raw) +
                                  " --develop " + Quoted(png) + " --wb 'day light'");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, raw.string() + "\n" + png.string() + "\n");
    std::unique_ptr<brx::Snap> developed = brx::ReadImage(png.c_str());
    ASSERT_TRUE(developed);
    std::vector<uint8_t> card = rawkit::TestCard(600, 400);
    ASSERT_EQ(developed->width(), 600);
    EXPECT_GT(test::Psnr(developed->data(), card.data(), card.size()), 30.0);

    auto linear = dir / "linear.png";
    // The balance is given in capitals and the type without spaces, so this also shows how loosely
    // names are matched.
    EXPECT_EQ(Lumora("develop " + Quoted(raw) + " " + Quoted(linear) +
                     " --wb TUNGSTEN --type linear8x8x3")
                  .status,
              0);
    EXPECT_TRUE(std::filesystem::exists(linear));
    // Nothing sampled: "calculate" develops at the as-shot balance.
    EXPECT_EQ(
        Lumora("develop " + Quoted(raw) + " " + Quoted(dir / "calculated.png") + " --wb calculate")
            .status,
        0);

    struct Case {
        const char* args;
        int status;
    };
    // Status 2 goes with a command line that is refused as written, status 1 with one that is
    // understood but whose work fails. The last case is refused because --wb comes without
    // --develop.
    const Case kCases[] = {
        {"develop RAW x.png --wb moonlight", 2},
        {"develop RAW x.png --type 'Linear 16x16x3'", 1},  // 16-bit types do not develop
        {"develop RAW x.png --bogus", 2},
        {"develop RAW", 2},
        {"develop MISSING x.png", 1},
        {"shoot --camera 99 x.dcr", 1},  // no such camera
        {"shoot --camera 0 x.dcr", 2},
        {"shoot x.dcr", 2},
        {"shoot --camera 1 x.dcr --wb tungsten", 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.args);
        std::string args = c.args;
        // The temporary directory is known only at run time, so the table holds placeholder words
        // that are replaced here by quoted paths.
        if (auto at = args.find("RAW"); at != std::string::npos)
            args.replace(at, 3, Quoted(raw));
        if (auto at = args.find("MISSING"); at != std::string::npos)
            args.replace(at, 7, Quoted(dir / "missing.dcr"));
        EXPECT_EQ(Lumora(args + " ").status, c.status);
    }
}

}  // namespace
}  // namespace lumora
