/*
 * Runs a turntable capture series from start to finish: it picks the camera by its registry
 * number, opens the table, runs the stops and then makes the contact sheet. With a studio job, a
 * hook placed in the plan renders the scene for the current angle and shows it to the simulated
 * camera before the shot. While the series runs, a second thread polls for a stop request and
 * passes it to the camera. The devices, the simulator and the scene are locals of RunSeriesJob,
 * declared before the series object so that they outlive it.
 */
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
#include "pdc/sim.h"
#include "tools/lumora/calibrate_host.h"
#include "tools/lumora/cli/picture_facts.h"
#include "tools/lumora/turntable_host.h"
#include "tools/series/contact_sheet.h"
#include "tools/series/studio_scene.h"

namespace lumora::host {
namespace {

// The picture size of the simulated studio's camera.
constexpr int kStudioWidth = 800, kStudioHeight = 600;

// A camera stand-in's scene call, from the copy the library loaded: the DCS Pro's and the
// DCS315's (PDC) cameras can be shown a scene; the others take no pictures from the host.
class StandInScene {
  public:
    // The scene control for the camera the registry lists as `number`, or one that is not
    // usable.
    StandInScene(ICameraRegistry* cameras, int number) {
        // The number is 1-based and GetCamera counts from 0; the caller has to check the range
        // first, as RunSeriesJob does.
        const std::string extension = cameras->GetCamera(number - 1)->GetFileExtension();
        // Each stand-in numbers its cameras in the order the registry lists them.
        int32_t index = 0;
        // Counts earlier cameras with the same extension. With .dcr, .tif, .dcr listed and number
        // 3, only the first matches, so index is 1.
        for (int32_t i = 0; i + 1 < number; ++i)
            index += cameras->GetCamera(i)->GetFileExtension() == extension;
        if (extension == ".dcr") {
            // RTLD_NOLOAD gives a handle only if the library is already in the process, so the
            // call reaches the copy the camera uses. Otherwise the handle is null, show_ stays
            // empty and usable() is false.
            handle_ = ::dlopen("libDCSPro3SLR.so", RTLD_NOW | RTLD_NOLOAD);
            if (auto* set = handle_ ? reinterpret_cast<decltype(&sim_dcspro_set_capture_scene)>(
                                          ::dlsym(handle_, "sim_dcspro_set_capture_scene"))
                                    : nullptr)
                show_ = [set, index](const uint8_t* rgb, int w, int h) { set(index, rgb, w, h); };
        } else if (extension == ".tif") {
            handle_ = ::dlopen("libPDC_SDK.so", RTLD_NOW | RTLD_NOLOAD);
            if (auto* set = handle_ ? reinterpret_cast<decltype(&sim_set_capture_scene)>(
                                          ::dlsym(handle_, "sim_set_capture_scene"))
                                    : nullptr)
                show_ = [set, index](const uint8_t* rgb, int w, int h) {
                    set(index, rgb, uint32_t(w), uint32_t(h));
                };
        }
    }
    ~StandInScene() {
        // This must come before dlclose, because show_ calls a function inside that library. The
        // dlclose balances the reference that dlopen took, even with RTLD_NOLOAD.
        if (show_)
            show_(nullptr, 0, 0);
        if (handle_)
            ::dlclose(handle_);
    }
    StandInScene(const StandInScene&) = delete;
    StandInScene& operator=(const StandInScene&) = delete;
    bool usable() const { return bool(show_); }
    // Call this only when usable() is true; an empty std::function throws std::bad_function_call.
    void Show(const std::vector<uint8_t>& rgb, int width, int height) {
        show_(rgb.data(), width, height);
    }

