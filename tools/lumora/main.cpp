// lumora COMMAND [ARGS...]: the command-line host.
#include <cstdio>
#include <cstring>
#include <exception>

#include "tools/lumora/host.h"

namespace {

void Usage() {
    std::fprintf(stderr, "usage: lumora COMMAND [ARGS...]\n\ncommands:\n");
    for (const auto* c : lumora::host::Commands())
        std::fprintf(stderr, "  %-10s %-40s %s\n", c->name, c->usage, c->summary);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "help")) {
        Usage();
        return argc < 2 ? 2 : 0;
    }
    for (const auto* c : lumora::host::Commands()) {
        if (std::strcmp(c->name, argv[1]) != 0)
            continue;
        try {
            lumora::host::Library lib;
            return c->run(lib, lumora::host::Args(argv + 2, argv + argc));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "lumora %s: %s\n", argv[1], e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "lumora: unknown command '%s'\n", argv[1]);
    Usage();
    return 2;
}
