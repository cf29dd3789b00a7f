// NikonD1XCamera: one D1X on a MAID source. It takes a picture on request, waits for it to
// appear in the camera, downloads the newest picture through a temporary file into memory,
// saves it as a JPEG where the host asks, and exposes eight settings as properties. A
// keep-alive on the core library's delay service gives the module time while nothing else
// does.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <lumora/hardware/camera_interfaces.h>
#include "brx/cstring.h"
#include "brx/delay.h"
#include "brx/snap.h"
#include "drivers/nikon/nikon_properties.h"
#include "drivers/nikon/nikon_sdk.h"
#include "frame/lock_flag.h"
#include "frame/object.h"

namespace lumora::nikon {

class NikonD1XCamera;

// The property interface of a camera; its reference counting is the camera's.
class NikonCameraProperties final : public ICameraProperties {
  public:
    explicit NikonCameraProperties(NikonD1XCamera& camera) : camera_(camera) {}

    HRESULT QueryInterface(const GUID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    uint32_t PropertyId(int32_t commonId) override;
    HRESULT GetPropertyIds(IntArray** out, int32_t set) override;
    HRESULT GetProperty(IUnknown** out, uint32_t id) override;
    HRESULT GetPropertyText(IStringSink* out, uint32_t id) override;
    int32_t GetPropertyCurrent(uint32_t id) override;
    HRESULT SetProperty(uint32_t id, int32_t value) override;

  private:
    NikonD1XCamera& camera_;
};

class NikonD1XCamera final : public Object<NikonD1XCamera, ICamera>, private brx::DelayClient {
  public:
    NikonD1XCamera(std::shared_ptr<MaidBinding> binding, uint32_t sourceId);

    // Starts the keep-alive: first run after the configured delay, then at that period.
    void StartKeepAlive();

    HRESULT GetName(const char** out) override;
    HRESULT GetSerialNumber(const char** out) override;
    HRESULT MakeShut(uint32_t aperture) override;
    HRESULT SaveRawImageToDisk(uint32_t index, const char* path) override;
    // Fails once the module closed the camera's source or answered that the device is gone.
    HRESULT CheckConnection() override;
    HRESULT GetImageSize(uint32_t* out) override;
    HRESULT GetImageCount(uint32_t* out, uint32_t* flag) override;
    HRESULT Purge() override;
    HRESULT MakeShutImage(uint32_t aperture, brx::Snap** out, uint32_t flag,
                          uint32_t whiteBalance) override;
    bool IsUnlocked() override { return !busy_; }
    HRESULT RequestStop() override;
    const char* GetFileExtension() override { return ".jpg"; }
    ICameraProperties* GetProperties() override;

    // The messages of the camera's operations, appended in order.
    brx::cstring ErrorText();
    // Where the download's file goes, before its extension.
    const brx::cstring& TempPath() const { return tempPath_; }
    // The file of the last download (temporary path and delivered extension).
    brx::cstring LastFile() const;
    // Ends the keep-alive; answers whether it is still scheduled (false after a failure).
    bool KeepAliveScheduled() const { return ScheduledQ(); }
    // Runs one keep-alive now, as the timer would: false when the module's answer failed.
    bool KeepAlive();

  private:
    friend class NikonCameraProperties;
    friend class Object<NikonD1XCamera, ICamera>;
    friend struct TransferRecord;
    ~NikonD1XCamera() override;

    void* FindInterface(const GUID& iid) override;
    void DelayElapsed() override;

    // The source's node, or null when the camera went away or the driver shut down.
    MaidObjectRef* Source();
    void AddError(std::string_view message);
    // 1 error, 2 time-out, 3 arrived, 4 stopped on request.
    int WaitForPicture(int timeoutMs);
    HRESULT AnswerWait(int waited);
    bool NewestPicture(uint32_t* item);
    bool Acquire();
    bool IssueAcquire(MaidObjectRef& imageNode, uint32_t item);
    // The data callback's work for a complete file; answers the module's result.
    int32_t StoreDownload(const std::string& bytes, uint32_t fileType, bool finalImage);

    PropertyValue ReadProperty(uint32_t id);
    void WriteProperty(uint32_t id, int32_t value);

    NikonCameraProperties properties_{*this};
    std::shared_ptr<MaidBinding> binding_;
    std::mutex errorMutex_;
    brx::cstring errorText_;
    uint32_t sourceId_;
    brx::cstring name_;
    brx::cstring lastFileBase_;
    brx::cstring lastExtension_;
    brx::cstring tempPath_;
    std::unique_ptr<brx::Snap> image_;
    std::atomic<bool> busy_{false};
    std::atomic<bool> stopRequested_{false};
    bool hasImage_ = false;
    bool pictureArrived_ = false;
};

}  // namespace lumora::nikon
