// The registry and the turntable access object inside the real plug-in library, loaded as a
// host loads it: what the last FreeGlobalData and the unload let go of.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <lumora/hardware/registry_interfaces.h>
#include "brx/error.h"
#include "support/fake_drivers.h"
#include "support/pty_files.h"
#include "support/temp_dir.h"
#include "tools/turntable_sim/turntable_sim.h"

namespace lumora {
namespace {

class LoadedLibrary {
  public:
    LoadedLibrary() {
        const char* dir = std::getenv("LUMORA_TEST_BINARY_DIR");
        std::string path = std::string(dir ? dir : ".") + "/lib/libLumora.so";
        handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            ADD_FAILURE() << ::dlerror();
            return;
        }
        alloc_ = reinterpret_cast<void (*)()>(::dlsym(handle_, "AllocGlobalData"));
        free_ = reinterpret_cast<int32_t (*)()>(::dlsym(handle_, "FreeGlobalData"));
        auto** factory = static_cast<IObjectFactory**>(::dlsym(handle_, "StaticIObjectFactory"));
        factory_ = factory ? *factory : nullptr;
        EXPECT_TRUE(alloc_ && free_ && factory_);
    }
    ~LoadedLibrary() { Unload(); }

    bool ok() const { return alloc_ && free_ && factory_; }
    void Alloc() { alloc_(); }
    void Free() { free_(); }
    void Unload() {
        if (handle_)
            ::dlclose(handle_);
        handle_ = nullptr;
    }
    ICameraRegistry* cameras() {
        return static_cast<ICameraRegistry*>(factory_->GetStaticObject(ICameraRegistry::IID));
    }
    IDriverRegistry* drivers() {
        return static_cast<IDriverRegistry*>(factory_->GetStaticObject(IDriverRegistry::IID));
    }
    ITurntableAccess* turntable() {
        return static_cast<ITurntableAccess*>(factory_->GetStaticObject(ITurntableAccess::IID));
    }
    IObjectFactory* factory() const { return factory_; }

  private:
    void* handle_ = nullptr;
    void (*alloc_)() = nullptr;
    int32_t (*free_)() = nullptr;
    IObjectFactory* factory_ = nullptr;
};

class HardwareModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // No vendor libraries: the built-in drivers register but do not start.
        ::setenv("LUMORA_LIBRARY_PATH", noLibraries_.str().c_str(), 1);
        ASSERT_TRUE(lib_.ok());
        sim_.Start();
        port_ = sim_.path();
    }
    // Descriptors on the port other than the one the simulator keeps itself.
    int PortsOpen() const { return test::OpenDescriptorsOf(port_) - 1; }

    // Registers a driver of two cameras, lists the cameras and opens the turntable.
    std::shared_ptr<test::FakeDriverRecord> UseEverything() {
        auto* driver = MakeObject<test::FakeDriver>("Cam", 2);
        auto record = driver->record();
        lib_.drivers()->RegisterDriver("Test Camera", driver);
        driver->Release();
        EXPECT_EQ(lib_.cameras()->GetCameraCount(), 2);
        EXPECT_NE(lib_.turntable()->GetTurntable(false, port_.c_str(), 9600, 3600), nullptr);
        EXPECT_EQ(PortsOpen(), 1);
        return record;
    }

    void TearDown() override { ::unsetenv("LUMORA_LIBRARY_PATH"); }

    test::TempDir noLibraries_;
    LoadedLibrary lib_;
    sim::TurntableSim sim_;
    std::string port_;
};

