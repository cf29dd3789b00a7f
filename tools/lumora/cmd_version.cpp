// lumora version: which library the host loaded.
#include <cstdio>

#include "tools/lumora/host.h"

namespace {

int RunVersion(lumora::host::Library& lib, const lumora::host::Args& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "usage: lumora version\n");
        return 2;
    }
    std::string version = lib.Version();
    std::printf("Lumora %s\n%s\n", version.empty() ? "(unknown version)" : version.c_str(),
                lib.LoadedFile().c_str());
    return 0;
}

const lumora::host::Command version{"version", "", "print the library's version and file",
                                    RunVersion};

}  // namespace
