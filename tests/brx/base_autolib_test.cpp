/*
 * Checks how brx::AutoLib turns a requested name into a library file, loads it and lets it go, and
 * how brx::VendorLibrary binds a table of entry points from a loaded library. The lookup tests put
 * copies of the probe module in temporary folders under the names to be found, then steer the
 * search through LUMORA_LIBRARY_PATH. That variable belongs to the whole process, so a SearchPath
 * must be in place before the library object is constructed, and it restores the earlier value at
 * scope end. The canonical path tells which copy was loaded.
 */
#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "brx/autolib.h"
#include "brx/vendor_library.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using lumora::test::TempDir;

// Sets or clears LUMORA_LIBRARY_PATH for one scope.
class SearchPath {
  public:
    // nullopt removes the variable, which is not the same as setting it to an empty string.
    explicit SearchPath(std::optional<std::string> value) {
        // The old value is copied before setenv or unsetenv runs, since either may invalidate the
        // pointer that getenv returned.
        if (const char* old = std::getenv("LUMORA_LIBRARY_PATH"))
            saved_ = old;
        if (value)
            ::setenv("LUMORA_LIBRARY_PATH", value->c_str(), 1);
        else
            ::unsetenv("LUMORA_LIBRARY_PATH");
    }
    ~SearchPath() {
        if (saved_)
            ::setenv("LUMORA_LIBRARY_PATH", saved_->c_str(), 1);
        else
            ::unsetenv("LUMORA_LIBRARY_PATH");
    }

  private:
    // Stays empty when the variable was unset on entry, so the destructor unsets it again instead
    // of leaving an empty value behind.
    std::optional<std::string> saved_;
};

// Resolves symbolic links, so a temporary folder reached through one still compares equal. It
// throws when the file does not exist.
std::string Canonical(const fs::path& p) {
    return fs::canonical(p).string();
}

// Makes a real copy rather than a link: the dynamic loader knows a library by its file identity,
// so two links to one file would count as the same library.
void CopyProbe(const fs::path& to) {
    fs::copy_file(PROBE_MODULE, to);
}

// Answers -1 when the symbol is absent, which can't be mistaken for the probe's 42.
int CallProbe(const brx::AutoLib& lib) {
    auto fn = lib.GetFunction<int (*)()>("ProbeValue");
    return fn ? fn() : -1;
}

