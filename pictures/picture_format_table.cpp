#include "pictures/picture_format_table.h"

#include <iterator>
#include <mutex>
#include <vector>

#include "brx/error.h"

namespace lumora {
namespace {

// Registered once at load, read from scan threads. Nothing in it needs destroying, so a scan
// still looking up while the process exits finds it whole, and nothing is left on the heap.
struct Table {
    std::mutex mutex;
    PictureFormatEntry entries[32] = {};
    size_t count = 0;
};
Table& TheTable() {
    static Table table;
    return table;
}

// The entries for the extension, in registration order (copied: a format's set-up loads
// its vendor library and must not hold the table).
std::vector<PictureFormatEntry> EntriesFor(std::string_view ext) {
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    std::vector<PictureFormatEntry> found;
    for (size_t i = 0; i < table.count; ++i)
        if (table.entries[i].extension && ext == table.entries[i].extension)
            found.push_back(table.entries[i]);
    return found;
}

}  // namespace

void RegisterPictureFormat(const PictureFormatEntry& entry) {
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    if (table.count == std::size(table.entries))
        brx::ThrowError("Too many picture formats registered.");
    table.entries[table.count++] = entry;
}

bool HasRegisteredFormat(std::string_view ext) {
    return !EntriesFor(ext).empty();
}

IPictureFormat* NewRegisteredFormat(std::string_view ext) {
    return NewRegisteredFormat(ext, nullptr);
}

IPictureFormat* NewRegisteredFormat(std::string_view ext, std::shared_ptr<ThumbnailStore> store) {
    for (const PictureFormatEntry& e : EntriesFor(ext)) {
        IPictureFormat* format = store && e.createWithStore ? e.createWithStore(store)
                                 : e.create                 ? e.create()
                                                            : nullptr;
        if (format)
            return format;
    }
    return nullptr;
}

}  // namespace lumora
