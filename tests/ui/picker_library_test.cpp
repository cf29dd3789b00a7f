// The directory picker through the built plug-in, as a host without windows meets it: the
// factory hands it out, a browse with no display and no user answers E_FAIL at once, and a
// panel without a host window is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <lumora/browser/ui/directory_picker_interface.h>
#include "brx/registry.h"
#include "support/loaded_module.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/temp_registry.h"

namespace lumora {
namespace {

TEST(PickerLibrary, FactoryHandsOutAPickerThatCancelsWithoutADisplay) {
    test::LoadedModule lib(test::BuiltLibrary("libLumora.so"));
    auto alloc = lib.Function<void (*)()>("AllocGlobalData");
    auto release = lib.Function<int32_t (*)()>("FreeGlobalData");
    auto* factory = *static_cast<IObjectFactory**>(lib.Symbol("StaticIObjectFactory"));
    ASSERT_TRUE(alloc && release && factory);
    alloc();
    void* out = nullptr;
    ASSERT_EQ(factory->CreateInstance(IDirectoryPicker::IID, &out), S_OK);
    auto* picker = static_cast<IDirectoryPicker*>(out);
    IPictureList* list = nullptr;
    EXPECT_EQ(picker->Browse(&list, "/", "caption"), E_FAIL);  // the suites run offscreen
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(picker->IsPanelClosed(), 1);
    EXPECT_EQ(picker->CreatePanel("/", nullptr), E_FAIL);
    EXPECT_EQ(picker->DestroyPanel(), S_OK);
    EXPECT_EQ(picker->Release(), 0u);
    release();
    lib.Close();
}

// A display number with no server: no socket, no lock file.
std::string DeadDisplay() {
    for (int n = 4000;; ++n) {
        const std::string id = std::to_string(n);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + id) &&
            !std::filesystem::exists("/tmp/.X" + id + "-lock"))
            return ":" + id;
    }
}

// What an ssh session with a stale DISPLAY hands a host: Qt left to choose its platform.
test::ProcessOptions StaleDisplay() {
    test::ProcessOptions options;
    options.env = {{"DISPLAY", DeadDisplay()}, {"QT_QPA_PLATFORM", ""}, {"WAYLAND_DISPLAY", ""}};
    return options;
}

TEST(StaleDisplay, ABrowseAnswersFailAndTheHostExitsCleanly) {
    const auto r = test::RunProcess({BROWSE_HOST, test::BuiltLibrary("libLumora.so").string(), "/"},
                                    StaleDisplay());
    EXPECT_EQ(r.ShellStatus(), 0) << r.err;
    EXPECT_EQ(r.out, "80000008 no list\n") << r.err;
}

TEST(StaleDisplay, TheDesktopHostAnswersHelpAndRefusesToStartInWords) {
    const std::string studio = test::BuiltProgram("lumora-studio").string();
    const auto help = test::RunProcess({studio, "--help"}, StaleDisplay());
    EXPECT_EQ(help.ShellStatus(), 0) << help.err;
    EXPECT_EQ(help.out.rfind("usage: lumora-studio", 0), 0u) << help.out;
    const auto run = test::RunProcess({studio}, StaleDisplay());
    EXPECT_EQ(run.ShellStatus(), 1) << run.err;
    EXPECT_NE(run.err.find("can't open a display (DISPLAY=:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("no X server answers"), std::string::npos) << run.err;
}

// Every file below a folder with its contents, to tell whether anything there changed.
std::map<std::string, size_t> Snapshot(const std::filesystem::path& dir) {
    std::map<std::string, size_t> files;  // path: a hash of the bytes
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        std::ostringstream bytes;
        if (e.is_regular_file())
            bytes << std::ifstream(e.path(), std::ios::binary).rdbuf();
        files[e.path().string()] = std::hash<std::string>()(bytes.str());
    }
    return files;
}

// A capture-series screenshot shoots and adds a camera, but in a store and a folder of its
// own: the user's registry store, photo folder and pictures folder stay as they were.
TEST(Screenshot, TheSeriesShotLeavesTheUsersStoreAndFoldersAsTheyWere) {
    test::TempRegistry registry;
    {
        brx::RegKey key;
        key.Create(brx::RegRoot::CurrentUser, "Software\\Studio test");
        key.SetString("kept", "as it was");
    }
    const std::filesystem::path home = registry.dir() / "home";
    const std::filesystem::path photos = home / "shoot";
    std::filesystem::create_directories(home / "Pictures");
    std::filesystem::create_directories(photos);
    std::ofstream(photos / "note.txt") << "a photographer's folder";
    const auto before = Snapshot(registry.dir().path());

    test::ProcessOptions options;
    options.env = {{"QT_QPA_PLATFORM", "offscreen"},
                   {"HOME", home.string()},
                   {"XDG_CONFIG_HOME", (home / ".config").string()}};
    test::TempDir shots;
    const std::string out = (shots / "studio-series.png").string();
    const auto run = test::RunProcess({test::BuiltProgram("lumora-studio").string(), "--folder",
                                       photos.string(), "--screenshot", "studio-series", out},
                                      options);
    EXPECT_EQ(run.ShellStatus(), 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(out)) << "the screenshot was taken";
    EXPECT_EQ(Snapshot(registry.dir().path()), before);

    // A user without a store yet: the screenshot starts from an empty one and makes none.
    const std::filesystem::path absent = registry.dir() / "absent" / "registry.db";
    options.env.push_back({"LUMORA_REGISTRY", absent.string()});
    const auto fresh = test::RunProcess({test::BuiltProgram("lumora-studio").string(), "--folder",
                                         photos.string(), "--screenshot", "studio", out},
                                        options);
    EXPECT_EQ(fresh.ShellStatus(), 0) << fresh.err;
    EXPECT_FALSE(std::filesystem::exists(absent.parent_path()));
}

}  // namespace
}  // namespace lumora
