/*
 * Implements a table of named values, each a string, a float or a bool, kept in order of insertion
 * with a hash index from name to position. Setters go through Slot, which finds or appends the
 * entry, and typed getters go through Find and succeed just when the stored type matches, with no
 * conversion. Entries and index must change together, since a stale position in the index would
 * hand out the wrong entry.
 */
#include "brx/symtab.h"

#include <string>
#include <unordered_map>
#include <utility>

namespace brx {

ISymTab::~ISymTab() = default;

// Entries in order plus an index by name; removal renumbers the entries after it, which is
// cheap for tables of the sizes in use (tens to a few thousand entries).
struct SymTab::Impl {
    std::vector<SymEntry> entries;
    std::unordered_map<std::string, size_t> index;

    // The result points into the vector, so a later append or erase can leave it dangling.
    SymEntry* Find(std::string_view name) {
        auto it = index.find(std::string(name));
        return it == index.end() ? nullptr : &entries[it->second];
    }

    // The entry named `name`, appended when new.
    SymEntry& Slot(std::string_view name) {
        // The size before the append is the new entry's position. An existing name keeps its
        // position, so overwriting a value does not move it.
        auto [it, isNew] = index.try_emplace(std::string(name), entries.size());
        if (isNew) {
            entries.emplace_back();
            entries.back().name = cstring(name);
        }
        return entries[it->second];
    }

    void EraseAt(size_t pos) {
        // The key is read from the entry, so the index goes first. Erasing position 1 of A, B, C
        // then moves C from 2 to 1.
        index.erase(entries[pos].name.str());
        entries.erase(entries.begin() + static_cast<ptrdiff_t>(pos));
        for (size_t i = pos; i < entries.size(); ++i) index[entries[i].name.str()] = i;
    }
};

SymTab::SymTab() : impl_(std::make_unique<Impl>()) {}
SymTab::SymTab(const SymTab& other) : ISymTab(other), impl_(std::make_unique<Impl>(*other.impl_)) {}
SymTab& SymTab::operator=(const SymTab& other) {
    if (this != &other)
        *impl_ = *other.impl_;
    return *this;
}
// A moved-from table stays usable (empty), as callers keep using their variables.
SymTab::SymTab(SymTab&& other) noexcept : impl_(std::make_unique<Impl>()) {
    // The other table gets the fresh Impl, so impl_ is not left null; the methods dereference it
    // unchecked.
    std::swap(impl_, other.impl_);
}
SymTab& SymTab::operator=(SymTab&& other) noexcept {
    if (this != &other) {
        // Cleared before the swap, so that the other table receives an empty Impl and not the old
        // entries of this one.
        impl_->entries.clear();
        impl_->index.clear();
        std::swap(impl_, other.impl_);
    }
    return *this;
}
SymTab::~SymTab() = default;

size_t SymTab::count() const {
    return impl_->entries.size();
}
const SymEntry& SymTab::entry(size_t index) const {
    // at() throws std::out_of_range for an index of count() or more.
    return impl_->entries.at(index);
}
const SymEntry* SymTab::find(std::string_view name) const {
    return impl_->Find(name);
}

bool SymTab::getstr(std::string_view name, cstring& out) const {
    const SymEntry* e = impl_->Find(name);
    if (!e || e->type != SymType::String)
        return false;
    out = e->s;
    return true;
}

bool SymTab::getfloat(std::string_view name, double& out) const {
    const SymEntry* e = impl_->Find(name);
    if (!e || e->type != SymType::Float)
        return false;
    out = e->f;
    return true;
}

bool SymTab::getbool(std::string_view name, bool& out) const {
    const SymEntry* e = impl_->Find(name);
    if (!e || e->type != SymType::Bool)
        return false;
    out = e->b;
    return true;
}

cstring SymTab::xgetstr(std::string_view name, std::string_view def) const {
    cstring v;
    // The default also comes back when the name exists with another type.
    return getstr(name, v) ? v : cstring(def);
}

double SymTab::xgetfloat(std::string_view name, double def) const {
    double v = 0;
    return getfloat(name, v) ? v : def;
}

bool SymTab::xgetbool(std::string_view name, bool def) const {
    bool v = false;
    return getbool(name, v) ? v : def;
}

void SymTab::setstr(std::string_view name, std::string_view value) {
    SymEntry& e = impl_->Slot(name);
    e.type = SymType::String;
    e.s = cstring(value);
    // The slot may have held another type before, so the fields that no longer apply are reset.
    e.f = 0;
    e.b = false;
}

void SymTab::setfloat(std::string_view name, double value) {
    SymEntry& e = impl_->Slot(name);
    e.type = SymType::Float;
    e.f = value;
    e.s.Flush();
    e.b = false;
}

void SymTab::setbool(std::string_view name, bool value) {
    SymEntry& e = impl_->Slot(name);
    e.type = SymType::Bool;
    e.b = value;
    e.s.Flush();
    e.f = 0;
}

void SymTab::set(const SymEntry& e) {
    switch (e.type) {
        case SymType::Bool:
            setbool(e.name, e.b);
            break;
        case SymType::Float:
            setfloat(e.name, e.f);
            break;
        case SymType::String:
            setstr(e.name, e.s);
            break;
    }
}

bool SymTab::remove(std::string_view name) {
    auto it = impl_->index.find(std::string(name));
    if (it == impl_->index.end())
        return false;
    impl_->EraseAt(it->second);
    return true;
}

// The renamed entry keeps its place among the others, and an entry already called `to` is replaced
// by it.
bool SymTab::rename(std::string_view from, std::string_view to) {
    auto it = impl_->index.find(std::string(from));
    if (it == impl_->index.end())
        return false;
    if (from == to)
        return true;
    size_t pos = it->second;
    impl_->index.erase(it);
    auto other = impl_->index.find(std::string(to));
    if (other != impl_->index.end()) {
        // With A, B, C, renaming C to A gives pos 2 and gone 0. Erasing position 0 and renumbering
        // leaves B at 0 and A at 1.
        size_t gone = other->second;
        impl_->entries[pos].name = cstring(to);
        impl_->index[std::string(to)] = pos;
        // Drop the replaced entry; renumbering fixes the index of every entry after it.
        impl_->entries.erase(impl_->entries.begin() + static_cast<ptrdiff_t>(gone));
        for (size_t i = gone; i < impl_->entries.size(); ++i)
            impl_->index[impl_->entries[i].name.str()] = i;
        return true;
    }
    impl_->entries[pos].name = cstring(to);
    impl_->index.emplace(std::string(to), pos);
    return true;
}

void SymTab::clear() {
    impl_->entries.clear();
    impl_->index.clear();
}

void SymTab::merge(const ISymTab& other) {
    if (&other == this)
        return;
    // Names already present are overwritten in place; new ones are appended in the other table's
    // order.
    for (size_t i = 0, n = other.count(); i < n; ++i) set(other.entry(i));
}

std::vector<SymEntry>::const_iterator SymTab::begin() const {
    return impl_->entries.cbegin();
}
std::vector<SymEntry>::const_iterator SymTab::end() const {
    return impl_->entries.cend();
}

}  // namespace brx
