#include "library_strings.h"

namespace {

// Registered while the module is loaded, so LoadStringA answers from this library's table
// and stops when the module unloads.
struct Registration {
    Registration() {
        brx::RegisterStringTable(lumora::LibraryStrings(), lumora::LibraryStringCount());
    }
    ~Registration() { brx::UnregisterStringTable(lumora::LibraryStrings()); }
} registration;

}  // namespace

namespace lumora {

const brx::StringTableEntry* LibraryStrings() {
    size_t count = 0;
    return LumoraStringTable(&count);
}

size_t LibraryStringCount() {
    size_t count = 0;
    LumoraStringTable(&count);
    return count;
}

}  // namespace lumora
