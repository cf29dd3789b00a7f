// A Kodak DCS Pro camera: capture by command, pictures received through the SDK's events on
// its own thread, hand-over as the raw file or developed, and the camera's settings.
//
// Locks: trapLock guards trap, imageLock guards images and maxImageSize; an operation that
// holds both takes trapLock first. The event thread never holds both at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <lumora/frame/com_ptr.h>
#include <lumora/frame/int_array.h>
#include <lumora/hardware/camera_interfaces.h>
#include "drivers/dcspro/dcspro_image_trap.h"
#include "drivers/dcspro/dcspro_properties.h"
#include "drivers/dcspro/dcspro_sdk.h"
#include "frame/object.h"

namespace lumora::dcspro {

class HWCamera final : public Object<HWCamera, ICamera, ICameraProperties> {
  public:
    HWCamera() = default;

    // ICamera
    HRESULT GetName(const char** out) override;
    HRESULT GetSerialNumber(const char** out) override;
    HRESULT MakeShut(uint32_t aperture) override;
    HRESULT SaveRawImageToDisk(uint32_t index, const char* path) override;
    HRESULT CheckConnection() override;
    HRESULT GetImageSize(uint32_t* out) override;
    HRESULT GetImageCount(uint32_t* out, uint32_t* flag) override;
    HRESULT Purge() override;
    // *out is a DIB: blue-green-red rows, bottom row first, each padded to 4 bytes.
    HRESULT MakeShutImage(uint32_t aperture, brx::Snap** out, uint32_t imageType,
                          uint32_t whiteBalance) override;
    bool IsUnlocked() override { return !locked_; }
    HRESULT RequestStop() override { return S_OK; }
    const char* GetFileExtension() override { return ".dcr"; }
    ICameraProperties* GetProperties() override;

    // ICameraProperties
    uint32_t PropertyId(int32_t commonId) override;
    HRESULT GetPropertyIds(IntArray** out, int32_t set) override;
    HRESULT GetProperty(IUnknown** out, uint32_t id) override;
    HRESULT GetPropertyText(IStringSink* out, uint32_t id) override;
    int32_t GetPropertyCurrent(uint32_t id) override;
    HRESULT SetProperty(uint32_t id, int32_t value) override;

    SdkRef& camera() { return camera_; }
    // After a successful connection: events, model, serial and the property tables.
    void Init();

  protected:
    ~HWCamera() override;

  private:
    static void EventCallback(KPDCRef camera, int32_t event, const char* text, int32_t length,
                              void* context);
    void ImageAdded(const brx::cstring& path);
    void ImageDeleted(const brx::cstring& path);
    void StartCapture();
    std::shared_ptr<ImageTrap> WaitForImage();
    void RemoveEvents();
    // Wakes a waiting WaitForImage: the trap it watches has been resolved.
    void TrapResolved();
    DcsProProperty& PropertyAt(uint32_t id);
    void RequireInitialised(const char* what) const;

    SdkRef camera_;
    bool locked_ = false;
    brx::cstring model_;
    brx::cstring serial_;
    std::vector<ComPtr<DcsProProperty>> properties_;
    IntArray set0_;
    IntArray set1_;
    std::map<int32_t, int32_t> common_;
    bool eventsRegistered_ = false;
    std::recursive_mutex trapLock_;
    std::shared_ptr<ImageTrap> trap_;
    std::recursive_mutex imageLock_;
    std::vector<std::shared_ptr<ImageTrap>> images_;
    int32_t maxImageSize_ = 2000000;
    // Counts the traps resolved (received, skipped, deleted), so that WaitForImage sleeps
    // between its looks only until the event thread has news, not the whole poll.
    std::mutex resolvedLock_;
    std::condition_variable resolvedCv_;
    uint64_t resolved_ = 0;
};

}  // namespace lumora::dcspro
