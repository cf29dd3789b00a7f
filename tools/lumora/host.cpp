/*
 * Loads the plug-in library on first use and keeps the lists of commands and demo steps. Every
 * route into Library that needs the loaded image goes through Load, which finds the file, opens
 * it, checks its exports and counts in; the destructor counts out and unloads. Version and
 * LoadedFile ask the dynamic loader about the image that was really mapped. Separately, Command
 * and DemoStep objects enter themselves in the lists as they are constructed.
 */
#include "tools/lumora/host.h"

#include <lumora/frame/result_text.h>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace lumora::host {

namespace {

// A static inside a function is built at its first call, so a Command defined in another source
// file can register before this file's own statics are set up. The list holds plain pointers: a
// registered Command must stay where it is.
std::vector<const Command*>& CommandList() {
    static std::vector<const Command*> list;
    return list;
}

std::vector<const DemoStep*>& DemoList() {
    static std::vector<const DemoStep*> list;
    return list;
}

// The host's own folder, from /proc/self/exe.
std::filesystem::path ExecutableDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

// The folders of LUMORA_LIBRARY_PATH, in order, empty ones left out.
std::vector<std::filesystem::path> LibraryPathFolders() {
    std::vector<std::filesystem::path> folders;
    const char* paths = std::getenv("LUMORA_LIBRARY_PATH");
    if (!paths)
        return folders;
    std::string rest(paths);
    // "/a::/b" gives "/a", then an empty piece that is dropped, then "/b". With start equal to the
    // size, after a trailing colon, substr still yields an empty string and the loop ends.
    for (size_t start = 0; start <= rest.size();) {
        size_t colon = rest.find(':', start);
        std::string dir = rest.substr(start, colon == std::string::npos ? colon : colon - start);
        if (!dir.empty())
            folders.emplace_back(dir);
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return folders;
}

constexpr const char* kLibraryName = "libLumora.so";

// A host in /opt/x/bin looks in /opt/x/lib.
std::filesystem::path BesideHost() {
    return ExecutableDir().parent_path() / "lib";
}

std::filesystem::path FindLibrary() {
    for (const auto& dir : LibraryPathFolders())
        if (std::filesystem::exists(dir / kLibraryName))
            return dir / kLibraryName;
    auto beside = BesideHost() / kLibraryName;
    if (std::filesystem::exists(beside))
        return beside;
    // A name without a slash makes dlopen search by its own rules.
    return kLibraryName;  // the system's search
}

std::string Joined(const std::vector<std::filesystem::path>& folders) {
    std::string text;
    for (const auto& f : folders) text += (text.empty() ? "" : ", ") + f.string();
    return text;
}

}  // namespace

Library::Library() = default;

void Library::Load() const {
    if (handle_)
        return;
    path_ = FindLibrary();
    void* handle = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::string searched = Joined(LibraryPathFolders());
        searched = searched.empty() ? BesideHost().string() + ", then the system's library path"
                                    : searched + " (LUMORA_LIBRARY_PATH)";
        throw std::runtime_error(std::string("cannot load the plug-in ") + kLibraryName + ": " +
                                 dlerror() + " (searched " + searched + ")");
    }
    auto alloc = reinterpret_cast<void (*)()>(dlsym(handle, "AllocGlobalData"));
    // This export is a variable, not a function: dlsym gives the address of the factory pointer,
    // hence the double pointer and the separate test of *factory below.
    auto factory = static_cast<IObjectFactory**>(dlsym(handle, "StaticIObjectFactory"));
    if (!alloc || !factory) {
        dlclose(handle);
        throw std::runtime_error("the plug-in lacks its exports: " + path_.string());
    }
    if (!*factory) {
        dlclose(handle);
        throw std::runtime_error("the plug-in did not initialise (it offers no object factory): " +
                                 path_.string());
    }
    // Set only after all checks have passed. A failed attempt leaves handle_ null, so the next
    // call tries again and the destructor has nothing to free.
    handle_ = handle;
    alloc();
    factory_ = *factory;
}

Library::~Library() {
    if (!handle_)
        return;
    // Symbol calls Load, which returns at once here because handle_ is set. FreeGlobalData must
    // run before dlclose, and objects from the library must be gone by then, since their code may
    // be unmapped.
    if (auto free = reinterpret_cast<int32_t (*)()>(Symbol("FreeGlobalData")))
        free();
    dlclose(handle_);
}

void* Library::Symbol(const char* name) const {
    Load();
    return dlsym(handle_, name);
}

namespace {

const link_map* LinkMap(void* handle) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0)
        return nullptr;
    return map;
}

