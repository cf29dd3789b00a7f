// lumora scan DIR: the browser model on DIR, run headless by lumora-scan (the model is no
// factory object, so the host does not reach it through the plug-in).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/lumora/cli/scan_options.h"
#include "tools/lumora/host.h"
#include "tools/lumora/scan_host.h"

namespace lumora::host {
namespace {

// Runs lumora-scan in place of this process with the arguments as given; the host has
// checked them against the same Spec, and never loads the plug-in for this command.
int RunScan(Library&, const cli::Parsed& args) {
    std::string tool = ScanToolPath();
    std::vector<std::string> copy = args.given();
    std::vector<char*> argv{tool.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    ::execv(tool.c_str(), argv.data());
    cli::Error("scan", "cannot run " + tool + ": " + std::strerror(errno));
    return cli::kExitFailed;
}

const Command scan{cli::ScanSpec(), RunScan};

}  // namespace
}  // namespace lumora::host
