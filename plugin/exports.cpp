// The three symbols the host reaches the library by, and the hooks that run the application
// object when the library is loaded and unloaded.
#include <cstdint>

#include "frame/boundary.h"
#include "frame/log_categories.h"
#include "plugin/application.h"
#include "plugin/module_objects.h"
#include "plugin/object_factory.h"

#define LUMORA_EXPORT __attribute__((visibility("default")))

extern "C" {
LUMORA_EXPORT extern IObjectFactory* StaticIObjectFactory;
LUMORA_EXPORT void AllocGlobalData();
LUMORA_EXPORT int32_t FreeGlobalData();
}

namespace {

constinit lumora::ObjectFactory factory;

// Clients sharing the global data. The host calls in from its one user-interface thread.
int32_t clientCount = 0;

}  // namespace

IObjectFactory* StaticIObjectFactory = &factory;

void AllocGlobalData() {
    ++clientCount;
}

// Answers the clients left (callers ignore it). When none is left, the turntable access
// object lets go of its holder and the open cameras are closed; the library stays usable.
int32_t FreeGlobalData() {
    int32_t left = --clientCount;
    if (left > 0)
        return left;
    lumora::Guard("FreeGlobalData: ", [] {
        lumora::ReleaseClientGlobals();
        return S_OK;
    });
    return left;
}

namespace {

// Runs at load; what it touches needs no dynamic construction. A library that cannot start
// up publishes no factory, so that the host's load of it fails.
__attribute__((constructor)) void OnLoad() {
    lumora::InitLogCategories();
    if (!lumora::TheApp().InitInstance())
        StaticIObjectFactory = nullptr;
}

// On dlclose this runs before the library's static objects are destroyed (at process exit
// without dlclose, after them: see module_objects.h).
__attribute__((destructor)) void OnUnload() {
    lumora::TheApp().ExitInstance();
}

}  // namespace
