// A client of one vendor stand-in that lets go of it only as the process ends, in one of two
// places:
//   destructor: a static object, made before the stand-in was loaded, closes what main opened
//     when it is destroyed at exit; it runs after any static destructor of the stand-in's own,
//     as a host's do when they shut their drivers down on static destruction;
//   finaliser: this program's own finaliser closes it, after the stand-in's finalisers ran, as
//     a plug-in's unload hook does among the libraries' finalisers at exit.
//
//   lumora_stand_in_exit_host pdc|dcspro|maid|sprof LIBRARY [destructor|finaliser]
//
// Prints "opened" once the stand-in answered; exits 0, 2 for a usage error, 3 when the
// library or its calls fail (also when closing at exit).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "dcspro/api.h"
#include "maid/api.h"
#include "pdc/api.h"
#include "sprof/api.h"

namespace {

// Answers whether the stand-in took every call. Never destroyed: the finaliser needs it after
// the static destructors ran.
std::function<bool()>* close = nullptr;
bool closeInFinaliser = false;

void CloseNow() {
    if (close && !(*close)()) {
        std::fprintf(stderr, "closing at exit failed\n");
        std::_Exit(3);
    }
}

struct CloseAtExit {
    ~CloseAtExit() {
        if (!closeInFinaliser)
            CloseNow();
    }
};
CloseAtExit closer;

__attribute__((destructor)) void CloseInFinaliser() {
    if (closeInFinaliser)
        CloseNow();
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(3);
}

void CloseWith(std::function<bool()> fn) {
    close = new std::function<bool()>(std::move(fn));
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
    CloseWith([close] { return close() == PDC_OK; });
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
    CloseWith(
        [=] { return freeRef(camera) == 0 && freeRef(iterator) == 0 && terminate(session) == 0; });
}

void OpenMaid(void* library) {
    auto entry = Entry<MaidEntryPointProc>(library, MAID_ENTRY_POINT_NAME);
    static MaidObject module{};
    if (entry(nullptr, kMaidOpen, 0x8000, kMaidDataObjectPtr, reinterpret_cast<intptr_t>(&module),
              nullptr, 0) != kMaidResultOk)
        Fail("the module did not open");
    entry(&module, kMaidAsync, 0, 0, 0, nullptr, 0);
    CloseWith([entry] { return entry(&module, kMaidClose, 0, 0, 0, nullptr, 0) == kMaidResultOk; });
}

// The colour binding's calls: a caller and its thread, an error text, the thread and the
// caller let go.
void OpenSprof(void* library) {
    auto initialize = Entry<SpInitializeFn>(library, "SpInitialize");
    auto terminate = Entry<SpTerminateFn>(library, "SpTerminate");
    auto initThread = Entry<SpInitThreadFn>(library, "SpInitThread");
    auto termThread = Entry<SpTermThreadFn>(library, "SpTermThread");
    auto errorText = Entry<SpGetErrorTextFn>(library, "SpGetErrorText");
    static SpCallerId caller = 0;
    if (initialize(&caller, nullptr, nullptr) != kSpOk ||
        initThread(caller, nullptr, nullptr) != kSpOk)
        Fail("the colour library did not start");
    CloseWith([=] {
        char text[100] = {};
        return errorText(kSpErrThread, sizeof text, text) == kSpOk && text[0] != 0 &&
               termThread(caller) == kSpOk && initThread(caller, nullptr, nullptr) == kSpOk &&
               termThread(caller) == kSpOk && termThread(caller) == kSpErrThread &&
               terminate(&caller) == kSpOk;
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 ||
        (argc == 4 && std::strcmp(argv[3], "destructor") != 0 &&
         std::strcmp(argv[3], "finaliser") != 0)) {
        std::fprintf(stderr, "usage: %s pdc|dcspro|maid|sprof LIBRARY [destructor|finaliser]\n",
                     argv[0]);
        return 2;
    }
    closeInFinaliser = argc == 4 && std::strcmp(argv[3], "finaliser") == 0;
    void* library = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (!library)
        Fail(dlerror());
    if (std::strcmp(argv[1], "pdc") == 0)
        OpenPdc(library);
    else if (std::strcmp(argv[1], "dcspro") == 0)
        OpenDcsPro(library);
    else if (std::strcmp(argv[1], "maid") == 0)
        OpenMaid(library);
    else if (std::strcmp(argv[1], "sprof") == 0)
        OpenSprof(library);
    else
        return 2;
    std::printf("opened\n");
    return 0;  // the library stays loaded; it is let go of at exit
}
