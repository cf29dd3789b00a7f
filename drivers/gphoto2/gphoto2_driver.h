// Gphoto2Driver: the "gPhoto2 Camera" driver. Init loads libgphoto2; GetCamera(0) lists the
// cameras (gp_camera_autodetect, then those named in the driver's setting) and opens them;
// cameras that cannot be opened are left out with the reason in ErrorText.
//
// The setting: HKEY_CURRENT_USER\Software\Lumora\gPhoto2 Camera\Cameras\<any name>, string
// values Model (a model libgphoto2 knows, "PTP/IP Camera" for a network camera) and Port
// ("ptpip:192.168.1.20", "usb:001,004"); the value KeepOnCard (boolean) of
// HKEY_CURRENT_USER\Software\Lumora\gPhoto2 Camera leaves downloaded pictures on the card.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <lumora/frame/com_ptr.h>
#include <lumora/hardware/camera_interfaces.h>
#include "brx/cstring.h"
#include "drivers/gphoto2/gphoto2_camera.h"
#include "frame/object.h"

namespace lumora::gphoto2 {

inline constexpr const char* kDriverName = "gPhoto2 Camera";
inline constexpr const char* kSettingsKey = "Software\\Lumora\\gPhoto2 Camera";

class Gphoto2Driver final : public Object<Gphoto2Driver, ICameraDriver> {
  public:
    Gphoto2Driver() = default;

    // Loads libgphoto2; already initialised answers true. Failures are appended to ErrorText.
    bool Init();

    HRESULT GetCamera(ICamera** out, int32_t index) override;
    bool IsUnlocked() override { return true; }
    HRESULT Shutdown() override;

    const brx::cstring& ErrorText() const { return errorText_; }

    // The cameras autodetection finds, then those of the setting, without repeats of a port.
    std::vector<CameraAddress> ListAddresses();

  private:
    friend class Object<Gphoto2Driver, ICameraDriver>;
    ~Gphoto2Driver() override;

    void OpenCameras();

    brx::cstring errorText_;
    std::shared_ptr<Gphoto2Sdk> sdk_;
    std::vector<ComPtr<Gphoto2Camera>> cameras_;
};

// "gPhoto2 Camera" for the registry: Gphoto2Driver started by its Init, with one reference,
// or null when libgphoto2 is not there.
ICameraDriver* StartDriver();

}  // namespace lumora::gphoto2
