// The string table of a module, looked up by numeric id (entries come from
// resources/strings.txt in the plug-in; see resources/README.md).
#pragma once

#include <cstddef>

#include "brx/api.h"
#include "brx/cstring.h"

namespace brx {

struct StringTableEntry {
    unsigned id;
    const char* text;
    size_t length;
};

// Makes a table (sorted by id, alive as long as it is registered) the one LoadStringA reads.
// Tables registered later are searched first; the same table twice counts once.
BRX_API void RegisterStringTable(const StringTableEntry* entries, size_t count);
BRX_API void UnregisterStringTable(const StringTableEntry* entries);

// Copies the text of id into buffer (at most size - 1 characters, then a zero) and answers
// the number of characters copied; 0 when the id is absent or size is 0.
BRX_API int LoadStringA(unsigned id, char* buffer, int size);
// The whole text of id, "" when absent.
BRX_API cstring LoadString(unsigned id);
// Whether id is in a registered table (an entry may be empty text).
BRX_API bool HasString(unsigned id);

}  // namespace brx
