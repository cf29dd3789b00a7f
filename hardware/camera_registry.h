// The camera hardware registry: drivers by name, and one numbered list of every camera the
// registered drivers can open. It registers the built-in drivers the first time anybody asks
// for a driver or a camera, and refuses drivers and cameras that are locked.
//
// Not reference counted and not locked: the host calls it from one thread. Its operations
// throw only brx::ErrorX into the host (frame/boundary.h, OnlyErrorX), whatever a driver
// raised.
#pragma once

#include <span>
#include <string>

#include <lumora/hardware/registry_interfaces.h>
#include "brx/maps.h"
#include "frame/interface_array.h"
#include "hardware/builtin_drivers.h"

namespace lumora {

class CameraRegistry final : public ICameraRegistry, public IDriverRegistry {
  public:
    // `started`, when given, runs each time the built-in drivers have been started. The
    // table is read from `builtins` when the built-ins are registered, not before: the
    // library's own registry is made before the plug-in installs its table.
    explicit CameraRegistry(std::span<const BuiltinDriver> (*builtins)() = InstalledBuiltinDrivers,
                            void (*started)() = nullptr);
    explicit CameraRegistry(std::span<const BuiltinDriver> builtins, void (*started)() = nullptr);
    // Lets go of the cameras and the drivers (without shutting the drivers down).
    ~CameraRegistry();
    CameraRegistry(const CameraRegistry&) = delete;
    CameraRegistry& operator=(const CameraRegistry&) = delete;

    // ICameraRegistry
    void Reset(bool alsoDrivers) override;
    int32_t GetCameraCount() override;
    ICamera* GetCamera(int32_t index) override;

    // IDriverRegistry
    void RegisterDriver(const char* name, ICameraDriver* driver) override;
    ICameraDriver* GetDriver(const char* name) override;

    // The camera part of Reset: asks every listed camera to stop, then lets go of the list.
    void ReleaseCameras();
    // The driver part of Reset(true): forgets the names, shuts every driver down and lets go
    // of it; the built-ins register again on the next lookup.
    void ReleaseDrivers();

    ICameraRegistry* AsCameraRegistry() { return this; }
    IDriverRegistry* AsDriverRegistry() { return this; }
    size_t DriverCount() const { return drivers_.Count(); }

  private:
    void AddDriver(const char* name, ICameraDriver* driver);
    ICameraDriver* FindDriver(const char* name);
    ICamera* FindCamera(int32_t index);
    void RegisterBuiltins();
    void ListCameras();
    std::string DriverName(ICameraDriver* driver) const;

    brx::StrMapBase names_;  // name -> ICameraDriver* (borrowed from drivers_), or null
    InterfaceArray<ICameraDriver> drivers_;
    InterfaceArray<ICamera> cameras_;
    bool driversRegistered_ = false;
    bool camerasListed_ = false;
    std::span<const BuiltinDriver> builtins_;
    std::span<const BuiltinDriver> (*builtinSource_)() = nullptr;
    void (*started_)() = nullptr;
};

}  // namespace lumora
