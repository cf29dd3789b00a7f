// The "Kodak DCS7XX Camera" driver over the stand-in's simulated cameras: captures whose
// pictures arrive on the SDK's event thread, every injected fault, properties.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <lumora/frame/string_sink.h>
#include "browser/log_capture.h"
#include "brx/error.h"
#include "drivers/dcspro/dcspro_camera.h"
#include "drivers/dcspro/dcspro_driver.h"
#include "drivers/dcspro/dcspro_timings.h"
#include "pictures/settings.h"
#include "tests/drivers/dcspro/dcspro_fixture.h"

namespace lumora::dcspro {
namespace {

class DriverTest : public test::DcsProTest {
  protected:
    void SetUp() override {
        DcsProTest::SetUp();
        driver_ = StartDriver();
        ASSERT_NE(driver_, nullptr);
        ICamera* camera = nullptr;
        ASSERT_EQ(driver_->GetCamera(&camera, 0), S_OK);
        // S_OK alone does not promise a camera: GetCamera also returns it with a null pointer when
        // the camera is gone.
        ASSERT_NE(camera, nullptr);
        camera_ = static_cast<HWCamera*>(camera);
    }
    void TearDown() override {
        // TearDown runs even when an ASSERT stopped SetUp halfway, so either pointer may still be
        // null.
        if (camera_)
            camera_->Release();
        if (driver_)
            driver_->Release();
        DcsProTest::TearDown();
        EXPECT_EQ(sim_dcspro_live_refs(), 0) << "references left with the SDK";
    }
    std::string Text(uint32_t id) {
        brx::cstring text;
        camera_->GetPropertyText(StringSink(text), id);
        return text.str();
    }
    uint32_t IdOf(const char* internalName) {
        IntArray* ids = nullptr;
        camera_->GetPropertyIds(&ids, 0);
        // The id array belongs to the caller, and this frees it on both ways out of the function.
        std::unique_ptr<IntArray> hold(ids);
        for (size_t i = 0; i < ids->Count(); ++i) {
            IUnknown* p = nullptr;
            camera_->GetProperty(&p, uint32_t((*ids)[i]));
            auto* property = static_cast<DcsProProperty*>(static_cast<IDcsProProperty*>(p));
            // The name is compared before Release, since that may drop the last reference to the
            // property.
            bool match = property->InternalName() == internalName;
            p->Release();
            if (match)
                return uint32_t((*ids)[i]);
        }
        // Records the failure without leaving the test; the caller goes on with id 0, so later
        // checks may fail as well.
        ADD_FAILURE() << "no property " << internalName;
        return 0;
    }
    std::string Saved() { return (dir_ / "out.dcr").string(); }