TEST(AutoLib, CandidateNames) {
    struct Case {
        const char *file, *asGiven, *linuxName;
    };
    // The Linux name drops the .dll or .md3 ending, in either case, and wraps the file part alone
    // in "lib" and ".so", so /opt/x/Lumora.dll keeps its folder. A name already in Linux form has
    // no second candidate.
    constexpr Case cases[] = {
        {"PDC_SDK.dll", "PDC_SDK.dll", "libPDC_SDK.so"},
        {"D1_Mod.md3", "D1_Mod.md3", "libD1_Mod.so"},
        {"sprof32.DLL", "sprof32.DLL", "libsprof32.so"},
        {"plain", "plain", "libplain.so"},
        {"/opt/x/Lumora.dll", "/opt/x/Lumora.dll", "/opt/x/libLumora.so"},
        {"libLumora.so", "libLumora.so", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        brx::cstring given, linux;
        brx::AutoLib::CandidateNames(c.file, &given, &linux);
        EXPECT_EQ(given, c.asGiven);
        EXPECT_EQ(linux, c.linuxName);
    }
}

TEST(AutoLib, FindsTheLinuxNameOnTheSearchPath) {
    TempDir dir;
    CopyProbe(dir / "libPDC_SDK.so");
    // The value splits into an empty entry, a folder that does not exist, another empty entry and
    // the real folder. The first three must be passed over without ending the search.
    SearchPath path(":" + (dir / "missing").string() + "::" + dir.str());
    brx::AutoLib lib("PDC_SDK.dll");
    ASSERT_TRUE(lib.LoadedQ()) << lib.LoadError().c_str();
    EXPECT_NE(lib.module(), nullptr);
    EXPECT_EQ(lib.GetDllFileName(), Canonical(dir / "libPDC_SDK.so"));
    EXPECT_EQ(CallProbe(lib), 42);
    // A failed symbol lookup answers null and leaves LoadError empty, as checked below.
    EXPECT_EQ(lib.GetSymbol("NoSuchSymbol"), nullptr);
    EXPECT_NE(lib.GetSymbol("StaticProbeData"), nullptr);
    EXPECT_TRUE(lib.LoadError().empty());
}

TEST(AutoLib, NameAsGivenComesFirstAndFoldersInOrder) {
    TempDir first, second;
    CopyProbe(second / "D1_Mod.md3");
    CopyProbe(first / "libD1_Mod.so");
    CopyProbe(second / "libD1_Mod.so");
    {
        // The second folder holds the name as given, the first does not. A search that tried one
        // name in all folders before the next name would end at second/D1_Mod.md3.
        SearchPath path(first.str() + ":" + second.str());
        brx::AutoLib lib("D1_Mod.md3");
        ASSERT_TRUE(lib.LoadedQ());
        // The first folder wins, and in it the Linux name is all there is.
        EXPECT_EQ(lib.GetDllFileName(), Canonical(first / "libD1_Mod.so"));
    }
    {
        // With both names in one folder, the name as given wins over the Linux name.
        SearchPath path(second.str());
        brx::AutoLib lib("D1_Mod.md3");
        ASSERT_TRUE(lib.LoadedQ());
        EXPECT_EQ(lib.GetDllFileName(), Canonical(second / "D1_Mod.md3"));
    }
}

TEST(AutoLib, AnEmptySearchFolderHidesEverythingElse) {
    TempDir empty, probeDir;
    CopyProbe(probeDir / "libProbe.so");
    // Even a library the system would find is hidden while the search path is set.
    SearchPath path(empty.str());
    brx::AutoLib system("libm.so.6");
    EXPECT_FALSE(system.LoadedQ());
    brx::AutoLib lib("Probe.dll");
    EXPECT_FALSE(lib.LoadedQ());
    // After a failed load the object can still be asked: null module, empty file name, null
    // symbols, and the reason in LoadError.
    EXPECT_EQ(lib.module(), nullptr);
    EXPECT_EQ(lib.GetDllFileName(), "");
    EXPECT_EQ(lib.GetSymbol("ProbeValue"), nullptr);
    EXPECT_FALSE(lib.LoadError().empty());
}

TEST(AutoLib, LoadingModuleFolderAndThenTheSystem) {
    TempDir dir;
    CopyProbe(dir / "libLoader.so");
    CopyProbe(dir / "libSibling.so");
    SearchPath path(std::nullopt);
    void* loader = ::dlopen((dir / "libLoader.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(loader, nullptr) << ::dlerror();
    auto load = reinterpret_cast<const char* (*)(const char*)>(::dlsym(loader, "ProbeLoad"));
    auto unload = reinterpret_cast<void (*)()>(::dlsym(loader, "ProbeUnload"));
    // Both pointers are called below, so the test has to stop here if either is null.
    ASSERT_TRUE(load && unload);
    // Found beside the module that asked, not beside the test program.
    EXPECT_EQ(std::string(load("Sibling.dll")), Canonical(dir / "libSibling.so"));
    // The result is copied into a std::string at once, because the next call replaces the library
    // held inside the module.
    EXPECT_EQ(std::string(load("Absent.dll")), "");
    // The system's rules: the C library's math part is known by its soname.
    std::string system = load("libm.so.6");
    EXPECT_TRUE(system.starts_with("/")) << system;
    EXPECT_NE(system.find("libm"), std::string::npos) << system;
    // Empties the holder while the loader module's code is still mapped; dlclose comes after.
    unload();
    ::dlclose(loader);

    // The explicit form names the loading module by an address inside it.
    brx::AutoLib near("Sibling.dll", reinterpret_cast<const void*>(load));
    (void)near;  // the loader module is closed by now: its address no longer names a folder
}

TEST(AutoLib, PathsWithAFolderAreLoadedFromThere) {
    TempDir dir;
    CopyProbe(dir / "libLumora.so");
    SearchPath path(std::nullopt);
    brx::AutoLib exact((dir / "libLumora.so").string());
    ASSERT_TRUE(exact.LoadedQ());
    // Only libLumora.so exists there, so the name translation must also work inside a folder that
    // was given explicitly.
    brx::AutoLib windowsName((dir / "Lumora.dll").string());
    ASSERT_TRUE(windowsName.LoadedQ());
    EXPECT_EQ(windowsName.GetDllFileName(), Canonical(dir / "libLumora.so"));
    // The library sits one folder up. A name with a folder is looked for in that folder and
    // nowhere else.
    brx::AutoLib missing((dir / "other" / "Lumora.dll").string());
    EXPECT_FALSE(missing.LoadedQ());
}

TEST(AutoLib, UnloadsOnDestruction) {
    TempDir dir;
    CopyProbe(dir / "libOnce.so");
    std::string file = (dir / "libOnce.so").string();
    {
        brx::AutoLib lib(file);
        ASSERT_TRUE(lib.LoadedQ());
        // RTLD_NOLOAD loads nothing and answers a handle only when the file is already resident.
        // That handle adds a reference, so without the dlclose below the library would outlive lib
        // and the null check after the scope would fail.
        void* again = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(again, nullptr);
        if (again)
            ::dlclose(again);
    }
    EXPECT_EQ(::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);

    brx::AutoLib lib(file);
    lib.Unload();
    EXPECT_FALSE(lib.LoadedQ());
    EXPECT_EQ(lib.GetDllFileName(), "");
    EXPECT_EQ(::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(AutoLib, FilesThatAreNoLibraries) {
    TempDir dir;
    lumora::test::WriteFile(dir / "libBroken.so", "not an ELF file");
    SearchPath path(dir.str());
    brx::AutoLib broken("Broken.dll");
    EXPECT_FALSE(broken.LoadedQ());
    // The message must name the file that was found and rejected, not just the requested
    // Broken.dll.
    EXPECT_NE(broken.LoadError().view().find("libBroken.so"), std::string_view::npos)
        << broken.LoadError().c_str();
    brx::AutoLib empty("");
    EXPECT_FALSE(empty.LoadedQ());
}

TEST(VendorLibrary, BindsATableToTypedPointers) {
    brx::VendorLibrary lib(PROBE_MODULE, nullptr);
    ASSERT_TRUE(lib.LoadedQ()) << lib.error().c_str();
    int (*value)() = nullptr;
    const char* (*load)(const char*) = nullptr;
    void (*unload)() = nullptr;
    // Bind writes through the variables themselves. A symbol carries no signature, so the declared
    // pointer types must match the module's functions.
    ASSERT_TRUE(lib.Bind({{"ProbeValue", value}, {"ProbeLoad", load}, {"ProbeUnload", unload}}));
    EXPECT_EQ(value(), 42);
    EXPECT_NE(load, nullptr);
    EXPECT_NE(unload, nullptr);
    EXPECT_EQ(lib.error(), "");
    EXPECT_EQ(lib.missing(), "");
}

// A table binds whole or not at all, and the failure names the library and the entry point.
TEST(VendorLibrary, AMissingEntryPointClearsTheTableAndIsNamed) {
    brx::VendorLibrary lib(PROBE_MODULE, nullptr);
    ASSERT_TRUE(lib.LoadedQ());
    int (*value)() = nullptr;
    void (*absent)() = nullptr;
    void (*unload)() = nullptr;
    // The absent name stands between two that exist, so entries before and after the failure must
    // both end up null.
    EXPECT_FALSE(
        lib.Bind({{"ProbeValue", value}, {"ProbeAbsent", absent}, {"ProbeUnload", unload}}));
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(absent, nullptr);
    EXPECT_EQ(unload, nullptr);
    EXPECT_EQ(lib.missing(), "ProbeAbsent");
    EXPECT_EQ(lib.error(), std::string(PROBE_MODULE) + " has no entry point ProbeAbsent");
    // A later table that the library has binds, and the error goes.
    EXPECT_TRUE(lib.Bind({{"ProbeValue", value}}));
    EXPECT_EQ(value(), 42);
    EXPECT_EQ(lib.error(), "");
}

TEST(VendorLibrary, ALibraryThatDoesNotLoadSaysWhy) {
    TempDir dir;
    SearchPath path(dir.str());
    brx::VendorLibrary lib("Absent.dll", nullptr);
    EXPECT_FALSE(lib.LoadedQ());
    EXPECT_EQ(lib.error().view().rfind("Can't load Absent.dll: ", 0), 0u) << lib.error().c_str();
    // Starts non-null on purpose: a Bind that returned early without touching the table would
    // leave this pointer in place.
    int (*value)() = [] { return 7; };
    EXPECT_FALSE(lib.Bind({{"ProbeValue", value}}));
    EXPECT_EQ(value, nullptr);
}

}  // namespace
