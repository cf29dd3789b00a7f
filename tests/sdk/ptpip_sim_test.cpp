// The simulated PTP/IP camera as libgphoto2 sees it: its own PTP driver ("PTP/IP Camera" over a
// ptpip: port) connects, lists the settings, changes them, captures and downloads, and meets
// each fault with an error instead of a hang. Every camera listens on a free loopback port.
#include <arpa/inet.h>
#include <gphoto2/gphoto2.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brx/jpeg.h"
#include "ptpip/api.h"
#include "ptpip/sim.h"
#include "rawkit/rawkit.h"
#include "support/process.h"
#include "support/temp_dir.h"

// libgphoto2 loads every camera driver to list the models and unloads them again; what their
// libraries allocate as they start stays behind. Full stacks let the suppressions see whose it is.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
// Each line names a library or function. LeakSanitizer drops a leak when a frame of its allocation
// stack matches, so a leak made by the test's own code alone is still reported.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libgphoto2.so\nleak:libgphoto2_port.so\nleak:libltdl.so\nleak:call_init\n"
           "leak:iconv_open\n";
}

namespace {

using lumora::test::TempDir;

// libgphoto2 keeps its settings (the host's PTP/IP GUID among them) under $HOME: keep them in a
// folder of the suite's own. Its camera drivers load once for the whole suite.
class GphotoEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // The folder must exist and HOME must point to it before the lists load below, or
        // libgphoto2 would work with the settings of whoever runs the tests. The log function is
        // added before the loads too, so the log covers them.
        home_ = std::make_unique<TempDir>();
        // PTPIP_TEST_GPHOTO_LOG=1 shows what libgphoto2 says and sends.
        if (std::getenv("PTPIP_TEST_GPHOTO_LOG"))
            gp_log_add_func(GP_LOG_ALL, &GphotoEnvironment::Log, nullptr);
        setenv("HOME", home_->str().c_str(), 1);
        ASSERT_GE(gp_abilities_list_new(&abilities), GP_OK);
        GPContext* context = gp_context_new();
        ASSERT_GE(gp_abilities_list_load(abilities, context), GP_OK);
        gp_context_unref(context);
        ASSERT_GE(gp_port_info_list_new(&ports), GP_OK);
        ASSERT_GE(gp_port_info_list_load(ports), GP_OK);
    }
    void TearDown() override {
        // Both lists stay alive until the last test has ended, since every GpCamera looks up its
        // model and port in them.
        gp_port_info_list_free(ports);
        gp_abilities_list_free(abilities);
        home_.reset();
    }
    std::string home() const { return home_->str(); }

    static void Log(GPLogLevel, const char* domain, const char* text, void*) {
        std::fprintf(stderr, "gphoto2 %s: %s\n", domain, text);
    }

    // Static, so that GpCamera reaches the lists without the environment object. Both are null
    // until SetUp has run, so no GpCamera may be built during static initialization.
    static inline CameraAbilitiesList* abilities = nullptr;
    static inline GPPortInfoList* ports = nullptr;

  private:
    std::unique_ptr<TempDir> home_;
};

// Registered during static initialization, before the tests run. GoogleTest owns the object and
// deletes it, so this pointer is for reading only; the program test takes the home folder from it.
GphotoEnvironment* const gEnvironment =
    static_cast<GphotoEnvironment*>(::testing::AddGlobalTestEnvironment(new GphotoEnvironment));

// Ties a running simulated camera to a scope. Declare it before the GpCamera that connects to it:
// locals are destroyed in reverse order, so the client then leaves before the camera stops.
struct SimCamera {
    explicit SimCamera(PtpipSimConfig config = {}) {
        char error[256] = "";
        camera = sim_ptpip_start(&config, error, sizeof error);
        // A constructor can't use ASSERT, so a failed start is recorded here with its reason and
        // the test goes on with a null camera.
        EXPECT_NE(camera, nullptr) << error;
    }
    ~SimCamera() { sim_ptpip_stop(camera); }
    std::string path() const {
        char text[128];
        sim_ptpip_path(camera, text, sizeof text);
        return text;
    }
    PtpipSimCamera* camera = nullptr;
};

