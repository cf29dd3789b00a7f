// The interfaces every camera driver implements: the driver, its cameras and their
// properties. Drivers (drivers/*) and the camera hardware registry share this header.
//
// Results follow the library's conventions: S_OK, S_FALSE for "nothing to do", E_POINTER for a
// null out-pointer, E_FAIL for a failure, unless an operation names its value.
#pragma once

#include <cstdint>

#include <lumora/frame/com.h>
#include <lumora/frame/int_array.h>
#include "brx/snap.h"

struct ICameraProperties;

// One camera, as a driver hands it out. Owned texts stay valid while the camera lives.
struct ICamera : IUnknown {
    static constexpr GUID IID = MakeGuid("7f856930-aa30-4373-b2b4-cc74adff6391");

    // The camera's model name.
    virtual HRESULT GetName(const char** out) = 0;
    virtual HRESULT GetSerialNumber(const char** out) = 0;
    // Takes a picture that stays in the camera or the driver; drivers without an exposure
    // setting ignore aperture.
    virtual HRESULT MakeShut(uint32_t aperture) = 0;
    // Writes the picture file as the camera delivered it.
    virtual HRESULT SaveRawImageToDisk(uint32_t index, const char* path) = 0;
    // Changes a harmless setting and reads it back; S_OK when the camera answers.
    virtual HRESULT CheckConnection() = 0;
    // What one picture needs, in the driver's measure.
    virtual HRESULT GetImageSize(uint32_t* out) = 0;
    // Pictures waiting to be fetched; what flag receives is the driver's.
    virtual HRESULT GetImageCount(uint32_t* out, uint32_t* flag) = 0;
    // Deletes the pictures held in the camera's memory.
    virtual HRESULT Purge() = 0;
    // Takes a picture and hands it out developed; the caller owns *out.
    virtual HRESULT MakeShutImage(uint32_t aperture, brx::Snap** out, uint32_t imageType,
                                  uint32_t whiteBalance) = 0;
    // True while the camera may be handed out.
    virtual bool IsUnlocked() = 0;
    // Asks a running operation to stop; the registry calls it before letting go of a camera.
    virtual HRESULT RequestStop() = 0;
    // ".dcr", ".tif" or ".jpg", by driver.
    virtual const char* GetFileExtension() = 0;
    // The camera's properties, borrowed.
    virtual ICameraProperties* GetProperties() = 0;

  protected:
    ~ICamera() = default;
};

// The settings of a camera. These operations raise brx::ErrorX on failure.
struct ICameraProperties : IUnknown {
    static constexpr GUID IID = MakeGuid("8ebad6bb-02e2-46c4-87fb-d413ea1d4d52");

    enum CommonProperty : int32_t { kShutter = 0, kAperture = 1, kIso = 2, kExposureMode = 3 };

    // The driver's property identifier for a common setting.
    virtual uint32_t PropertyId(int32_t commonId) = 0;
    // The identifiers of property set 0 or 1, as a new array the caller owns (delete).
    virtual HRESULT GetPropertyIds(lumora::IntArray** out, int32_t set) = 0;
    // The driver's property object for an identifier, with a reference for the caller.
    virtual HRESULT GetProperty(IUnknown** out, uint32_t id) = 0;
    // The current value as display text.
    virtual HRESULT GetPropertyText(IStringSink* out, uint32_t id) = 0;
    virtual int32_t GetPropertyCurrent(uint32_t id) = 0;
    virtual HRESULT SetProperty(uint32_t id, int32_t value) = 0;

  protected:
    ~ICameraProperties() = default;
};

// A camera driver: started once when it is registered, stopped only by Shutdown.
struct ICameraDriver : IUnknown {
    // No identifier of its own: QueryInterface answers at least IUnknown.
    static constexpr GUID IID = IUnknown::IID;

    // A new camera object for the driver's camera number index (0-based), with a reference
    // for the caller; null (not an error) when there is no such camera.
    virtual HRESULT GetCamera(ICamera** out, int32_t index) = 0;
    // True while the driver may be used.
    virtual bool IsUnlocked() = 0;
    // Releases the vendor library and everything opened through it.
    virtual HRESULT Shutdown() = 0;

  protected:
    ~ICameraDriver() = default;
};
