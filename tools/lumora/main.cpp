// lumora [--help | --version] COMMAND [OPTIONS] [ARGUMENTS]: the command-line host.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tools/lumora/cli/interrupt.h"
#include "tools/lumora/host.h"

namespace {

using lumora::host::Command;
namespace cli = lumora::cli;

constexpr char kSummary[] = "browse, calibrate and shoot studio pictures from the command line";

constexpr char kDescription[] =
    "lumora reads picture folders and files (their kind, size, camera and thumbnail), keeps\n"
    "the camera catalogue and calibrates pictures from it, drives tethered cameras and the\n"
    "turntable, develops raw files and runs capture series. It does all of it through the\n"
    "Lumora plug-in library, as a studio host does: it loads libLumora.so and reaches\n"
    "everything through the library's interfaces.\n"
    "\n"
    "Options may stand before or after a command's arguments; \"--\" ends the options, so that\n"
    "a file whose name starts with '-' can be named. Results go to stdout, errors and\n"
    "progress to stderr (progress only when it is a terminal). --json, where a command offers\n"
    "it, prints what a script reads.";

// Used for the man page alone, not for --help. Each entry is one line, with a tab between the name
// and its meaning.
constexpr char kEnvironment[] =
    "LUMORA_REGISTRY\tthe registry store (a SQLite file) that holds the camera catalogue\n"
    "LUMORA_LIBRARY_PATH\tcolon-separated folders searched, alone, for libLumora.so and the "
    "vendor libraries\n"
    "LUMORA_LOG\tthe log file; logging is off without it\n"
    "LUMORA_LOG_CATEGORIES\tthe categories logged: a comma list or *\n"
    "LUMORA_MASTER_DIR\tthe default master directory of the camera catalogue\n";

// Describes what Run and HostUsageError return, so a change to the exit codes there belongs here
// too.
constexpr char kExitStatus[] =
    "0 when the command did what was asked, 1 when it failed (the reason is on stderr), 2 for\n"
    "a usage error. A command stopped by Ctrl-C or SIGTERM stops what it runs and ends by\n"
    "that signal: the shell reports 130 or 143.";

#ifndef LUMORA_HOST_VERSION
#define LUMORA_HOST_VERSION "0"
#endif

// Sorts a copy of the pointers, so the order of Commands() itself is untouched. strcmp orders by
// bytes.
std::vector<const Command*> Sorted() {
    std::vector<const Command*> commands = lumora::host::Commands();
    std::sort(commands.begin(), commands.end(),
              [](const Command* a, const Command* b) { return std::strcmp(a->name, b->name) < 0; });
    return commands;
}

std::string HostHelp() {
    std::string text = "usage: lumora [--help | --version] COMMAND [OPTIONS] [ARGUMENTS]\n\n";
    // Capitalises the first letter and appends the rest: "drive the" becomes "Drive the". The
    // constant stays in lower case because the man page gets it as it is.
    text += std::string(1, char(std::toupper(kSummary[0]))) + (kSummary + 1) + ".\n\n";
    text += kDescription;
    text += "\n\ncommands:\n";
    size_t width = 0;
    for (const Command* c : Sorted()) width = std::max(width, std::strlen(c->name));
    // The padding brings every summary to the same column: if the longest name has 9 letters, a
    // name of 4 is followed by 9 - 4 + 3 = 8 spaces.
    for (const Command* c : Sorted())
        text += "  " + std::string(c->name) + std::string(width - std::strlen(c->name) + 3, ' ') +
                c->summary + "\n";
    text += "\nSee 'lumora COMMAND --help' for a command's options, and lumora(1).\n";
    return text;
}

int HostUsageError(const std::string& problem) {
    std::fprintf(stderr,
                 "lumora: %s\nusage: lumora [--help | --version] COMMAND [OPTIONS] [ARGUMENTS]\n"
                 "Try 'lumora --help' for the commands.\n",
                 problem.c_str());
    return cli::kExitUsage;
}

// Exact match, or null. main also uses it to tell a command from the value of an option that
// stands before the command.
const Command* Find(const char* name) {
    for (const Command* c : lumora::host::Commands())
        if (!std::strcmp(c->name, name))
            return c;
    return nullptr;
}

// Legacy commands take their arguments as given; only help is the host's.
bool AsksForHelp(const lumora::host::Args& args) {
    for (const std::string& a : args) {
        // What follows "--" is an argument, so "-- --help" does not ask for help.
        if (a == "--")
            return false;
        if (a == "-h" || a == "--help")
            return true;
    }
    return false;
}

int Run(const Command& c, const lumora::host::Args& args) {
    cli::Parsed parsed;
    if (c.runParsed) {
        try {
            parsed = cli::Parse(c.spec, args);
        } catch (const cli::UsageError& e) {
            return cli::ReportUsageError(c.spec, e.what());
        }
    }
    if (c.runParsed ? parsed.help() : AsksForHelp(args)) {
        std::fputs(cli::HelpText(c.spec).c_str(), stdout);
        return cli::kExitOk;
    }
    try {
        lumora::host::Library lib;
        return c.runParsed ? c.runParsed(lib, parsed) : c.run(lib, args);
    } catch (const cli::SignalEnd& e) {
        cli::EndBySignal(e.signal);  // the library is released by now
    } catch (const cli::UsageError& e) {
        return cli::ReportUsageError(c.spec, e.what());
    } catch (const std::exception& e) {
        cli::Error(c.name, e.what());
        return cli::kExitFailed;
    }
}

// A development writes some 650 MB of fresh pages at 24 MP (LibRaw's picture, the 16-bit
// rectangle, the output); faulting them in 4 KiB at a time was about a tenth of its wall time.
// glibc backs its large blocks with transparent huge pages when its hugetlb tunable is set,
// but reads tunables only as a process starts: so develop starts itself once more with it,
// where the kernel gives huge pages on request and the caller set no tunables of their own.
void StartAgainWithHugePages(char** argv) {
    if (std::getenv("GLIBC_TUNABLES"))
        return;
    char mode[128] = {};
    if (std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "re")) {
        if (!std::fgets(mode, sizeof mode, f))
            mode[0] = 0;
        std::fclose(f);
    }
    if (!std::strstr(mode, "[madvise]"))
        return;  // "always" needs no asking, "never" gives none
    ::setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 1);
    ::execv("/proc/self/exe", argv);
    ::unsetenv("GLIBC_TUNABLES");  // not started again: go on as we are
}

}  // namespace