// One camera opened through libgphoto2, with the messages its context reports.
class GpCamera {
  public:
    // Joins a driver from the abilities list with a port from the port list, then connects. The
    // result is kept in initResult because a constructor can't return it; tests assert on it
    // before they use the camera.
    explicit GpCamera(const std::string& path) {
        context_ = gp_context_new();
        // Set before gp_camera_init, so that errors() can explain a failed connection as well. The
        // context keeps this object's address; the mutex member makes the class neither copyable
        // nor movable, so the address stays valid.
        gp_context_set_error_func(context_, &GpCamera::OnError, this);
        gp_camera_new(&camera_);
        CameraAbilities a;
        int model = gp_abilities_list_lookup_model(GphotoEnvironment::abilities, "PTP/IP Camera");
        EXPECT_GE(model, 0);
        gp_abilities_list_get_abilities(GphotoEnvironment::abilities, model, &a);
        gp_camera_set_abilities(camera_, a);
        // A ptpip: path with a free port number can't be listed beforehand. The lookup matches it
        // against the list's generic entries and adds an entry for it, whose index it returns.
        int port = gp_port_info_list_lookup_path(GphotoEnvironment::ports, path.c_str());
        EXPECT_GE(port, 0) << path;
        GPPortInfo info;
        gp_port_info_list_get_info(GphotoEnvironment::ports, port, &info);
        gp_camera_set_port_info(camera_, info);
        initResult = gp_camera_init(camera_, context_);
    }
    ~GpCamera() {
        // The exit comes first because it still needs both the camera and the context. A message
        // it reports can still be stored, as errors_ and mutex_ outlive this body.
        gp_camera_exit(camera_, context_);
        gp_camera_free(camera_);
        gp_context_unref(context_);
    }
    Camera* get() { return camera_; }
    GPContext* context() { return context_; }
    std::string errors() {
        std::lock_guard lock(mutex_);
        return errors_;
    }

    std::string Summary() {
        CameraText text;
        EXPECT_GE(gp_camera_get_summary(camera_, &text, context_), GP_OK);
        return text.text;
    }

    // The current value of a setting as text, and its choices; false when there is none.
    bool Setting(const char* name, std::string* value, std::vector<std::string>* choices) {
        // Fetches a new widget tree on each call, so the answer doesn't come from a tree that an
        // earlier Set changed.
        CameraWidget* root = nullptr;
        if (gp_camera_get_config(camera_, &root, context_) < GP_OK)
            return false;
        CameraWidget* child = nullptr;
        bool found = gp_widget_get_child_by_name(root, name, &child) >= GP_OK;
        if (found) {
            CameraWidgetType type;
            gp_widget_get_type(child, &type);
            // The widget type decides what gp_widget_get_value writes: a float for a range, a char
            // pointer for text, radio and menu widgets. Toggles and dates hold an int, so this
            // method must not be used for them. A range value loses its fraction: 2.7 becomes "2".
            if (type == GP_WIDGET_RANGE) {
                float f = 0;
                gp_widget_get_value(child, &f);
                *value = std::to_string(int(f));
            } else {
                const char* text = nullptr;
                gp_widget_get_value(child, &text);
                *value = text ? text : "";
            }
            // Null means the caller doesn't want the choices. For a widget that is neither radio
            // nor menu the count is a negative error code, so the loop doesn't run and the list is
            // left empty.
            if (choices) {
                choices->clear();
                for (int i = 0; i < gp_widget_count_choices(child); ++i) {
                    const char* c = nullptr;
                    gp_widget_get_choice(child, i, &c);
                    choices->push_back(c);
                }
            }
        }
        // Freeing the root frees the child and the strings it lent out, which is why value and
        // choices were copied first. The child must not be freed by itself.
        gp_widget_free(root);
        return found;
    }

