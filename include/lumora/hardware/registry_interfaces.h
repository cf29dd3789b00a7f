// The host's way into the camera drivers and the turntable: the camera hardware registry
// (seen as ICameraRegistry and, through its second base, IDriverRegistry) and the turntable
// access object, both process-wide objects handed out by GetStaticObject.
//
// These objects are not reference counted and report every failure by throwing brx::ErrorX
// (the host links the same libbrxcore.so and catches it by type). Pointers they answer are
// borrowed: valid until the next Reset (cameras, drivers) or reset of the turntable.
#pragma once

#include <cstdint>

#include <lumora/frame/com.h>
#include <lumora/hardware/camera_interfaces.h>
#include <lumora/turntable/turntable_interface.h>

struct ICameraRegistry {
    static constexpr GUID IID = MakeGuid("5c1e5e22-96af-46ff-a6a0-b9f37691e08f");

    // Forgets the camera list; with alsoDrivers, also shuts every driver down and lets the
    // built-in drivers be registered again.
    virtual void Reset(bool alsoDrivers) = 0;
    // Lists the cameras of every registered driver (once), and answers how many there are.
    virtual int32_t GetCameraCount() = 0;
    // The camera at a 0-based index of the list.
    virtual ICamera* GetCamera(int32_t index) = 0;

  protected:
    ~ICameraRegistry() = default;
};

struct IDriverRegistry {
    static constexpr GUID IID = MakeGuid("a267b7e9-07b7-476d-b835-b426a301ff02");

    // Enters a driver under a name; a name already present keeps its first driver.
    virtual void RegisterDriver(const char* name, ICameraDriver* driver) = 0;
    // The driver of that name: null for a built-in driver that did not start.
    virtual ICameraDriver* GetDriver(const char* name) = 0;

  protected:
    ~IDriverRegistry() = default;
};

struct ITurntableAccess {
    static constexpr GUID IID = MakeGuid("bfe10c50-69b6-4fa1-b830-d0ed808c8eaa");

    // Opens the turntable on first use (or after a reset) and answers it while it is not
    // locked; null after a failed opening until a call with reset.
    virtual ITurntable* GetTurntable(bool reset, const char* port, int32_t baud,
                                     int32_t stepsPerRevolution) = 0;

  protected:
    ~ITurntableAccess() = default;
};
