// A started "Kodak DCS315 Camera" driver with the camera it makes for a simulated camera.
#pragma once

#include <lumora/frame/com_ptr.h>
#include "drivers/dcs315/dcs315_camera_interfaces.h"
#include "drivers/dcs315/dcs315_driver.h"
#include "drivers/dcs315/dcs315_fixture.h"
#include "drivers/dcs315/dcs315_timings.h"

namespace lumora::dcs315 {

class CameraFixture : public test::SimFixture {
  protected:
    // Waits a tenth to a fifth of the product's: the simulated camera answers within 100 ms,
    // and a wait that it never ends passes quickly.
    void SetUp() override {
        saved_ = Timings();
        Timings().transientWaitMs = 300;
        Timings().shutterWaitMs = 600;
        Timings().folderWaitMs = 1000;
        Timings().storeWaitMs = 2000;
        Timings().purgeWaitPerImageMs = 1000;
        Timings().busyStepMs = 10;
        SimFixture::SetUp();
        cam_ = AddCamera();
        driver_ = ComPtr<ICameraDriver>::Adopt(StartDriver());
        ASSERT_TRUE(driver_);
    }
    void TearDown() override {
        camera_ = nullptr;
        primary_ = nullptr;
        driver_ = nullptr;
        SimFixture::TearDown();
        Timings() = saved_;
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

    Dcs315Timings saved_;
    int32_t cam_ = 0;
    ComPtr<ICameraDriver> driver_;
    ComPtr<ICamera> camera_;
    ComPtr<IDcs315Camera> primary_;
};

}  // namespace lumora::dcs315
