// Where the library's dialogs take their templates, icons and bitmaps from.
//
// A module handle names one loaded file (the base address it is mapped at). The library
// records its own handle at start-up as the resource module handle; every operation that
// creates or runs a dialog opens a ResourceScope, so that resources come from this library
// and not from the host, and the host's choice is back in force on every way out.
//
//   lumora::ResourceScope resources;
//   dialog.exec();
#pragma once

#include <filesystem>

namespace lumora {

using ModuleHandle = const void*;

// The handle of the loaded file that holds `address` (code or data), or null.
ModuleHandle ModuleHandleOf(const void* address);
// The full path of the loaded file behind a handle; empty when it names no loaded file.
std::filesystem::path ModuleFileName(ModuleHandle module);

// This library's own handle, recorded by the application object at start-up.
ModuleHandle ResourceModuleHandle();
void SetResourceModuleHandle(ModuleHandle module);

// The handle resources are currently taken from (null: the host's own).
ModuleHandle CurrentResourceHandle();
void SetCurrentResourceHandle(ModuleHandle module);

class ResourceScope {
  public:
    ResourceScope() : saved_(CurrentResourceHandle()) {
        SetCurrentResourceHandle(ResourceModuleHandle());
    }
    ~ResourceScope() { SetCurrentResourceHandle(saved_); }
    ResourceScope(const ResourceScope&) = delete;
    ResourceScope& operator=(const ResourceScope&) = delete;

  private:
    ModuleHandle saved_;
};

}  // namespace lumora
