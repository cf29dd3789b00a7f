// libLumora.so as a host meets it: loaded with dlopen, reached through its three exports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <lumora/frame/com.h>
#include "brx/log.h"
#include "support/loaded_module.h"
#include "support/temp_dir.h"

namespace lumora {
namespace {

using test::BuiltLibrary;
using test::LoadedModule;

constexpr GUID kDirectoryPicker = MakeGuid("9694a611-90dc-11d4-852b-0050da64c7eb");
constexpr GUID kPictureOpener = MakeGuid("d73d3cf2-b455-11d3-b1df-0060083a6ed9");
constexpr GUID kCalibrationManager = MakeGuid("24b167bf-f9e9-11d3-b8a5-00c04f602fe1");
constexpr GUID kCameraRegistry = MakeGuid("5c1e5e22-96af-46ff-a6a0-b9f37691e08f");
constexpr GUID kDriverRegistry = MakeGuid("a267b7e9-07b7-476d-b835-b426a301ff02");
constexpr GUID kTurntableLock = MakeGuid("bfe10c50-69b6-4fa1-b830-d0ed808c8eaa");
constexpr GUID kPictureList = MakeGuid("584ba491-b3ea-11d3-b1dc-0060083a6ed9");
// The picture-opener identifier with its last byte changed.
constexpr GUID kNearOpener = MakeGuid("d73d3cf2-b455-11d3-b1df-0060083a6ed8");

void* const kGarbage = reinterpret_cast<void*>(uintptr_t(0xdeadbeef));

class ModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        lib_ = std::make_unique<LoadedModule>(BuiltLibrary("libLumora.so"));
        alloc_ = lib_->Function<void (*)()>("AllocGlobalData");
        free_ = lib_->Function<int32_t (*)()>("FreeGlobalData");
        auto* exported = static_cast<IObjectFactory**>(lib_->Symbol("StaticIObjectFactory"));
        ASSERT_NE(alloc_, nullptr);
        ASSERT_NE(free_, nullptr);
        ASSERT_NE(exported, nullptr);
        factory_ = *exported;
        ASSERT_NE(factory_, nullptr);
        alloc_();
    }
    void TearDown() override {
        if (free_)
            free_();
    }

    std::unique_ptr<LoadedModule> lib_;
    void (*alloc_)() = nullptr;
    int32_t (*free_)() = nullptr;
    IObjectFactory* factory_ = nullptr;
};

TEST(ModuleFile, ExportsExactlyTheThreeEntryPoints) {
    auto names = test::DefinedDynamicSymbols(BuiltLibrary("libLumora.so"));
    EXPECT_EQ(names, (std::vector<std::string>{"AllocGlobalData", "FreeGlobalData",
                                               "StaticIObjectFactory"}));
}