    // Returns the first error met, or the result of sending the setting. The value is passed on as
    // a string, so this suits text, radio and menu widgets but not ranges, which expect a pointer
    // to a float.
    int Set(const char* name, const char* value) {
        CameraWidget* root = nullptr;
        int r = gp_camera_get_config(camera_, &root, context_);
        if (r < GP_OK)
            return r;
        CameraWidget* child = nullptr;
        r = gp_widget_get_child_by_name(root, name, &child);
        // This changes the local widget only. The camera hears of it through
        // gp_camera_set_single_config, which sends this one setting rather than the whole tree.
        if (r >= GP_OK)
            r = gp_widget_set_value(child, value);
        if (r >= GP_OK)
            r = gp_camera_set_single_config(camera_, name, child, context_);
        gp_widget_free(root);
        return r;
    }

    // Waits for the picture and fills in the folder and name that Download and a delete need. With
    // a capture fault set, use Trigger and NextAddedFile instead.
    int Capture(CameraFilePath* path) {
        return gp_camera_capture(camera_, GP_CAPTURE_IMAGE, path, context_);
    }

    // The file's bytes, or the libgphoto2 error.
    int Download(const CameraFilePath& path, std::string* bytes) {
        CameraFile* file = nullptr;
        gp_file_new(&file);
        int r = gp_camera_file_get(camera_, path.folder, path.name, GP_FILE_TYPE_NORMAL, file,
                                   context_);
        // The data belongs to the CameraFile, so it is copied before the unref below. On an error
        // `bytes` is left as it was, which the dropped connection test relies on when it expects
        // an empty string.
        if (r >= GP_OK) {
            const char* data = nullptr;
            unsigned long size = 0;
            gp_file_get_data_and_size(file, &data, &size);
            bytes->assign(data, size);
        }
        gp_file_unref(file);
        return r;
    }

    // Starts a capture without waiting for its pictures.
    int Trigger() { return gp_camera_trigger_capture(camera_, context_); }

    // The next file the camera announces, within `tries` waits of 100 ms.
    bool NextAddedFile(CameraFilePath* added, int tries) {
        // Any other event uses up a try and is discarded, so 5 tries wait for half a second at
        // most and less when events arrive. An error ends the loop at once and gives false, just
        // like running out of tries.
        for (int i = 0; i < tries; ++i) {
            CameraEventType type;
            void* data = nullptr;
            if (gp_camera_wait_for_event(camera_, 100, &type, &data, context_) < GP_OK)
                return false;
            // The event's data is allocated by libgphoto2 and must be freed here, whatever its
            // type; free accepts the null that comes with a timeout. The path is copied out first,
            // and `added` is written only when the result is true.
            bool isFile = type == GP_EVENT_FILE_ADDED;
            if (isFile)
                *added = *static_cast<CameraFilePath*>(data);
            std::free(data);
            if (isFile)
                return true;
        }
        return false;
    }

    // Stays an error until gp_camera_init has answered.
    int initResult = GP_ERROR;

  private:
    // Static because libgphoto2 takes a plain function pointer; the object comes back through
    // `data`. Messages are gathered, not replaced, so a test can search for a reason even when
    // later messages follow it.
    static void OnError(GPContext*, const char* text, void* data) {
        auto* self = static_cast<GpCamera*>(data);
        std::lock_guard lock(self->mutex_);
        self->errors_ += text;
        self->errors_ += "\n";
    }

    GPContext* context_ = nullptr;
    Camera* camera_ = nullptr;
    std::mutex mutex_;
    std::string errors_;
};

// The small size keeps captures and downloads quick, and tests depend on it: the config test
// expects "64x48" as the current image size and the half size "32x24" among its choices.
PtpipSimConfig Config(const char* serial, bool raw = false) {
    PtpipSimConfig c{};
    c.model = "Lumora PTP Camera";
    c.serial = serial;
    c.raw = raw;
    c.width = 64;
    c.height = 48;
    return c;
}

TEST(PtpipSim, SummaryShowsModelManufacturerAndSerial) {
    SimCamera sim(Config("LPC-0042"));
    GpCamera gp(sim.path());
    ASSERT_GE(gp.initResult, GP_OK) << gp.errors();
    std::string summary = gp.Summary();
    EXPECT_NE(summary.find("Model: Lumora PTP Camera"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Manufacturer: Lumora"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Serial Number: LPC-0042"), std::string::npos) << summary;
    // Connecting and reading the summary must share one session, not open a second.
    EXPECT_EQ(sim_ptpip_session_count(sim.camera), 1u);
}

