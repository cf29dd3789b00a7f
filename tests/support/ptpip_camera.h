// Shared by the suites that drive the gPhoto2 driver: libgphoto2 kept out of the user's $HOME,
// a simulated PTP/IP camera on a free loopback port, and the driver's setting naming it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "brx/registry.h"
#include "ptpip/sim.h"
#include "support/temp_dir.h"
#include "support/temp_registry.h"

namespace lumora::test {

// libgphoto2 keeps its settings (the host's PTP/IP GUID among them) under $HOME.
class GphotoHome : public ::testing::Environment {
  public:
    void SetUp() override {
        home_ = std::make_unique<TempDir>();
        setenv("HOME", home_->str().c_str(), 1);
    }
    void TearDown() override { home_.reset(); }

  private:
    std::unique_ptr<TempDir> home_;
};

struct SimCamera {
    explicit SimCamera(PtpipSimConfig config = {}) {
        char error[256] = "";
        camera = sim_ptpip_start(&config, error, sizeof error);
        EXPECT_NE(camera, nullptr) << error;
    }
    ~SimCamera() { Stop(); }
    void Stop() {
        if (camera)
            sim_ptpip_stop(camera);
        camera = nullptr;
    }
    std::string path() const {
        char text[128];
        sim_ptpip_path(camera, text, sizeof text);
        return text;
    }
    PtpipSimCamera* camera = nullptr;
};

// Names a camera in the driver's setting, as a user does for one autodetection cannot see.
inline void NameCamera(const std::string& key, const std::string& model, const std::string& port) {
    brx::RegKey named(brx::HKEY_CURRENT_USER, "Software\\Lumora\\gPhoto2 Camera\\Cameras\\" + key);
    named.SetString("Model", model);
    named.SetString("Port", port);
}

}  // namespace lumora::test
