// Catalogue names as the registry compares them: ASCII letters without regard to case, every
// other byte exactly. Two names that differ only in case open the same registry key and the
// same value, so the catalogue keeps them as one record, one camera, one lens or one property;
// whichever spelling came first is kept.
#pragma once

#include <cmath>
#include <string_view>

#include "brx/cstring.h"
#include "brx/symtab.h"

namespace lumora {

// The key under which the catalogue's maps hold a name (ASCII letters lower-cased).
brx::cstring NameKey(std::string_view name);
bool SameName(std::string_view a, std::string_view b);

// The entry of the table whose name matches, or null.
const brx::SymEntry* FindNamed(const brx::ISymTab& table, std::string_view name);
// Sets e; an entry whose name matches keeps its own spelling and takes e's type and value.
void SetNamed(brx::ISymTab& table, const brx::SymEntry& e);
void SetNamedFloat(brx::ISymTab& table, std::string_view name, double value);
// Removes every entry whose name matches; answers whether there was one.
bool RemoveNamed(brx::ISymTab& table, std::string_view name);

// Sets every entry of from into the table, in from's order, as SetNamed does.
void MergeNamed(brx::ISymTab& into, const brx::ISymTab& from);
// As MergeNamed, for a record's properties: a new entry whose name matches one of the
// catalogue's own ("Lens", "FocalLenMM", ...) takes that spelling, so its readers find it.
void MergeProperties(brx::ISymTab& into, const brx::ISymTab& from);

// Whether a pixel size or focal length is known: positive and finite. A NaN or an infinity
// from a hand-edited file is as unknown as -1.
inline bool IsKnownValue(double v) {
    return std::isfinite(v) && v > 0;
}

// What the registry and the master file get for a float: never a NaN or an infinity, which
// are unknown (-1) like any other value that is not known.
inline double StorableFloat(double v) {
    return std::isfinite(v) ? v : -1;
}

// Number of characters (UTF-8 code points) of a name typed by the user.
size_t CharacterCount(std::string_view text);

}  // namespace lumora
