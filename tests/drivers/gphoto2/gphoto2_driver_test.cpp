// The gPhoto2 driver through libgphoto2's own PTP driver against the simulated PTP/IP camera:
// the camera named in the setting is listed with its model, serial number and settings by
// name; settings change or fail with the camera's reason; captures download (JPEG, raw+JPEG)
// through a temporary file and leave the card empty; every fault ends in a clear error, no
// partial file and a camera that reports itself gone when it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <lumora/frame/string_sink.h>
#include "brx/error.h"
#include "brx/jpeg.h"
#include "drivers/gphoto2/gphoto2_driver.h"
#include "drivers/gphoto2/gphoto2_timings.h"
#include "hardware/camera_property.h"
#include "ptpip/api.h"
#include "support/ptpip_camera.h"

// libgphoto2 loads every camera driver to list the models, and what they allocate as they start
// stays behind. Full stacks let the suppressions see whose it is.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libgphoto2.so\nleak:libgphoto2_port.so\nleak:libltdl.so\nleak:call_init\n"
           "leak:iconv_open\n";
}

namespace lumora::gphoto2 {
namespace {

namespace fs = std::filesystem;
using test::SimCamera;
using test::TempDir;
using test::TempRegistry;

::testing::Environment* const gHome = ::testing::AddGlobalTestEnvironment(new test::GphotoHome);

PtpipSimConfig Config(const char* serial, bool raw = false) {
    PtpipSimConfig c{};
    c.serial = serial;
    c.model = "Lumora Z9";
    c.raw = raw;
    c.width = 96;
    c.height = 64;
    return c;
}

// The files of a folder, by name.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class Gphoto2Driver_ : public ::testing::Test {
  protected:
    void SetUp() override {
        Timings().captureTimeoutMs = 3000;
        Timings().eventStepMs = 100;
        Timings().companionWaitMs = 1000;
    }
    void TearDown() override {
        if (camera_)
            camera_->Release();
        if (driver_)
            driver_->Release();
    }

    // Starts the driver over a simulated camera named in the setting; answers the camera.
    Gphoto2Camera* Open(SimCamera& sim, bool keepOnCard = false) {
        test::NameCamera("studio", "PTP/IP Camera", sim.path());
        if (keepOnCard)
            brx::RegKey(brx::HKEY_CURRENT_USER, kSettingsKey).SetBool("KeepOnCard", true);
        driver_ = MakeObject<Gphoto2Driver>();
        EXPECT_TRUE(driver_->Init()) << driver_->ErrorText().c_str();
        ICamera* camera = nullptr;
        EXPECT_EQ(driver_->GetCamera(&camera, 0), S_OK);
        EXPECT_NE(camera, nullptr) << driver_->ErrorText().c_str();
        camera_ = static_cast<Gphoto2Camera*>(camera);
        return camera_;
    }

    std::string Text(uint32_t id) {
        brx::cstring text;
        camera_->GetProperties()->GetPropertyText(StringSink(text), id);
        return text.str();
    }
    int32_t Id(const char* name) {
        return static_cast<Gphoto2CameraProperties*>(camera_->GetProperties())->FindByName(name);
    }

