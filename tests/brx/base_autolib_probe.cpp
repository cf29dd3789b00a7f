// A loadable module for the library-loading tests: it answers a value, and it loads other
// libraries itself so that "the folder of the loading module" is this module's folder.
#include <memory>

#include "brx/autolib.h"

namespace {
std::unique_ptr<brx::AutoLib> held;
}

extern "C" __attribute__((visibility("default"))) int ProbeValue() {
    return 42;
}

extern "C" {
__attribute__((visibility("default"))) extern const void* const StaticProbeData;
const void* const StaticProbeData = &held;
}

// Loads name from inside this module; answers the loaded file's path (or "" when absent).
extern "C" __attribute__((visibility("default"))) const char* ProbeLoad(const char* name) {
    held = std::make_unique<brx::AutoLib>(name);
    return held->GetDllFileName().c_str();
}

extern "C" __attribute__((visibility("default"))) void ProbeUnload() {
    held.reset();
}
