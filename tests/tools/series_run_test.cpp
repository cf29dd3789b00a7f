// A whole capture series through the real plug-in library (loaded with dlopen) and the pty
// turntable simulator, with a camera of the test's own registered as a host registers one:
// the pictures, their names and angles, the record, the contact sheet, and the clean stop and
// resume after each kind of fault.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>

#include <lumora/catalogue/calibration_interfaces.h>
#include <lumora/frame/com_ptr.h>
#include <lumora/frame/interaction.h>
#include <lumora/hardware/registry_interfaces.h>
#include "brx/image.h"
#include "frame/object.h"
#include "maid/sim.h"
#include "support/camera_jpeg.h"
#include "support/camera_lookup.h"
#include "support/loaded_module.h"
#include "support/ptpip_camera.h"
#include "support/temp_dir.h"
#include "support/temp_registry.h"
#include "tools/series/capture_series.h"
#include "tools/series/contact_sheet.h"
#include "tools/turntable_sim/turntable_sim.h"

namespace lumora::series {
namespace {

namespace fs = std::filesystem;

// A tethered camera as the series meets it: each shot is a camera JPEG written when the
// picture is saved. Faults: saves that fail, a camera that stops answering after some shots.
class StudioCamera final : public Object<StudioCamera, ICamera> {
  public:
    HRESULT GetName(const char** out) override { return *out = "DCS620x", S_OK; }
    HRESULT GetSerialNumber(const char** out) override { return *out = serialText, S_OK; }
    HRESULT MakeShut(uint32_t) override {
        if (shots == goneAfterShots)
            gone = true;
        if (gone)
            return E_FAIL;
        ++shots;
        return S_OK;
    }
    HRESULT SaveRawImageToDisk(uint32_t, const char* path) override {
        if (gone)
            return E_FAIL;
        if (failSaves > 0) {
            --failSaves;
            return E_FAIL;
        }
        samples::CameraJpeg jpeg;
        jpeg.serial = 4711;
        jpeg.width = jpeg.jpegWidth = width;
        // Taken a second after the last one, as a real shot would be: no two files alike.
        const int second = saved % 60, minute = saved / 60 % 60;
        jpeg.time = 0x00140000u | uint32_t((minute / 10) << 12 | (minute % 10) << 8) |
                    uint32_t((second / 10) << 4 | second % 10);
        jpeg.height = jpeg.jpegHeight = 64;
        jpeg.thumbWidth = 48;
        jpeg.thumbHeight = 32;
        try {
            test::WriteFile(path, jpeg.Bytes());
        } catch (...) {
            return E_FAIL;
        }
        ++saved;
        return S_OK;
    }
    HRESULT CheckConnection() override { return gone ? E_FAIL : S_OK; }
    HRESULT GetImageSize(uint32_t* out) override { return *out = 0, S_OK; }
    HRESULT GetImageCount(uint32_t* out, uint32_t*) override { return *out = 0, S_OK; }
    HRESULT Purge() override {
        if (failPurges > 0) {
            --failPurges;
            return E_FAIL;
        }
        return S_OK;
    }
    HRESULT MakeShutImage(uint32_t, brx::Snap**, uint32_t, uint32_t) override { return E_FAIL; }
    bool IsUnlocked() override { return true; }
    HRESULT RequestStop() override { return S_OK; }
    const char* GetFileExtension() override { return ".jpg"; }
    ICameraProperties* GetProperties() override { return nullptr; }

    int shots = 0, saved = 0;
    int width = 96;  // of the next picture
    const char* serialText = "4711";
    int failSaves = 0;
    int failPurges = 0;
    int goneAfterShots = -1;  // the camera stops answering at this shot; -1: never
    bool gone = false;
};

// The width of a picture: an image file as the image reader reads it, a raw file as the
// picture opener does; 0 when it does not open.
uint32_t PictureWidth(IPictureOpener* opener, const fs::path& path) {
    if (std::unique_ptr<brx::Snap> image = brx::ReadImage(path.c_str()))
        return uint32_t(image->width());
    IPicture* picture = nullptr;
    if (opener->OpenPicture(path.c_str(), &picture) != S_OK || !picture)
        return 0;
    uint32_t geometry[3] = {};
    const HRESULT hr = picture->GetGeometry(geometry);
    picture->Release();
    return hr == S_OK ? geometry[0] : 0;
}

class SeriesRun : public ::testing::Test {
  protected:
    // The order matters. The search path is set before the library is loaded, and AllocGlobalData
    // runs before the factory is used. The ASSERTs leave early on failure, so the members after
    // that point stay null and TearDown has to cope with it.
    void SetUp() override {
        setenv("LUMORA_LIBRARY_PATH", libraries_.str().c_str(), 1);  // no vendor stand-ins
        module_ = std::make_unique<test::LoadedModule>(test::BuiltLibrary("libLumora.so"));
        module_->Function<void (*)()>("AllocGlobalData")();
        // The symbol is an exported pointer variable: Symbol() gives the variable's address, and
        // one dereference gives the factory.
        factory_ = *static_cast<IObjectFactory**>(module_->Symbol("StaticIObjectFactory"));
        void* p = nullptr;
        ASSERT_EQ(factory_->CreateInstance(IPictureOpener::IID, &p), S_OK);
        opener_ = static_cast<IPictureOpener*>(p);
        ASSERT_EQ(factory_->CreateInstance(ICalibrationManager::IID, &p), S_OK);
        calibration_ = static_cast<ICalibrationManager*>(p);
        StartTable(sim::SimOptions{3600, 0, 200});
        camera_ = new StudioCamera;
        camera_->AddRef();
    }
    // gtest calls this even when SetUp failed, hence the null checks. The library's objects are
    // released before FreeGlobalData, and the module is unloaded last, because their code lives
    // inside it.
    void TearDown() override {
        if (camera_)
            camera_->Release();
        if (calibration_)
            calibration_->Release();
        if (opener_)
            opener_->Release();
        if (module_)
            module_->Function<int32_t (*)()>("FreeGlobalData")();
        module_.reset();
        unsetenv("LUMORA_LIBRARY_PATH");
    }