TEST(PtpipSim, ConfigListsTheSettingsWithValuesAndChoices) {
    SimCamera sim(Config("LPC-0001"));
    GpCamera gp(sim.path());
    ASSERT_GE(gp.initResult, GP_OK) << gp.errors();
    struct Case {
        const char* name;
        const char* value;
        const char* otherChoice;  // null: no choices (read-only or a range)
    };
    constexpr Case kCases[] = {
        {"iso", "100", "1600"},
        {"f-number", "f/5.6", "f/2.8"},
        {"shutterspeed", "0.0166s", "0.0040s"},
        {"exposurecompensation", "0", "1"},
        {"whitebalance", "Automatic", "Tungsten"},
        {"imagesize", "64x48", "32x24"},
        {"batterylevel", "80%", nullptr},
    };
    // The expected texts are libgphoto2's rendering of the values, not the numbers the camera
    // stores.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string value;
        std::vector<std::string> choices;
        ASSERT_TRUE(gp.Setting(c.name, &value, &choices));
        EXPECT_EQ(value, c.value);
        if (c.otherChoice) {
            EXPECT_NE(std::find(choices.begin(), choices.end(), c.otherChoice), choices.end())
                << testing::PrintToString(choices);
        }
    }
}

TEST(PtpipSim, SettingsSetThroughLibgphoto2ReachTheCameraAndReadBack) {
    SimCamera sim(Config("LPC-0002"));
    GpCamera gp(sim.path());
    ASSERT_GE(gp.initResult, GP_OK) << gp.errors();
    // `stored` is the number in the camera's own unit. The aperture is in hundredths, so f/8 is
    // 800; the exposure time is in steps of 0.0001 s, so 0.0040s is 40.
    struct Case {
        const char* name;
        const char* value;
        uint16_t code;
        int64_t stored;
    };
    constexpr Case kCases[] = {
        {"iso", "400", ptpip::kPropExposureIndex, 400},
        {"f-number", "f/8", ptpip::kPropFNumber, 800},
        {"shutterspeed", "0.0040s", ptpip::kPropExposureTime, 40},
        {"whitebalance", "Tungsten", ptpip::kPropWhiteBalance, ptpip::kWbTungsten},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(gp.Set(c.name, c.value), GP_OK) << gp.errors();
        // Asks the simulator directly, while the check below goes through libgphoto2. Together
        // they tell a value that never arrived from one that is read back wrongly.
        EXPECT_EQ(sim_ptpip_property_value(sim.camera, c.code), c.stored);
        std::string value;
        ASSERT_TRUE(gp.Setting(c.name, &value, nullptr));
        EXPECT_EQ(value, c.value);
    }
}

TEST(PtpipSim, ARefusedSettingFailsWithTheCamerasReasonAndKeepsTheValue) {
    SimCamera sim(Config("LPC-0003"));
    GpCamera gp(sim.path());
    ASSERT_GE(gp.initResult, GP_OK) << gp.errors();
    // Refused after connecting, so that only the change itself meets the refusal. The 100 expected
    // below is the value the camera starts with.
    sim_ptpip_refuse_property(sim.camera, ptpip::kPropExposureIndex, ptpip::kAccessDenied);
    EXPECT_LT(gp.Set("iso", "800"), GP_OK);
    EXPECT_NE(gp.errors().find("Access Denied"), std::string::npos) << gp.errors();
    EXPECT_EQ(sim_ptpip_property_value(sim.camera, ptpip::kPropExposureIndex), 100);
    std::string value;
    ASSERT_TRUE(gp.Setting("iso", &value, nullptr));
    EXPECT_EQ(value, "100");
}

