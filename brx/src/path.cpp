/*
 * Takes paths apart, joins and normalizes them, and asks the file system what they name. The
 * splitting functions share one rule, that the name starts after the last slash, and work on the
 * text alone. Only the three queries at the end go through stat, and GetFullPath reads the current
 * folder when its input is relative.
 */
#include "brx/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace brx {

namespace {

// "/a/b.txt" gives 3 and a path without a slash gives 0; "/a/" gives 3, its length, so its name is
// empty.
size_t NameStart(std::string_view p) {
    size_t slash = p.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

bool StatQ(strptr path, struct stat* st) {
    if (path.len == 0)
        return false;
    // The view need not end in a zero byte, which stat requires, so the path is copied.
    std::string zs(path.view());
    return ::stat(zs.c_str(), st) == 0;
}

std::string CurrentFolder() {
    std::string buf(256, '\0');
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) {
            buf.resize(std::char_traits<char>::length(buf.c_str()));
            return buf;
        }
        // ERANGE means the buffer was too short and is worth a retry at double the size; for other
        // errors the root stands in.
        if (errno != ERANGE)
            return "/";
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

cstring GetFileExt(strptr path) {
    std::string_view p = path.view();
    std::string_view name = p.substr(NameStart(p));
    // Searching the name alone keeps a dot in a folder out of it: "/a.d/b" has no extension. The
    // dot is part of the result, so "a.tar.gz" gives ".gz" and ".profile" gives ".profile".
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return cstring();
    return cstring(name.substr(dot));
}

cstring GetFileNameExt(strptr path) {
    std::string_view p = path.view();
    return cstring(p.substr(NameStart(p)));
}

// Keeps the final slash, unlike StripFileName: "/a/b" gives "/a/" here and "/a" there.
cstring GetFilePath(strptr path) {
    std::string_view p = path.view();
    return cstring(p.substr(0, NameStart(p)));
}

cstring& StripFileName(cstring& path) {
    std::string& s = path.str();
    size_t start = NameStart(s);
    if (start == 0) {
        s.clear();
    } else {
        s.resize(start);
        // Keep the root; otherwise drop the separator(s) before the name.
        while (s.size() > 1 && s.back() == '/') s.pop_back();
    }
    return path;
}

cstring& StripDirName(cstring& path) {
    std::string& s = path.str();
    s.erase(0, NameStart(s));
    return path;
}

cstring DirFileJoin(strptr dir, strptr file) {
    std::string_view d = dir.view();
    std::string_view f = file.view();
    if (d.empty())
        return cstring(f);
    if (f.empty())
        return cstring(d);
    // An absolute file replaces the folder altogether.
    if (f.front() == '/')
        return cstring(f);
    while (d.size() > 1 && d.back() == '/') d.remove_suffix(1);
    cstring out(d);
    // After the trimming above only the root still ends in a slash, so "/" and "b" join to "/b"
    // and "a//" and "b" to "a/b".
    if (out.str().back() != '/')
        out.Add("/", 1);
    out.Add(f);
    return out;
}

// Works on the text, without resolving links or requiring that the path exists: "/a/./b/../c"
// becomes "/a/c".
cstring GetFullPath(strptr path) {
    std::string_view p = path.view();
    if (p.empty())
        return cstring();
    std::string whole = p.front() == '/' ? std::string(p) : CurrentFolder() + "/" + std::string(p);

    std::vector<std::string_view> parts;
    // The parts are views into whole, which must stay unchanged until the result is built.
    std::string_view rest(whole);
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // A ".." at the root has nothing to remove and is dropped, so "/../x" becomes "/x".
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    cstring out;
    for (std::string_view part : parts) out.Add("/", 1).Add(part);
    if (out.empty())
        out.Set("/");
    return out;
}

bool FileExistsQ(strptr path) {
    struct stat st;
    return StatQ(path, &st);
}

bool FileQ(strptr path) {
    struct stat st;
    return StatQ(path, &st) && S_ISREG(st.st_mode);
}

bool DirectoryQ(strptr path) {
    struct stat st;
    return StatQ(path, &st) && S_ISDIR(st.st_mode);
}

}  // namespace brx
