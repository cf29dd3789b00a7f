// Gphoto2Camera: one camera opened through libgphoto2. MakeShut triggers a capture and waits,
// in bounded steps, for the pictures it adds to the card; SaveRawImageToDisk downloads the
// picture (the raw of a raw+JPEG capture), writes it through a temporary file and a rename and
// deletes the capture from the card unless the driver's setting keeps it. A keep-alive on the
// core library's delay service drains the camera's events while no command runs.
//
// One thread at a time uses a camera; every libgphoto2 call holds the camera's mutex.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <lumora/hardware/camera_interfaces.h>
#include "brx/cstring.h"
#include "brx/delay.h"
#include "drivers/gphoto2/gphoto2_properties.h"
#include "drivers/gphoto2/gphoto2_sdk.h"
#include "frame/object.h"

namespace lumora::gphoto2 {

// A camera as libgphoto2 names it: the model of its abilities and its port path.
struct CameraAddress {
    std::string model;  // "Canon EOS R5", "PTP/IP Camera"
    std::string port;   // "usb:001,004", "ptpip:192.168.1.20"
};

// A file on the camera's card.
struct CardFile {
    std::string folder;
    std::string name;
};

class Gphoto2Camera final : public Object<Gphoto2Camera, ICamera>, private brx::DelayClient {
  public:
    Gphoto2Camera(std::shared_ptr<Gphoto2Sdk> sdk, CameraAddress address, bool keepOnCard);

    // Opens the camera and reads its name, serial number and settings; raises brx::ErrorX
    // with libgphoto2's reason when it cannot.
    void Open();
    // Starts the keep-alive: first run after the configured delay, then at that period.
    void StartKeepAlive();

    HRESULT GetName(const char** out) override;
    HRESULT GetSerialNumber(const char** out) override;
    HRESULT MakeShut(uint32_t aperture) override;
    HRESULT SaveRawImageToDisk(uint32_t index, const char* path) override;
    // Reads the camera's summary; a camera that does not answer is gone and stays so.
    HRESULT CheckConnection() override;
    HRESULT GetImageSize(uint32_t* out) override;
    HRESULT GetImageCount(uint32_t* out, uint32_t* flag) override;
    // Deletes from the card the pictures this camera object took and has not deleted yet;
    // the card's other pictures are the photographer's and stay.
    HRESULT Purge() override;
    HRESULT MakeShutImage(uint32_t aperture, brx::Snap** out, uint32_t imageType,
                          uint32_t whiteBalance) override;
    bool IsUnlocked() override { return !busy_; }
    HRESULT RequestStop() override;
    // The extension of what the camera delivered last (".jpg" before the first capture).
    const char* GetFileExtension() override { return extension_.c_str(); }
    ICameraProperties* GetProperties() override;

    // The messages of the camera's operations, appended in order.
    brx::cstring ErrorText();
    const CameraAddress& address() const { return address_; }
    // The files of the last capture, the picture last.
    std::vector<CardFile> LastCapture();
    // Runs one keep-alive now, as the timer would: false when the camera did not answer.
    bool KeepAlive();

  private:
    friend class Gphoto2CameraProperties;
    friend class Object<Gphoto2Camera, ICamera>;
    ~Gphoto2Camera() override;

    void* FindInterface(const GUID& iid) override;
    void DelayElapsed() override;

    static void OnContextError(GPContext*, const char* text, void* self);
    // libgphoto2's result in words, with what its context reported during the call.
    std::string Reason(int result);
    void AddError(std::string_view message);
    void Close();
    // Drains events without waiting; answers false when the camera did not answer.
    bool DrainEvents();
    // Marks the camera gone when a result says the connection is lost.
    void NoteResult(int result);

    SettingValue ReadSetting(const std::string& name);
    void WriteSetting(const std::string& name, int32_t value);
    void ReadSettingNames();

    Gphoto2CameraProperties properties_{*this};
    std::shared_ptr<Gphoto2Sdk> sdk_;
    CameraAddress address_;
    bool keepOnCard_;
    std::recursive_mutex mutex_;
    ::Camera* camera_ = nullptr;
    GPContext* context_ = nullptr;
    std::string contextErrors_;
    std::mutex errorMutex_;
    brx::cstring errorText_;
    brx::cstring name_;
    brx::cstring serial_;
    brx::cstring extension_{".jpg"};
    std::vector<std::string> settings_;  // widget names; a property's identifier is its index
    std::vector<CardFile> capture_;      // the pictures of the last capture, the picture last
    std::vector<CardFile> onCard_;       // every file taken and not yet deleted
    uint64_t lastSize_ = 0;
    std::atomic<bool> busy_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> gone_{false};
};

}  // namespace lumora::gphoto2
