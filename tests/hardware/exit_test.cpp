// The end of a host's process with the camera drivers started over every vendor library: a
// host that returns from main without closing libLumora.so has the unload steps run among
// its exit handlers, where each vendor library must still answer the driver shutting down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/loaded_module.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/temp_registry.h"
#include "tests/drivers/dcspro/dcspro_fixture.h"

namespace lumora {
namespace {

TEST(ProcessExit, EndsCleanlyHoweverTheHostLeaves) {
    test::TempRegistry registry;  // the library may touch the store; never the user's own
    test::TempDir dir;
    test::WriteFile(dir / "garbage.png", std::string(300, '\x5a'));
    // A DCS Pro raw file: opening it develops it through the colour library, which is loaded
    // only then, after the drivers started with their own libraries.
    const std::string raw = test::RawCard(64, 48).Write(dir, "shot.dcr", test::RawCard::kDaylight);
    const std::string library = test::BuiltLibrary("libLumora.so").string();
    const std::string garbage = (dir / "garbage.png").string();

    struct Case {
        const char* what;
        const std::string& picture;
        std::vector<std::string> steps;
        bool listsCameras;
    };
    const Case cases[] = {
        {"client let go, library left loaded", garbage, {}, false},
        {"cameras listed, client let go, library left loaded", garbage, {"cameras"}, true},
        {"cameras listed, client kept, library left loaded",
         garbage,
         {"cameras", "keep-client"},
         true},
        {"cameras listed, client let go, library closed", garbage, {"cameras", "dlclose"}, true},
        {"raw file opened, client let go, library left loaded", raw, {"buffered"}, false},
        {"raw file opened, cameras listed, client kept, library left loaded",
         raw,
         {"cameras", "keep-client", "buffered"},
         true},
        {"raw file opened, cameras listed, client let go, library closed",
         raw,
         {"cameras", "dlclose", "buffered"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {test::BuiltProgram("lumora_exit_host").string(), library,
                                         c.picture};
        argv.insert(argv.end(), c.steps.begin(), c.steps.end());
        test::ProcessOptions options;
        // One simulated DCS315 camera, so that every driver has a camera open at exit.
        options.env = {{"PDC_SIM_CAMERAS", "1"}};
        test::ProcessResult run = test::RunProcess(argv, options);

        EXPECT_TRUE(run.signal == 0 && run.exitCode == 0) << "status " << run.ShellStatus() << "\n"
                                                          << run.err;
        EXPECT_NE(run.out.find(c.picture == raw ? "open 00000000\n" : "open "), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("done\n"), std::string::npos) << run.out;
        if (c.listsCameras) {
            // The stand-ins' first cameras: one of each driver was open.
            for (const char* camera : {"DCS315C", "NIKON D1X", "DCS 760"})
                EXPECT_NE(run.out.find(std::string("camera ") + camera + "\n"), std::string::npos)
                    << run.out;
        }
    }
}

}  // namespace
}  // namespace lumora
