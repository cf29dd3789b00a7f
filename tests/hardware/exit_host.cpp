// A host that ends the way many do: it loads libLumora.so, opens a picture (which starts the
// camera drivers over their vendor libraries), lets go and returns from main, leaving the
// library loaded, so that the unload steps run among the process's exit handlers.
//
//   lumora_exit_host LIBRARY PICTURE [cameras] [keep-client] [dlclose] [buffered]
//
// cameras: the registry's cameras are listed first; keep-client: FreeGlobalData is not called;
// dlclose: the library is closed before main returns; buffered: stdout keeps the C library's
// own buffering, as a plain host's does, so that what was printed shows only if the exit
// itself goes well. Prints what it did on stdout; exits 0, or 3 when the library cannot be
// used at all.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include <lumora/frame/com.h>
#include <lumora/hardware/registry_interfaces.h>
#include <lumora/pictures/picture_interfaces.h>
#include "brx/error.h"

namespace {

bool Asked(int argc, char** argv, const char* word) {
    for (int i = 3; i < argc; ++i)
        if (std::strcmp(argv[i], word) == 0)
            return true;
    return false;
}

void ListCameras(IObjectFactory* factory) {
    auto* cameras = static_cast<ICameraRegistry*>(factory->GetStaticObject(ICameraRegistry::IID));
    try {
        int32_t count = cameras->GetCameraCount();
        std::printf("cameras %d\n", int(count));
        for (int32_t i = 0; i < count; ++i) {
            const char* name = nullptr;
            cameras->GetCamera(i)->GetName(&name);
            std::printf("camera %s\n", name ? name : "");
        }
    } catch (const brx::ErrorX& e) {
        std::printf("cameras failed: %s\n", e.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s LIBRARY PICTURE [cameras] [keep-client] [dlclose] [buffered]\n",
                     argv[0]);
        return 2;
    }
    if (!Asked(argc, argv, "buffered"))
        std::setvbuf(stdout, nullptr, _IOLBF, 0);  // what was done shows even when the exit fails
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    auto alloc = reinterpret_cast<void (*)()>(dlsym(library, "AllocGlobalData"));
    auto release = reinterpret_cast<int32_t (*)()>(dlsym(library, "FreeGlobalData"));
    auto* exported = static_cast<IObjectFactory**>(dlsym(library, "StaticIObjectFactory"));
    if (!alloc || !release || !exported || !*exported) {
        std::fprintf(stderr, "%s: not a usable library\n", argv[1]);
        return 3;
    }
    IObjectFactory* factory = *exported;
    alloc();

    void* made = nullptr;
    if (factory->CreateInstance(IPictureOpener::IID, &made) != S_OK || !made) {
        std::fprintf(stderr, "no picture opener\n");
        return 3;
    }
    auto* opener = static_cast<IPictureOpener*>(made);
    IPicture* picture = nullptr;
    std::printf("open %08x\n", unsigned(opener->OpenPicture(argv[2], &picture)));
    if (picture)
        picture->Release();
    opener->Release();

    if (Asked(argc, argv, "cameras"))
        ListCameras(factory);
    if (!Asked(argc, argv, "keep-client"))
        release();
    if (Asked(argc, argv, "dlclose"))
        dlclose(library);
    std::printf("done\n");
    return 0;
}
