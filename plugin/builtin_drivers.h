// The camera drivers built into the library, in the order the registry registers them, and
// the picture formats each brings. Only the plug-in's wiring knows them all.
#pragma once

#include <span>

#include "hardware/builtin_drivers.h"
#include "pictures/picture_format_table.h"

namespace lumora {

struct BuiltinDriverEntry {
    BuiltinDriver driver;                          // what the registry starts
    std::span<const PictureFormatEntry> pictures;  // the raw kinds that come with it
};

// The four drivers with their formats, in registration order.
std::span<const BuiltinDriverEntry> BuiltinDriverEntries();
// The drivers alone, in the same order, as the registry takes them.
std::span<const BuiltinDriver> BuiltinDrivers();

// Puts the built-in drivers where the registry finds them and their picture formats into the
// format table, in the order of the entries (once; a second call does nothing). The library
// does it as it loads; a program that links the subsystems without the library calls it itself.
void InstallBuiltins();

}  // namespace lumora
