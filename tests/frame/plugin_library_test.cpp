// Loading libraries of the family by file name: PluginLibrary's errors and object creation,
// PickerLibrary's client reference and picker, against real shared libraries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "frame/plugin_library.h"
#include "support/loaded_module.h"
#include "support/temp_dir.h"

namespace lumora {
namespace {

// Loads real shared libraries and checks what the wrappers report, create and give back.
// PluginLibrary is given a file name and leaves either a factory or an error text, while
// PickerLibrary finds its library through LUMORA_LIBRARY_PATH and adds a client reference and a
// picker object. The fixture folders each hold a library with the same file name but a different
// defect, so pointing the search path at one folder chooses the behaviour. Counters exported by
// the fixtures show whether references and objects are given back when the wrapper is destroyed.
constexpr GUID kOther = MakeGuid("d73d3cf2-b455-11d3-b1df-0060083a6ed8");

// The path is made canonical because the tests compare it letter for letter with the one in the
// error texts. canonical throws if the fixture has not been built.
std::filesystem::path Fixture(const std::string& kind) {
    return std::filesystem::canonical(test::BuiltLibrary("fixtures/" + kind + "/libLumora.so"));
}

// Points the library search at one folder for the test's life.
class SearchPath {
  public:
    explicit SearchPath(const std::filesystem::path& dir) {
        // The value is copied into a string at once, since the setenv below may invalidate the
        // pointer from getenv.
        if (const char* old = std::getenv("LUMORA_LIBRARY_PATH"))
            saved_ = old;
        setenv("LUMORA_LIBRARY_PATH", dir.c_str(), 1);
    }
    ~SearchPath() {
        // A variable that was unset is removed again and not left as an empty string; the optional
        // keeps the two apart.
        if (saved_)
            setenv("LUMORA_LIBRARY_PATH", saved_->c_str(), 1);
        else
            unsetenv("LUMORA_LIBRARY_PATH");
    }

