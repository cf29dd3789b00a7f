// lumora scan DIR [--watch]: the browser model on DIR, run headless by lumora-scan (the
// model is no factory object, so the host does not reach it through the plug-in).
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "tools/lumora/host.h"
#include "tools/lumora/scan_host.h"

namespace lumora::host {
namespace {

int RunScan(Library&, const Args& args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: lumora scan DIR [--watch] [--page N]\n");
        return 2;
    }
    std::string tool = ScanToolPath();
    std::vector<char*> argv;
    argv.push_back(tool.data());
    std::vector<std::string> copy(args.begin(), args.end());
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    ::execv(tool.c_str(), argv.data());
    std::fprintf(stderr, "lumora scan: cannot run %s\n", tool.c_str());
    return 1;
}

const Command scan{"scan", "DIR [--watch] [--page N]",
                   "scan a folder as the browser does; --watch follows it", RunScan};

}  // namespace
}  // namespace lumora::host
