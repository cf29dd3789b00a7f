/*
 * Keeps drivers by name and one flat list of cameras, both filled lazily. A lookup registers the
 * built-in drivers if that has not happened yet; a camera query also walks the drivers and
 * collects their cameras. Two flags record these steps, and the release methods clear them so that
 * the next query starts over. The host-facing operations wrap private workers in OnlyErrorX, while
 * the workers throw freely and call one another.
 */
#include "hardware/camera_registry.h"

#include <cstdio>
#include <string>

#include <lumora/frame/com_ptr.h>
#include "brx/error.h"
#include "frame/boundary.h"
#include "frame/format.h"

namespace lumora {

namespace {

constexpr char kNotRegistered[] = "Camera Hardware driver for device \"%1\" not registered.";
constexpr char kDriverLocked[] = "Camera driver is locked.";
constexpr char kNoSuchCamera[] = "Camera #%1 don't exist (Number of Cameras = %2)";
constexpr char kCameraLocked[] = "Camera #%1(%2) is Locked";
constexpr char kCameraFailed[] = "Camera driver \"%1\" failed to open camera #%2 (error %3)";

// The camera number a host sees: the index plus 1, counted wide so that no index overflows.
std::string CameraNumber(int32_t index) {
    // Index 0 gives "1", and 2147483647 gives "2147483648" where a 32-bit sum would overflow.
    return std::to_string(int64_t(index) + 1);
}

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", uint32_t(hr));
    return text;
}

std::span<const BuiltinDriver>& Installed() {
    // A function-local static is made on first use, so installing works whatever order static
    // objects in other source files are initialised in.
    static std::span<const BuiltinDriver> drivers;
    return drivers;
}

}  // namespace

void InstallBuiltinDrivers(std::span<const BuiltinDriver> drivers) {
    Installed() = drivers;
}
std::span<const BuiltinDriver> InstalledBuiltinDrivers() {
    return Installed();
}

CameraRegistry::CameraRegistry(std::span<const BuiltinDriver> (*builtins)(), void (*started)())
    : builtinSource_(builtins), started_(started) {}

// A name the driver is registered under (the first found when it has several).
std::string CameraRegistry::DriverName(ICameraDriver* driver) const {
    for (const brx::StrMapBase::Node* n = names_.First(); n; n = names_.Next(n))
        if (n->value == driver)
            return n->key.str();
    return "?";
}

CameraRegistry::CameraRegistry(std::span<const BuiltinDriver> builtins, void (*started)())
    : builtins_(builtins), started_(started) {}

CameraRegistry::~CameraRegistry() {
    cameras_.Clear();
    // The names go before the drivers because their values are borrowed pointers that hold no
    // reference.
    names_.Flush();
    drivers_.Clear();
}

void CameraRegistry::RegisterBuiltins() {
    // Set first: a start that fails part-way is not retried until Reset(true).
    driversRegistered_ = true;
    for (const BuiltinDriver& b : builtinSource_ ? builtinSource_() : builtins_) {
        // Adopt takes over the starter's one reference and drops it at the end of the pass, so the
        // driver lives on through drivers_. A null result still registers the name.
        ComPtr<ICameraDriver> driver = ComPtr<ICameraDriver>::Adopt(b.start ? b.start() : nullptr);
        AsDriverRegistry()->RegisterDriver(b.name, driver.get());
    }
    // Runs after the loop because the callback may rely on the drivers having loaded their
    // libraries; a throw above skips it.
    if (started_)
        started_();
}

void CameraRegistry::RegisterDriver(const char* name, ICameraDriver* driver) {
    OnlyErrorX([&] { AddDriver(name, driver); });
}

void CameraRegistry::AddDriver(const char* name, ICameraDriver* driver) {
    names_.MaybeAdd(brx::strptr(name), driver);
    // A driver registered under two names gets one entry here, so its cameras are listed once and
    // it is shut down once.
    if (!driver || drivers_.Find(driver) >= 0)
        return;
    drivers_.Append(driver);
}

