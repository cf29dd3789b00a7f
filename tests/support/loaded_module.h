// The built products as a host meets them: the plug-in library loaded with dlopen, the
// programs run as processes, and the dynamic symbol table of a built file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lumora::test {

// A file of this build tree (LUMORA_TEST_BINARY_DIR/lib/<name>, .../bin/<name>).
std::filesystem::path BuiltLibrary(const std::string& name);
std::filesystem::path BuiltProgram(const std::string& name);

// dlopen (RTLD_NOW | RTLD_LOCAL) for the object's life; throws std::runtime_error with
// dlerror's text when the file does not load.
class LoadedModule {
  public:
    explicit LoadedModule(const std::filesystem::path& file);
    ~LoadedModule() { Close(); }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // The address of an exported symbol, or null.
    void* Symbol(const char* name) const;
    template <class T>
    T Function(const char* name) const {
        return reinterpret_cast<T>(Symbol(name));
    }
    // Unloads now (dlclose); later calls do nothing.
    void Close();
    bool open() const { return handle_ != nullptr; }

  private:
    void* handle_ = nullptr;
};

// The names of the symbols an ELF file defines in its dynamic symbol table (what
// `nm -D --defined-only` lists), sorted. Throws std::runtime_error for a file that is not
// a 64-bit ELF file.
std::vector<std::string> DefinedDynamicSymbols(const std::filesystem::path& file);

// Runs a command line through the shell; the exit status and what it wrote to stdout
// (stderr is left to the test's own).
struct ProgramRun {
    int status = -1;
    std::string out;
};
ProgramRun RunProgram(const std::string& commandLine);

}  // namespace lumora::test
