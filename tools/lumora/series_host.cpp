#include "tools/lumora/series_host.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <lumora/hardware/registry_interfaces.h>
#include "tools/lumora/calibrate_host.h"
#include "tools/lumora/cli/picture_facts.h"
#include "tools/lumora/turntable_host.h"
#include "tools/series/contact_sheet.h"

namespace lumora::host {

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

    SeriesJobOutcome out;
    series::CaptureSeries run(devices, job.plan);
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
        const auto start = std::chrono::steady_clock::now();
        static_cast<series::SeriesOutcome&>(out) = run.Run(stopRequested, progress);
        out.seriesMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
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