    TempRegistry registry_;
    TempDir out_;
    Gphoto2Driver* driver_ = nullptr;
    Gphoto2Camera* camera_ = nullptr;
};

TEST_F(Gphoto2Driver_, ListsTheNamedCameraWithItsModelSerialAndSettingsByName) {
    SimCamera sim(Config("LPC000042"));
    Gphoto2Camera* camera = Open(sim);
    ASSERT_NE(camera, nullptr);
    const char* name = nullptr;
    const char* serial = nullptr;
    camera->GetName(&name);
    camera->GetSerialNumber(&serial);
    EXPECT_STREQ(name, "Lumora Z9");
    EXPECT_STREQ(serial, "LPC000042");
    EXPECT_STREQ(camera->GetFileExtension(), ".jpg");
    ICamera* second = nullptr;
    EXPECT_EQ(driver_->GetCamera(&second, 1), S_OK);
    EXPECT_EQ(second, nullptr);

    ICameraProperties* props = camera->GetProperties();
    for (const char* setting : {"iso", "shutterspeed", "f-number", "whitebalance",
                                "exposurecompensation", "imagesize", "batterylevel"}) {
        SCOPED_TRACE(setting);
        EXPECT_GE(Id(setting), 0);
    }
    EXPECT_EQ(props->PropertyId(ICameraProperties::kIso), uint32_t(Id("iso")));
    EXPECT_EQ(props->PropertyId(ICameraProperties::kAperture), uint32_t(Id("f-number")));
    EXPECT_EQ(Text(Id("iso")), "ISO Speed: 100");
    IntArray* shortList = nullptr;
    ASSERT_EQ(props->GetPropertyIds(&shortList, 1), S_OK);
    std::unique_ptr<IntArray> hold(shortList);
    EXPECT_GE(shortList->Find(Id("iso")), 0);
    EXPECT_LT(shortList->Find(Id("batterylevel")), 0);

    IUnknown* unknown = nullptr;
    ASSERT_EQ(props->GetProperty(&unknown, Id("iso")), S_OK);
    auto* iso = static_cast<ICameraProperty*>(unknown);
    brx::cstring label, fourth;
    iso->GetName(StringSink(label));
    iso->GetValueName(StringSink(fourth), 3);
    EXPECT_EQ(label.str(), "ISO Speed");
    EXPECT_EQ(iso->GetValueCount(), 5u);
    EXPECT_EQ(fourth.str(), "800");
    EXPECT_FALSE(iso->IsReadOnly());
    iso->Release();
    ASSERT_EQ(props->GetProperty(&unknown, Id("batterylevel")), S_OK);
    auto* battery = static_cast<ICameraProperty*>(unknown);
    EXPECT_TRUE(battery->IsReadOnly());
    EXPECT_EQ(Text(Id("batterylevel")), "Battery Level: 80%");
    battery->Release();
}

TEST_F(Gphoto2Driver_, ASettingChangesOnTheCameraOrFailsWithTheCamerasReason) {
    SimCamera sim(Config("LPC000043"));
    ASSERT_NE(Open(sim), nullptr);
    ICameraProperties* props = camera_->GetProperties();
    ASSERT_EQ(props->SetProperty(Id("iso"), 3), S_OK);
    EXPECT_EQ(sim_ptpip_property_value(sim.camera, ptpip::kPropExposureIndex), 800);
    EXPECT_EQ(props->GetPropertyCurrent(Id("iso")), 3);

    struct Case {
        const char* name;
        const char* setting;
        int32_t value;
        const char* reason;
    };
    const Case kCases[] = {
        {"refused by the camera", "iso", 1, "Access Denied"},
        {"not a choice", "iso", 9, "out of range"},
        {"read only", "batterylevel", 50, "read only"},
    };
    sim_ptpip_refuse_property(sim.camera, ptpip::kPropExposureIndex, ptpip::kAccessDenied);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            props->SetProperty(Id(c.setting), c.value);
            ADD_FAILURE() << "set";
        } catch (const brx::ErrorX& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(sim_ptpip_property_value(sim.camera, ptpip::kPropExposureIndex), 800);
}

// JPEG alone, and raw+JPEG where the raw is the picture; both leave the card empty, and the
// folder holds the picture and nothing else.
TEST_F(Gphoto2Driver_, CaptureDownloadsThePictureAndDeletesTheCaptureFromTheCard) {
    struct Case {
        bool raw;
        const char* extension;
        std::string magic;
    };
    const Case kCases[] = {{false, ".jpg", "\xFF\xD8\xFF"},
                           {true, ".dng", std::string("II*\0", 4)}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.extension);
        SimCamera sim(Config("LPC000044", c.raw));
        ASSERT_NE(Open(sim), nullptr);
        uint32_t waiting = 9;
        ASSERT_EQ(camera_->MakeShut(0), S_OK) << camera_->ErrorText().c_str();
        camera_->GetImageCount(&waiting, nullptr);
        EXPECT_EQ(waiting, 1u);
        EXPECT_STREQ(camera_->GetFileExtension(), c.extension);
        EXPECT_EQ(camera_->LastCapture().size(), c.raw ? 2u : 1u);
        const fs::path picture = out_ / (std::string("stop") + c.extension);
        ASSERT_EQ(camera_->SaveRawImageToDisk(0, picture.c_str()), S_OK)
            << camera_->ErrorText().c_str();
        const std::string bytes = test::ReadFile(picture);
        EXPECT_EQ(bytes.substr(0, c.magic.size()), c.magic);
        EXPECT_EQ(Names(out_.path()), std::vector<std::string>{picture.filename()});
        EXPECT_EQ(sim_ptpip_object_count(sim.camera), 0u);
        camera_->GetImageCount(&waiting, nullptr);
        EXPECT_EQ(waiting, 0u);
        EXPECT_EQ(camera_->SaveRawImageToDisk(0, picture.c_str()), S_FALSE);
        fs::remove(picture);
        camera_->Release();
        camera_ = nullptr;
        driver_->Release();
        driver_ = nullptr;
    }
}