ICameraDriver* CameraRegistry::GetDriver(const char* name) {
    return OnlyErrorX([&] { return FindDriver(name); });
}

ICameraDriver* CameraRegistry::FindDriver(const char* name) {
    if (!driversRegistered_)
        RegisterBuiltins();
    const brx::StrMapBase::Node* entry = names_.FindNode(brx::strptr(name));
    // An unknown name throws, whereas a known name whose driver did not start answers null.
    if (!entry)
        brx::ThrowError(Format(kNotRegistered, name).view());
    auto* driver = static_cast<ICameraDriver*>(entry->value);
    if (driver && !driver->IsUnlocked())
        brx::ThrowError(kDriverLocked);
    return driver;
}

void CameraRegistry::ListCameras() {
    // Set first: an enumeration that throws keeps what it listed and is not run again until
    // Reset.
    camerasListed_ = true;
    if (!driversRegistered_)
        RegisterBuiltins();
    // By index: a driver may register further drivers while it enumerates.
    for (size_t d = 0; d < drivers_.Count(); ++d) {
        ICameraDriver* driver = drivers_[d];
        if (!driver)
            continue;
        if (!driver->IsUnlocked())
            brx::ThrowError(kDriverLocked);
        // The index restarts at 0 for each driver while cameras_ keeps growing: after a driver
        // with two cameras, the next driver's camera 0 has list index 2. Success with a null
        // camera ends a driver's run.
        for (int32_t index = 0;; ++index) {
            ComPtr<ICamera> camera;
            HRESULT hr = driver->GetCamera(camera.Out(), index);
            // A failure is not the end of the driver's cameras: the host hears of it, as of
            // an exception from the driver, and keeps the cameras listed so far.
            if (FAILED(hr))
                brx::ThrowError(
                    Format(kCameraFailed, DriverName(driver), CameraNumber(index), Hex(hr)).view());
            if (!camera)
                break;
            cameras_.Append(camera.get());
        }
    }
}

int32_t CameraRegistry::GetCameraCount() {
    return OnlyErrorX([&] {
        if (!camerasListed_)
            ListCameras();
        return int32_t(cameras_.Count());
    });
}

ICamera* CameraRegistry::GetCamera(int32_t index) {
    return OnlyErrorX([&] { return FindCamera(index); });
}

ICamera* CameraRegistry::FindCamera(int32_t index) {
    if (!camerasListed_)
        ListCameras();
    int32_t count = int32_t(cameras_.Count());
    // With two cameras, index 2 is refused as "Camera #3 don't exist (Number of Cameras = 2)".
    if (index < 0 || index >= count)
        brx::ThrowError(Format(kNoSuchCamera, CameraNumber(index), count).view());
    ICamera* camera = cameras_[size_t(index)];
    if (!camera->IsUnlocked())
        brx::ThrowError(Format(kCameraLocked, CameraNumber(index), count).view());
    return camera;
}

void CameraRegistry::ReleaseCameras() {
    // Each camera is asked to stop before the list drops any reference.
    for (size_t i = 0; i < cameras_.Count(); ++i)
        if (ICamera* camera = cameras_[i])
            camera->RequestStop();
    cameras_.Clear();
    camerasListed_ = false;
}

void CameraRegistry::ReleaseDrivers() {
    names_.Flush();
    for (size_t i = 0; i < drivers_.Count(); ++i)
        if (ICameraDriver* driver = drivers_[i])
            driver->Shutdown();
    drivers_.Clear();
    // Drivers the host registered itself are forgotten too, and the next lookup brings back just
    // the built-ins.
    driversRegistered_ = false;
}

void CameraRegistry::Reset(bool alsoDrivers) {
    OnlyErrorX([&] {
        // Cameras go first, while the drivers that opened them are still running.
        ReleaseCameras();
        if (alsoDrivers)
            ReleaseDrivers();
    });
}

}  // namespace lumora
