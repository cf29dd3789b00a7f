// The folders a browsed folder redirects to: the file "redirect.bws" in the folder is a
// symbol-table record whose entries "#0", "#1", ... name other folders, absolute or relative
// to the folder of the redirect file. The scan lists those folders before the folder itself,
// the model watches them instead of it, and the picture list's Build walks them after it.
#pragma once

#include <memory>
#include <string_view>

#include "brx/cstring.h"

namespace brx {
class SymTab;
}

namespace lumora {

class RedirectTable {
  public:
    static constexpr const char* kFileName = "redirect.bws";

    // Reads "redirect.bws" in folder when the file exists; the table is empty otherwise. A
    // file that cannot be read or parsed also gives an empty table (logged): a browse must
    // not fail because of a broken redirect file.
    explicit RedirectTable(std::string_view folder);
    ~RedirectTable();
    RedirectTable(const RedirectTable&) = delete;
    RedirectTable& operator=(const RedirectTable&) = delete;

    // Number of entries of the table (whatever their names).
    int Count() const;
    // The folder named by "#i", made absolute against the redirect file's folder; empty when
    // there is no such entry or its value is empty. Joined, an empty value would name the
    // redirect file's own folder, which the scan lists anyway: every picture would show twice.
    brx::cstring Folder(int i) const;

    // The redirect file's full path (whether or not it exists).
    const brx::cstring& path() const { return path_; }

  private:
    brx::cstring path_;
    std::unique_ptr<brx::SymTab> table_;
};

}  // namespace lumora
