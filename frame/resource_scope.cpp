/*
 * Maps addresses to loaded files through dladdr and keeps two process-wide handles. One names the
 * library's own module, the other the module that resources currently come from. ResourceScope
 * saves the second, replaces it with the first and puts it back on leaving.
 */
#include "frame/resource_scope.h"

#include <dlfcn.h>

#include <atomic>
#include <system_error>

namespace lumora {

namespace {
std::atomic<ModuleHandle> resourceModule{nullptr};
std::atomic<ModuleHandle> currentResources{nullptr};
}  // namespace

ModuleHandle ModuleHandleOf(const void* address) {
    Dl_info info{};
    if (!address || !dladdr(address, &info))
        return nullptr;
    return info.dli_fbase;
}

std::filesystem::path ModuleFileName(ModuleHandle module) {
    Dl_info info{};
    // A handle must be a file's base address: a pointer further inside the same file gives an
    // empty path.
    if (!module || !dladdr(module, &info) || info.dli_fbase != module)
        return {};
    std::error_code ec;
    std::filesystem::path path;
    if (info.dli_fname && *info.dli_fname)
        path = info.dli_fname;
    // The main program's entry carries no usable name.
    if (path.empty() || !std::filesystem::exists(path, ec))
        path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (path.empty())
        return {};
    // If resolving the path fails, the unresolved one is returned rather than nothing.
    auto full = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : full;
}

ModuleHandle ResourceModuleHandle() {
    return resourceModule.load();
}
void SetResourceModuleHandle(ModuleHandle module) {
    resourceModule.store(module);
}

ModuleHandle CurrentResourceHandle() {
    return currentResources.load();
}
void SetCurrentResourceHandle(ModuleHandle module) {
    currentResources.store(module);
}

}  // namespace lumora
