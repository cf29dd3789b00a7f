// The calibration manager as a host meets it: the built libLumora.so loaded with dlopen, the
// manager made through the exported factory.
#include <gtest/gtest.h>

#include <lumora/catalogue/calibration_interfaces.h>
#include <lumora/frame/com.h>
#include <lumora/frame/string_sink.h>
#include "brx/registry.h"
#include "support/loaded_module.h"
#include "support/temp_registry.h"

namespace {

using lumora::test::BuiltLibrary;
using lumora::test::LoadedModule;

TEST(CalibrationFactory, OneObjectWithAReferenceAddedEachTime) {
    lumora::test::TempRegistry registry;
    LoadedModule library(BuiltLibrary("libLumora.so"));
    auto alloc = library.Function<void (*)()>("AllocGlobalData");
    auto release = library.Function<int32_t (*)()>("FreeGlobalData");
    auto factory = static_cast<IObjectFactory**>(library.Symbol("StaticIObjectFactory"));
    ASSERT_TRUE(alloc && release && factory && *factory);
    alloc();

    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ((*factory)->CreateInstance(ICalibrationManager::IID, &first), S_OK);
    ASSERT_EQ((*factory)->CreateInstance(ICalibrationManager::IID, &second), S_OK);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    auto* manager = static_cast<ICalibrationManager*>(first);

    // The counts never reach the object's end: it lives until the library goes.
    EXPECT_EQ(manager->AddRef(), 2u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(manager->Release(), 1u);
    EXPECT_EQ(manager->QueryInterface(ICalibrationManager::IID, nullptr), E_POINTER);

    // It answers through its slots: an unknown model fails its check (nobody answers the
    // dialog here), which leaves the pixel size unknown.
    float pixel = 0;
    EXPECT_EQ(manager->GetPixelSize("DCS315C", "", &pixel, nullptr), E_FAIL);
    brx::cstring error;
    EXPECT_EQ(manager->GetLastError(lumora::StringSink(error)), S_OK);
    EXPECT_EQ(error, "Camera serial number undefined");
    EXPECT_EQ(manager->GetPixelSize("DCS315C", "17", &pixel, nullptr), E_FAIL);
    EXPECT_FLOAT_EQ(pixel, -0.0001f);  // the catalogue adds nothing by itself
    brx::RegKey(brx::HKEY_LOCAL_MACHINE,
                "Software\\Quillon\\Tessary\\Hardware\\Camera_models\\DCS315C\\17");
    EXPECT_EQ(manager->GetPixelSize("DCS315C", "17", &pixel, nullptr), S_OK);
    EXPECT_FLOAT_EQ(pixel, 0.0009f);  // a built-in model's pixel size

    void* third = nullptr;
    ASSERT_EQ((*factory)->CreateInstance(ICalibrationManager::IID, &third), S_OK);
    EXPECT_EQ(third, first);
    release();
}

}  // namespace
