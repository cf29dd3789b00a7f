// CameraControl: one DCS315 camera as the hardware layer sees it. It drives the camera
// through the driver's SDK interface, waits on the SDK's camera events (signalled on the
// SDK's own thread by EventCallback) and waits out the SDK's transient conditions. It is
// itself the camera source, and keeps a second source, the image store: the card folder
// "\CARD0\MFLASH" or the camera's memory.
#pragma once

#include <atomic>
#include <cstdint>

#include <lumora/frame/com_ptr.h>
#include <lumora/hardware/camera_interfaces.h>
#include "drivers/dcs315/dcs315_camera_interfaces.h"
#include "drivers/dcs315/dcs315_properties.h"
#include "drivers/dcs315/dcs315_source.h"
#include "frame/object.h"
#include "platform/event.h"

namespace lumora::dcs315 {

class CameraControl final
    : public Object<CameraControl, IDcs315Camera, ICamera, ICameraProperties, IDcs315Source> {
  public:
    CameraControl();

    // --- primary interface ---
    uint32_t GetLastStatus() override { return lastStatus_; }
    HRESULT Init(IDcs315Sdk* driver, uint32_t maxImages, bool saveEnable,
                 int32_t cameraIndex) override;
    HRESULT OpenCamera(int32_t index) override;
    HRESULT Capture(bool waitForShutter) override;
    HRESULT MakeShutImage(int32_t aperture, brx::Snap** out, uint32_t imageType,
                          uint32_t whiteBalance) override;
    HRESULT Reserved8(uint32_t, uint32_t, uint32_t, uint32_t) override { return E_FAIL; }
    HRESULT MakeShut(int32_t aperture) override;
    HRESULT Reserved10(uint32_t, uint32_t, uint32_t) override { return E_FAIL; }
    HRESULT Reserved11(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return E_FAIL; }
    HRESULT SetPropertyByName(const char* name, uint32_t size, const void* value) override;
    HRESULT GetPropertyByName(const char* name, uint32_t size, void* out) override;
    HRESULT GetPropertyObject(const char* name, IDcs315PropertyValue** out) override;
    HRESULT GetPropertyList(IDcs315PropertyList** out) override;
    HRESULT PollCameraImages(uint32_t* count, bool* flag) override;
    HRESULT SaveCameraImage(int32_t index, const char* path) override;
    HRESULT GetCameraName(const char** out) override;
    HRESULT GetCameraSerialNumber(const char** out) override;
    HRESULT SetSaveEnable(bool enable) override;
    HRESULT SetShutter(uint32_t value) override;
    HRESULT SetAperture(uint32_t value) override;
    HRESULT SetIso(uint32_t value) override;
    HRESULT SetExposureMode(uint32_t value) override;
    HRESULT SetMaxMemoryImages(uint32_t value) override;
    HRESULT GetSaveEnable(bool* out) override;
    HRESULT GetShutter(uint32_t* out) override;
    HRESULT GetAperture(uint32_t* out) override;
    HRESULT GetIso(uint32_t* out) override;
    HRESULT GetExposureMode(uint32_t* out) override;
    HRESULT GetMaxMemoryImages(uint32_t* out) override;
    HRESULT GetAsyncCommandBusy(bool* out) override;
    HRESULT GetShutterDelay(uint32_t* ms) override;
    HRESULT WaitWhileBusy(uint32_t ms) override;
    HRESULT Purge() override;
    HRESULT GetImagePixelCount(uint32_t* out) override;
    uint32_t TryBeginCommand() override { return busy_.exchange(1) ? 1 : 0; }
    uint32_t EndCommand() override { return busy_.exchange(0) ? 0 : 1; }
    uint32_t IsIdle() override { return busy_.load() ? 0 : 1; }
    HRESULT GetSensorSize(int32_t* width, int32_t* height) override;
    HRESULT GetPreviewSize(int32_t* width, int32_t* height) override;
    HRESULT ReapplyExposureMode() override;

    // --- camera interface ---
    HRESULT GetName(const char** out) override { return GetCameraName(out); }
    HRESULT GetSerialNumber(const char** out) override { return GetCameraSerialNumber(out); }
    HRESULT MakeShut(uint32_t aperture) override { return MakeShut(int32_t(aperture)); }
    HRESULT SaveRawImageToDisk(uint32_t index, const char* path) override {
        return SaveCameraImage(int32_t(index), path);
    }
    HRESULT CheckConnection() override { return ReapplyExposureMode(); }
    HRESULT GetImageSize(uint32_t* out) override { return GetImagePixelCount(out); }
    HRESULT GetImageCount(uint32_t* out, uint32_t* flag) override;
    HRESULT MakeShutImage(uint32_t aperture, brx::Snap** out, uint32_t imageType,
                          uint32_t whiteBalance) override {
        return MakeShutImage(int32_t(aperture), out, imageType, whiteBalance);
    }
    bool IsUnlocked() override { return IsIdle() == 1; }
    HRESULT RequestStop() override { return S_OK; }
    const char* GetFileExtension() override { return ".tif"; }
    ICameraProperties* GetProperties() override;

    // --- property interface (raises brx::ErrorX) ---
    uint32_t PropertyId(int32_t commonId) override;
    HRESULT GetPropertyIds(IntArray** out, int32_t set) override;
    HRESULT GetProperty(IUnknown** out, uint32_t id) override;
    HRESULT GetPropertyText(IStringSink* out, uint32_t id) override;
    int32_t GetPropertyCurrent(uint32_t id) override;
    HRESULT SetProperty(uint32_t id, int32_t value) override;

    // --- the camera source ---
    uint32_t GetStatus() override { return source_.GetStatus(); }
    HRESULT SetSdk(IDcs315Sdk* sdk) override { return source_.SetSdk(sdk); }
    HRESULT GetSourceRef(PdcSource** out) override { return source_.GetSourceRef(out); }
    HRESULT OpenFolder(const char* path) override { return source_.OpenFolder(path); }
    HRESULT OpenCameraFolder(IDcs315Source* parent, const char* path) override {
        return source_.OpenCameraFolder(parent, path, static_cast<IDcs315Source*>(this));
    }
    HRESULT OpenCameraMemory(IDcs315Source* parent) override {
        return OpenCameraFolder(parent, "MEMORY");
    }
    HRESULT PollImages(uint32_t* count, bool* flag) override {
        return source_.PollImages(count, flag);
    }
    HRESULT SaveImage(int32_t index, const char* path) override {
        return source_.SaveImage(index, path);
    }

    // The SDK's event procedure; context is the camera.
    static void EventCallback(uint32_t event, PdcSource* source, void* context);

  protected:
    // The camera source is its own view, not an identity a host may ask for.
    void* FindInterface(const GUID& iid) override;

  private:
    ~CameraControl() override;

    IDcs315Sdk* sdk() const { return source_.sdk.get(); }
    PdcSource* record() { return &source_.record; }
    void RequireInit() const;
    // A named 4-byte property, read or written through the typed accessors.
    HRESULT GetU32(const char* name, uint32_t* out);
    HRESULT SetU32Checked(const char* name, uint32_t value,
                          HRESULT (CameraControl::*get)(uint32_t*));
    HRESULT GetBool(const char* name, bool* out);
    // "cameraExpMode", or "cameraExposureMode" on a camera without it.
    const char* ExposureModeName();
    // Waits for an event; true when it was signalled within ms.
    static bool WaitFor(Event& event, int ms);

    uint8_t initialized_ = 0;
    uint8_t cameraOpen_ = 0;
    uint32_t lastStatus_ = 0;
    SourceCore source_;
    std::atomic<uint8_t> busy_{0};
    Event cardMount_, cardUnmount_, folderChanged_, folderContentChanged_, shutterOpen_,
        cameraRemoved_, cameraAdded_;
    ComPtr<IDcs315Source> imageStore_;
    uint32_t propertyCount_ = 0;
    const uint8_t* propertyBlock_ = nullptr;
    PropertyTables tables_;
};

}  // namespace lumora::dcs315
