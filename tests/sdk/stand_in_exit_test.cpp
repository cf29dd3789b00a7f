// Each vendor stand-in answers a client that closes it only as the process ends, from a static
// destructor that runs after the stand-in's own would have, or from a finaliser that runs
// after the stand-in's finalisers: its state is never destroyed at exit.
#include <gtest/gtest.h>

#include <string>

#include "support/loaded_module.h"
#include "support/process.h"

namespace lumora {
namespace {

TEST(StandInExit, AClientClosingAtExitFindsTheStandInStillThere) {
    struct Case {
        const char* kind;
        const char* library;
    };
    const Case cases[] = {
        {"pdc", "libPDC_SDK.so"},
        {"dcspro", "libDCSPro3SLR.so"},
        {"maid", "libD1_Mod.so"},
        {"sprof", "libsprof32.so"},
    };
    for (const Case& c : cases) {
        for (const char* when : {"destructor", "finaliser"}) {
            SCOPED_TRACE(std::string(c.kind) + ", closed in a " + when);
            test::ProcessResult run =
                test::RunProcess({test::BuiltProgram("lumora_stand_in_exit_host").string(), c.kind,
                                  test::BuiltLibrary(c.library).string(), when});
            EXPECT_EQ(run.out, "opened\n");
            EXPECT_TRUE(run.signal == 0 && run.exitCode == 0)
                << "status " << run.ShellStatus() << "\n"
                << run.err;
        }
    }
}

}  // namespace
}  // namespace lumora
