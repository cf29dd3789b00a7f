/*
 * Looks up text by numeric id in tables that are registered and unregistered at run time. Every
 * lookup goes through FindEntry, which walks one mutex-guarded registry from the newest table
 * back, so a later table overrides an id of an earlier one. The registry keeps the caller's
 * pointers and no copies, so an array must stay in place while it is registered.
 */
#include "brx/strings.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace brx {

namespace {

struct Table {
    const StringTableEntry* entries;
    size_t count;
};

struct Registry {
    std::mutex mutex;
    std::vector<Table> tables;  // searched from the back: later registrations first
};

Registry& Tables() {
    static Registry* registry = new Registry;  // used from static constructors and destructors
    return *registry;
}

// The binary search needs each table sorted by ascending id; in an unsorted one it can miss ids
// that are there.
const StringTableEntry* FindEntry(unsigned id) {
    Registry& r = Tables();
    std::lock_guard lock(r.mutex);
    for (auto t = r.tables.rbegin(); t != r.tables.rend(); ++t) {
        const StringTableEntry* end = t->entries + t->count;
        const StringTableEntry* e = std::lower_bound(
            t->entries, end, id, [](const StringTableEntry& a, unsigned b) { return a.id < b; });
        if (e != end && e->id == id)
            return e;
    }
    return nullptr;
}

}  // namespace

void RegisterStringTable(const StringTableEntry* entries, size_t count) {
    if (!entries)
        return;
    Registry& r = Tables();
    std::lock_guard lock(r.mutex);
    // Registering the same array again changes nothing: the first count and place in the search
    // order stay.
    for (const Table& t : r.tables)
        if (t.entries == entries)
            return;
    r.tables.push_back({entries, count});
}

void UnregisterStringTable(const StringTableEntry* entries) {
    Registry& r = Tables();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.tables, [&](const Table& t) { return t.entries == entries; });
}

int LoadStringA(unsigned id, char* buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    const StringTableEntry* e = FindEntry(id);
    if (!e) {
        buffer[0] = '\0';
        return 0;
    }
    // size includes the terminator: a 5-character text in a buffer of size 4 copies 3 and returns
    // 3.
    size_t n = std::min(e->length, size_t(size) - 1);
    std::memcpy(buffer, e->text, n);
    buffer[n] = '\0';
    return int(n);
}

cstring LoadString(unsigned id) {
    const StringTableEntry* e = FindEntry(id);
    return e ? cstring(e->text, e->length) : cstring();
}

bool HasString(unsigned id) {
    return FindEntry(id) != nullptr;
}

}  // namespace brx
