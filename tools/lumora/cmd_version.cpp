// lumora version: which library the host loaded.
#include <cstdio>

#include "tools/lumora/host.h"

namespace lumora::host {
namespace {

// Prints the library's version and the file it was loaded from, as two lines of text or, with
// --json, as one JSON object. Both come from the Library it is given, and it returns kExitOk
// either way.
int RunVersion(Library& lib, const cli::Parsed& args) {
    std::string version = lib.Version();
    if (args.json()) {
        cli::Json o = cli::Json::Object();
        // A library without a version gives an empty Json value here, while the text output says
        // (unknown version).
        o.Add("version", version.empty() ? cli::Json() : cli::Json::String(version))
            .Add("file", lib.LoadedFile().string());
        o.Print();
        return cli::kExitOk;
    }
    std::printf("Lumora %s\n%s\n", version.empty() ? "(unknown version)" : version.c_str(),
                lib.LoadedFile().c_str());
    return cli::kExitOk;
}

const Command version{{.name = "version",
                       .summary = "print the library's version and file",
                       .description = "Loads libLumora.so as every command does and prints the\n"
                                      "version it carries and the file it was loaded from.\n"
                                      "'lumora --version' prints the host's own version.",
                       .options = {cli::kJsonOption},
                       .maxOperands = 0},
                      RunVersion};

}  // namespace
}  // namespace lumora::host