TEST(PtpipSim, CaptureDownloadsAJpegThatDecodesAndDeleteEmptiesTheCard) {
    SimCamera sim(Config("LPC-0004"));
    GpCamera gp(sim.path());
    ASSERT_GE(gp.initResult, GP_OK) << gp.errors();
    std::string first;
    for (int shot = 0; shot < 2; ++shot) {
        SCOPED_TRACE(shot);
        CameraFilePath path{};
        ASSERT_GE(gp.Capture(&path), GP_OK) << gp.errors();
        // Compares the last four characters: for the 12 characters of "IMG_0001.JPG" the pointer
        // moves on by 8. The name must have at least four characters.
        EXPECT_STREQ(path.name + std::strlen(path.name) - 4, ".JPG");
        std::string bytes;
        ASSERT_GE(gp.Download(path, &bytes), GP_OK) << gp.errors();
        brx::cstring why;
        auto snap = brx::read_jpeg_snap(bytes.data(), bytes.size(), &why);
        ASSERT_NE(snap, nullptr) << why.c_str();
        EXPECT_EQ(snap->width(), 64);
        EXPECT_EQ(snap->height(), 48);
        // EXIF stores text as plain ASCII, outside the compressed image data, so a search through
        // the raw bytes finds the serial number.
        EXPECT_NE(bytes.find("LPC-0004"), std::string::npos) << "EXIF serial number";
        if (shot == 0) {
            first = bytes;
        } else {
            EXPECT_NE(bytes, first) << "every capture is a picture of its own";
        }
        // One object in the second round too, because the first round deleted its picture. A
        // delete that did nothing would show up here as 2.
        EXPECT_EQ(sim_ptpip_object_count(sim.camera), 1u);
        ASSERT_GE(gp_camera_file_delete(gp.get(), path.folder, path.name, gp.context()), GP_OK)
            << gp.errors();
        EXPECT_EQ(sim_ptpip_object_count(sim.camera), 0u);
    }
}