int main(int argc, char** argv) {
    // LibRaw's OpenMP threads spin between its parallel loops by default; waiting passively
    // costs no wall time and about a sixth less CPU in a development. Set before the library
    // (and with it libgomp) loads and before any thread starts; a caller's own choice stands.
    if (!std::getenv("OMP_WAIT_POLICY") && !std::getenv("GOMP_SPINCOUNT"))
        ::setenv("OMP_WAIT_POLICY", "passive", 0);
    // glibc raises its mmap threshold to the size of each large block freed (up to 32 MiB), so
    // that after a thumbnail's buffers a picture's come from the heap and stay resident once
    // freed: a 6 MP development peaked at 151 MiB instead of 118. A fixed threshold keeps every
    // picture-sized buffer mapped on its own and returned when freed.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "develop")
        StartAgainWithHugePages(argv);
    if (first == "-h" || first == "--help" || (first == "help" && argc == 2)) {
        std::fputs(HostHelp().c_str(), stdout);
        return argc > 2 ? HostUsageError("unexpected argument '" + std::string(argv[2]) + "'")
                        : cli::kExitOk;
    }
    if (first == "--version") {
        if (argc > 2)
            return HostUsageError("unexpected argument '" + std::string(argv[2]) + "'");
        std::printf("lumora %s\n", LUMORA_HOST_VERSION);
        return cli::kExitOk;
    }
    if (first == "--man") {  // the build makes lumora(1) with it
        cli::ManPage page{"lumora", LUMORA_HOST_VERSION, kSummary,   kDescription,
                          {},       kEnvironment,        kExitStatus};
        for (const Command* c : Sorted()) page.commands.push_back(&c->spec);
        std::fputs(cli::ManText(page).c_str(), stdout);
        return cli::kExitOk;
    }
    if (argc < 2)
        return HostUsageError("no command given");
    if (first == "help") {
        const Command* c = Find(argv[2]);
        if (!c || argc > 3)
            return HostUsageError(c ? "unexpected argument '" + std::string(argv[3]) + "'"
                                    : "'" + std::string(argv[2]) + "' is not a lumora command");
        std::fputs(cli::HelpText(c->spec).c_str(), stdout);
        return cli::kExitOk;
    }
    // Options may also stand before the command: they are the command's.
    int at = 1;
    if (argv[1][0] == '-')
        while (at < argc && (argv[at][0] == '-' || !Find(argv[at]))) ++at;
    if (at == argc)  // only options: the first is what the user meant
        return HostUsageError(std::string(argv[1]) == "--" || argv[1][0] != '-'
                                  ? "no command given"
                                  : "unknown option '" + std::string(argv[1]) +
                                        "' (and no command given)");
    const Command* c = Find(argv[at]);
    if (!c)
        return HostUsageError("'" + std::string(argv[at]) + "' is not a lumora command");
    lumora::host::Args args(argv + 1, argv + at);
    args.insert(args.end(), argv + at + 1, argv + argc);
    return Run(*c, args);
}
