// A started Nikon driver over the module stand-in, with waits shortened so that the ten-second
// picture wait takes its 25 polls in milliseconds.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <lumora/frame/com_ptr.h>
#include "drivers/nikon/nikon_camera.h"
#include "drivers/nikon/nikon_driver.h"
#include "maid/sim.h"
#include "support/loaded_module.h"

namespace lumora::nikon::test {

// Polls cond until it holds or a generous deadline passes.
inline bool WaitFor(const std::function<bool()>& cond,
                    std::chrono::seconds deadline = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class NikonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("LUMORA_LIBRARY_PATH",
               lumora::test::BuiltLibrary("libD1_Mod.so").parent_path().c_str(), 1);
        sim_maid_reset();
        saved_ = Timings();
        Timings().pictureStepMs = 1;
        Timings().completionStepMs = 1;
        Timings().completionTimeoutMs = 3000;
        Timings().keepAliveSeconds = 3600;  // tests run the keep-alive themselves
    }
    void TearDown() override {
        camera_.Reset();
        if (driver_)
            driver_->Shutdown();
        driver_.Reset();
        // Everything the driver opened is closed again, and no completion is left waiting.
        EXPECT_EQ(sim_maid_open_objects(), 0u);
        EXPECT_EQ(sim_maid_pending_completions(), 0u);
        Timings() = saved_;
        unsetenv("LUMORA_LIBRARY_PATH");
    }

    // Starts the driver and takes camera 0 (the stand-in's first source is 1).
    NikonD1XCamera& Start() {
        driver_ = ComPtr<NikonD1XDriver>::Adopt(MakeObject<NikonD1XDriver>());
        EXPECT_TRUE(driver_->Init()) << driver_->ErrorText().c_str();
        ComPtr<ICamera> camera;
        EXPECT_EQ(driver_->GetCamera(camera.Out(), 0), S_OK);
        EXPECT_TRUE(camera);
        camera_ = ComPtr<NikonD1XCamera>::Adopt(static_cast<NikonD1XCamera*>(camera.Detach()));
        return *camera_;
    }
    MaidObjectRef* SourceNode(uint32_t id = kSource) {
        return MaidBinding::FindChild(*driver_->binding().module(), id);
    }

    static constexpr uint32_t kSource = 1;
    ComPtr<NikonD1XDriver> driver_;
    ComPtr<NikonD1XCamera> camera_;
    NikonTimings saved_;
};

}  // namespace lumora::nikon::test