TEST(PtpipSim, RawPlusJpegCaptureGivesADngThatLibRawOpensAndAJpeg) {
    SimCamera sim(Config("LPC-0005", true));
    GpCamera gp(sim.path());
    ASSERT_GE(gp.initResult, GP_OK) << gp.errors();
    // The capture answers the raw, the picture; the JPEG lies beside it.
    CameraFilePath picture{};
    ASSERT_GE(gp.Capture(&picture), GP_OK) << gp.errors();
    EXPECT_STREQ(picture.name, "IMG_0001.DNG");
    CameraList* list = nullptr;
    gp_list_new(&list);
    ASSERT_GE(gp_camera_folder_list_files(gp.get(), picture.folder, list, gp.context()), GP_OK);
    std::vector<std::string> names;
    for (int i = 0; i < gp_list_count(list); ++i) {
        const char* name = nullptr;
        gp_list_get_name(list, i, &name);
        names.push_back(name);
    }
    gp_list_free(list);
    // Sorted so that the test doesn't depend on the order in which the folder is listed.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, (std::vector<std::string>{"IMG_0001.DNG", "IMG_0001.JPG"}));
    // Both entries start as copies of the raw's path, so they share its folder; only the second
    // one's name is replaced.
    std::vector<CameraFilePath> files(2, picture);
    std::strcpy(files[1].name, "IMG_0001.JPG");

    std::string raw, jpeg;
    ASSERT_GE(gp.Download(files[0], &raw), GP_OK) << gp.errors();
    ASSERT_GE(gp.Download(files[1], &jpeg), GP_OK) << gp.errors();
    // The span borrows the bytes of `raw`, so the string must stay unchanged while LibRaw reads
    // them.
    std::span<const uint8_t> rawBytes(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
    rawkit::RawInfo info = rawkit::Identify(rawBytes);
    // LibRaw leaves the maker's name out of the model, as it does for real cameras.
    EXPECT_EQ(info.make, "Lumora");
    EXPECT_EQ(info.model, "PTP Camera");
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(rawkit::ReadValues(rawBytes).at("serial"), "LPC-0005");
    EXPECT_NE(brx::read_jpeg_snap(jpeg.data(), jpeg.size()), nullptr);
    // Both files count as objects, and downloading them leaves them on the card.
    EXPECT_EQ(sim_ptpip_object_count(sim.camera), 2u);
}

// Each fault ends in an error from libgphoto2, with the camera's reason where it gave one,
// rather than a hang. libgphoto2 2.5.30's gp_camera_capture waits without end for the objects of
// a capture that failed or never completes, so captures are triggered and their files awaited.
TEST(PtpipSim, FaultsEndInAClearLibgphoto2Error) {
    struct Case {
        const char* name;
        int fault;
        const char* reason;  // in the context's messages
    };
    const Case kCases[] = {
        {"busy", kPtpipFaultBusy, "Device Busy"},
        {"card full", kPtpipFaultStoreFull, "Store Full"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own camera, so the fault of one can't reach the next.
        SimCamera sim(Config("LPC-0006"));
        GpCamera gp(sim.path());
        ASSERT_GE(gp.initResult, GP_OK) << gp.errors();
        // Set only after the connection is up, so that the trigger is what meets the fault.
        sim_ptpip_set_fault(sim.camera, c.fault, 0);
        EXPECT_LT(gp.Trigger(), GP_OK);
        EXPECT_NE(gp.errors().find(c.reason), std::string::npos) << gp.errors();
        EXPECT_EQ(sim_ptpip_object_count(sim.camera), 0u);
    }
}

TEST(PtpipSim, ACaptureThatNeverCompletesAnnouncesNoFile) {
    SimCamera sim(Config("LPC-0011"));
    GpCamera gp(sim.path());
    ASSERT_GE(gp.initResult, GP_OK) << gp.errors();
    sim_ptpip_set_fault(sim.camera, kPtpipFaultCaptureNeverCompletes, 0);
    // The camera accepts the trigger, so no error shows here. The fault is visible only in the
    // missing file: one capture counted, no object stored.
    ASSERT_GE(gp.Trigger(), GP_OK) << gp.errors();
    CameraFilePath added{};
    EXPECT_FALSE(gp.NextAddedFile(&added, 5));
    EXPECT_EQ(sim_ptpip_capture_count(sim.camera), 1u);
    EXPECT_EQ(sim_ptpip_object_count(sim.camera), 0u);
}

TEST(PtpipSim, AConnectionDroppedMidDownloadFailsTheDownloadAndEndsTheSession) {
    struct Case {
        const char* name;
        uint32_t afterBytes;  // 0: half the file
    };
    constexpr Case kCases[] = {{"half way", 0}, {"after the first byte", 1}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SimCamera sim(Config("LPC-0012"));
        GpCamera gp(sim.path());
        ASSERT_GE(gp.initResult, GP_OK) << gp.errors();
        CameraFilePath path{};
        ASSERT_GE(gp.Capture(&path), GP_OK) << gp.errors();
        // Set after the capture, so that the file exists and the download is the transfer that
        // gets cut.
        sim_ptpip_set_fault(sim.camera, kPtpipFaultDropMidTransfer, c.afterBytes);
        std::string bytes;
        EXPECT_LT(gp.Download(path, &bytes), GP_OK);
        EXPECT_TRUE(bytes.empty());
        // Waits instead of reading the count at once, since the camera may still be closing the
        // session when Download returns.
        EXPECT_TRUE(sim_ptpip_wait_sessions(sim.camera, 0, 5000));
    }
}

TEST(PtpipSim, BusyForACountOfTimesThenCapturesAgain) {
    SimCamera sim(Config("LPC-0007"));
    GpCamera gp(sim.path());
    ASSERT_GE(gp.initResult, GP_OK) << gp.errors();
    // With a count of 1 the first trigger uses up the fault and the second one succeeds. The
    // refused trigger isn't counted as a capture and takes no file number, hence IMG_0001 and a
    // count of 1 below.
    sim_ptpip_set_fault(sim.camera, kPtpipFaultBusy, 1);
    EXPECT_EQ(gp.Trigger(), GP_ERROR_CAMERA_BUSY);
    ASSERT_GE(gp.Trigger(), GP_OK) << gp.errors();
    CameraFilePath added{};
    ASSERT_TRUE(gp.NextAddedFile(&added, 20)) << gp.errors();
    EXPECT_STREQ(added.name, "IMG_0001.JPG");
    EXPECT_EQ(sim_ptpip_capture_count(sim.camera), 1u);
}

TEST(PtpipSim, AClientThatLeavesEndsItsSessionAndTheNextOneIsServed) {
    SimCamera sim(Config("LPC-0008"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            // The inner scope is the point of the test: its end destroys the client, which closes
            // the session, before the wait for zero sessions. The second round then connects to
            // the same camera.
            GpCamera gp(sim.path());
            ASSERT_GE(gp.initResult, GP_OK) << gp.errors();
            EXPECT_TRUE(sim_ptpip_wait_sessions(sim.camera, 1, 5000));
        }
        EXPECT_TRUE(sim_ptpip_wait_sessions(sim.camera, 0, 5000));
    }
}

// A raw connection to the camera's port that sends `bytes` and reads until the camera closes.
std::string SendRaw(uint16_t port, const std::string& bytes) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Once the bytes are sent the sending side is shut down, so the camera sees the end of the
    // input instead of waiting for the rest of a cut packet, while its answer can still be read.
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[4096];
    // Ends at 0, when the camera closes, or at -1, for instance on a reset; what came before is
    // kept. There is no time limit here, so the camera has to close the connection.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, size_t(n));
    ::close(fd);
    return answer;
}

// PTP/IP numbers are little-endian. Shifting gives that order on any host: 30 becomes the bytes 1E
// 00 00 00.
std::string Le32(uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

TEST(PtpipSim, MalformedPacketsCloseTheConnectionAndTheCameraServesOn) {
    SimCamera sim(Config("LPC-0009"));
    uint16_t port = sim_ptpip_port(sim.camera);
    std::string request = Le32(30) + Le32(ptpip::kInitCommandRequest) + std::string(16, 'g') + "h" +
                          std::string(1, 0) + Le32(ptpip::kProtocolVersion);
    struct Case {
        const char* name;
        // A std::string rather than a C string, because the packets contain zero bytes that would
        // cut them short.
        std::string bytes;
    };
    // A length counts the whole packet, its own 4 bytes included. The early operation has 4 + 4 +
    // 4 + 2 + 4 = 18 bytes, so its length is right and only its moment is wrong. The name without
    // its end has 4 + 4 + 16 + 4 = 28, again a right length, but no closing zero.
    const Case kCases[] = {
        {"length below the header", Le32(4) + Le32(ptpip::kInitCommandRequest)},
        {"length of 4 GiB", Le32(0xFFFFFFFF) + Le32(ptpip::kInitCommandRequest)},
        {"cut in the header", Le32(30)},
        {"name without its end",
         Le32(8 + 20) + Le32(ptpip::kInitCommandRequest) + std::string(16, 'g') + "hhhh"},
        {"operation before the handshake", Le32(18) + Le32(ptpip::kOperationRequest) + Le32(1) +
                                               std::string("\x01\x10", 2) + Le32(0)},
        {"operation request of 2 bytes",
         request + Le32(10) + Le32(ptpip::kOperationRequest) + std::string(2, 0)},
        {"data phase with a huge total", request + Le32(18) + Le32(ptpip::kOperationRequest) +
                                             Le32(ptpip::kDataOut) + std::string("\x16\x10", 2) +
                                             Le32(1) + Le32(20) + Le32(ptpip::kStartData) +
                                             Le32(1) + Le32(0xFFFFFFFF) + Le32(0xFFFFFFFF)},
    };
    // The camera's count runs on across the cases, so each one is compared with the count after
    // the case before it.
    uint32_t rejected = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SendRaw(port, c.bytes);
        EXPECT_TRUE(sim_ptpip_wait_sessions(sim.camera, 0, 5000));
        uint32_t now = sim_ptpip_rejected_packets(sim.camera);
        EXPECT_GT(now, rejected);
        rejected = now;
    }
    // An event connection that names no command connection is refused with InitFail.
    std::string fail = SendRaw(port, Le32(12) + Le32(ptpip::kInitEventRequest) + Le32(77));
    // The type sits in bytes 4 to 7, after the length, so eight bytes are needed before it can be
    // compared.
    ASSERT_GE(fail.size(), 8u);
    EXPECT_EQ(fail.substr(4, 4), Le32(ptpip::kInitFail));

    // The same camera that met all the packets above must still accept a proper client.
    GpCamera gp(sim.path());
    EXPECT_GE(gp.initResult, GP_OK) << gp.errors();
}

TEST(PtpipSim, OnlyLoopbackAddressesAreServed) {
    // Calls sim_ptpip_start directly, because SimCamera would record the expected refusal as a
    // failure.
    PtpipSimConfig c = Config("LPC-0010");
    c.address = "192.0.2.1";
    char error[256] = "";
    EXPECT_EQ(sim_ptpip_start(&c, error, sizeof error), nullptr);
    EXPECT_NE(std::string(error).find("loopback"), std::string::npos) << error;
}

// The gphoto2 tool captures and downloads from lumora-ptpcam-sim, as a benchmark runs it.
TEST(PtpipSimProgram, Gphoto2CapturesAndDownloadsFromIt) {
    const char* binaries = std::getenv("LUMORA_TEST_BINARY_DIR");
    // Without the variable the test fails rather than being skipped.
    ASSERT_NE(binaries, nullptr);
    std::string sim = std::string(binaries) + "/bin/lumora-ptpcam-sim";
    TempDir out;

    // The server thread and this one share these: the mutex guards `path`, `done` is atomic, and
    // `simResult` may be read only after the join. The thread uses them by reference, so they must
    // outlive it.
    std::mutex mutex;
    std::condition_variable cv;
    std::string path;
    std::atomic<bool> done{false};
    lumora::test::ProcessResult simResult;
    lumora::test::ProcessOptions options;
    // Takes the path from the program's first line once its newline has arrived; before that the
    // port number could be cut short. The return value is the signal to send, with 0 for none, so
    // setting `done` is what ends the program.
    options.signalWhen = [&](const std::string& text, const std::string&) {
        if (text.find('\n') != std::string::npos) {
            std::lock_guard lock(mutex);
            if (path.empty()) {
                path = text.substr(0, text.find('\n'));
                cv.notify_all();
            }
        }
        return done ? SIGTERM : 0;
    };
    options.timeout = std::chrono::seconds(60);
    std::thread server([&] {
        simResult =
            lumora::test::RunProcess({sim, "--serial", "LPC-CLI", "--size", "96x64"}, options);
        // If the program ended without printing a line, this placeholder wakes the wait below,
        // which would otherwise never return.
        std::lock_guard lock(mutex);
        if (path.empty())
            path = "(none)";
        cv.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        // The condition covers a path that arrived before the wait began as well as a spurious
        // wake-up.
        cv.wait(lock, [&] { return !path.empty(); });
    }
    ASSERT_EQ(path.rfind("ptpip:127.0.0.1:", 0), 0u) << path;

    lumora::test::ProcessOptions gphoto;
    gphoto.env = {{"HOME", gEnvironment->home()}};
    gphoto.cwd = out.str();
    gphoto.timeout = std::chrono::seconds(60);
    auto result = lumora::test::RunProcess(
        {"/usr/bin/gphoto2", "--camera", "PTP/IP Camera", "--port", path,
         "--capture-image-and-download", "--filename", (out / "shot.%C").string()},
        gphoto);
    // Must come before the join: the simulator runs until the callback sees the flag and sends
    // SIGTERM, so joining first would wait for its 60 second timeout.
    done = true;
    server.join();
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    std::string bytes = lumora::test::ReadFile(out / "shot.JPG");
    auto snap = brx::read_jpeg_snap(bytes.data(), bytes.size());
    ASSERT_NE(snap, nullptr);
    // 96 is the width given with --size, so the picture really comes from the program started
    // here.
    EXPECT_EQ(snap->width(), 96);
    // The simulator must take SIGTERM as a normal end and exit with 0, not die from the signal.
    EXPECT_EQ(simResult.ShellStatus(), 0) << simResult.err;
}

}  // namespace