TEST_F(Gphoto2Driver_, KeepOnCardLeavesTheCaptureTillPurgeDeletesIt) {
    SimCamera sim(Config("LPC000045", true));
    ASSERT_NE(Open(sim, true), nullptr);
    ASSERT_EQ(camera_->MakeShut(0), S_OK) << camera_->ErrorText().c_str();
    ASSERT_EQ(camera_->SaveRawImageToDisk(0, (out_ / "a.dng").c_str()), S_OK);
    EXPECT_EQ(sim_ptpip_object_count(sim.camera), 2u);
    // Two captures differ: the camera stamps its capture number into each.
    ASSERT_EQ(camera_->MakeShut(0), S_OK) << camera_->ErrorText().c_str();
    ASSERT_EQ(camera_->SaveRawImageToDisk(0, (out_ / "b.dng").c_str()), S_OK);
    EXPECT_NE(test::ReadFile(out_ / "a.dng"), test::ReadFile(out_ / "b.dng"));
    EXPECT_EQ(camera_->Purge(), S_OK);
    EXPECT_EQ(sim_ptpip_object_count(sim.camera), 0u);
}

// Each fault fails the call that meets it, says why, and leaves no file where the picture
// was to go.
TEST_F(Gphoto2Driver_, EachFaultEndsInAClearErrorAndNoPartialFile) {
    struct Case {
        const char* name;
        int fault;
        bool shutFails;  // else the download fails
        const char* reason;
        bool gone;  // the camera reports itself gone afterwards
    };
    const Case kCases[] = {
        {"never completes", kPtpipFaultCaptureNeverCompletes, true, "no picture arrived", false},
        {"busy", kPtpipFaultBusy, true, "Device Busy", false},
        {"card full", kPtpipFaultStoreFull, true, "Store Full", false},
        {"dropped mid-transfer", kPtpipFaultDropMidTransfer, false, "could not be downloaded",
         true},
    };
    Timings().captureTimeoutMs = 800;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SimCamera sim(Config("LPC000046"));
        ASSERT_NE(Open(sim), nullptr);
        sim_ptpip_set_fault(sim.camera, c.fault, 0);
        const fs::path picture = out_ / "stop.jpg";
        HRESULT shut = camera_->MakeShut(0);
        if (c.shutFails) {
            EXPECT_EQ(shut, E_FAIL);
        } else {
            ASSERT_EQ(shut, S_OK) << camera_->ErrorText().c_str();
            EXPECT_EQ(camera_->SaveRawImageToDisk(0, picture.c_str()), E_FAIL);
        }
        EXPECT_NE(camera_->ErrorText().str().find(c.reason), std::string::npos)
            << camera_->ErrorText().c_str();
        EXPECT_TRUE(Names(out_.path()).empty());
        EXPECT_EQ(camera_->CheckConnection(), c.gone ? E_FAIL : S_OK);
        camera_->Release();
        camera_ = nullptr;
        driver_->Release();
        driver_ = nullptr;
        // libgphoto2 closes descriptor 0 as it disconnects: it is given back at once.
        EXPECT_NE(fcntl(0, F_GETFD), -1);
    }
}

