// lumora demo DIR: runs every demo step, in order, in the work folder DIR.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "tools/lumora/host.h"

namespace {

void PrintLibrary(lumora::host::Library& lib) {
    std::string version = lib.Version();
    std::printf("Lumora %s (%s)\n", version.empty() ? "(unknown version)" : version.c_str(),
                lib.LoadedFile().c_str());
    std::printf("exports:");
    for (const char* name : lumora::host::kEntryPoints)
        std::printf(" %s%s", name, lib.Symbol(name) ? "" : " (missing)");
    std::printf("\n");
}

int RunDemo(lumora::host::Library& lib, const lumora::host::Args& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: lumora demo DIR\n");
        return 2;
    }
    std::filesystem::path work(args[0]);
    std::error_code ec;
    std::filesystem::create_directories(work, ec);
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
        std::fflush(stdout);
        int rc;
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

const lumora::host::Command demo{"demo", "DIR", "run the demonstration in the folder DIR", RunDemo};

}  // namespace