TEST_F(HardwareModuleTest, StaticObjectsAreTheRegistryItsSecondBaseAndTheTurntableAccess) {
    void* registry = lib_.factory()->GetStaticObject(ICameraRegistry::IID);
    void* second = lib_.factory()->GetStaticObject(IDriverRegistry::IID);
    void* access = lib_.factory()->GetStaticObject(ITurntableAccess::IID);
    ASSERT_NE(registry, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(access, nullptr);
    EXPECT_NE(registry, second);
    EXPECT_NE(access, registry);
    EXPECT_EQ(lib_.factory()->GetStaticObject(ICamera::IID), nullptr);
    // The built-in drivers have no vendor libraries here: registered, but not started.
    EXPECT_EQ(lib_.drivers()->GetDriver("Kodak DCS7XX Camera"), nullptr);
    EXPECT_EQ(lib_.drivers()->GetDriver("gPhoto2 Camera"), nullptr);  // nor libgphoto2
    EXPECT_EQ(lib_.cameras()->GetCameraCount(), 0);
}

TEST_F(HardwareModuleTest, ErrorsReachTheHostAsTheCoreLibrarysErrorType) {
    try {
        lib_.drivers()->GetDriver("Nobody");
        ADD_FAILURE() << "no error";
    } catch (const brx::ErrorX& e) {
        EXPECT_EQ(e.message().str(),
                  "Camera Hardware driver for device \"Nobody\" not registered.");
    }
}

// Whatever a driver raises reaches the host as the one error type it catches, with the text
// where there is one; the cameras listed before it stay.
TEST_F(HardwareModuleTest, EveryDriverExceptionReachesTheHostAsTheCoreLibrarysErrorType) {
    using Raise = test::FakeDriver::Raise;
    struct Case {
        Raise raise;
        const char* message;
    };
    constexpr Case kCases[] = {
        {Raise::kErrorX, "camera gone"},
        {Raise::kBadAlloc, "Out of memory"},
        {Raise::kStdException, "camera gone"},
        {Raise::kInt, "Unexpected exception"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.message);
        lib_.cameras()->Reset(true);
        auto* driver = MakeObject<test::FakeDriver>("Cam", 3);
        driver->throwAtIndex = 1;
        driver->raise = c.raise;
        lib_.drivers()->RegisterDriver("Test Camera", driver);
        driver->Release();
        std::string message = "no error";
        try {
            lib_.cameras()->GetCameraCount();
        } catch (const brx::ErrorX& e) {
            message = e.message().str();
        }
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(lib_.cameras()->GetCameraCount(), 1);
    }
    lib_.cameras()->Reset(true);
}

TEST_F(HardwareModuleTest, TheLastFreeGlobalDataReleasesTheTurntableAndTheCameras) {
    lib_.Alloc();
    lib_.Alloc();
    auto record = UseEverything();

    lib_.Free();  // one client is left: nothing is let go
    EXPECT_EQ(record->camerasAlive, 2);
    EXPECT_EQ(record->requestStops, 0);
    EXPECT_EQ(PortsOpen(), 1);

    lib_.Free();
    EXPECT_EQ(record->requestStops, 2);
    EXPECT_EQ(record->camerasAlive, 0);
    EXPECT_EQ(PortsOpen(), 0);
    EXPECT_TRUE(record->driverAlive);  // drivers stay registered
    EXPECT_EQ(record->shutdowns, 0);

    // The library stays usable: the cameras are listed anew, the turntable opens again.
    lib_.Alloc();
    EXPECT_EQ(lib_.cameras()->GetCameraCount(), 2);
    EXPECT_EQ(record->camerasMade, 4);
    EXPECT_NE(lib_.turntable()->GetTurntable(false, port_.c_str(), 9600, 3600), nullptr);
    EXPECT_EQ(PortsOpen(), 1);
    lib_.Free();

    // Below zero the release runs again and finds nothing.
    lib_.Free();
    EXPECT_EQ(PortsOpen(), 0);
    EXPECT_EQ(record->camerasAlive, 0);
}

TEST_F(HardwareModuleTest, UnloadShutsTheDriversDown) {
    lib_.Alloc();
    auto record = UseEverything();
    lib_.Unload();
    EXPECT_EQ(record->requestStops, 2);
    EXPECT_EQ(record->camerasAlive, 0);
    EXPECT_EQ(record->shutdowns, 1);
    EXPECT_FALSE(record->driverAlive);
    EXPECT_EQ(PortsOpen(), 0);
}

}  // namespace
}  // namespace lumora
