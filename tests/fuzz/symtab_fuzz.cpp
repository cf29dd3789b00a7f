// Reads symbol-table records from arbitrary bytes until the end or an error. Every record read
// must write out and read back as the same entries, and nothing may crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "brx/error.h"
#include "brx/symtab.h"

namespace {

bool SameEntries(const brx::SymTab& a, const brx::SymTab& b) {
    if (a.count() != b.count())
        return false;
    for (size_t i = 0; i < a.count(); ++i) {
        const brx::SymEntry& x = a.entry(i);
        const brx::SymEntry& y = b.entry(i);
        if (x.name != y.name || x.type != y.type)
            return false;
        switch (x.type) {
            case brx::SymType::Bool:
                if (x.b != y.b)
                    return false;
                break;
            case brx::SymType::Float:
                if (std::isnan(x.f) ? !std::isnan(y.f) : x.f != y.f)
                    return false;
                break;
            case brx::SymType::String:
                if (x.s != y.s)
                    return false;
                break;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    brx::SymTab table;
    brx::cstring title;
    try {
        while (table.read(in, &title)) {
            std::stringstream copy;
            if (!brx::SaveSymTab(table, copy, title))
                std::abort();
            brx::SymTab again;
            brx::cstring againTitle;
            if (!again.read(copy, &againTitle) || !SameEntries(table, again) || againTitle != title)
                std::abort();
        }
    } catch (const brx::ErrorX&) {
        // Malformed input: a clear error is the expected outcome.
    }
    return 0;
}
