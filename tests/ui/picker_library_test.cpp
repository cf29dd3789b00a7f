// The directory picker through the built plug-in, as a host without windows meets it: the
// factory hands it out, a browse with no display and no user answers E_FAIL at once, and a
// panel without a host window is refused.
#include <gtest/gtest.h>

#include <lumora/browser/ui/directory_picker_interface.h>
#include "support/loaded_module.h"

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

}  // namespace
}  // namespace lumora