TEST_F(ModuleTest, CreateInstanceRefusesIdentifiersItDoesNotServe) {
    // The static objects' identifiers are not for CreateInstance, nor is IUnknown's.
    const GUID refused[] = {IUnknown::IID,  kCameraRegistry, kDriverRegistry,
                            kTurntableLock, kPictureList,    kNearOpener};
    for (const GUID& iid : refused) {
        SCOPED_TRACE(iid.Data1);
        void* out = kGarbage;
        EXPECT_EQ(factory_->CreateInstance(iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(factory_->CreateInstance(kPictureOpener, nullptr), E_POINTER);
}

TEST_F(ModuleTest, GetStaticObjectAnswersNullForIdentifiersItDoesNotServe) {
    const GUID refused[] = {IUnknown::IID,  kDirectoryPicker,
                            kPictureOpener, kCalibrationManager,
                            kPictureList,   MakeGuid("5c1e5e22-96af-46ff-a6a0-b9f37691e08e")};
    for (const GUID& iid : refused) {
        SCOPED_TRACE(iid.Data1);
        EXPECT_EQ(factory_->GetStaticObject(iid), nullptr);
    }
}

// The objects behind these identifiers are wired in by their subsystems, all of which the
// library links: each is served.
TEST_F(ModuleTest, CreateInstanceHandsOutNewObjectsWithOneReference) {
    for (const GUID& iid : {kDirectoryPicker, kPictureOpener}) {
        SCOPED_TRACE(iid.Data1);
        void* first = kGarbage;
        ASSERT_EQ(factory_->CreateInstance(iid, &first), S_OK);
        void* second = nullptr;
        ASSERT_EQ(factory_->CreateInstance(iid, &second), S_OK);
        EXPECT_NE(first, second);
        // Each carries exactly the reference handed out.
        auto* a = static_cast<IUnknown*>(first);
        auto* b = static_cast<IUnknown*>(second);
        void* same = nullptr;
        ASSERT_EQ(a->QueryInterface(iid, &same), S_OK);
        EXPECT_EQ(same, first);
        EXPECT_EQ(a->Release(), 1u);
        EXPECT_EQ(a->Release(), 0u);
        EXPECT_EQ(b->Release(), 0u);
    }
}

TEST_F(ModuleTest, CreateInstanceHandsOutTheCalibrationManagerSingleton) {
    void* first = kGarbage;
    ASSERT_EQ(factory_->CreateInstance(kCalibrationManager, &first), S_OK);
    void* second = nullptr;
    ASSERT_EQ(factory_->CreateInstance(kCalibrationManager, &second), S_OK);
    EXPECT_EQ(first, second);
    auto* manager = static_cast<IUnknown*>(first);
    uint32_t count = manager->AddRef();
    EXPECT_EQ(manager->Release(), count - 1);
    manager->Release();
    manager->Release();
}

TEST_F(ModuleTest, StaticObjectsAreStableAndTheSecondInterfaceIsApart) {
    void* registry = factory_->GetStaticObject(kCameraRegistry);
    void* second = factory_->GetStaticObject(kDriverRegistry);
    void* turntable = factory_->GetStaticObject(kTurntableLock);
    EXPECT_EQ(factory_->GetStaticObject(kCameraRegistry), registry);
    EXPECT_EQ(factory_->GetStaticObject(kTurntableLock), turntable);
    // The registry and its second interface are two parts of one object.
    ASSERT_NE(registry, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(registry, second);
    EXPECT_NE(turntable, nullptr);
}

TEST_F(ModuleTest, ClientCountFollowsAllocAndFreePairs) {
    // SetUp counted one client in. FreeGlobalData answers the clients left; the last one
    // releases the clients' globals and the library stays usable.
    struct Step {
        bool alloc;
        int32_t leftAfterFree;
    } const steps[] = {
        {true, 0},   {false, 1},  {false, 0},  // two clients, then none
        {false, -1},                           // one Free too many counts below 0 ...
        {true, 0},   {false, -1},              // ... and the next pair starts from there
        {true, 0},   {true, 0},   {false, 0},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        if (steps[i].alloc)
            alloc_();
        else
            EXPECT_EQ(free_(), steps[i].leftAfterFree);
    }
    // After any of that the factory still works.
    void* out = kGarbage;
    EXPECT_EQ(factory_->CreateInstance(kNearOpener, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    free_ = nullptr;  // the count is back to 0
}

// Start-up and shut-down write a line each when the log is on.
TEST(ModuleLifetime, LoadRunsStartUpAndUnloadRunsShutDownEveryTime) {
    test::TempDir dir;
    setenv("LUMORA_LOG", (dir / "log.txt").c_str(), 1);
    brx::ReloadLogConfiguration();
    auto file = std::filesystem::canonical(BuiltLibrary("libLumora.so"));
    for (int round = 0; round < 2; ++round) {
        LoadedModule lib(file);
        auto* exported = static_cast<IObjectFactory**>(lib.Symbol("StaticIObjectFactory"));
        ASSERT_NE(exported, nullptr);
        EXPECT_NE(*exported, nullptr);
        lib.Close();
    }
    unsetenv("LUMORA_LOG");
    brx::ReloadLogConfiguration();
    std::string loaded = "Lumora: loaded " + file.string() + "\r\n";
    EXPECT_EQ(test::ReadFile(dir / "log.txt"),
              loaded + "Lumora: unloaded\r\n" + loaded + "Lumora: unloaded\r\n");
}

}  // namespace
}  // namespace lumora
