// The DCS315 camera's own interfaces: its primary interface (which the camera and property
// interfaces of the hardware layer forward to) and the SDK-level property value and list
// objects it hands out.
#pragma once

#include <cstdint>

#include <lumora/frame/com.h>
#include "brx/snap.h"
#include "drivers/dcs315/dcs315_sdk.h"

// One SDK property record with the texts of its values.
struct IDcs315PropertyValue : IUnknown {
    static constexpr GUID IID = MakeGuid("c76f6504-f561-11d3-a948-005004a35095");

    virtual HRESULT GetLabel(const char** out) = 0;
    virtual HRESULT GetKeyName(const char** out) = 0;
    virtual HRESULT GetValueCount(uint32_t* out) = 0;
    virtual HRESULT GetValueName(int32_t index, const char** out) = 0;
    // The text of a raw value of GetValueSize bytes; the text lives as long as the object.
    virtual HRESULT ValueToText(const void* value, const char** out) = 0;
    virtual HRESULT GetValueSize(uint32_t* out) = 0;

  protected:
    ~IDcs315PropertyValue() = default;
};

// The camera's property records as the SDK lists them.
struct IDcs315PropertyList : IUnknown {
    static constexpr GUID IID = MakeGuid("c76f6505-f561-11d3-a948-005004a35095");

    virtual HRESULT GetCount(uint32_t* out) = 0;
    virtual HRESULT GetItem(int32_t index, IDcs315PropertyValue** out) = 0;

  protected:
    ~IDcs315PropertyList() = default;
};

struct IDcs315Camera : IUnknown {
    static constexpr GUID IID = MakeGuid("c76f6506-f561-11d3-a948-005004a35095");

    // The SDK status of the last capture call.
    virtual uint32_t GetLastStatus() = 0;
    virtual HRESULT Init(IDcs315Sdk* driver, uint32_t maxImages, bool saveEnable,
                         int32_t cameraIndex) = 0;
    virtual HRESULT OpenCamera(int32_t index) = 0;
    virtual HRESULT Capture(bool waitForShutter) = 0;
    virtual HRESULT MakeShutImage(int32_t aperture, brx::Snap** out, uint32_t imageType,
                                  uint32_t whiteBalance) = 0;
    virtual HRESULT Reserved8(uint32_t, uint32_t, uint32_t, uint32_t) = 0;
    virtual HRESULT MakeShut(int32_t aperture) = 0;
    virtual HRESULT Reserved10(uint32_t, uint32_t, uint32_t) = 0;
    virtual HRESULT Reserved11(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) = 0;
    virtual HRESULT SetPropertyByName(const char* name, uint32_t size, const void* value) = 0;
    virtual HRESULT GetPropertyByName(const char* name, uint32_t size, void* out) = 0;
    virtual HRESULT GetPropertyObject(const char* name, IDcs315PropertyValue** out) = 0;
    virtual HRESULT GetPropertyList(IDcs315PropertyList** out) = 0;
    virtual HRESULT PollCameraImages(uint32_t* count, bool* flag) = 0;
    virtual HRESULT SaveCameraImage(int32_t index, const char* path) = 0;
    virtual HRESULT GetCameraName(const char** out) = 0;
    virtual HRESULT GetCameraSerialNumber(const char** out) = 0;
    virtual HRESULT SetSaveEnable(bool enable) = 0;
    virtual HRESULT SetShutter(uint32_t value) = 0;
    virtual HRESULT SetAperture(uint32_t value) = 0;
    virtual HRESULT SetIso(uint32_t value) = 0;
    virtual HRESULT SetExposureMode(uint32_t value) = 0;
    virtual HRESULT SetMaxMemoryImages(uint32_t value) = 0;
    virtual HRESULT GetSaveEnable(bool* out) = 0;
    virtual HRESULT GetShutter(uint32_t* out) = 0;
    virtual HRESULT GetAperture(uint32_t* out) = 0;
    virtual HRESULT GetIso(uint32_t* out) = 0;
    virtual HRESULT GetExposureMode(uint32_t* out) = 0;
    virtual HRESULT GetMaxMemoryImages(uint32_t* out) = 0;
    virtual HRESULT GetAsyncCommandBusy(bool* out) = 0;
    virtual HRESULT GetShutterDelay(uint32_t* ms) = 0;
    virtual HRESULT WaitWhileBusy(uint32_t ms) = 0;
    virtual HRESULT Purge() = 0;
    virtual HRESULT GetImagePixelCount(uint32_t* out) = 0;
    virtual uint32_t TryBeginCommand() = 0;
    virtual uint32_t EndCommand() = 0;
    virtual uint32_t IsIdle() = 0;
    // The sensor size (DCGetStatus), and the preview size; 1 when either is below 1.
    virtual HRESULT GetSensorSize(int32_t* width, int32_t* height) = 0;
    virtual HRESULT GetPreviewSize(int32_t* width, int32_t* height) = 0;
    // Writes the exposure mode's negation and then its value again.
    virtual HRESULT ReapplyExposureMode() = 0;

  protected:
    ~IDcs315Camera() = default;
};
