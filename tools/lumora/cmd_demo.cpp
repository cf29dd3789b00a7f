// lumora demo DIR: runs every demo step, in order, in the work folder DIR.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "tools/lumora/host.h"

namespace {

// Prints which library was loaded and which entry points it has, then runs the demo steps in
// order. RunDemo makes the work folder first, since every step is handed the same folder and
// library. It stops at the first step that returns non-zero or throws, so a later step can count
// on the earlier ones having succeeded.
void PrintLibrary(lumora::host::Library& lib) {
    std::string version = lib.Version();
    std::printf("Lumora %s (%s)\n", version.empty() ? "(unknown version)" : version.c_str(),
                lib.LoadedFile().c_str());
    std::printf("exports:");
    // A missing entry point is only marked in the list; the demo goes on.
    for (const char* name : lumora::host::kEntryPoints)
        std::printf(" %s%s", name, lib.Symbol(name) ? "" : " (missing)");
    std::printf("\n");
}

int RunDemo(lumora::host::Library& lib, const lumora::cli::Parsed& args) {
    std::filesystem::path work(args.operands()[0]);
    std::error_code ec;
    std::filesystem::create_directories(work, ec);
    // Success of the call alone is not relied on: the path must also be a folder, and the message
    // falls back to "not a folder" when there is no error code.
    if (ec || !std::filesystem::is_directory(work)) {
        std::fprintf(stderr, "lumora demo: cannot use '%s' as the work folder: %s\n", work.c_str(),
                     ec ? ec.message().c_str() : "not a folder");
        return 1;
    }
    PrintLibrary(lib);
    const auto& steps = lumora::host::DemoSteps();
    if (steps.empty()) {
        std::printf("no demo steps are built into this host\n");
        return 0;
    }
    for (const auto* step : steps) {
        std::printf("== %s\n", step->title);
        // Brings the title out before anything the step writes to stderr.
        std::fflush(stdout);
        int rc;
        // An exception is turned into a result of 1, so both kinds of failure leave through the
        // same check below.
        try {
            rc = step->run(lib, work);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "lumora demo: %s: %s\n", step->title, e.what());
            rc = 1;
        }
        if (rc != 0) {
            std::fprintf(stderr, "lumora demo: step '%s' failed\n", step->title);
            return rc;
        }
    }
    std::printf("demo finished: %zu steps in %s\n", steps.size(), work.c_str());
    return 0;
}

const lumora::host::Command demo{
    {.name = "demo",
     .operands = "DIR",
     .summary = "run the demonstration in the folder DIR",
     .description = "Runs every demonstration step in order in the work folder DIR (made when\n"
                    "missing): sample pictures of each kind and their thumbnails, a browser\n"
                    "scan with a folder watch, the camera catalogue with a master list and\n"
                    "calibration, the simulated turntable turned through a revolution, and\n"
                    "whatever steps the camera drivers add. The first step that fails ends\n"
                    "the demonstration with exit status 1.",
     .minOperands = 1,
     .maxOperands = 1},
    RunDemo};

}  // namespace
