/*
 * Loads a shared library and fills a caller's table of entry points from it, all or none, keeping
 * a readable reason for a failure.
 */
#include "brx/vendor_library.h"

namespace brx {

VendorLibrary::VendorLibrary(strptr file, const void* addressInLoadingModule)
    : lib_(file, addressInLoadingModule), file_(file.view()) {
    if (!lib_.LoadedQ())
        error_.Set("Can't load ").Add(file.view()).Add(": ").Add(lib_.LoadError().view());
}

bool VendorLibrary::Bind(std::span<const Entry> table) {
    missing_.Flush();
    if (!lib_.LoadedQ()) {
        for (const Entry& e : table) e.Set(nullptr);
        return false;
    }
    // Flushed only past the load check, so that the constructor's load message outlives a Bind on
    // an unloaded library.
    error_.Flush();
    for (const Entry& e : table) {
        void* address = lib_.GetSymbol(e.name());
        if (!address) {
            for (const Entry& clear : table) clear.Set(nullptr);
            missing_.Set(e.name());
            error_ = file_;
            error_.Add(" has no entry point ").Add(e.name());
            return false;
        }
        e.Set(address);
    }
    return true;
}

}  // namespace brx
