// The lumora host's calibrate and catalogue commands, run as their own processes against the
// built library: questions are answered from the options or refused, never waited for.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "support/camera_jpeg.h"
#include "support/loaded_module.h"
#include "support/temp_dir.h"
#include "support/temp_registry.h"
#include "support/unprivileged.h"

namespace lumora {
namespace {

using test::BuiltProgram;
using test::RunProgram;

std::string Lumora(const std::string& args) {
    // stdin closed: a command that waited for an answer would fail instead of hanging.
    return BuiltProgram("lumora").string() + " " + args + " < /dev/null 2>&1";
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(HostCommands, CalibrateRefusesQuestionsUnlessAnsweredByOptions) {
    test::TempRegistry registry;
    test::CameraJpeg jpeg;
    jpeg.model = "DCS315C";
    jpeg.serial = 4711;
    const std::string picture = (registry.dir() / "shot.jpg").string();
    test::WriteFile(picture, jpeg.Bytes());

    // Unknown camera, nobody to add it: refused, reported, exit status 1.
    test::ProgramRun run = RunProgram(Lumora("calibrate " + picture));
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(Has(run.out, "camera 'DCS315C', serial number '4711'")) << run.out;
    EXPECT_TRUE(Has(run.out, "Camera model unknown: 'DCS315C'")) << run.out;
    EXPECT_TRUE(Has(run.out, "refused")) << run.out;

    // Added through the dialog with its focal length: 50 mm at 9 um.
    run = RunProgram(Lumora("calibrate --add --focal 50 " + picture));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "pixel size 9 \u00b5m")) << run.out;
    EXPECT_TRUE(Has(run.out, "focal length 5555.6 pixels")) << run.out;

    // Now known: nothing is asked.
    run = RunProgram(Lumora("calibrate " + picture));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_FALSE(Has(run.out, "[")) << run.out;

    run = RunProgram(Lumora("calibrate --focal nope " + picture));
    EXPECT_EQ(run.status, 2) << run.out;
}

TEST(HostCommands, CatalogueSetMasterExportListImport) {
    test::TempRegistry registry;
    test::TempDir share;
    test::CameraJpeg jpeg;
    jpeg.model = "D1X";
    jpeg.serial = 99;
    const std::string picture = (registry.dir() / "d1x.jpg").string();
    test::WriteFile(picture, jpeg.Bytes());
    ASSERT_EQ(RunProgram(Lumora("calibrate --add --focal 28 " + picture)).status, 0);

    test::ProgramRun run = RunProgram(Lumora("catalogue set-master " + share.str()));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "master directory: " + share.str())) << run.out;

    run = RunProgram(Lumora("catalogue export"));
    EXPECT_EQ(run.status, 0) << run.out;
    const std::string file = test::ReadFile(share / "MasterCameraList.dat");
    EXPECT_TRUE(Has(file, "\"D1X\"")) << file;

    run = RunProgram(Lumora("catalogue list"));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "D1X")) << run.out;
    EXPECT_TRUE(Has(run.out, "99")) << run.out;

    // A second machine: its own store, the same share.
    test::TempRegistry second;
    ASSERT_EQ(RunProgram(Lumora("catalogue set-master " + share.str())).status, 0);
    run = RunProgram(Lumora("catalogue import"));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "D1X")) << run.out;
    run = RunProgram(Lumora("calibrate " + picture));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "focal length 3500.0 pixels")) << run.out;

    run = RunProgram(Lumora("catalogue"));
    EXPECT_EQ(run.status, 2);
}

// A store file made read-only: every command that would store something fails with the
// store's reason and exit status 1, and the store keeps what it had. Run as an ordinary
// user (root may write a read-only file).
TEST(HostCommands, AReadOnlyStoreFailsEverySaveLoudly) {
    test::TempRegistry registry;
    test::TempDir share;
    ASSERT_EQ(chmod(registry.dir().path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(share.path().c_str(), 0777), 0);
    auto asUser = [](const std::string& args) {
        return RunProgram(test::UnprivilegedPrefix() + Lumora(args));
    };
    test::CameraJpeg d1x;
    d1x.model = "D1X";
    d1x.serial = 99;
    test::CameraJpeg dcs;
    dcs.model = "DCS315C";
    dcs.serial = 7;
    const std::string first = (registry.dir() / "d1x.jpg").string();
    const std::string second = (registry.dir() / "dcs.jpg").string();
    test::WriteFile(first, d1x.Bytes());
    test::WriteFile(second, dcs.Bytes());
    ASSERT_EQ(asUser("calibrate --add --focal 28 " + first).status, 0);
    ASSERT_EQ(asUser("catalogue set-master " + share.str()).status, 0);
    test::WriteFile(share / "MasterCameraList.dat", R"([]
_ItemType_ = "Camera_models"
_ItemName_ = "Shared model"
[]
)");
    const std::string listed = asUser("catalogue list").out;
    ASSERT_TRUE(Has(listed, "D1X")) << listed;

    ASSERT_EQ(chmod(registry.file().c_str(), 0444), 0);
    const std::string readOnly = "attempt to write a readonly database";
    for (const std::string& command :
         {"calibrate --add --focal 50 " + second, std::string("catalogue import"),
          std::string("catalogue export"), "catalogue set-master " + registry.dir().str()}) {
        SCOPED_TRACE(command);
        test::ProgramRun run = asUser(command);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_TRUE(Has(run.out, readOnly)) << run.out;
    }
    test::ProgramRun run = asUser("catalogue list");
    EXPECT_EQ(run.out, listed);
    EXPECT_FALSE(Has(run.out, "DCS315C")) << run.out;
    EXPECT_FALSE(Has(run.out, "Shared model")) << run.out;
}

}  // namespace
}  // namespace lumora
