/*
 * Loads a folder's redirect file once, at construction, and turns its numbered entries into full
 * folder paths on request. A missing, unreadable or malformed file leaves a table with no entries,
 * so callers loop zero times.
 */
#include "browser/redirect_table.h"

#include <fstream>

#include "brx/error.h"
#include "brx/log.h"
#include "brx/path.h"
#include "brx/symtab.h"

namespace lumora {

RedirectTable::RedirectTable(std::string_view folder)
    : path_(brx::DirFileJoin(folder, kFileName)), table_(std::make_unique<brx::SymTab>()) {
    if (!brx::FileQ(path_))
        return;
    std::ifstream in(path_.str(), std::ios::binary);
    if (!in)
        return;
    try {
        // A parse error may come after some entries were stored, hence the clear below.
        table_->read(in);
    } catch (const brx::ErrorX& e) {
        // The browse goes on with the folder alone; the broken file stays as it is.
        table_->clear();
        brx::cstring line;
        line << "Ignoring " << path_.view() << ": " << e.message().view();
        brx::LogLine(line.view());
    }
}

RedirectTable::~RedirectTable() = default;

// Callers ask for 0 up to this count, so numbering must start at "#0" and have no gaps.
int RedirectTable::Count() const {
    return int(table_->count());
}

brx::cstring RedirectTable::Folder(int i) const {
    brx::cstring key;
    key.Format("#%d", i);
    brx::cstring value;
    if (!table_->getstr(key.view(), value) || value.empty())
        return {};
    brx::cstring folder = brx::DirFileJoin(brx::GetFilePath(path_), value);
    if (!folder.empty())
        folder = brx::GetFullPath(folder);
    return folder;
}

}  // namespace lumora