// Carries the load address into the dl_iterate_phdr callback and the version text back out.
struct NoteSearch {
    ElfW(Addr) base;
    std::string version;
};

// Rounds up to a multiple of four, as note names and descriptions are padded: 5 and 7 give 8, 8
// stays 8.
constexpr size_t Pad4(size_t n) {
    return (n + 3) & ~size_t(3);
}

// Walks the notes of one PT_NOTE segment for the "Lumora" note of type 1.
bool ReadVersionNote(const char* p, size_t size, std::string& version) {
    const char* end = p + size;
    while (size_t(end - p) >= sizeof(ElfW(Nhdr))) {
        ElfW(Nhdr) header;
        std::memcpy(&header, p, sizeof header);
        const char* name = p + sizeof header;
        const char* desc = name + Pad4(header.n_namesz);
        // Both lengths come from the file, so they are checked against the end of the segment
        // before the name or description is read.
        if (desc > end || Pad4(header.n_descsz) > size_t(end - desc))
            return false;
        // The length 7 counts the closing null of "Lumora", and memcmp compares it too. Padded to
        // 8, it puts the description 8 bytes after the header.
        if (header.n_type == 1 && header.n_namesz == 7 && std::memcmp(name, "Lumora", 7) == 0) {
            version.assign(desc, strnlen(desc, header.n_descsz));
            return true;
        }
        p = desc + Pad4(header.n_descsz);
    }
    return false;
}

}  // namespace

std::filesystem::path Library::LoadedFile() const {
    Load();
    const link_map* map = LinkMap(handle_);
    // path_ may be just the bare file name when the system's search found the library, so the
    // loader's name is preferred.
    if (!map || !map->l_name || !*map->l_name)
        return path_;
    std::error_code ec;
    auto full = std::filesystem::canonical(map->l_name, ec);
    return ec ? std::filesystem::path(map->l_name) : full;
}

std::string Library::Version() const {
    Load();
    const link_map* map = LinkMap(handle_);
    if (!map)
        return {};
    NoteSearch search{map->l_addr, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* s = static_cast<NoteSearch*>(data);
            // Returning 0 goes on to the next loaded object, 1 ends the walk. The matching object
            // ends it even when it has no version note.
            if (info->dlpi_addr != s->base)
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_NOTE)
                    continue;
                auto* notes = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
                if (ReadVersionNote(notes, ph.p_memsz, s->version))
                    return 1;
            }
            return 1;
        },
        &search);
    return search.version;
}

// A null object is refused even with S_OK, so Create does not return null.
void Library::CheckCreate(HRESULT hr, void* p, const char* what) {
    if (hr != S_OK || !p)
        throw std::runtime_error(std::string("CreateInstance failed for ") + what + ": " +
                                 ResultText(hr));
}

// name, usage and summary are read from the member spec, which works because spec is declared
// before them in the class. run stays null; the host tells the two forms apart by runParsed.
Command::Command(cli::Spec s, int (*r)(Library&, const cli::Parsed&))
    : spec(std::move(s)),
      runParsed(r),
      name(spec.name),
      usage(spec.operands),
      summary(spec.summary) {
    CommandList().push_back(this);
}

// Builds a Spec without options, so that help text can be made for the older form as well.
Command::Command(const char* n, const char* u, const char* s, int (*r)(Library&, const Args&),
                 const char* d)
    : spec{.name = n, .operands = u, .summary = s, .description = d},
      run(r),
      name(n),
      usage(u),
      summary(s) {
    CommandList().push_back(this);
}

DemoStep::DemoStep(int o, const char* t, int (*r)(Library&, const std::filesystem::path&))
    : order(o), title(t), run(r) {
    auto& list = DemoList();
    list.push_back(this);
    // Sorted again at each registration, so the order in which source files are initialised does
    // not matter except between steps of equal order.
    std::stable_sort(list.begin(), list.end(),
                     [](const DemoStep* a, const DemoStep* b) { return a->order < b->order; });
}

const std::vector<const Command*>& Commands() {
    return CommandList();
}
const std::vector<const DemoStep*>& DemoSteps() {
    return DemoList();
}

// With a folder in LUMORA_LIBRARY_PATH the library is not touched; otherwise LoadedFile may load
// it, and so may throw.
std::string LibrarySearchText(const Library& lib) {
    std::string folders = Joined(LibraryPathFolders());
    if (!folders.empty())
        return folders + " (LUMORA_LIBRARY_PATH)";
    return lib.LoadedFile().parent_path().string() + " or the system's library path";
}

std::string ResultText(HRESULT hr) {
    return lumora::ResultText(hr);
}

}  // namespace lumora::host
