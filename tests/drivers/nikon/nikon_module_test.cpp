// The Nikon driver inside the built plug-in library, loaded as a host loads it, over the
// module stand-in found next to it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <lumora/hardware/registry_interfaces.h>
#include "brx/image.h"
#include "maid/sim.h"
#include "support/camera_lookup.h"
#include "support/loaded_module.h"
#include "support/temp_dir.h"

namespace lumora {
namespace {

constexpr const char* kDriver = "Nikon D1X Camera";

// Brings the plug-in up and down as a host does: load, AllocGlobalData, use, FreeGlobalData. The
// registry pointers it hands out come from the library and must not be used after this object is
// gone.
class PluginLibrary {
  public:
    PluginLibrary() : module_(test::BuiltLibrary("libLumora.so")) {
        module_.Function<void (*)()>("AllocGlobalData")();
        // The factory is an exported pointer variable, not a function, so its address is looked up
        // and the pointer read through it, after AllocGlobalData has run.
        factory_ = *module_.Function<IObjectFactory**>("StaticIObjectFactory");
    }
    // Members are destroyed after this body, so the library is still loaded while FreeGlobalData
    // runs.
    ~PluginLibrary() { module_.Function<int32_t (*)()>("FreeGlobalData")(); }
    IDriverRegistry* drivers() {
        return static_cast<IDriverRegistry*>(factory_->GetStaticObject(IDriverRegistry::IID));
    }
    ICameraRegistry* cameras() {
        return static_cast<ICameraRegistry*>(factory_->GetStaticObject(ICameraRegistry::IID));
    }

  private:
    test::LoadedModule module_;
    IObjectFactory* factory_ = nullptr;
};

TEST(NikonModuleTest, WithoutTheModuleTheDriverIsRegisteredButNotStarted) {
    test::TempDir empty;
    setenv("LUMORA_LIBRARY_PATH", empty.str().c_str(), 1);
    {
        // The search path must point to the empty folder before the library starts. The inner
        // scope ends the library before the variable is removed.
        PluginLibrary lib;
        EXPECT_EQ(lib.drivers()->GetDriver(kDriver), nullptr);
        EXPECT_EQ(lib.cameras()->GetCameraCount(), 0);
    }
    unsetenv("LUMORA_LIBRARY_PATH");
}

TEST(NikonModuleTest, TheRegistryListsTheSimulatedCameraWhichShootsAndSaves) {
    PluginLibrary lib;
    ASSERT_NE(lib.drivers()->GetDriver(kDriver), nullptr);
    const int32_t index = test::FindCamera(lib.cameras(), "NIKON D1X");
    ASSERT_GE(index, 0);
    ICamera* camera = lib.cameras()->GetCamera(index);
    const char* name = nullptr;
    ASSERT_EQ(camera->GetName(&name), S_OK);
    EXPECT_STREQ(name, "NIKON D1X");

    // The stand-in the library loaded, scripted through its control calls.
    void* maid = ::dlopen("libD1_Mod.so", RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD gives a handle only if the module is already in the process, so a null here
    // would mean that the driver had not loaded it.
    ASSERT_NE(maid, nullptr);
    // Looked up through that handle to reach the copy whose state the driver uses. decltype keeps
    // the pointer's type in step with the header.
    auto setCapture =
        reinterpret_cast<decltype(&sim_maid_set_capture)>(::dlsym(maid, "sim_maid_set_capture"));
    ASSERT_NE(setCapture, nullptr);
    setCapture(1, kMaidFileNef, 200, 100, 0);

    // The product's own waits: the picture lands before the first 400 ms poll.
    ASSERT_EQ(camera->MakeShut(0), S_OK);
    test::TempDir dir;
    std::string out = (dir / "shot.jpg").string();
    ASSERT_EQ(camera->SaveRawImageToDisk(0, out.c_str()), S_OK);
    auto saved = brx::ReadImage(out.c_str());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->width(), 200);
    EXPECT_EQ(saved->height(), 100);
    ::dlclose(maid);
}

}  // namespace
}  // namespace lumora
