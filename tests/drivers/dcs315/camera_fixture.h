// A started "Kodak DCS315 Camera" driver with the camera it makes for a simulated camera.
#pragma once

#include <lumora/frame/com_ptr.h>
#include "drivers/dcs315/camera_dll.h"
#include "drivers/dcs315/dcs315_camera.h"
#include "drivers/dcs315/dcs315_fixture.h"

namespace lumora::dcs315 {

class CameraFixture : public test::SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        cam_ = AddCamera();
        driver_ = ComPtr<ICameraDriver>::Adopt(StartCameraDll());
        ASSERT_TRUE(driver_);
    }
    void TearDown() override {
        camera_ = nullptr;
        primary_ = nullptr;
        driver_ = nullptr;
        SimFixture::TearDown();
    }
    // The driver's camera number 0 (made after the test scripted the simulated camera).
    bool MakeCamera() {
        camera_ = nullptr;
        driver_->GetCamera(camera_.Out(), 0);
        if (!camera_)
            return false;
        camera_->QueryInterface(IDcs315Camera::IID, primary_.OutVoid());
        return primary_.get() != nullptr;
    }

    int32_t cam_ = 0;
    ComPtr<ICameraDriver> driver_;
    ComPtr<ICamera> camera_;
    ComPtr<IDcs315Camera> primary_;
};

}  // namespace lumora::dcs315
