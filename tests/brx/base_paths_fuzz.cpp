// Wildcard matching against a plain backtracking reference, and the path splitting
// invariants, over arbitrary bytes: "pattern\nname".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "brx/file.h"
#include "brx/path.h"

namespace {

// Folds ASCII letters only, independent of the locale; bytes above 127 pass through unchanged.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool Reference(std::string_view p, std::string_view n) {
    if (p.empty())
        return n.empty();
    if (p[0] == '*') {
        // A run of stars matches what one does; tried star by star, the run would make the
        // search exponential in its length.
        while (p.size() > 1 && p[1] == '*') p.remove_prefix(1);
        return Reference(p.substr(1), n) || (!n.empty() && Reference(p, n.substr(1)));
    }
    if (n.empty())
        return false;
    if (p[0] != '?' && Lower(p[0]) != Lower(n[0]))
        return false;
    return Reference(p.substr(1), n.substr(1));
}

// Patterns such as "*.*" match even a name without a dot, which the plain reference would refuse,
// so they are decided separately.
bool EveryName(std::string_view p) {
    return p.size() > 1 && p.front() == '*' && p.back() == '*' &&
           p.find_first_not_of("*.") == std::string_view::npos;
}

void Check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    size_t cut = in.find('\n');
    std::string_view pattern = in.substr(0, cut);
    // Without a newline, cut + 1 would wrap to 0 and make the whole input the name, so the name is
    // left empty.
    std::string_view name = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);
    // The reference backtracks (exponential in the stars that are not next to each other):
    // keep its inputs small.
    if (pattern.size() <= 12 && name.size() <= 24) {
        bool expected = EveryName(pattern) || Reference(pattern, name);
        Check(brx::WildcardMatchQ(pattern, name) == expected);
    } else {
        // No expected answer for long inputs; the call only has to return without crashing.
        brx::WildcardMatchQ(pattern, name);
    }

    brx::cstring folder = brx::GetFilePath(in);
    brx::cstring file = brx::GetFileNameExt(in);
    // Splitting loses nothing: "a/b/" gives the folder "a/b/" and an empty name.
    Check(folder.str() + file.str() == in);
    Check(file.view().find('/') == std::string_view::npos);
    brx::cstring ext = brx::GetFileExt(in);
    Check(file.view().ends_with(ext.view()));
    brx::cstring stripped(in);
    brx::StripFileName(stripped);
    Check(in.starts_with(stripped.view()));

    // Relative input would be resolved against the current folder and make the result depend on
    // where the process runs.
    if (!in.empty() && in.front() == '/') {
        brx::cstring full = brx::GetFullPath(in);
        Check(full.view().starts_with("/"));
        Check(full.view().find("//") == std::string_view::npos);
        // A resolved path must resolve to itself.
        Check(brx::GetFullPath(full) == full);
    }
    brx::cstring joined = brx::DirFileJoin(folder, file);
    Check(joined.view().ends_with(file.view()));
    return 0;
}
