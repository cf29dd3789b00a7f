// The "Kodak DCS7XX Camera" driver: a camera object for each attached DCS Pro camera.
#pragma once

#include <lumora/hardware/camera_interfaces.h>
#include "drivers/dcspro/dcspro_sdk.h"
#include "frame/object.h"

namespace lumora::dcspro {

class DcsProDriver final : public Object<DcsProDriver, ICameraDriver> {
  public:
    DcsProDriver() : sdk_(GetSdk()) {}

    // Registration's start: S_OK when the SDK is usable.
    HRESULT Start() { return sdk_->usable() ? S_OK : E_FAIL; }
    HRESULT GetCamera(ICamera** out, int32_t index) override;
    bool IsUnlocked() override { return !locked_; }
    HRESULT Shutdown() override { return S_OK; }

  protected:
    ~DcsProDriver() override = default;

  private:
    bool locked_ = false;
    ComPtr<DcsProSdk> sdk_;
};

// "Kodak DCS7XX Camera" for the registry: a started driver with one reference, or null.
ICameraDriver* StartDriver();

}  // namespace lumora::dcspro