    // May be called again within a test, as the time-out test does: the earlier simulator is
    // destroyed and table_ is replaced by the turntable on the new simulator's path. The ASSERT
    // inside only leaves this function, not the test that called it.
    void StartTable(const sim::SimOptions& options) {
        sim_ = std::make_unique<sim::TurntableSim>(options);
        sim_->Start();
        auto* access =
            static_cast<ITurntableAccess*>(factory_->GetStaticObject(ITurntableAccess::IID));
        table_ = access->GetTurntable(true, sim_->path().c_str(), 9600, 3600);
        ASSERT_NE(table_, nullptr);
    }

    // Each call builds a new CaptureSeries, so a resumed run knows only what the series folder
    // tells it. The empty first argument means that nobody asks for a stop. reported_ grows across
    // runs and has to be cleared by a test that wants to see one run alone.
    SeriesOutcome Run(SeriesPlan plan, ICamera* camera = nullptr) {
        SeriesDevices d{table_, camera ? camera : camera_, opener_, calibration_};
        CaptureSeries series(d, plan);
        return series.Run({}, [&](const StopRecord& r, const StopTimes&, const SeriesRecord&) {
            reported_.push_back(r.stop);
        });
    }

    // Only the number of stops is given; the angles follow from it, so 4 stops are 90 degrees
    // apart. The 20 s limit is ample for the fast table of SetUp.
    SeriesPlan Plan(int stops) const {
        SeriesPlan p;
        p.folder = dir_ / "series";
        p.stops = stops;
        p.moveTimeoutMs = 20000;
        return p;
    }

    // Members are destroyed in reverse order, so the simulator goes before these folders are
    // removed.
    test::TempRegistry registry_;
    test::TempDir dir_, libraries_;
    std::unique_ptr<test::LoadedModule> module_;
    IObjectFactory* factory_ = nullptr;
    IPictureOpener* opener_ = nullptr;
    ICalibrationManager* calibration_ = nullptr;
    std::unique_ptr<sim::TurntableSim> sim_;
    ITurntable* table_ = nullptr;
    StudioCamera* camera_ = nullptr;
    std::vector<int> reported_;
};

TEST_F(SeriesRun, ShootsEveryStopAndRecordsIt) {
    SeriesOutcome out = Run(Plan(4));
    ASSERT_EQ(out.end, SeriesEnd::kComplete) << out.message;
    EXPECT_EQ(reported_, (std::vector<int>{0, 1, 2, 3}));
    // The checks read the record back from disk and not from the outcome, so they cover what a
    // later resume would find.
    SeriesRecord r = SeriesRecord::Load(dir_ / "series" / "series.json");
    ASSERT_EQ(r.pictures.size(), 4u);
    const char* kNames[] = {"series_000_000.0deg.jpg", "series_001_090.0deg.jpg",
                            "series_002_180.0deg.jpg", "series_003_270.0deg.jpg"};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const StopRecord& s = r.pictures[k];
        EXPECT_EQ(s.file, kNames[k]);
        EXPECT_TRUE(fs::is_regular_file(dir_ / "series" / s.file));
        EXPECT_DOUBLE_EQ(s.angleAsked, 90.0 * k);
        ASSERT_TRUE(s.angleRead);
        // The angle read back comes from the table and need not equal the one asked for, so a
        // small tolerance is allowed.
        EXPECT_NEAR(*s.angleRead, 90.0 * k, 0.2);
        EXPECT_EQ(s.model, "DCS620x");  // as the picture reports it
        EXPECT_EQ(s.serial, "4711");
        ASSERT_TRUE(s.pixelSizeUm) << s.error;
        // 7.8 um and 50 mm are the values that StudioAnswers, at the end of the file, gives for an
        // unknown camera. The focal length in pixels is then 50000 / 7.8, about 6410.
        EXPECT_NEAR(*s.pixelSizeUm, 7.8, 1e-3);
        ASSERT_TRUE(s.focalPixels) << s.error;
        EXPECT_NEAR(*s.focalPixels, 50e3 / *s.pixelSizeUm, 1.0);
        EXPECT_EQ(s.error, "");
    }
    // The series locks the table while it runs and must give it back however it ends; the fault
    // tests below check the same.
    EXPECT_TRUE(table_->IsUnlocked());

