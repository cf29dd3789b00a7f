/*
 * Finds, sets, removes and merges symbol-table entries by name without regard to ASCII case. The
 * setters and both merges end in SetNamed, which asks FindNamed for the stored spelling and writes
 * under it, so they add no second entry that differs only in case.
 */
#include "catalogue/names.h"

#include "catalogue/camera_list.h"

namespace lumora {

namespace {

constexpr const char* kPropertyNames[] = {kPixelSizeMCM, kFocalLenMM, kLens,
                                          kName,         kUseLens,    kModFirst};

}  // namespace

// Has to fold exactly what SameName ignores; otherwise two equal names would get different map
// keys.
brx::cstring NameKey(std::string_view name) {
    brx::cstring key(name);
    key.MakeLower();
    return key;
}

bool SameName(std::string_view a, std::string_view b) {
    return brx::EqualNoCase(a, b);
}

const brx::SymEntry* FindNamed(const brx::ISymTab& table, std::string_view name) {
    // An exact match wins over an earlier entry in another case; the linear scan runs only when
    // there is none.
    if (const brx::SymEntry* exact = table.find(name))
        return exact;
    for (size_t i = 0; i < table.count(); ++i)
        if (SameName(table.entry(i).name.view(), name))
            return &table.entry(i);
    return nullptr;
}

void SetNamed(brx::ISymTab& table, const brx::SymEntry& e) {
    const brx::SymEntry* existing = FindNamed(table, e.name.view());
    if (!existing || existing->name == e.name)
        return table.set(e);
    // With "Lens" stored, setting "LENS" replaces the type and value under "Lens".
    brx::SymEntry renamed = e;
    renamed.name = existing->name;
    table.set(renamed);
}

void SetNamedFloat(brx::ISymTab& table, std::string_view name, double value) {
    brx::SymEntry e;
    e.name = brx::cstring(name);
    e.type = brx::SymType::Float;
    e.f = value;
    SetNamed(table, e);
}

bool RemoveNamed(brx::ISymTab& table, std::string_view name) {
    bool any = false;
    // Loops because a table filled by other means may hold several spellings. The name is copied
    // first, since e points into the table that remove changes.
    while (const brx::SymEntry* e = FindNamed(table, name)) {
        const brx::cstring stored = e->name;
        table.remove(stored.view());
        any = true;
    }
    return any;
}

namespace {

void Merge(brx::ISymTab& into, const brx::ISymTab& from, bool properties) {
    for (size_t i = 0; i < from.count(); ++i) {
        brx::SymEntry e = from.entry(i);  // a copy: from may be into
        // Only a name new to the table is respelled; one already there keeps its spelling, even if
        // it differs from the catalogue's.
        if (properties && !FindNamed(into, e.name.view()))
            for (const char* property : kPropertyNames)
                if (SameName(e.name.view(), property))
                    e.name = property;
        SetNamed(into, e);
    }
}

}  // namespace

void MergeNamed(brx::ISymTab& into, const brx::ISymTab& from) {
    Merge(into, from, false);
}

void MergeProperties(brx::ISymTab& into, const brx::ISymTab& from) {
    Merge(into, from, true);
}

size_t CharacterCount(std::string_view text) {
    size_t n = 0;
    // "é" is the bytes C3 A9: C3 masks to C0 and counts, A9 masks to 80 and does not, so the
    // answer is 1.
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)  // not a continuation byte
            ++n;
    return n;
}

}  // namespace lumora