  private:
    void* handle_ = nullptr;
    std::function<void(const uint8_t*, int, int)> show_;
};

// What the camera should see, or nothing when the catalogue gives it no focal length in
// pixels (the series then says why its pictures are not calibrated).
std::optional<series::StudioCamera> StudioView(ICamera* camera, ICalibrationManager* manager,
                                               const series::SeriesPlan& plan) {
    const char* name = "";
    const char* serial = "";
    camera->GetName(&name);
    camera->GetSerialNumber(&serial);
    float focal = 0;
    // Written as !(focal > 0) so that a NaN is refused along with zero and negative values.
    if (!manager || manager->GetFocalLengthInPixels(name, serial, &focal, nullptr) != S_OK ||
        !(focal > 0))
        return std::nullopt;
    series::StudioCamera view;
    view.width = kStudioWidth;
    view.height = kStudioHeight;
    view.focalPixels = focal;
    // A distance or height given in the plan wins; the studio's own values only fill the gaps.
    view.distanceMm = plan.distanceMm.value_or(series::FramingDistanceMm(focal, kStudioHeight));
    view.heightMm = plan.heightMm.value_or(series::StudioObject::kHeightMm / 2);
    return view;
}

}  // namespace

int DcsProCamera(Library& lib) {
    auto* cameras = static_cast<ICameraRegistry*>(lib.Static(ICameraRegistry::IID));
    const int32_t count = cameras ? cameras->GetCameraCount() : 0;
    // The std::string makes this a comparison of text, not of pointers. The answer is 1-based,
    // which leaves 0 free to mean that none was found.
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
    // With two cameras, 1 and 2 pass while 0 and 3 throw, so the GetCamera index below stays in
    // range.
    if (job.camera < 1 || job.camera > count)
        throw std::runtime_error("there is no camera " + std::to_string(job.camera) + " (" +
                                 std::to_string(count) + " found; see 'lumora cameras')");
    series::SeriesDevices devices;
    devices.camera = cameras->GetCamera(job.camera - 1);

    std::string port = job.port;
    std::unique_ptr<sim::TurntableSim> sim;
    // An empty port starts the simulator, and its path then stands in for the port. The simulator
    // has to live until the series is over, hence the pointer outside this block.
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

    // A copy, because the job is const and the studio may fill in distance, height and the hook.
    series::SeriesPlan plan = job.plan;
    std::unique_ptr<StandInScene> scene;
    if (job.studio) {
        scene = std::make_unique<StandInScene>(cameras, job.camera);
        const auto view = StudioView(devices.camera, manager.get(), plan);
        // If either is lacking, the series still runs, with the plan as the job gave it.
        if (scene->usable() && view) {
            plan.distanceMm = view->distanceMm;
            plan.heightMm = view->heightMm;
            // The view is copied because the optional ends with this block, long before the hook
            // is called. The scene is held by reference and outlives the run. A hook that the job
            // brought along is kept and called first.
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
                // wait_for releases the lock while it waits and returns the value of finished.
                // False after 50 ms means the series is still going, so the stop request is
                // polled; true ends the loop.
                std::unique_lock lock(mutex);
                while (
                    !done.wait_for(lock, std::chrono::milliseconds(50), [&] { return finished; }))
                    if (stopRequested()) {
                        devices.camera->RequestStop();
                        break;
                    }
            });
        // Ends the watcher on every way out of the block, including an exception from Run;
        // destroying a thread that is still joinable would call std::terminate. Declared last, it
        // is destroyed first, while the mutex, the condition and the flag still exist.
        struct Join {
            std::mutex& m;
            std::condition_variable& cv;
            bool& finished;
            std::thread& t;
            ~Join() {
                {
                    // Setting the flag under the mutex keeps the change from falling between the
                    // watcher's check and its sleep, where the notification would be lost.
                    std::lock_guard lock(m);
                    finished = true;
                }
                cv.notify_all();
                if (t.joinable())
                    t.join();
            }
        } join{mutex, done, finished, watcher};
        const auto start = std::chrono::steady_clock::now();
        // Assigns just the base part of the outcome; the timings and sheetWritten belong to the
        // derived struct and are filled in separately.
        static_cast<series::SeriesOutcome&>(out) = run.Run(stopRequested, progress);
        out.seriesMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
    }

    int taken = 0;
    for (const auto& r : out.record.pictures) taken += r.taken();
    // With no picture taken, sheetWritten stays false and sheetMs stays 0.
    if (taken > 0) {
        const auto start = std::chrono::steady_clock::now();
        // A failed sheet must not lose the record of a finished series, so the error is reported
        // and the outcome still returned. The time is recorded either way.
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