    ICameraDriver* driver_ = nullptr;
    HWCamera* camera_ = nullptr;
};

TEST_F(DriverTest, CaptureArrivesAndIsSavedAsTheCameraMadeIt) {
    test::LogCapture log("*");
    const char* name = nullptr;
    ASSERT_EQ(camera_->GetName(&name), S_OK);
    EXPECT_STREQ(name, "DCS 760");
    ASSERT_EQ(camera_->GetSerialNumber(&name), S_OK);
    EXPECT_STREQ(name, "K760-01001");
    EXPECT_STREQ(camera_->GetFileExtension(), ".dcr");

    ASSERT_EQ(camera_->MakeShut(0), S_OK);
    uint32_t count = 0, flag = 77;
    ASSERT_EQ(camera_->GetImageCount(&count, &flag), S_OK);
    EXPECT_EQ(count, 1u);  // the pending picture counts
    // GetImageCount leaves its second argument alone, so the 77 has to survive the call.
    EXPECT_EQ(flag, 77u);
    ASSERT_EQ(camera_->SaveRawImageToDisk(0, Saved().c_str()), S_OK);
    rawkit::RawInfo info = rawkit::Identify(Saved());
    EXPECT_EQ(info.model, "DCS 760");
    EXPECT_EQ(rawkit::ReadValues(Saved())["serial"], "K760-01001");
    ASSERT_EQ(camera_->GetImageCount(&count, &flag), S_OK);
    // Saving does not use the picture up; it still counts until the next capture.
    EXPECT_EQ(count, 1u);
    uint32_t size = 0;
    camera_->GetImageSize(&size);
    EXPECT_EQ(size, 2000000u);  // the pictures are smaller than the starting size
    EXPECT_EQ(sim_dcspro_count_items(0, "MEMORY"), 1);
    // The camera was set to keep its pictures in memory.
    EXPECT_EQ(Text(IdOf("storageFolderName")), "MEMORY");
    EXPECT_EQ(Text(IdOf("saveEnable")), "False");
    EXPECT_NE(log.Text().find("**** End Getting, OK = 1"), std::string::npos);

    // The next capture purges the camera's memory first.
    ASSERT_EQ(camera_->MakeShut(0), S_OK);
    ASSERT_EQ(camera_->SaveRawImageToDisk(0, Saved().c_str()), S_OK);
    // One item rather than two shows that the first picture was removed before the second was
    // stored.
    EXPECT_EQ(sim_dcspro_count_items(0, "MEMORY"), 1);
}

TEST_F(DriverTest, BusyCameraAndEmptyPathFailAtOnce) {
    test::LogCapture log("*");
    // Keeps the first picture outstanding long enough for the second MakeShut to find the camera
    // busy.
    sim_dcspro_set_capture_delay_ms(400);
    ASSERT_EQ(camera_->MakeShut(0), S_OK);
    EXPECT_EQ(camera_->MakeShut(0), E_FAIL);
    EXPECT_NE(log.Text().find("MakeShut: Camera is busy\r\n"), std::string::npos);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(camera_->SaveRawImageToDisk(0, ""), E_FAIL);
    // The bound is below the 400 ms capture delay, so the path must be refused before any wait for
    // the picture begins.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_NE(log.Text().find("SaveRawImageToDisk: Invalid output file name"), std::string::npos);
    EXPECT_EQ(camera_->SaveRawImageToDisk(0, nullptr), E_POINTER);
    ASSERT_EQ(camera_->SaveRawImageToDisk(0, Saved().c_str()), S_OK);  // the first one arrives
}

// The wait for the picture ends when the picture-added event has delivered it, not at its next
// look: with looks a minute and a half apart, the save still returns with the picture.
TEST_F(DriverTest, TheSaveReturnsWhenThePictureArrivesNotAtTheNextLook) {
    // Timings() hands out a reference to shared settings. The destructor puts the old values back
    // even when an ASSERT leaves the test early, so later tests do not inherit the long poll.
    struct KeepTimings {
        dcspro::DcsProTimings saved = dcspro::Timings();
        ~KeepTimings() { dcspro::Timings() = saved; }
    } keep;
    dcspro::Timings().imagePollMs = 90000;
    sim_dcspro_set_capture_delay_ms(200);
    ASSERT_EQ(camera_->MakeShut(0), S_OK);
    std::promise<HRESULT> saved;
    std::future<HRESULT> result = saved.get_future();
    // The save runs on its own thread so that the wait for it can be given a limit; called
    // directly, a missed wake-up would just block the test.
    std::thread saver([&] { saved.set_value(camera_->SaveRawImageToDisk(0, Saved().c_str())); });
    // A generous bound on an event that comes in a fraction of a second; without the wake-up
    // the save sleeps out its look.
    const bool returned = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // The join comes before the ASSERT, because leaving the function with a joinable std::thread
    // would end the whole process.
    saver.join();
    ASSERT_TRUE(returned);
    EXPECT_EQ(result.get(), S_OK);
    EXPECT_EQ(rawkit::Identify(Saved()).model, "DCS 760");
}

// The picture is made as the camera was set at the shutter command: a setting changed while the
// camera stores it does not reach it.
TEST_F(DriverTest, ThePictureHoldsTheSettingsOfTheShutterCommand) {
    const uint32_t balance = IdOf("whiteBalance");
    ASSERT_EQ(camera_->SetProperty(balance, 0), S_OK);  // daylight
    sim_dcspro_set_capture_delay_ms(300);
    ASSERT_EQ(camera_->MakeShut(0), S_OK);
    ASSERT_EQ(camera_->SetProperty(balance, 1), S_OK);  // tungsten, after the shutter
    ASSERT_EQ(camera_->SaveRawImageToDisk(0, Saved().c_str()), S_OK);
    EXPECT_EQ(rawkit::ReadValues(Saved())["wb.capture"], "0");
    ASSERT_EQ(camera_->MakeShut(0), S_OK);
    ASSERT_EQ(camera_->SaveRawImageToDisk(0, Saved().c_str()), S_OK);
    // The second picture carries the tungsten setting, which shows that the change did reach the
    // camera and only came too late for the first one.
    EXPECT_EQ(rawkit::ReadValues(Saved())["wb.capture"], "1");
}

// Each fault ends in its message, without a hang, and leaves the camera usable.
TEST_F(DriverTest, InjectedFaultsEndInTheirMessages) {
    struct Case {
        const char* name;
        int32_t fault;
        int captureWidth;
        HRESULT result;
        const char* logged;
    };
    // A row's result is that of the step where the sequence ends: a failed command already shows
    // in MakeShut, the other failures in the save. The doubled event is only logged, and its
    // picture is saved as usual.
    const Case kCases[] = {
        {"two events", kSimDuplicateAddedEvent, 600, S_OK, "Unexpected image added: 'MEMORY/DCS"},
        {"deleted while fetched", kSimDeleteDuringTransfer, 1200, E_FAIL,
         "SaveRawImageToDisk: No images on Camera"},
        {"read fails", kSimReadFails, 600, E_FAIL, "ImageTrap::GetImage: DCIO: Read failed: 1025"},
        {"command fails", kSimCommandFails, 600, E_FAIL, "MakeShut: SendCommand Error: 769"},
        {"no event", kSimNoAddedEvent, 600, E_FAIL, "SaveRawImageToDisk: Image waiting timed out"},
    };
    struct KeepTimings {
        dcspro::DcsProTimings saved = dcspro::Timings();
        ~KeepTimings() { dcspro::Timings() = saved; }
    } keep;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Only the case that waits in vain waits briefly; the others keep the product's wait,
        // so that a loaded machine's slow transfer is not taken for a lost picture.
        dcspro::Timings().imageWaitMs = c.fault == kSimNoAddedEvent ? 1500 : 30000;
        // A new capture for each case, so that a message from an earlier fault cannot satisfy this
        // one.
        test::LogCapture log("*");
        // The height follows at two thirds: 600 gives 400, and 1200 gives 800, four times the
        // pixels.
        sim_dcspro_set_capture_size(c.captureWidth, c.captureWidth * 2 / 3);
        sim_dcspro_fault(0, c.fault, 1);
        HRESULT shut = camera_->MakeShut(0);
        // When the shutter command fails there is no picture to wait for, so its result stands for
        // the whole sequence.
        HRESULT saved = shut == S_OK ? camera_->SaveRawImageToDisk(0, Saved().c_str()) : shut;
        EXPECT_EQ(saved, c.result);
        EXPECT_EQ(sim_dcspro_wait_idle(30000), 1);
        EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
        if (c.fault == kSimReadFails) {
            EXPECT_NE(log.Text().find("Image skipped: 'MEMORY/DCS"), std::string::npos);
        }
        // The next capture works.
        sim_dcspro_set_capture_size(120, 80);
        ASSERT_EQ(camera_->MakeShut(0), S_OK);
        EXPECT_EQ(camera_->SaveRawImageToDisk(0, Saved().c_str()), S_OK);
    }
}

TEST_F(DriverTest, CameraThatDisappearsFailsItsOperations) {
    test::LogCapture log("*");
    sim_dcspro_unplug(0);
    EXPECT_EQ(camera_->MakeShut(0), E_FAIL);
    EXPECT_NE(log.Text().find("MakeShut: Can't enumerate properties"), std::string::npos)
        << log.Text();
    EXPECT_EQ(camera_->CheckConnection(), E_FAIL);
    EXPECT_EQ(camera_->Purge(), E_FAIL);
    ICamera* none = nullptr;
    // An absent camera is not an error of the driver: the call succeeds and the null pointer
    // carries the answer, so callers must test both.
    EXPECT_EQ(driver_->GetCamera(&none, 0), S_OK);
    EXPECT_EQ(none, nullptr);
}

TEST_F(DriverTest, MakeShutImageDevelops) {
    brx::Snap* snap = nullptr;
    EXPECT_EQ(camera_->MakeShutImage(0, &snap, image_type::kLinear16, 0), E_NOTIMPL);
    EXPECT_EQ(camera_->MakeShutImage(0, nullptr, 0, 0), E_POINTER);
    struct Case {
        uint32_t type;
        uint32_t whiteBalance;
        const char* name;
    };
    const Case kCases[] = {{image_type::kProduction8, white_balance::kDayLight, "production"},
                           {image_type::kLinear8, white_balance::kDayLight, "linear"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        sim_dcspro_set_capture_size(300, 200);
        ASSERT_EQ(camera_->MakeShutImage(0, &snap, c.type, c.whiteBalance), S_OK);
        // MakeShutImage hands the picture over to the caller; each round frees its own before snap
        // is set again.
        std::unique_ptr<brx::Snap> hold(snap);
        ASSERT_EQ(snap->width(), 300);
        ASSERT_EQ(snap->height(), 200);
        // A row of 300 pixels is 900 bytes, already a multiple of 4, so this DIB has no padding.
        std::vector<uint8_t> rgb = test::FromDib(snap->data(), 300, 200);
        test::Keep(rgb, 300, 200, std::string("dcspro_shut_") + c.name + ".png");
        // The white patch (bottom row of the chart, first column).
        size_t white = (size_t(200 / 6 + 200 * 3 / 5 * 7 / 8) * 300 + 300 / 10 + 20) * 3;
        // The offset works out as row 33 + 105 = 138 and column 30 + 20 = 50, and it points at the
        // red byte of that pixel.
        if (c.type == image_type::kProduction8)
            EXPECT_NEAR(rgb[white], 243, 6);
        else
            EXPECT_NEAR(rgb[white], 228, 8);  // 0.896 of full scale
    }
}

TEST_F(DriverTest, CheckConnectionAndPurge) {
    uint32_t id = IdOf("maxMemoryImages");
    EXPECT_EQ(camera_->CheckConnection(), S_OK);
    // CheckConnection leaves a trace, as it changes this property by one: the starting 10 has
    // become 11 here, and the 100 set below comes back as 99.
    EXPECT_EQ(camera_->GetPropertyCurrent(id), 11);
    ASSERT_EQ(camera_->SetProperty(id, 100), S_OK);
    EXPECT_EQ(camera_->CheckConnection(), S_OK);
    EXPECT_EQ(camera_->GetPropertyCurrent(id), 99);

    const char bytes[] = "raw";
    sim_dcspro_add_file(0, "MEMORY/a.dcr", bytes, 3);
    sim_dcspro_add_file(0, "MEMORY/sub/b.dcr", bytes, 3);
    sim_dcspro_add_file(0, "MEMORY/sub/deeper/c.dcr", bytes, 3);
    sim_dcspro_add_file(0, "CARD/kept.dcr", bytes, 3);
    // Folders count as items too: three files plus sub and deeper make five. Purge has to go down
    // through both levels to reach zero.
    EXPECT_EQ(sim_dcspro_count_items(0, "MEMORY"), 5);
    EXPECT_EQ(camera_->Purge(), S_OK);
    EXPECT_EQ(sim_dcspro_count_items(0, "MEMORY"), 0);  // MEMORY itself stays
    EXPECT_EQ(sim_dcspro_count_items(0, "CARD"), 1);
}

TEST_F(DriverTest, PropertiesAndTheirTexts) {
    IntArray* all = nullptr;
    IntArray* short1 = nullptr;
    ASSERT_EQ(camera_->GetPropertyIds(&all, 0), S_OK);
    ASSERT_EQ(camera_->GetPropertyIds(&short1, 1), S_OK);
    std::unique_ptr<IntArray> a(all), b(short1);
    EXPECT_EQ(all->Count(), 19u);
    EXPECT_EQ(short1->Count(), 5u);
    EXPECT_EQ(camera_->PropertyId(ICameraProperties::kShutter), IdOf("cameraShutter"));
    EXPECT_EQ(camera_->PropertyId(ICameraProperties::kExposureMode), IdOf("cameraExposureMode"));

    struct Case {
        const char* name;
        const char* text;
    };
    // These are the texts before any capture. MakeShut changes saveEnable to False and
    // storageFolderName to MEMORY, so a capture placed ahead of this table would break two rows.
    // Read as a signed 16-bit number, the 40000 would come out as -25536.
    const Case kCases[] = {
        {"exposureGroup", "------------------------------"},
        {"cameraShutter", "1/125"},
        {"saveEnable", "True"},
        {"selfTimer", "10 sec."},
        {"exposureCompensation", "0"},
        {"storageFolderName", "CARD"},
        {"maxMemoryImages", "10"},
        {"focusDistance", "2.5"},
        {"colorSpace", "{sRGB}"},
        {"focusArea", "Top:80 Left:100 Bottom:160 Right:200"},
        {"batteryLevel", "87"},
        {"frameCounter", "1234"},
        {"shutterActuations", "40000"},  // UInt16: no sign
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text(IdOf(c.name)), c.text);
    }

    uint32_t battery = IdOf("batteryLevel");
    // Turns a thrown ErrorX into its text. Work that throws nothing yields "(no error)", so a
    // missing exception fails the comparison instead of passing unseen.
    auto error = [&](auto&& work) -> std::string {
        try {
            work();
        } catch (const brx::ErrorX& e) {
            return e.message().str();
        }
        return "(no error)";
    };
    EXPECT_EQ(error([&] { camera_->SetProperty(battery, 50); }),
              "Battery (%): Property is Read Only");
    EXPECT_EQ(error([&] { camera_->SetProperty(IdOf("cameraIso"), 9); }),
              "ISO: Can't set attribute data");
    brx::cstring sunk;
    EXPECT_EQ(error([&] { camera_->GetPropertyText(StringSink(sunk), 99); }),
              "Invalid Hardware Property ID: 99");
    EXPECT_EQ(error([&] { camera_->GetPropertyIds(&all, 2); }), "Unknown Property Set type: 2");
    EXPECT_EQ(error([&] { camera_->PropertyId(7); }), "Unknown common property 7");
    // The value is an index into the property's list of choices, not a time: 0 selects 1/4000.
    ASSERT_EQ(camera_->SetProperty(IdOf("cameraShutter"), 0), S_OK);
    EXPECT_EQ(Text(IdOf("cameraShutter")), "1/4000");

    IUnknown* p = nullptr;
    ASSERT_EQ(camera_->GetProperty(&p, IdOf("cameraAperture")), S_OK);
    IDcsProProperty* aperture = nullptr;
    ASSERT_EQ(p->QueryInterface(IDcsProProperty::IID, reinterpret_cast<void**>(&aperture)), S_OK);
    // QueryInterface gave aperture a reference of its own, so p can go now and aperture is
    // released at the end.
    p->Release();
    int32_t low = 0, high = 0;
    EXPECT_TRUE(aperture->GetRange(&low, &high));
    // The range is of indexes, both ends included: 0 to 6 for seven values.
    EXPECT_EQ(high, 6);
    EXPECT_EQ(aperture->GetValueCount(), 7u);
    EXPECT_FALSE(aperture->IsReadOnly());
    brx::cstring text;
    aperture->GetDescription(StringSink(text));
    EXPECT_EQ(text, "\"Enum\": cameraAperture");
    // The sink replaces what text held, which lets one string serve all these calls.
    aperture->GetValueName(StringSink(text), 3);
    EXPECT_EQ(text, "f/8");
    // An index beyond the last choice gives a marker text with the number in it, not an exception.
    aperture->GetValueName(StringSink(text), 30);
    EXPECT_EQ(text, "<Invalid Enum:30>");
    aperture->GetName(StringSink(text));
    EXPECT_EQ(text, "Aperture");
    aperture->Release();
}

// The browser's scan thread develops thumbnails while the host's thread develops a capture:
// both go through the one SDK object and its colour transforms.
TEST_F(DriverTest, DevelopmentsOnTwoThreadsShareTheColourSide) {
    test::RawCard card(160, 120);
    std::string path = card.Write(dir_, "a.dcr", test::RawCard::kTungsten);
    auto develop = [&](uint32_t whiteBalance, int mode) {
        for (int i = 0; i < 3; ++i) {
            // Stream, image and setting are made anew in each round and on each thread, which
            // leaves the SDK side as what the two threads share.
            DcIo stream;
            stream.OpenFromFile(path.c_str());
            DcsProImage image;
            OpenImage(&stream, image);
            int w = image.GetInt(mode ? kKpdcAttrThumbWidth : kKpdcAttrWidth);
            int h = image.GetInt(mode ? kKpdcAttrThumbHeight : kKpdcAttrHeight);
            // Both dimensions use the longer side, so the buffer is large enough even if width and
            // height change places; they are passed by pointer and may be changed by the call.
            std::vector<uint8_t> out(size_t(Rows8(std::max(w, h))) * std::max(w, h));
            IWhiteBalanceSetting* setting = NewWhiteBalanceSetting();
            ChoicesOf(setting)->SetValue(whiteBalance);
            image.DevelopProduction(out.data(), &w, &h, mode, setting);
            setting->Release();
        }
    };
    std::thread scan([&] { develop(white_balance::kDayLight, 2); });
    develop(white_balance::kTungsten, 0);
    // Both threads must be done before the SDK object is asked which profiles it has.
    scan.join();
    ComPtr<DcsProSdk> sdk = GetSdk();
    // The day light profile comes from the scan thread and the tungsten one from this thread, so
    // finding both in one object shows that neither thread's work was lost.
    EXPECT_TRUE(sdk->HasCompensation("DCS 760DayComp.pf"));
    EXPECT_TRUE(sdk->HasCompensation("DCS 760TungComp.pf"));
}

}  // namespace
}  // namespace lumora::dcspro
