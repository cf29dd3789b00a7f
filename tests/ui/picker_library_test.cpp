// The directory picker through the built plug-in, as a host without windows meets it: the
// factory hands it out, a browse with no display and no user answers E_FAIL at once, and a
// panel without a host window is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <lumora/browser/ui/directory_picker_interface.h>
#include "support/loaded_module.h"
#include "support/process.h"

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

}  // namespace
}  // namespace lumora