    fs::path sheet = dir_ / "series" / "contact.png";
    EXPECT_EQ(WriteContactSheet(opener_, r, dir_ / "series", sheet), 4);
    std::unique_ptr<brx::Snap> png = brx::ReadImage(sheet.c_str());
    ASSERT_TRUE(png);
    ContactSheetLayout layout;
    // Four pictures stand in one row, with a margin before the first and after each one. The
    // default layout built here has to agree with the one WriteContactSheet uses.
    EXPECT_EQ(png->width(), layout.margin + 4 * (layout.cellWidth + layout.margin));
}

// The library's calibration manager, counting the questions that reach it: each one reloads
// and saves the whole catalogue.
class CountingCalibration final : public Object<CountingCalibration, ICalibrationManager> {
  public:
    explicit CountingCalibration(ICalibrationManager* real) : real_(real) {}
    HRESULT SetRegistryRoot(const char* root) override { return real_->SetRegistryRoot(root); }
    HRESULT EditCameras(IUnknown* picture, WindowHandle parent) override {
        return real_->EditCameras(picture, parent);
    }
    HRESULT GetPixelSize(const char* model, const char* serial, float* out,
                         WindowHandle parent) override {
        ++asked;
        return real_->GetPixelSize(model, serial, out, parent);
    }
    HRESULT GetPicturePixelSize(IUnknown* picture, float* out, WindowHandle parent) override {
        ++asked;
        return real_->GetPicturePixelSize(picture, out, parent);
    }
    HRESULT GetFocalLengthInPixels(const char* model, const char* serial, float* out,
                                   WindowHandle parent) override {
        ++asked;
        return real_->GetFocalLengthInPixels(model, serial, out, parent);
    }
    HRESULT GetPictureFocalLengthInPixels(IUnknown* picture, float* out,
                                          WindowHandle parent) override {
        ++asked;
        return real_->GetPictureFocalLengthInPixels(picture, out, parent);
    }
    HRESULT GetLastError(IStringSink* sink) override { return real_->GetLastError(sink); }

    int asked = 0;