TEST_F(Gphoto2Driver_, ACameraThatIsGoneIsReportedByCheckConnectionAndTheKeepAlive) {
    SimCamera sim(Config("LPC000047"));
    ASSERT_NE(Open(sim), nullptr);
    EXPECT_EQ(camera_->CheckConnection(), S_OK);
    EXPECT_TRUE(camera_->KeepAlive());
    sim.Stop();
    EXPECT_EQ(camera_->CheckConnection(), E_FAIL);
    EXPECT_FALSE(camera_->KeepAlive());
    EXPECT_EQ(camera_->MakeShut(0), E_FAIL);
    EXPECT_NE(camera_->ErrorText().str().find("no longer answers"), std::string::npos);
}

TEST_F(Gphoto2Driver_, ANamedCameraThatDoesNotAnswerIsLeftOutWithTheReason) {
    std::string port;
    {
        SimCamera sim(Config("LPC000048"));
        port = sim.path();
    }
    test::NameCamera("off", "PTP/IP Camera", port);
    test::NameCamera("unknown", "No Such Camera 9000", "ptpip:127.0.0.1:1:1");
    driver_ = MakeObject<Gphoto2Driver>();
    ASSERT_TRUE(driver_->Init());
    ICamera* camera = nullptr;
    EXPECT_EQ(driver_->GetCamera(&camera, 0), S_OK);
    EXPECT_EQ(camera, nullptr);
    const std::string errors = driver_->ErrorText().str();
    EXPECT_NE(errors.find("can't be opened"), std::string::npos) << errors;
    EXPECT_NE(errors.find("No Such Camera 9000"), std::string::npos) << errors;
}

// How many shared objects the process has loaded since it started (the dynamic linker's count).
unsigned long long ObjectsLoaded() {
    unsigned long long adds = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            *static_cast<unsigned long long*>(out) = info->dlpi_adds;
            return 1;
        },
        &adds);
    return adds;
}

// Starting the driver (as every driver starts when a picture kind first asks for its own) loads
// libgphoto2 but none of its camera drivers, which listing the models reads one by one (about
// a hundred objects with what they link): that waits until a camera is first opened. In a
// process of its own, which has loaded none of them yet.
TEST(Gphoto2DriverStart, LoadsNoCameraDriverTillACameraOpens) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TempRegistry registry;
            SimCamera sim(Config("LPC000049"));
            test::NameCamera("studio", "PTP/IP Camera", sim.path());
            const auto start = ObjectsLoaded();
            auto* driver = MakeObject<Gphoto2Driver>();
            const bool started = driver->Init();
            const auto started_loads = ObjectsLoaded() - start;
            ICamera* camera = nullptr;
            driver->GetCamera(&camera, 0);
            const auto open_loads = ObjectsLoaded() - start - started_loads;
            const bool opened = camera != nullptr;
            if (camera)
                camera->Release();
            driver->Release();
            std::fprintf(stderr,
                         "started %d opened %d, objects loaded: %llu starting, %llu opening\n",
                         started, opened, started_loads, open_loads);
            std::_Exit(started && opened && started_loads * 4 < open_loads ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "started 1 opened 1");
}

}  // namespace
}  // namespace lumora::gphoto2
