#include "brx/autolib.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "brx/path.h"

namespace brx {

namespace {

std::vector<std::string> SearchPathFromEnvironment() {
    std::vector<std::string> dirs;
    const char* env = std::getenv("LUMORA_LIBRARY_PATH");
    if (!env)
        return dirs;
    std::string_view rest(env);
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        // Empty entries are skipped: "/a::/b" gives "/a" and "/b", and ":" alone gives an empty
        // list, which Load treats like an unset variable.
        if (!dir.empty())
            dirs.emplace_back(dir);
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return dirs;
}

// The folders the dynamic loader searches for this library's own dependencies, in its order:
// LD_LIBRARY_PATH, our RUNPATH, the system folders. A dlopen of a bare name searches its
// caller's RUNPATH, and the loader takes the caller from the return address; a sanitizer
// runtime that intercepts dlopen becomes the caller, and it has no RUNPATH. Trying these
// folders by full path finds what a plain dlopen from here would, under any interceptor.
std::vector<std::string> LoaderSearchPath() {
    std::vector<std::string> dirs;
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&LoaderSearchPath), &info) == 0 || !info.dli_fname)
        return dirs;
    void* self = ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!self)
        return dirs;
    Dl_serinfo size{};
    if (::dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        std::vector<std::max_align_t> buffer(size.dls_size / sizeof(std::max_align_t) + 1);
        auto* list = reinterpret_cast<Dl_serinfo*>(buffer.data());
        *list = size;
        if (::dlinfo(self, RTLD_DI_SERINFOSIZE, list) == 0 &&
            ::dlinfo(self, RTLD_DI_SERINFO, list) == 0)
            for (unsigned i = 0; i < list->dls_cnt; ++i)
                if (const char* dir = list->dls_serpath[i].dls_name; dir && *dir)
                    dirs.emplace_back(dir);
    }
    ::dlclose(self);
    return dirs;
}

cstring Resolved(const char* path) {
    char buf[PATH_MAX];
    // realpath follows symbolic links but fails when the file is absent; the fallback only tidies
    // the path textually.
    if (::realpath(path, buf))
        return cstring(buf);
    return GetFullPath(path);
}

}  // namespace

// "x/foo.dll" gives "x/foo.dll" and "x/libfoo.so"; "libfoo.so" gives no second name.
void AutoLib::CandidateNames(strptr file, cstring* asGiven, cstring* linuxName) {
    std::string_view name = file.view();
    *asGiven = cstring(name);
    cstring base = GetFileNameExt(name);
    cstring stem(base);
    cstring ext = GetFileExt(base);
    if (EqualNoCase(ext, ".dll") || EqualNoCase(ext, ".md3"))
        stem.str().resize(stem.length() - ext.length());
    cstring folder = GetFilePath(name);
    if (stem.view().starts_with("lib") && GetFileExt(stem) == ".so") {
        linuxName->Flush();  // already a Linux name
        return;
    }
    *linuxName = folder;
    linuxName->Add("lib").Add(stem.view()).Add(".so");
}

cstring AutoLib::ModuleFolder(const void* address) {
    Dl_info info{};
    if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return cstring();
    cstring path = Resolved(info.dli_fname);
    return StripFileName(path);
}

// Must stay out of line: the return address has to lie in the module that constructs the object,
// because Load searches that module's folder.
__attribute__((noinline)) AutoLib::AutoLib(strptr file) {
    Load(file, __builtin_return_address(0));
}

AutoLib::AutoLib(strptr file, const void* addressInLoadingModule) {
    Load(file, addressInLoadingModule);
}

AutoLib::~AutoLib() {
    Unload();
}

void AutoLib::Unload() {
    if (module_)
        ::dlclose(module_);
    module_ = nullptr;
    fileName_.Flush();
}

void* AutoLib::GetSymbol(const char* name) const {
    if (!module_ || !name)
        return nullptr;
    return ::dlsym(module_, name);
}

void AutoLib::Load(strptr file, const void* anchor) {
    Unload();
    error_.Flush();
    if (file.len == 0) {
        error_.Set("No library name");
        return;
    }
    cstring asGiven, linuxName;
    CandidateNames(file, &asGiven, &linuxName);
    std::vector<cstring> names{asGiven};
    if (!linuxName.empty())
        names.push_back(linuxName);

    // (path tried, or bare name for the system's search)
    std::vector<cstring> attempts;
    if (asGiven.view().find('/') != std::string_view::npos) {
        attempts = names;
    } else {
        std::vector<std::string> dirs = SearchPathFromEnvironment();
        bool overridden = !dirs.empty();
        if (!overridden) {
            cstring own = ModuleFolder(anchor);
            if (!own.empty())
                dirs.push_back(own.str());
        }
        if (!overridden)
            for (std::string& dir : LoaderSearchPath()) dirs.push_back(std::move(dir));
        for (const std::string& dir : dirs)
            for (const cstring& n : names)
                attempts.push_back(DirFileJoin(std::string_view(dir), n));
        // Last, the system's own search (its cache, and anything the folders above missed).
        if (!overridden)
            for (const cstring& n : names) attempts.push_back(n);
    }

    for (const cstring& path : attempts) {
        bool bare = path.view().find('/') == std::string_view::npos;
        // A folder entry that is absent needs no dlopen (and no misleading error text).
        if (!bare && !FileQ(path))
            continue;
        void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            const char* why = ::dlerror();
            if (!bare || error_.empty())
                error_.Set(why ? why : "dlopen failed");
            continue;
        }
        module_ = h;
        error_.Flush();
        // The file the loader actually mapped, also for a bare name found by the system.
        cstring loaded;
        link_map* map = nullptr;
        if (::dlinfo(h, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name)
            loaded = Resolved(map->l_name);
        if (loaded.empty())
            loaded = bare ? path : Resolved(path.c_str());
        fileName_ = loaded;
        return;
    }
    if (error_.empty()) {
        error_.Set("Can't find ");
        error_.Add(file.view());
    }
}

}  // namespace brx
