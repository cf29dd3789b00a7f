// The lumora command-line host, run as a process against the built library.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/loaded_module.h"
#include "support/temp_dir.h"

namespace lumora {
namespace {

// Runs the built lumora program and checks its exit status, its output and the folder it makes.
// Host() gives the program's path, and each test appends arguments to it as one command line, with
// quotes around paths.
std::string Host() {
    return test::BuiltProgram("lumora").string();
}

TEST(LumoraHost, VersionNamesTheLibraryAndItsFile) {
    auto run = test::RunProgram(Host() + " version");
    EXPECT_EQ(run.status, 0);
    // The host must print the resolved path, so the expected one has its symbolic links resolved
    // too.
    auto file = std::filesystem::canonical(test::BuiltLibrary("libLumora.so"));
    EXPECT_EQ(run.out, "Lumora " LUMORA_VERSION "\n" + file.string() + "\n");
}

TEST(LumoraHost, DemoRunsInTheGivenFolder) {
    test::TempDir dir;
    auto work = dir / "demo work";  // made when missing; a blank in the name is fine
    // Without the reconstruction step: COLMAP's minute runs in its own suite, once.
    auto run = test::RunProgram("LUMORA_COLMAP=off " + Host() + " demo '" + work.string() + "'");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Lumora " LUMORA_VERSION), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("exports: AllocGlobalData FreeGlobalData StaticIObjectFactory\n"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(std::filesystem::is_directory(work));
}

TEST(LumoraHost, RefusesBadUse) {
    test::TempDir dir;
    test::WriteFile(dir / "file", "not a folder");
    struct Case {
        std::string args;
        // 2 stands for a malformed command line, 1 for a well-formed demo command that fails
        // because its folder is an ordinary file.
        int status;
    } const cases[] = {
        {"", 2},
        {"no-such-command", 2},
        {"version extra", 2},
        {"demo", 2},
        {"demo '" + (dir / "file").string() + "'", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(test::RunProgram(Host() + " " + c.args + " 2>/dev/null").status, c.status);
    }
}

}  // namespace
}  // namespace lumora
