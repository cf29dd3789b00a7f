#include "frame/plugin_library.h"

namespace lumora {

namespace {

// Any address inside this library: AutoLib searches the folder of the module it names.
const void* ThisModule() {
    return reinterpret_cast<const void*>(&ThisModule);
}

}  // namespace

PluginLibrary::PluginLibrary(brx::strptr fileName) : library(fileName, ThisModule()) {
    if (!library.LoadedQ()) {
        error.Set("Can't load file '").Add(fileName.view()).Add("'\n");
        return;
    }
    auto* exported = static_cast<IObjectFactory**>(library.GetSymbol("StaticIObjectFactory"));
    if (!exported) {
        error.Set("Can't find static IObjectFactory in library '")
            .Add(library.GetDllFileName().view())
            .Add("'\n");
        return;
    }
    if (!*exported) {
        error.Set("Can't locate static IObjectFactory in library '")
            .Add(library.GetDllFileName().view())
            .Add("'\n");
        return;
    }
    factory = *exported;
}

PluginLibrary::~PluginLibrary() {
    error.Flush();
}

bool PluginLibrary::CreateObject(const GUID& iid, void** out) {
    *out = nullptr;
    if (!factory)
        return false;
    if (factory->CreateInstance(iid, out) == S_OK)
        return true;
    *out = nullptr;
    return false;
}

PickerLibrary::PickerLibrary(brx::strptr fileName) : PluginLibrary(fileName) {
    if (!factory)
        return;
    if (auto alloc = library.GetFunction<void (*)()>("AllocGlobalData")) {
        alloc();
        counted_ = true;
    }
    picker = nullptr;
    void* created = nullptr;
    if (CreateObject(kDirectoryPickerId, &created) && created) {
        picker = ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(created));
        return;
    }
    error.Set("Directory Picker cannot be created by '")
        .Add(library.GetDllFileName().view())
        .Add("'\n");
}

PickerLibrary::~PickerLibrary() {
    picker.Reset();  // cleared before the release
    // Only a client that counted itself in counts out: an unmatched FreeGlobalData would run
    // the library's last-client clean-up under another client's feet.
    if (counted_ && library.LoadedQ()) {
        if (auto release = library.GetFunction<int32_t (*)()>("FreeGlobalData"))
            release();
    }
}

}  // namespace lumora
