// The keep-alive on the core library's delay service, running beside the host's operations.
#include "support/temp_dir.h"
#include "tests/drivers/nikon/nikon_fixture.h"

namespace lumora::nikon::test {
namespace {

TEST_F(NikonTest, TheKeepAliveGivesTheModuleTimeAndSkipsWhileBusy) {
    Timings().keepAliveSeconds = 0.002;
    sim_maid_set_capture(kSource, kMaidFileJpeg, 64, 48, 5);
    NikonD1XCamera& camera = Start();
    lumora::test::TempDir dir;
    uint32_t before = sim_maid_command_count(kMaidAsync);
    // Pictures arriving while only the keep-alive polls are opened by it.
    uint32_t item = sim_maid_add_picture(kSource, kMaidFileJpeg, 16, 16, 1);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(driver_->binding().mutex());
        return MaidBinding::FindChild(*SourceNode(), item) != nullptr;
    }));
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(camera.MakeShut(0), S_OK) << camera.ErrorText().c_str();
        std::string out = (dir / ("shot" + std::to_string(i) + ".jpg")).string();
        ASSERT_EQ(camera.SaveRawImageToDisk(0, out.c_str()), S_OK) << camera.ErrorText().c_str();
        EXPECT_NE(camera.GetProperties()->GetPropertyCurrent(0x8111), -1);
    }
    EXPECT_TRUE(WaitFor([&] { return sim_maid_command_count(kMaidAsync) > before + 50; }));
    // A repeating client is between two runs most of the time, not always: wait for it there.
    EXPECT_TRUE(WaitFor([&] { return camera.KeepAliveScheduled(); }));
    EXPECT_EQ(camera.ErrorText(), "");
}

TEST_F(NikonTest, AFailingKeepAliveRecordsTheResultAndStops) {
    Timings().keepAliveSeconds = 0.002;
    NikonD1XCamera& camera = Start();
    sim_maid_remove_camera(kSource);
    ASSERT_TRUE(WaitFor([&] { return !camera.ErrorText().empty(); }));
    EXPECT_TRUE(WaitFor([&] { return !camera.KeepAliveScheduled(); }));
    EXPECT_EQ(camera.ErrorText(), "Async Result : -122");
}

TEST_F(NikonTest, ReleasingACameraStopsItsKeepAlive) {
    Timings().keepAliveSeconds = 0.001;
    for (int i = 0; i < 20; ++i) {
        Start();
        camera_.Reset();
        driver_->Shutdown();
    }
    uint32_t after = sim_maid_command_count(kMaidAsync);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sim_maid_command_count(kMaidAsync), after);
}

}  // namespace
}  // namespace lumora::nikon::test
