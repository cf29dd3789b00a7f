#include "tools/lumora/series_host.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <lumora/hardware/registry_interfaces.h>
#include "dcspro/sim.h"
#include "tools/lumora/calibrate_host.h"
#include "tools/lumora/cli/picture_facts.h"
#include "tools/lumora/turntable_host.h"
#include "tools/series/contact_sheet.h"
#include "tools/series/studio_scene.h"

namespace lumora::host {
namespace {

// The picture size of the simulated studio's camera.
constexpr int kStudioWidth = 800, kStudioHeight = 600;

// The DCS Pro stand-in's scene call, from the copy the library loaded.
class DcsProScene {
  public:
    explicit DcsProScene(int32_t camera) : camera_(camera) {
        if (handle_)
            set_ =
                reinterpret_cast<decltype(set_)>(::dlsym(handle_, "sim_dcspro_set_capture_scene"));
    }
    ~DcsProScene() {
        if (handle_) {
            if (set_)
                set_(camera_, nullptr, 0, 0);
            ::dlclose(handle_);
        }
    }
    DcsProScene(const DcsProScene&) = delete;
    DcsProScene& operator=(const DcsProScene&) = delete;
    bool usable() const { return set_ != nullptr; }
    void Show(const std::vector<uint8_t>& rgb, int width, int height) {
        set_(camera_, rgb.data(), width, height);
    }

  private:
    int32_t camera_;
    void* handle_ = ::dlopen("libDCSPro3SLR.so", RTLD_NOW | RTLD_NOLOAD);
    decltype(&sim_dcspro_set_capture_scene) set_ = nullptr;
};

// The stand-in numbers its cameras in the order the registry lists them.
int32_t DcsProIndex(ICameraRegistry* cameras, int number) {
    int32_t index = 0;
    for (int32_t i = 0; i + 1 < number; ++i)
        index += std::string(cameras->GetCamera(i)->GetFileExtension()) == ".dcr";
    return index;
}

// What the camera should see, or nothing when the catalogue gives it no focal length in
// pixels (the series then says why its pictures are not calibrated).
std::optional<series::StudioCamera> StudioView(ICamera* camera, ICalibrationManager* manager,
                                               const series::SeriesPlan& plan) {
    const char* name = "";
    const char* serial = "";
    camera->GetName(&name);
    camera->GetSerialNumber(&serial);
    float focal = 0;
    if (!manager || manager->GetFocalLengthInPixels(name, serial, &focal, nullptr) != S_OK ||
        !(focal > 0))
        return std::nullopt;
    series::StudioCamera view;
    view.width = kStudioWidth;
    view.height = kStudioHeight;
    view.focalPixels = focal;
    view.distanceMm = plan.distanceMm.value_or(series::FramingDistanceMm(focal, kStudioHeight));
    view.heightMm = plan.heightMm.value_or(series::StudioObject::kHeightMm / 2);
    return view;
}

}  // namespace

int DcsProCamera(Library& lib) {
    auto* cameras = static_cast<ICameraRegistry*>(lib.Static(ICameraRegistry::IID));
    const int32_t count = cameras ? cameras->GetCameraCount() : 0;
    for (int32_t i = 0; i < count; ++i)
        if (std::string(cameras->GetCamera(i)->GetFileExtension()) == ".dcr")
            return i + 1;
    return 0;
}

SeriesJobOutcome RunSeriesJob(Library& lib, const SeriesJob& job,
                              const std::function<bool()>& stopRequested,
                              const series::CaptureSeries::Progress& progress) {
    auto* cameras = static_cast<ICameraRegistry*>(lib.Static(ICameraRegistry::IID));
    if (!cameras)
        throw std::runtime_error("the library has no camera registry");
    const int32_t count = cameras->GetCameraCount();
    if (job.camera < 1 || job.camera > count)
        throw std::runtime_error("there is no camera " + std::to_string(job.camera) + " (" +
                                 std::to_string(count) + " found; see 'lumora cameras')");
    series::SeriesDevices devices;
    devices.camera = cameras->GetCamera(job.camera - 1);

    std::string port = job.port;
    std::unique_ptr<sim::TurntableSim> sim;
    if (port.empty()) {
        sim = std::make_unique<sim::TurntableSim>(DemoTableOptions(job.steps));
        sim->Start();
        port = sim->path();
    }
    // A simulator is a new line: the access object opens the table on it afresh.
    devices.table =
        TurntableAccessOf(lib)->GetTurntable(sim != nullptr, port.c_str(), job.baud, job.steps);
    if (!devices.table)
        throw std::runtime_error("the turntable on " + port + " could not be opened");

    ComPtr<IPictureOpener> opener;
    opener.Attach(lib.Create<IPictureOpener>());
    devices.opener = opener.get();
    ComPtr<ICalibrationManager> manager;
    manager.Attach(CalibrationManagerOf(lib));
    devices.calibration = manager.get();

    series::SeriesPlan plan = job.plan;
    std::unique_ptr<DcsProScene> scene;
    if (job.studio && std::string(devices.camera->GetFileExtension()) == ".dcr") {
        scene = std::make_unique<DcsProScene>(DcsProIndex(cameras, job.camera));
        const auto view = StudioView(devices.camera, manager.get(), plan);
        if (scene->usable() && view) {
            plan.distanceMm = view->distanceMm;
            plan.heightMm = view->heightMm;
            plan.beforeShot = [&scene, view = *view, before = job.plan.beforeShot](int stop,
                                                                                   double angle) {
                if (before)
                    before(stop, angle);
                scene->Show(series::RenderStudioScene(view, angle), view.width, view.height);
            };
        }
    }

    SeriesJobOutcome out;
    series::CaptureSeries run(devices, plan);
    {
        // A stop asked for reaches the camera too, so that a wait inside a shot (a transfer
        // that hangs) ends at once rather than at its own time-out.
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::thread watcher;
        if (stopRequested)
            watcher = std::thread([&] {
                std::unique_lock lock(mutex);
                while (
                    !done.wait_for(lock, std::chrono::milliseconds(50), [&] { return finished; }))
                    if (stopRequested()) {
                        devices.camera->RequestStop();
                        break;
                    }
            });
        struct Join {
            std::mutex& m;
            std::condition_variable& cv;
            bool& finished;
            std::thread& t;
            ~Join() {
                {
                    std::lock_guard lock(m);
                    finished = true;
                }
                cv.notify_all();
                if (t.joinable())
                    t.join();
            }
        } join{mutex, done, finished, watcher};
        static_cast<series::SeriesOutcome&>(out) = run.Run(stopRequested, progress);
    }

    int taken = 0;
    for (const auto& r : out.record.pictures) taken += r.taken();
    if (taken > 0) {
        const auto start = std::chrono::steady_clock::now();
        try {
            series::WriteContactSheet(opener.get(), out.record, job.plan.folder,
                                      job.plan.folder / series::CaptureSeries::kContactSheetName);
            out.sheetWritten = true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "lumora series: contact sheet: %s\n", e.what());
        }
        out.sheetMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
    }
    return out;
}

}  // namespace lumora::host