  private:
    std::optional<std::string> saved_;
};

TEST(PluginLibrary, ReportsEachWayOfNotBeingALibraryOfTheFamily) {
    struct Case {
        // The cases fail at successive steps: the file does not load, it loads but lacks the
        // export, and the export exists but yields a null factory.
        std::string file;
        std::string error;
    } const cases[] = {
        {"no-such-library.dll", "Can't load file 'no-such-library.dll'\n"},
        {Fixture("no_export").string(),
         "Can't find static IObjectFactory in library '" + Fixture("no_export").string() + "'\n"},
        {Fixture("null_factory").string(), "Can't locate static IObjectFactory in library '" +
                                               Fixture("null_factory").string() + "'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        PluginLibrary lib(c.file.c_str());
        EXPECT_EQ(lib.error, c.error);
        EXPECT_EQ(lib.factory, nullptr);
        // Starts as a non-null pointer, so the check below shows that CreateObject clears it even
        // when there is no factory to ask.
        void* out = &lib;
        EXPECT_FALSE(lib.CreateObject(PickerLibrary::kDirectoryPickerId, &out));
        EXPECT_EQ(out, nullptr);
    }
}

TEST(PluginLibrary, CreatesObjectsThroughTheFactory) {
    PluginLibrary lib(Fixture("picker").c_str());
    ASSERT_NE(lib.factory, nullptr);
    EXPECT_EQ(lib.error, "");
    EXPECT_EQ(lib.library.GetDllFileName(), Fixture("picker").string());
    void* out = nullptr;
    ASSERT_TRUE(lib.CreateObject(PickerLibrary::kDirectoryPickerId, &out));
    ASSERT_NE(out, nullptr);
    // A release that answers 0 proves the caller was handed exactly one reference.
    EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 0u);
    out = &lib;
    // The factory exists here, so this is the refusal of an unknown identifier, and it clears out
    // in the same way.
    EXPECT_FALSE(lib.CreateObject(kOther, &out));
    EXPECT_EQ(out, nullptr);
}

TEST(PluginLibrary, LoadsThePlugInLibraryItself) {
    PluginLibrary lib(test::BuiltLibrary("libLumora.so").c_str());
    EXPECT_EQ(lib.error, "");
    ASSERT_NE(lib.factory, nullptr);
    void* out = &lib;
    EXPECT_FALSE(lib.CreateObject(kOther, &out));
    EXPECT_EQ(out, nullptr);
}

// The fixture's own counters, read through a handle of the test's that keeps it loaded.
struct FixtureCounters {
    // Opens the same file the wrapper will load, so both see one set of counters, and those can
    // still be read after the wrapper lets go of its own handle.
    explicit FixtureCounters(const std::string& kind) : module(Fixture(kind)) {}
    int32_t Clients() const { return module.Function<int32_t (*)()>("FixtureClients")(); }
    int32_t Live() const { return module.Function<int32_t (*)()>("FixtureLiveObjects")(); }
    test::LoadedModule module;
};

TEST(PickerLibrary, HoldsOneClientReferenceAndThePicker) {
    FixtureCounters fixture("picker");
    // Must come before the PickerLibrary, whose constructor takes no path and depends on the
    // variable.
    SearchPath path(Fixture("picker").parent_path());
    {
        PickerLibrary lib;
        EXPECT_TRUE(lib.IsReady());
        EXPECT_EQ(lib.error, "");
        EXPECT_EQ(fixture.Clients(), 1);
        EXPECT_EQ(fixture.Live(), 1);
        void* same = nullptr;
        ASSERT_EQ(lib.picker->QueryInterface(PickerLibrary::kDirectoryPickerId, &same), S_OK);
        EXPECT_EQ(same, lib.picker.get());
        // Gives back the reference from the query above; otherwise the object would outlive lib
        // and Live() would not fall to 0.
        lib.picker->Release();
    }
    EXPECT_EQ(fixture.Clients(), 0);
    EXPECT_EQ(fixture.Live(), 0);
}

TEST(PickerLibrary, WithoutAPickerStillCountsOutOnce) {
    FixtureCounters fixture("no_picker");
    SearchPath path(Fixture("no_picker").parent_path());
    {
        PickerLibrary lib;
        EXPECT_FALSE(lib.IsReady());
        // The library itself is usable and only the picker is absent, so the client reference is
        // taken and has to be given back.
        EXPECT_NE(lib.factory, nullptr);
        EXPECT_EQ(lib.picker, nullptr);
        EXPECT_EQ(lib.error, "Directory Picker cannot be created by '" +
                                 Fixture("no_picker").string() + "'\n");
        EXPECT_EQ(fixture.Clients(), 1);
    }
    EXPECT_EQ(fixture.Clients(), 0);
}

TEST(PickerLibrary, WithoutAFactoryNeverTouchesTheClientCount) {
    FixtureCounters fixture("null_factory");
    SearchPath path(Fixture("null_factory").parent_path());
    {
        PickerLibrary lib;
        EXPECT_FALSE(lib.IsReady());
        // The library is found by folder, so the error names the full path of the file.
        EXPECT_EQ(lib.error, "Can't locate static IObjectFactory in library '" +
                                 Fixture("null_factory").string() + "'\n");
        EXPECT_EQ(fixture.Clients(), 0);
    }
    EXPECT_EQ(fixture.Clients(), 0);  // no FreeGlobalData without its AllocGlobalData
}

TEST(PickerLibrary, ReportsAMissingLibraryByItsName) {
    test::TempDir empty;
    SearchPath path(empty.path());
    PickerLibrary lib;
    EXPECT_FALSE(lib.IsReady());
    // With no file found there is no path to report, so the text uses the name that was asked for,
    // although the fixtures on disk are called libLumora.so.
    EXPECT_EQ(lib.error, "Can't load file 'Lumora.dll'\n");
}

}  // namespace
}  // namespace lumora