  private:
    ICalibrationManager* real_;
};

// The catalogue is asked about the series' camera once (pixel size and focal length), not at
// every stop, and every stop carries the same answers; a new series asks afresh.
TEST_F(SeriesRun, TheCatalogueIsAskedOncePerSeries) {
    auto counting = ComPtr<CountingCalibration>::Adopt(new CountingCalibration(calibration_));
    counting->AddRef();
    for (const char* folder : {"first", "second"}) {
        SCOPED_TRACE(folder);
        counting->asked = 0;
        SeriesPlan plan = Plan(4);
        plan.folder = dir_ / folder;
        CaptureSeries series(SeriesDevices{table_, camera_, opener_, counting.get()}, plan);
        SeriesOutcome out = series.Run({}, {});
        ASSERT_EQ(out.end, SeriesEnd::kComplete) << out.message;
        EXPECT_EQ(counting->asked, 2);
        ASSERT_EQ(out.record.pictures.size(), 4u);
        for (const StopRecord& s : out.record.pictures) {
            SCOPED_TRACE(s.stop);
            EXPECT_EQ(s.error, "");
            ASSERT_TRUE(s.pixelSizeUm && s.focalPixels);
            EXPECT_NEAR(*s.pixelSizeUm, 7.8, 1e-3);
            EXPECT_EQ(*s.focalPixels, *out.record.pictures[0].focalPixels);
        }
    }
}

TEST_F(SeriesRun, AFolderHoldingASeriesIsNotOverwritten) {
    ASSERT_EQ(Run(Plan(2)).end, SeriesEnd::kComplete);
    // A plan that does not fit the folder is refused by an exception, whereas a fault during the
    // run is returned as kFailed. The shot count at the end shows that the refusals came before
    // any exposure.
    EXPECT_THROW(Run(Plan(2)), std::runtime_error);
    // Even with resume set, a plan of 3 stops does not match the recorded series of 2.
    SeriesPlan other = Plan(3);
    other.resume = true;
    EXPECT_THROW(Run(other), std::runtime_error);  // not the series that is there
    EXPECT_EQ(camera_->shots, 2);
}

TEST_F(SeriesRun, ALostPictureIsShotOnceMoreThenTheSeriesStops) {
    // Stop 0 takes two shots, the first one lost, and stop 1 takes one: 3 in all.
    camera_->failSaves = 1;  // one retry saves it
    ASSERT_EQ(Run(Plan(2)).end, SeriesEnd::kComplete);
    EXPECT_EQ(camera_->shots, 3);

    // Two failures use up both attempts at stop 0. They also bring failSaves back to 0, so the
    // resume further down finds a working camera.
    camera_->failSaves = 2;
    SeriesPlan p = Plan(2);
    p.folder = dir_ / "again";
    SeriesOutcome out = Run(p);
    EXPECT_EQ(out.end, SeriesEnd::kFailed);
    EXPECT_NE(out.message.find("stop 0: the camera's picture could not be saved"),
              std::string::npos)
        << out.message;
    EXPECT_TRUE(table_->IsUnlocked());
    // A failed stop must not leave its unfinished picture behind under the ".part" name.
    EXPECT_FALSE(fs::exists(p.folder / "series_000_000.0deg.jpg.part"));
    // The record says why; a resume takes the whole series.
    SeriesRecord r = SeriesRecord::Load(p.folder / "series.json");
    EXPECT_EQ(r.FirstMissingStop(), 0);
    EXPECT_EQ(r.stopped, out.message);
    p.resume = true;
    ASSERT_EQ(Run(p).end, SeriesEnd::kComplete);
    // When nothing is missing, FirstMissingStop() equals the number of stops, here 2.
    EXPECT_EQ(SeriesRecord::Load(p.folder / "series.json").FirstMissingStop(), 2);
}

// A throw out of the host's hooks ends the series as a fault does: the turntable is left
// unlocked, so that the next series can take it.
TEST_F(SeriesRun, AThrowMidSeriesLeavesTheTurntableUnlocked) {
    struct Case {
        const char* name;
        bool fromBeforeShot;  // else from the progress report
    };
    for (const Case& c : {Case{"beforeShot", true}, Case{"progress", false}}) {
        SCOPED_TRACE(c.name);
        SeriesPlan p = Plan(3);
        p.folder = dir_ / c.name;
        if (c.fromBeforeShot)
            p.beforeShot = [](int stop, double) {
                if (stop == 1)
                    throw std::runtime_error("the host's light failed");
            };
        SeriesDevices d{table_, camera_, opener_, calibration_};
        CaptureSeries series(d, p);
        EXPECT_THROW(series.Run({},
                                [&](const StopRecord& r, const StopTimes&, const SeriesRecord&) {
                                    if (!c.fromBeforeShot && r.stop == 1)
                                        throw std::bad_alloc();
                                }),
                     std::exception);
        EXPECT_TRUE(table_->IsUnlocked());
        p.folder = dir_ / (std::string(c.name) + "-next");
        p.beforeShot = nullptr;
        EXPECT_EQ(Run(p).end, SeriesEnd::kComplete);
    }
}

TEST_F(SeriesRun, ACameraThatDisappearsStopsTheSeriesAndAResumeFinishesIt) {
    // Stops 0 and 1 are shot, and the third exposure, at stop 2, meets a camera that is gone.
    camera_->goneAfterShots = 2;
    SeriesPlan p = Plan(4);
    SeriesOutcome out = Run(p);
    EXPECT_EQ(out.end, SeriesEnd::kFailed);
    EXPECT_NE(out.message.find("stop 2: the camera no longer answers"), std::string::npos)
        << out.message;
    SeriesRecord r = SeriesRecord::Load(p.folder / "series.json");
    EXPECT_EQ(r.FirstMissingStop(), 2);
    EXPECT_TRUE(fs::exists(p.folder / "series_001_090.0deg.jpg"));
    EXPECT_TRUE(table_->IsUnlocked());

    // Both fields have to be reset. shots is still 2, so with the old limit the first resumed
    // exposure would make the camera disappear again.
    camera_->goneAfterShots = -1;  // plugged in again
    camera_->gone = false;
    p.resume = true;
    // Drops the stops of the first run, so the list shows that the resume shot only 2 and 3 and
    // did not repeat the pictures already there.
    reported_.clear();
    ASSERT_EQ(Run(p).end, SeriesEnd::kComplete);
    EXPECT_EQ(reported_, (std::vector<int>{2, 3}));
    EXPECT_EQ(SeriesRecord::Load(p.folder / "series.json").FirstMissingStop(), 4);
}

TEST_F(SeriesRun, AResumeWithAnotherCameraIsRefusedAndNamesTheSeriesCamera) {
    camera_->goneAfterShots = 2;
    SeriesPlan p = Plan(4);
    ASSERT_EQ(Run(p).end, SeriesEnd::kFailed);
    StudioCamera* other = new StudioCamera;
    other->AddRef();
    other->serialText = "815";
    p.resume = true;
    try {
        Run(p, other);
        ADD_FAILURE() << "resumed with another camera";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("was taken with the camera \"DCS620x 4711\""),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(other->shots, 0);
    other->Release();
    // The record still names the series' own camera, and that camera finishes it.
    EXPECT_EQ(SeriesRecord::Load(p.folder / "series.json").camera, "DCS620x 4711");
    camera_->gone = false;
    camera_->goneAfterShots = -1;
    ASSERT_EQ(Run(p).end, SeriesEnd::kComplete);
}

TEST_F(SeriesRun, TheFirstCauseOfAFailedStopIsKept) {
    camera_->failSaves = 1;
    camera_->goneAfterShots = 1;  // the save fails, then the camera is gone for the second try
    SeriesOutcome out = Run(Plan(2));
    EXPECT_EQ(out.end, SeriesEnd::kFailed);
    EXPECT_EQ(out.message.find("stop 0: the camera's picture could not be saved"), 0u)
        << out.message;
    EXPECT_NE(out.message.find("once more: the camera no longer answers"), std::string::npos)
        << out.message;
    EXPECT_EQ(SeriesRecord::Load(dir_ / "series" / "series.json").Find(0)->error,
              out.message.substr(std::strlen("stop 0: ")));
}

TEST_F(SeriesRun, ACameraThatCannotBeClearedBeforeTheFirstShotIsNotShot) {
    camera_->failPurges = 1;  // the second try clears it
    ASSERT_EQ(Run(Plan(2)).end, SeriesEnd::kComplete);
    EXPECT_EQ(camera_->shots, 2);

    camera_->failPurges = 2;
    SeriesPlan p = Plan(2);
    p.folder = dir_ / "again";
    SeriesOutcome out = Run(p);
    EXPECT_EQ(out.end, SeriesEnd::kFailed);
    EXPECT_EQ(out.message,
              "stop 0: the pictures already in the camera could not be cleared (0x80000008)");
    EXPECT_EQ(camera_->shots, 2);  // none for this series
    EXPECT_EQ(SeriesRecord::Load(p.folder / "series.json").FirstMissingStop(), 0);
}

TEST_F(SeriesRun, AMoveThatDoesNotFinishInTimeStopsTheTable) {
    // Takes the place of the fast table that SetUp started.
    StartTable(sim::SimOptions{3600, 0, 0.5});  // far too slow for the time-out
    SeriesPlan p = Plan(4);
    // The table stands at 0, so starting at 90 makes the very first stop need a move, and the
    // time-out strikes before any picture is taken.
    p.start = 90;
    p.moveTimeoutMs = 300;
    SeriesOutcome out = Run(p);
    EXPECT_EQ(out.end, SeriesEnd::kFailed);
    EXPECT_NE(out.message.find("stop 0: the turntable did not reach 90.0\u00b0 within 0.3 s"),
              std::string::npos)
        << out.message;
    EXPECT_EQ(camera_->shots, 0);
    EXPECT_TRUE(table_->IsUnlocked());
    // Giving up is not enough: the table must be told to stop, or it would go on turning after the
    // series has ended.
    EXPECT_FALSE(sim_->Moving());
    EXPECT_EQ(SeriesRecord::Load(p.folder / "series.json").FirstMissingStop(), 0);
}

// A small file system of its own fills up during the series.
class SmallDisk {
  public:
    // The folder has to exist before something can be mounted on it. A refused mount is only
    // noted, so the test can skip itself instead of filling the real disk.
    explicit SmallDisk(const fs::path& where) : path_(where) {
        fs::create_directories(path_);
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=96k") == 0;
    }
    // Unmounts only what was mounted. The object is local to the test body, so this runs before
    // the fixture removes the temporary folder around it.
    ~SmallDisk() {
        if (mounted_)
            ::umount(path_.c_str());
    }
    bool mounted() const { return mounted_; }

  private:
    fs::path path_;
    bool mounted_ = false;
};

TEST_F(SeriesRun, AFullDiskStopsTheSeriesAndKeepsWhatWasTaken) {
    SmallDisk disk(dir_ / "disk");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    // Forty pictures with their record are meant to be more than 96 KiB can hold, so the series
    // has to break off somewhere between the first stop and the last.
    SeriesPlan p = Plan(40);
    p.folder = dir_ / "disk" / "series";
    SeriesOutcome out = Run(p);
    EXPECT_EQ(out.end, SeriesEnd::kFailed);
    // A full disk may be reported in either of two wordings, and both are accepted.
    EXPECT_TRUE(out.message.find("is full") != std::string::npos ||
                out.message.find("No space left on device") != std::string::npos)
        << out.message;
    EXPECT_TRUE(table_->IsUnlocked());
    // The record on disk is whole and names only pictures that are there.
    SeriesRecord r = SeriesRecord::Load(p.folder / "series.json");
    const int kept = r.FirstMissingStop();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 40);
    for (const StopRecord& s : r.pictures) {
        // An entry can exist for a stop without a picture, so only those that count as taken must
        // have their file.
        if (s.taken()) {
            EXPECT_TRUE(fs::is_regular_file(p.folder / s.file)) << s.file;
        }
    }
    // Leftovers would show up by their extension: a ".part" picture, or a temporary record whose
    // extension is ".tmp-" and the process id.
    for (auto& e : fs::directory_iterator(p.folder)) {
        EXPECT_EQ(e.path().extension(), e.path().filename() == "series.json" ? ".json" : ".jpg")
            << e.path();
    }
}

TEST_F(SeriesRun, ALockedTurntableIsLeftAlone) {
    // The test plays the other owner and holds the lock before the series starts. The series must
    // fail to get it and, just as important, must not release a lock it never took.
    ASSERT_EQ(table_->Lock(), 0);
    SeriesOutcome out = Run(Plan(2));
    EXPECT_EQ(out.end, SeriesEnd::kFailed);
    EXPECT_EQ(out.message, "the turntable is in use by another series");
    EXPECT_FALSE(table_->IsUnlocked());  // still the other owner's
    table_->Unlock();
}

TEST_F(SeriesRun, AStopRequestEndsAfterTheCurrentPicture) {
    bool stop = false;
    SeriesDevices d{table_, camera_, opener_, calibration_};
    CaptureSeries series(d, Plan(4));
    // The flag is set while stop 1 is being reported, after its picture is saved, and the series
    // sees it before it shoots stop 2. That leaves two pictures, and a record from which a resume
    // would start at 2.
    SeriesOutcome out = series.Run([&] { return stop; },
                                   [&](const StopRecord& r, const StopTimes&, const SeriesRecord&) {
                                       if (r.stop == 1)
                                           stop = true;
                                   });
    EXPECT_EQ(out.end, SeriesEnd::kInterrupted);
    EXPECT_EQ(camera_->saved, 2);
    EXPECT_TRUE(table_->IsUnlocked());
    EXPECT_EQ(SeriesRecord::Load(dir_ / "series" / "series.json").FirstMissingStop(), 2);
}

// The same job with the cameras of the hardware registry: the DCS315, DCS Pro and Nikon
// drivers over their vendor stand-ins, which the library finds beside itself.
class SeriesOnStandIns : public SeriesRun {
  protected:
    void SetUp() override {
        SeriesRun::SetUp();
        unsetenv("LUMORA_LIBRARY_PATH");
        // The PDC stand-in has no camera of its own: one is attached before the registry
        // lists its cameras. The file is the one the driver loads beside the library.
        pdc_ = ::dlopen(test::BuiltLibrary("libPDC_SDK.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(pdc_, nullptr) << ::dlerror();
        Pdc<void()>("sim_reset")();
        pdcCamera_ = Pdc<int32_t(const char*, const char*)>("sim_add_camera")("DCS315C", "K315-7");
        auto* cameras =
            static_cast<ICameraRegistry*>(factory_->GetStaticObject(ICameraRegistry::IID));
        const int32_t dcs315 = test::FindCamera(cameras, "DCS315C");
        ASSERT_GE(dcs315, 0);
        dcs315_ = cameras->GetCamera(dcs315);
        const int32_t index = test::FindCamera(cameras, "DCS 760");
        ASSERT_GE(index, 0);
        dcsPro_ = cameras->GetCamera(index);
        const int32_t nikon = test::FindCamera(cameras, "NIKON D1X");
        ASSERT_GE(nikon, 0);
        nikon_ = cameras->GetCamera(nikon);
        standIn_ = ::dlopen("libDCSPro3SLR.so", RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(standIn_, nullptr);
        maid_ = ::dlopen("libD1_Mod.so", RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(maid_, nullptr);
    }
    void TearDown() override {
        if (standIn_)
            ::dlclose(standIn_);
        if (maid_)
            ::dlclose(maid_);
        SeriesRun::TearDown();
        if (pdc_)
            ::dlclose(pdc_);
    }
    template <class F>
    F* Control(const char* name) {
        return reinterpret_cast<F*>(::dlsym(standIn_, name));
    }
    template <class F>
    F* Maid(const char* name) {
        return reinterpret_cast<F*>(::dlsym(maid_, name));
    }
    template <class F>
    F* Pdc(const char* name) {
        return reinterpret_cast<F*>(::dlsym(pdc_, name));
    }

    ICamera* dcs315_ = nullptr;
    int32_t pdcCamera_ = -1;
    void* pdc_ = nullptr;
    ICamera* dcsPro_ = nullptr;
    ICamera* nikon_ = nullptr;
    void* standIn_ = nullptr;
    void* maid_ = nullptr;
    static constexpr uint32_t kNikonSource = 1;  // the camera connected after loading
};

TEST_F(SeriesOnStandIns, EveryStopSavesThePictureTakenThere) {
    auto* dcs315Size = Pdc<void(int32_t, uint32_t, uint32_t)>("sim_set_sensor");
    auto* dcsProSize = Control<void(int32_t, int32_t)>("sim_dcspro_set_capture_size");
    auto* nikonCapture = Maid<void(uint32_t, uint32_t, int, int, int)>("sim_maid_set_capture");
    auto* nikonAdd = Maid<uint32_t(uint32_t, uint32_t, int, int, int)>("sim_maid_add_picture");
    ASSERT_TRUE(dcs315Size && dcsProSize && nikonCapture && nikonAdd);
    // Each stop's picture has a width of its own, so that every file shows which shot it is;
    // a picture taken before the series, and left in the camera, is narrower than all of them.
    auto widthAt = [](int stop) { return 64 + 16 * stop; };
    constexpr int kEarlier = 32;
    struct Case {
        const char* name;
        ICamera* camera;
        std::function<void(int width)> aim;  // the width of the camera's next picture
    } const kCases[] = {
        {"studio", camera_, [&](int w) { camera_->width = w; }},
        {"DCS315", dcs315_, [&](int w) { dcs315Size(pdcCamera_, uint32_t(w), 48); }},
        {"DCS Pro", dcsPro_, [&](int w) { dcsProSize(w, 48); }},
        {"Nikon D1X", nikon_,
         [&](int w) { nikonCapture(kNikonSource, kMaidFileJpeg, w, 48, 500); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.camera != camera_) {
            // Earlier shooting, downloaded and left in the camera (the studio camera keeps
            // nothing between shots).
            c.aim(kEarlier);
            ASSERT_EQ(c.camera->MakeShut(0xFFFFFFFFu), S_OK);
            ASSERT_EQ(c.camera->SaveRawImageToDisk(0, (dir_ / c.name).c_str()), S_OK);
        }
        SeriesPlan p = Plan(4);
        p.folder = dir_ / (std::string(c.name) + " series");
        p.beforeShot = [&](int stop, double) { c.aim(widthAt(stop)); };
        SeriesOutcome out = Run(p, c.camera);
        ASSERT_EQ(out.end, SeriesEnd::kComplete) << out.message;
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            const StopRecord* s = out.record.Find(k);
            ASSERT_TRUE(s && s->taken());
            EXPECT_EQ(PictureWidth(opener_, p.folder / s->file), uint32_t(widthAt(k)));
        }
    }
    // A capture that never lands fails its stop instead of saving a picture from before.
    Maid<void(uint32_t, uint32_t)>("sim_maid_set_fault")(kMaidFaultCaptureNeverLands, 0);
    nikonAdd(kNikonSource, kMaidFileJpeg, kEarlier, 32, 1);  // a picture already on the card
    SeriesPlan p = Plan(4);
    p.folder = dir_ / "never";
    SeriesOutcome out = Run(p, nikon_);
    EXPECT_EQ(out.end, SeriesEnd::kFailed);
    EXPECT_EQ(out.record.FirstMissingStop(), 0) << out.message;
    EXPECT_EQ(out.message.rfind("stop 0: ", 0), 0u) << out.message;
    Maid<void(uint32_t, uint32_t)>("sim_maid_set_fault")(kMaidFaultNone, 0);
}

TEST_F(SeriesOnStandIns, ALostNikonIsReportedAsACameraThatNoLongerAnswers) {
    auto* remove = Maid<void(uint32_t)>("sim_maid_remove_camera");
    ASSERT_NE(remove, nullptr);
    SeriesPlan p = Plan(3);
    p.beforeShot = [&](int stop, double) {
        if (stop == 1)
            remove(kNikonSource);
    };
    SeriesOutcome out = Run(p, nikon_);
    EXPECT_EQ(out.end, SeriesEnd::kFailed);
    EXPECT_EQ(out.message.rfind("stop 1: the camera no longer answers", 0), 0u) << out.message;
    EXPECT_EQ(SeriesRecord::Load(p.folder / "series.json").FirstMissingStop(), 1);
}

TEST_F(SeriesOnStandIns, AStopRequestCutsAHungNikonTransferShort) {
    auto* fault = Maid<void(uint32_t, uint32_t)>("sim_maid_set_fault");
    auto* pending = Maid<uint32_t()>("sim_maid_pending_completions");
    ASSERT_TRUE(fault && pending);
    std::atomic<bool> stop{false};
    SeriesPlan p = Plan(2);
    // The first piece never comes: without a stop the download waits for its whole time-out.
    p.beforeShot = [&](int, double) { fault(kMaidFaultPieceNeverDelivered, 0); };
    std::thread asker([&] {
        // Asks as soon as the download waits for a completion that will never come.
        while (pending() == 0 || !fs::exists(p.folder))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop = true;
        nikon_->RequestStop();
    });
    SeriesDevices d{table_, nikon_, opener_, calibration_};
    CaptureSeries series(d, p);
    SeriesOutcome out = series.Run([&] { return stop.load(); }, {});
    asker.join();
    fault(kMaidFaultNone, 0);
    EXPECT_EQ(out.end, SeriesEnd::kInterrupted) << out.message;
    EXPECT_EQ(out.record.FirstMissingStop(), 0);
    EXPECT_TRUE(table_->IsUnlocked());
    EXPECT_EQ(pending(), 0u);  // the closed transfer let its completion go
}

TEST_F(SeriesOnStandIns, ADcsProSeriesIsTakenAndItsPicturesOpenAsRaws) {
    SeriesOutcome out = Run(Plan(4), dcsPro_);
    ASSERT_EQ(out.end, SeriesEnd::kComplete) << out.message;
    SeriesRecord r = SeriesRecord::Load(dir_ / "series" / "series.json");
    ASSERT_EQ(r.FirstMissingStop(), 4);
    // The extension changes with the camera: .dcr here, .jpg with StudioCamera.
    EXPECT_EQ(r.pictures[3].file, "series_003_270.0deg.dcr");
    for (const StopRecord& s : r.pictures) {
        SCOPED_TRACE(s.file);
        EXPECT_EQ(s.model, "DCS 760");
        EXPECT_EQ(s.serial, "K760-01001");
        IPicture* picture = nullptr;
        ASSERT_EQ(opener_->OpenPicture((dir_ / "series" / s.file).c_str(), &picture), S_OK);
        void* setting = nullptr;  // raw kinds carry an image-type setting
        // A successful QueryInterface hands over a reference of its own, so the setting is
        // released separately from the picture. EXPECT instead of ASSERT lets the loop reach both
        // releases even on failure.
        EXPECT_EQ(picture->QueryInterface(IImageTypeSetting::IID, &setting), S_OK);
        if (setting)
            static_cast<IUnknown*>(setting)->Release();
        picture->Release();
    }
    EXPECT_EQ(WriteContactSheet(opener_, r, dir_ / "series", dir_ / "contact.png"), 4);
}

TEST_F(SeriesOnStandIns, ACameraUnpluggedMidSeriesStopsItCleanly) {
    auto* unplug = Control<void(int32_t)>("sim_dcspro_unplug");
    ASSERT_NE(unplug, nullptr);
    SeriesPlan p = Plan(4);
    // The hook is called with the stop's number before its exposure, so stops 0 and 1 are already
    // saved when the camera goes away at stop 2.
    p.beforeShot = [&](int stop, double) {
        if (stop == 2)
            unplug(0);
    };
    SeriesOutcome out = Run(p, dcsPro_);
    EXPECT_EQ(out.end, SeriesEnd::kFailed);
    // The same message as with StudioCamera: a real driver's failure has to be recognised as a
    // lost camera too, not as a picture that could not be saved.
    EXPECT_NE(out.message.find("stop 2: the camera no longer answers"), std::string::npos)
        << out.message;
    EXPECT_TRUE(table_->IsUnlocked());
    SeriesRecord r = SeriesRecord::Load(p.folder / "series.json");
    EXPECT_EQ(r.FirstMissingStop(), 2);
    EXPECT_TRUE(fs::is_regular_file(p.folder / "series_001_090.0deg.dcr"));
}

// A camera of today through the gPhoto2 driver: libgphoto2's own PTP driver talks to the
// simulated PTP/IP camera named in the driver's setting. Every stop's picture is a capture of
// its own (the camera stamps its capture number into it), calibrated by its EXIF model and serial.
class SeriesOnGphoto2 : public SeriesRun {
  protected:
    void SetUp() override {
        SeriesRun::SetUp();
        unsetenv("LUMORA_LIBRARY_PATH");
        // libgphoto2 keeps the host's PTP/IP GUID under $HOME.
        setenv("HOME", home_.str().c_str(), 1);
        PtpipSimConfig config{};
        config.model = "Lumora Z9";
        config.serial = "LPC000777";
        config.width = 96;
        config.height = 64;
        sim_ = std::make_unique<test::SimCamera>(config);
        test::NameCamera("studio", "PTP/IP Camera", sim_->path());
        auto* cameras =
            static_cast<ICameraRegistry*>(factory_->GetStaticObject(ICameraRegistry::IID));
        const int32_t index = test::FindCamera(cameras, "Lumora Z9");
        ASSERT_GE(index, 0);
        gphoto2_ = cameras->GetCamera(index);
    }

    test::TempDir home_;
    std::unique_ptr<test::SimCamera> sim_;
    ICamera* gphoto2_ = nullptr;
};

TEST_F(SeriesOnGphoto2, EightStopsGiveEightDistinctCalibratedPicturesAndAContactSheet) {
    SeriesPlan p = Plan(8);
    SeriesOutcome out = Run(p, gphoto2_);
    ASSERT_EQ(out.end, SeriesEnd::kComplete) << out.message;
    SeriesRecord r = SeriesRecord::Load(p.folder / "series.json");
    ASSERT_EQ(r.pictures.size(), 8u);
    std::set<std::string> contents;
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        const StopRecord& s = r.pictures[size_t(k)];
        EXPECT_EQ(fs::path(s.file).extension(), ".jpg");
        contents.insert(test::ReadFile(p.folder / s.file));
        EXPECT_EQ(s.model, "Lumora Z9");
        EXPECT_EQ(s.serial, "LPC000777");
        ASSERT_TRUE(s.pixelSizeUm) << s.error;
        EXPECT_NEAR(*s.pixelSizeUm, 7.8, 1e-3);
        ASSERT_TRUE(s.focalPixels) << s.error;
        EXPECT_EQ(s.error, "");
    }
    EXPECT_EQ(contents.size(), 8u);
    // Each save took its capture off the card.
    EXPECT_EQ(sim_ptpip_object_count(sim_->camera), 0u);
    EXPECT_EQ(sim_ptpip_capture_count(sim_->camera), 8u);
    EXPECT_EQ(WriteContactSheet(opener_, r, p.folder, p.folder / "contact.png"), 8);
}

}  // namespace
}  // namespace lumora::series

namespace {

// The studio's answers to the library's questions, as a host gives them: an unknown camera is
// added to the catalogue with a pixel size of 7.8 um and a 50 mm focal length of its own.
class StudioAnswers final : public lumora::Interaction {
  public:
    void Message(WindowHandle, const brx::cstring&, const brx::cstring&) override {}
    bool AskYesNo(WindowHandle, const brx::cstring&, const brx::cstring&) override { return true; }
    std::optional<std::string> ChooseFile(const lumora::FileDialogRequest&) override { return {}; }
    bool Prompt(lumora::PromptRequest&) override { return false; }
    // The question that matters to the series; the file, prompt and lens questions are declined.
    // The camera is added first, then given its values, and Ok() closes the dialog, its result
    // deciding whether the question counts as answered. With no actions to work on, it is declined
    // as well.
    bool AllCameras(lumora::AllCamerasRequest& request) override {
        if (!request.actions)
            return false;
        request.actions->AddFilteredCamera();
        request.actions->SetPixelSize(7.8f);
        request.actions->SetCameraFocalLength(50);
        return request.actions->Ok() == S_OK;
    }
    bool AllLenses(lumora::AllLensesRequest&) override { return false; }
};

}  // namespace

// C linkage and default visibility keep the name unmangled and exported, so that it can be looked
// up by name at run time. The object is a function-local static: it is built at the first call and
// the pointer stays valid until the process exits, so nobody has to free it.
extern "C" __attribute__((visibility("default"))) lumora::Interaction* LumoraHostInteraction() {
    static StudioAnswers answers;
    return &answers;
}
