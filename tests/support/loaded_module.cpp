/*
 * Gives tests the paths of built files, loads a library through dlopen, lists the names an ELF
 * file exports, and runs shell commands. The paths start from LUMORA_TEST_BINARY_DIR, read afresh
 * on each call. The symbol reader loads the whole file into memory and takes its structures out
 * through At, which checks bounds, so a file cut short ends in an exception.
 */
#include "support/loaded_module.h"

#include <dlfcn.h>
#include <elf.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lumora::test {

namespace {

std::filesystem::path BinaryDir() {
    const char* dir = std::getenv("LUMORA_TEST_BINARY_DIR");
    if (!dir || !*dir)
        throw std::runtime_error("LUMORA_TEST_BINARY_DIR is not set");
    return dir;
}

template <class T>
T At(const std::string& bytes, size_t offset) {
    // The first test keeps the subtraction from wrapping below zero. For 100 bytes and offset 90,
    // 10 bytes remain, too few for a 64-byte Elf64_Ehdr, so it throws.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
        throw std::runtime_error("ELF file truncated");
    T value;
    // Copied rather than cast, since offset need not be aligned for T.
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

}  // namespace

std::filesystem::path BuiltLibrary(const std::string& name) {
    return BinaryDir() / "lib" / name;
}
std::filesystem::path BuiltProgram(const std::string& name) {
    return BinaryDir() / "bin" / name;
}

LoadedModule::LoadedModule(const std::filesystem::path& file) {
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
}

void* LoadedModule::Symbol(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

void LoadedModule::Close() {
    if (handle_)
        dlclose(handle_);
    // The null handle makes a second Close, such as the destructor's, do nothing, and makes Symbol
    // answer null.
    handle_ = nullptr;
}

std::vector<std::string> DefinedDynamicSymbols(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto header = At<Elf64_Ehdr>(bytes, 0);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error("not a 64-bit ELF file: " + file.string());
    std::vector<std::string> names;
    for (size_t i = 0; i < header.e_shnum; ++i) {
        auto section = At<Elf64_Shdr>(bytes, header.e_shoff + i * header.e_shentsize);
        if (section.sh_type != SHT_DYNSYM)
            continue;
        // For a SHT_DYNSYM section, sh_link is the index of the section holding its names.
        auto strings = At<Elf64_Shdr>(bytes, header.e_shoff + section.sh_link * header.e_shentsize);
        for (size_t off = 0; off + sizeof(Elf64_Sym) <= section.sh_size; off += sizeof(Elf64_Sym)) {
            auto sym = At<Elf64_Sym>(bytes, section.sh_offset + off);
            // Local entries (a linker may keep one for a relocation) are not exports.
            if (sym.st_shndx == SHN_UNDEF || sym.st_name == 0 ||
                ELF64_ST_BIND(sym.st_info) == STB_LOCAL)
                continue;
            size_t at = strings.sh_offset + sym.st_name;
            if (at >= bytes.size())
                throw std::runtime_error("ELF string table truncated");
            // c_str() ends in a NUL, so a name left unterminated at the end of the file still
            // stops there.
            names.emplace_back(bytes.c_str() + at);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

ProgramRun RunProgram(const std::string& commandLine) {
    ProgramRun run;
    std::FILE* pipe = popen(commandLine.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("popen failed for " + commandLine);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace lumora::test
