// The shortest host that browses: loads the built plug-in (argv[1]) with dlopen, asks a
// directory picker for a modal browse of argv[2] and prints the result code in hex. A test
// runs it as a process of its own to see how a host fares with the display it was given.
#include <dlfcn.h>

#include <cstdio>

#include <lumora/browser/ui/directory_picker_interface.h>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "browse_host: %s\n", dlerror());
        return 1;
    }
    auto alloc = reinterpret_cast<void (*)()>(dlsym(lib, "AllocGlobalData"));
    auto release = reinterpret_cast<int32_t (*)()>(dlsym(lib, "FreeGlobalData"));
    auto** factory = static_cast<IObjectFactory**>(dlsym(lib, "StaticIObjectFactory"));
    if (!alloc || !release || !factory)
        return 1;
    alloc();
    void* out = nullptr;
    if ((*factory)->CreateInstance(IDirectoryPicker::IID, &out) != S_OK)
        return 1;
    auto* picker = static_cast<IDirectoryPicker*>(out);
    IPictureList* list = nullptr;
    const HRESULT hr = picker->Browse(&list, argv[2], "Browse");
    std::printf("%08x %s\n", uint32_t(hr), list ? "list" : "no list");
    if (list)
        list->Release();
    picker->Release();
    release();
    dlclose(lib);
    return 0;
}
