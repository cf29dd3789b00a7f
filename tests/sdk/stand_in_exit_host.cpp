// A client of one vendor stand-in that lets go of it only as the process ends: a static
// object, made before the stand-in was loaded, closes what main opened when it is destroyed
// at exit. Its destructor therefore runs after any static destructor of the stand-in's own,
// as a host's do when they shut their drivers down on static destruction.
//
//   lumora_stand_in_exit_host pdc|dcspro|maid LIBRARY
//
// Prints "opened" once the stand-in answered; exits 0, 2 for a usage error, 3 when the
// library or its calls fail.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "pdc/pdc_sdk.h"
#include "sdk/dcspro/dcspro.h"
#include "sdk/maid/maid.h"

namespace {

struct CloseAtExit {
    std::function<void()> close;
    ~CloseAtExit() {
        if (close)
            close();
    }
};
CloseAtExit closer;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(3);
}

template <class Fn>
Fn Entry(void* library, const char* name) {
    void* found = dlsym(library, name);
    if (!found)
        Fail(name);
    return reinterpret_cast<Fn>(found);
}

void OpenPdc(void* library) {
    auto open = Entry<DCOpenDriver_t>(library, "DCOpenDriver");
    auto close = Entry<DCCloseDriver_t>(library, "DCCloseDriver");
    const PdcDriverParams params{1, 7, 0, 27};
    if (open(&params, 1) != PDC_OK)
        Fail("DCOpenDriver failed");
    closer.close = [close] { close(); };
}

void OpenDcsPro(void* library) {
    auto initialize = Entry<decltype(&KPDCInitialize)>(library, "KPDCInitialize");
    auto terminate = Entry<decltype(&KPDCTerminate)>(library, "KPDCTerminate");
    auto freeRef = Entry<decltype(&KPDCFreeRef)>(library, "KPDCFreeRef");
    auto cameras = Entry<decltype(&KPDCAllocCameraIterator)>(library, "KPDCAllocCameraIterator");
    auto next = Entry<decltype(&KPDCIteratorNext)>(library, "KPDCIteratorNext");
    KPDCSession session = nullptr;
    KPDCRef iterator = nullptr, camera = nullptr;
    if (initialize(1, &session) != 0 || cameras(session, &iterator) != 0 ||
        next(iterator, &camera) != 0)
        Fail("no DCS Pro camera");
    closer.close = [=] {
        freeRef(camera);
        freeRef(iterator);
        terminate(session);
    };
}

void OpenMaid(void* library) {
    auto entry = Entry<MaidEntryPointProc>(library, MAID_ENTRY_POINT_NAME);
    static MaidObject module{};
    if (entry(nullptr, kMaidOpen, 0x8000, kMaidDataObjectPtr, reinterpret_cast<intptr_t>(&module),
              nullptr, 0) != kMaidResultOk)
        Fail("the module did not open");
    entry(&module, kMaidAsync, 0, 0, 0, nullptr, 0);
    closer.close = [entry] { entry(&module, kMaidClose, 0, 0, 0, nullptr, 0); };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s pdc|dcspro|maid LIBRARY\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (!library)
        Fail(dlerror());
    if (std::strcmp(argv[1], "pdc") == 0)
        OpenPdc(library);
    else if (std::strcmp(argv[1], "dcspro") == 0)
        OpenDcsPro(library);
    else if (std::strcmp(argv[1], "maid") == 0)
        OpenMaid(library);
    else
        return 2;
    std::printf("opened\n");
    return 0;  // the library stays loaded; `closer` lets go of it at exit
}
