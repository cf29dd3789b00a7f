// The DCS315 camera over a simulated camera: capture and its waits, shots, purging, saving,
// the image store, and the injected faults, with events from the SDK's own thread.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "browser/log_capture.h"
#include "brx/image.h"
#include "drivers/dcs315/camera_fixture.h"
#include "rawkit/rawkit.h"
#include "support/image_compare.h"

namespace lumora::dcs315 {
namespace {

using Clock = std::chrono::steady_clock;
using test::LogCapture;

// Drives the DCS315 camera against a simulated SDK and checks results, call counts, log text and
// elapsed time. A test first prepares the simulated camera, then calls MakeCamera, and from there
// works through camera_, the general interface, or primary_, the one with the finer steps.
// Failures, dropped events and delays are injected just before the call they are meant for and are
// mostly limited to a given number of uses. Times are taken from a steady clock and mostly checked
// as lower bounds, because a busy machine can only make a call slower.
int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool Has(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

using CameraControlTest = CameraFixture;

TEST_F(CameraControlTest, ARegistryCameraSavesToMemoryAndNamesItself) {
    ASSERT_TRUE(MakeCamera());
    const char* name = nullptr;
    const char* serial = nullptr;
    EXPECT_EQ(camera_->GetName(&name), S_OK);
    EXPECT_EQ(camera_->GetSerialNumber(&serial), S_OK);
    EXPECT_STREQ(name, "DCS315C");
    EXPECT_STREQ(serial, "K315-1001");
    EXPECT_STREQ(camera_->GetFileExtension(), ".tif");
    // Both start with the opposite of what is expected, so a read that stored nothing would fail
    // the checks.
    int32_t max = 0, save = 1;
    sim_get_property(cam_, "maxMemoryImages", &max);
    sim_get_property(cam_, "saveEnable", &save);
    EXPECT_EQ(max, 1);
    EXPECT_EQ(save, 0);
    // The size is a number of pixels, 64 * 48 = 3072, and not a number of bytes.
    uint32_t pixels = 0;
    EXPECT_EQ(camera_->GetImageSize(&pixels), S_OK);
    EXPECT_EQ(pixels, 64u * 48u);
    EXPECT_EQ(camera_->CheckConnection(), S_OK);
    int32_t mode = -1;
    sim_get_property(cam_, "cameraExpMode", &mode);
    EXPECT_EQ(mode, 0) << "the exposure mode is back as it was";

    // Asking for an index beyond the last camera succeeds with an empty pointer, so a caller has
    // to test the pointer and not just the result.
    ComPtr<ICamera> none;
    EXPECT_EQ(driver_->GetCamera(none.Out(), 1), S_OK);
    EXPECT_FALSE(none) << "one camera attached";
}

TEST_F(CameraControlTest, ACameraSearchThatThrowsInsideTheSdkMakesNoCamera) {
    sim_throw_next("DCFindFirstCamera");
    EXPECT_FALSE(MakeCamera());
    // The failed search must not leave a source open in the SDK.
    EXPECT_EQ(sim_open_sources(), 0);
    EXPECT_TRUE(MakeCamera()) << "the next search finds it";
}

TEST_F(CameraControlTest, PollingWaitsOutTransientStatusesAndRetriesOtherFailures) {
    ASSERT_TRUE(MakeCamera());
    // One picture is in memory from here on, which is why the poll that gets through below counts
    // 1.
    ASSERT_EQ(primary_->MakeShut(-1), S_OK);
    struct Case {
        uint32_t status;
        int polls;  // calls of DCPollImages
        uint32_t count;
    };
    // A count of 77 is the value put in before the call, so it stands for an output that was left
    // alone. In the third case the single injected failure is used up by the first poll, and the
    // second poll reads the real count.
    constexpr Case kCases[] = {
        {0xD0000, 1, 77},    // out of memory: waited out, nothing known
        {0x1020000, 1, 77},  // bus time-out: likewise
        {0x4103, 2, 1},      // anything else: polled once more
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.status);
        int before = sim_call_count("DCPollImages");
        sim_fail_next("DCPollImages", c.status, 1);
        uint32_t count = 77;
        bool full = false;
        auto start = Clock::now();
        // The result is S_OK even where the count was not learned, so S_OK alone does not mean
        // that count was written.
        EXPECT_EQ(primary_->PollCameraImages(&count, &full), S_OK);
        EXPECT_GE(MsSince(start), Timings().transientWaitMs);
        EXPECT_EQ(sim_call_count("DCPollImages"), before + c.polls);
        EXPECT_EQ(count, c.count);
    }
}

TEST_F(CameraControlTest, TheShutterDelayComesFromTheShutterText) {
    ASSERT_TRUE(MakeCamera());
    struct Case {
        int32_t index;
        const char* text;
        uint32_t ms;
    };
    // Fractions of a millisecond are dropped: 1/60 s is 16.67 ms and gives 16, and 1/4000 s is
    // 0.25 ms and gives 0.
    constexpr Case kCases[] = {
        {6, "1/60", 16}, {13, "2s", 2000}, {12, "1s", 1000}, {0, "1/4000", 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        sim_set_property(cam_, "cameraShutter", c.index);
        uint32_t ms = 99;
        EXPECT_EQ(primary_->GetShutterDelay(&ms), S_OK);
        EXPECT_EQ(ms, c.ms);
    }
}

TEST_F(CameraControlTest, CaptureSleepsTheShutterDelayAndAHalfTenthBeforeWaiting) {
    ASSERT_TRUE(MakeCamera());
    struct Case {
        int32_t index;
        const char* logged;
        int64_t sleepMs;
    };
    // The log names the bare delay, while the time includes a further tenth in whole milliseconds:
    // 16 + 1 = 17 and 2000 + 200 = 2200.
    constexpr Case kCases[] = {{6, " sleep while shutter delay 16", 17},
                               {13, " sleep while shutter delay 2000", 2200}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.logged);
        // A new capture for each case, so the wait line logged for the first cannot satisfy the
        // check for the second.
        LogCapture log("AcquireLog");
        sim_set_property(cam_, "cameraShutter", c.index);
        auto start = Clock::now();
        EXPECT_EQ(primary_->Capture(true), S_OK);
        EXPECT_GE(MsSince(start), c.sleepMs);
        EXPECT_TRUE(Has(log.Text(), c.logged)) << log.Text();
        EXPECT_TRUE(Has(log.Text(), " wait after shut-OK, Capture-OK"));
        // The camera keeps one picture in memory, so the shot is cleared before the next case
        // captures again.
        primary_->Purge();
    }
}

TEST_F(CameraControlTest, ACaptureTimeoutIsRetriedOnceWithoutWaitingForTheShutter) {
    ASSERT_TRUE(MakeCamera());
    LogCapture log("AcquireLog");
    sim_fail_next("DCCaptureImage", 0x5E0D, 1);
    EXPECT_EQ(primary_->Capture(true), S_OK);
    // The call that timed out and its retry. The last status is that of the retry, so the time-out
    // no longer shows once the retry has succeeded.
    EXPECT_EQ(sim_call_count("DCCaptureImage"), 2);
    EXPECT_TRUE(Has(log.Text(), " --retry-- "));
    EXPECT_EQ(primary_->GetLastStatus(), 0u);
    sim_fail_next("DCCaptureImage", 0x5E0D, 2);
    EXPECT_EQ(primary_->Capture(true), S_OK) << "a retry that times out is retried in turn";
    // Two time-outs and the call that succeeds add three to the two calls from before.
    EXPECT_EQ(sim_call_count("DCCaptureImage"), 5);
}

TEST_F(CameraControlTest, TransientCaptureStatusesAreWaitedOutAndDecidedByTheShutter) {
    ASSERT_TRUE(MakeCamera());
    for (uint32_t status : {0xD0000u, 0x1020000u}) {
        SCOPED_TRACE(status);
        sim_fail_next("DCCaptureImage", status, 1);  // the camera captured, the answer was lost
        auto start = Clock::now();
        EXPECT_EQ(primary_->Capture(true), S_OK);
        // The wait happens even though the shot succeeds, because the status is waited out before
        // the shutter event decides the result.
        EXPECT_GE(MsSince(start), Timings().transientWaitMs);
        primary_->Purge();
    }
    LogCapture log("AcquireLog");
    // This status is not among those that are waited out: the capture fails, and the log gives the
    // number in hexadecimal without a prefix.
    sim_fail_next("DCCaptureImage", 0x110324, 1);
    EXPECT_EQ(primary_->Capture(true), E_FAIL);
    EXPECT_TRUE(Has(log.Text(), " -SBP2_AGENT_STATE_DEAD- "));
    EXPECT_TRUE(Has(log.Text(), " capture failed error: 110324"));
}

TEST_F(CameraControlTest, AShutterEventThatNeverComesFailsTheShot) {
    ASSERT_TRUE(MakeCamera());
    LogCapture log("AcquireLog");
    // The capture command itself is accepted. Only the event is lost, so the failure has to come
    // from the wait that follows.
    sim_drop_events(cam_, PDC_EVENT_SHUTTER_OPEN, 1);
    EXPECT_EQ(camera_->MakeShut(uint32_t(-1)), E_FAIL);
    EXPECT_TRUE(Has(log.Text(), " wait after shut failed, Capture-failed"));
    EXPECT_TRUE(Has(log.Text(), " Make 1 shut: Failed"));
}

TEST_F(CameraControlTest, MakeShutKeepsOnePictureAndSetsTheApertureOnlyWhenAsked) {
    ASSERT_TRUE(MakeCamera());
    // Set by hand to a value that the first shot must leave alone: -1 means no change, while 4 in
    // the second shot is written to the camera.
    sim_set_property(cam_, "cameraAperture", 2);
    EXPECT_EQ(primary_->MakeShut(-1), S_OK);
    int32_t aperture = -1;
    sim_get_property(cam_, "cameraAperture", &aperture);
    EXPECT_EQ(aperture, 2);
    EXPECT_EQ(primary_->MakeShut(4), S_OK);
    sim_get_property(cam_, "cameraAperture", &aperture);
    EXPECT_EQ(aperture, 4);
    EXPECT_EQ(sim_image_count(cam_, "MEMORY"), 1) << "each shot purges the one before";
    uint32_t count = 0, full = 0;
    EXPECT_EQ(camera_->GetImageCount(&count, &full), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(full, 1u) << "one picture fills a memory kept for one";
}

TEST_F(CameraControlTest, SavedPicturesAreKeptOnlyWhenTheyAreWhole) {
    ASSERT_TRUE(MakeCamera());
    ASSERT_EQ(primary_->MakeShut(-1), S_OK);
    auto path = dir_ / "shot.tif";
    // Only one picture exists, so index 2 is out of range. The call count below shows that it is
    // refused before a copy is started.
    EXPECT_EQ(camera_->SaveRawImageToDisk(2, path.c_str()), E_FAIL);
    EXPECT_EQ(sim_call_count("DCCopyImageToFolder"), 0) << "index 2 never reaches the SDK";
    ASSERT_EQ(camera_->SaveRawImageToDisk(0, path.c_str()), S_OK);
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
    rawkit::RawInfo info = rawkit::Identify(path.string());
    EXPECT_EQ(info.model, "DCS315C");

    struct Case {
        uint32_t bytes, status;
        HRESULT result;
        bool kept;
    };
    // After a time-out the size of the file decides between keeping and removing it. A damaged
    // transfer fails whatever its size and leaves the file, so a file on disk does not prove that
    // saving succeeded.
    constexpr Case kCases[] = {
        {500, 0x1020000, E_FAIL, false},  // timed out short: removed after the wait
        {5000, 0x1020000, S_OK, true},    // timed out, but more than came: kept
        {5000, 0x5701, E_FAIL, true},     // damaged: failed, left as the SDK wrote it
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, status " << c.status);
        // The file from the case before must be gone, or it could pass for one kept by this case.
        std::filesystem::remove(path);
        sim_cut_transfer(cam_, c.bytes, c.status);
        EXPECT_EQ(camera_->SaveRawImageToDisk(0, path.c_str()), c.result);
        EXPECT_EQ(std::filesystem::exists(path), c.kept);
    }
}

// The product waits 5 s a picture; here 1 s, and the simulated deletions take a fifth of the
// times that tell the waits apart at the product's.
TEST_F(CameraControlTest, PurgeWaitsFiveSecondsForEachPicture) {
    ASSERT_TRUE(MakeCamera());
    auto raw = dir_ / "raw.tif";
    test::WriteRaw(raw);
    // The driver limits the memory to one picture, so the limit is raised to make room for the
    // three put in below.
    sim_set_property(cam_, "maxMemoryImages", 4);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(sim_put_image(cam_, "MEMORY", raw.c_str()), 0);
    // The delays below are chosen for this value: three pictures allow 3000 ms, which covers 2200,
    // and one picture allows 1000 ms, which does not cover 1600.
    ASSERT_EQ(Timings().purgeWaitPerImageMs, 1000);
    sim_set_delete_timing(cam_, 2200);  // beyond 2 s: only a 3 s wait sees it
    EXPECT_EQ(camera_->Purge(), S_OK);
    EXPECT_EQ(sim_image_count(cam_, "MEMORY"), 0);

    LogCapture log("AcquireLog");
    ASSERT_EQ(sim_put_image(cam_, "MEMORY", raw.c_str()), 0);
    sim_set_delete_timing(cam_, 1600);  // beyond the 1 s of one picture
    EXPECT_EQ(camera_->Purge(), E_FAIL);
    EXPECT_TRUE(Has(log.Text(), " purge wait fail---")) << log.Text();
    // The purge before failed in its wait and not in the deletion, so this one finds the memory
    // empty and succeeds at once.
    EXPECT_EQ(primary_->Purge(), S_OK) << "nothing left to purge";
    EXPECT_TRUE(Has(log.Text(), "nothing to purge; OK---"));
}

TEST_F(CameraControlTest, SavingToTheCardUsesAnExistingFolderOrMakesIt) {
    // Added before the camera is made, so the folder is there when saving to the card is switched
    // on.
    ASSERT_EQ(sim_add_folder(cam_, "\\CARD0\\MFLASH"), 0);
    ASSERT_TRUE(MakeCamera());
    auto start = Clock::now();
    EXPECT_EQ(primary_->SetSaveEnable(true), S_OK);
    // Finishing below the folder wait, together with no call to DCModifyFolder, shows that the
    // existing folder was used as it is.
    EXPECT_LT(MsSince(start), Timings().folderWaitMs) << "no wait for a folder that is there";
    EXPECT_EQ(sim_call_count("DCModifyFolder"), 0);
    ASSERT_EQ(primary_->MakeShut(-1), S_OK);
    // With saving enabled the picture goes to the card instead of to memory, not to both.
    EXPECT_EQ(sim_image_count(cam_, "\\CARD0\\MFLASH"), 1);
    EXPECT_EQ(sim_image_count(cam_, "MEMORY"), 0);
}

TEST_F(CameraControlTest, SavingToACardWithoutTheFolderCreatesItAndWaitsForIt) {
    ASSERT_TRUE(MakeCamera());
    EXPECT_EQ(primary_->SetSaveEnable(true), S_OK);
    EXPECT_EQ(sim_call_count("DCModifyFolder"), 1);
    EXPECT_EQ(sim_has_folder(cam_, "\\CARD0\\MFLASH"), 1);
    bool save = false;
    EXPECT_EQ(primary_->GetSaveEnable(&save), S_OK);
    EXPECT_TRUE(save);

    LogCapture log("AcquireLog");
    EXPECT_EQ(primary_->SetSaveEnable(false), S_OK);
    ASSERT_EQ(sim_add_folder(cam_, "\\CARD0\\OTHER"), 0);
    // A card whose folder vanished, and a camera that never tells of the new one.
    sim_reset();
    // The reset drops the simulated camera, so the handle, the driver and the camera object are
    // made again in this order; the earlier ones belong to the state before it.
    cam_ = AddCamera();
    driver_ = ComPtr<ICameraDriver>::Adopt(StartDriver());
    ASSERT_TRUE(MakeCamera());
    // The request to create the folder still goes out, but the event that would end the wait is
    // swallowed, so SetSaveEnable runs into its time-out.
    sim_drop_events(cam_, PDC_EVENT_FOLDER_CHANGED, 1);
    EXPECT_EQ(primary_->SetSaveEnable(true), E_FAIL);
    EXPECT_TRUE(Has(log.Text(),
                    " SetSaveEnable: wait for create the Camera directory failed with timeout"));
}

TEST_F(CameraControlTest, WaitWhileBusyPollsTheBusyProperty) {
    ASSERT_TRUE(MakeCamera());
    sim_set_busy(cam_, 60000);
    int before = sim_call_count("DCGetProperty");
    // A limit of 0 still reads the property once and then gives up, so it serves as a plain
    // question whether the camera is busy.
    EXPECT_EQ(primary_->WaitWhileBusy(0), E_FAIL);
    EXPECT_EQ(sim_call_count("DCGetProperty"), before + 1) << "one poll";
    // Busy for 300 ms against a limit of 5000, so the wait ends by the property changing and not
    // by the limit.
    sim_set_busy(cam_, 300);
    EXPECT_EQ(primary_->WaitWhileBusy(5000), S_OK);
}

TEST_F(CameraControlTest, MakeShutImageDevelopsThePictureUpsideDown) {
    // The sensor size is set before the camera is made, and the picture must come out with the
    // same 120 by 80.
    sim_set_sensor(cam_, 120, 80);
    ASSERT_TRUE(MakeCamera());
    brx::Snap* raw = nullptr;
    ASSERT_EQ(camera_->MakeShutImage(uint32_t(-1), &raw, 0, 0), S_OK);
    // The picture belongs to the caller once the call has succeeded.
    std::unique_ptr<brx::Snap> snap(raw);
    ASSERT_EQ(snap->width(), 120);
    ASSERT_EQ(snap->height(), 80);
    // Back to red, green, blue with the top row first, it is the card the camera shot.
    snap->flip();
    snap->swapcomp();
    std::vector<uint8_t> card = rawkit::TestCard(120, 80);
    std::vector<uint8_t> got;
    // Copied row by row, 120 * 3 = 360 bytes each, so the comparison does not depend on how the
    // rows lie in memory.
    for (int y = 0; y < 80; ++y) got.insert(got.end(), snap->row(y), snap->row(y) + 360);
    // A signal-to-noise ratio in decibels instead of equality, because the raw picture is
    // developed on the way and cannot match the card byte for byte.
    EXPECT_GT(test::Psnr(got.data(), card.data(), card.size()), 25.0);
    if (const char* keep = std::getenv("LUMORA_KEEP_PICTURES"))
        brx::write_png_snap((std::filesystem::path(keep) / "dcs315_shot.png").c_str(), *snap);

    ComPtr<IDcs315Camera> busy = primary_;
    // Holds the camera as a running command would. Init and SetSaveEnable then return S_FALSE,
    // which SUCCEEDED() accepts, so callers have to compare with S_OK to notice that nothing was
    // done. EndCommand must follow to free the camera again.
    busy->TryBeginCommand();
    EXPECT_FALSE(camera_->IsUnlocked());
    EXPECT_EQ(busy->Init(nullptr, 1, false, 0), S_FALSE);
    EXPECT_EQ(busy->SetSaveEnable(true), S_FALSE);
    busy->EndCommand();
}

TEST_F(CameraControlTest, AnUnpluggedCameraFailsWithoutHanging) {
    ASSERT_TRUE(MakeCamera());
    LogCapture log("AcquireLog");
    sim_unplug_camera(cam_);
    auto start = Clock::now();
    EXPECT_EQ(camera_->MakeShut(uint32_t(-1)), E_FAIL);
    // A pointer that is neither null nor valid, so the check below proves that the failing call
    // itself cleared it.
    brx::Snap* snap = reinterpret_cast<brx::Snap*>(0x1);
    EXPECT_EQ(camera_->MakeShutImage(uint32_t(-1), &snap, 0, 0), E_FAIL);
    EXPECT_EQ(snap, nullptr);
    uint32_t pixels = 0;
    EXPECT_EQ(camera_->GetImageSize(&pixels), E_FAIL);
    EXPECT_EQ(camera_->CheckConnection(), E_FAIL);
    // One limit for the four failing calls together, far above their normal waits, to catch a wait
    // that does not end.
    EXPECT_LT(MsSince(start), 20000);
    EXPECT_TRUE(Has(log.Text(), " EVENT_CAMERA_REMOVED") || sim_events_delivered() > 0);
}

}  // namespace
}  // namespace lumora::dcs315
