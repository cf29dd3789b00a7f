// The plug-in library's own string table (resources/strings.txt).
#pragma once

#include <cstddef>

#include "brx/strings.h"

// Generated lookup: the table sorted by id and its entry count.
const brx::StringTableEntry* LumoraStringTable(size_t* count);

namespace lumora {

const brx::StringTableEntry* LibraryStrings();
size_t LibraryStringCount();

}  // namespace lumora
