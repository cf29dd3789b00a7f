// Demo step: the studio's job from end to end. A simulated DCS Pro camera shoots a series of
// eight stops on the simulated turntable; before each shot the object on the table is drawn at
// the angle the table reports and put in front of the simulated camera, so that the contact
// sheet shows it turning. Every picture is calibrated as it arrives.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include <lumora/hardware/registry_interfaces.h>
#include "dcspro/api.h"
#include "dcspro/sim.h"
#include "tools/lumora/demo_registry.h"
#include "tools/lumora/host_interaction.h"
#include "tools/lumora/series_host.h"
#include "tools/series/studio_scene.h"

namespace lumora::host {
namespace {

constexpr int kSceneWidth = 600, kSceneHeight = 400;

// The DCS Pro stand-in's scene call, from the copy the library loaded.
struct SceneControl {
    void* handle = ::dlopen("libDCSPro3SLR.so", RTLD_NOW | RTLD_NOLOAD);
    decltype(&sim_dcspro_set_capture_scene) setScene =
        handle
            ? reinterpret_cast<decltype(setScene)>(::dlsym(handle, "sim_dcspro_set_capture_scene"))
            : nullptr;
    ~SceneControl() {
        if (handle) {
            if (setScene)
                setScene(0, nullptr, 0, 0);
            ::dlclose(handle);
        }
    }
};

// The registry's number (1-based) of the first camera that delivers DCS Pro raw files.
int DcsProCamera(Library& lib) {
    auto* cameras = static_cast<ICameraRegistry*>(lib.Static(ICameraRegistry::IID));
    const int32_t count = cameras ? cameras->GetCameraCount() : 0;
    for (int32_t i = 0; i < count; ++i)
        if (std::string(cameras->GetCamera(i)->GetFileExtension()) == ".dcr")
            return i + 1;
    return 0;
}

int RunSeriesDemo(Library& lib, const std::filesystem::path& work) {
    SeriesJob job;
    job.camera = DcsProCamera(lib);
    if (job.camera == 0) {
        std::printf("no DCS Pro camera (is libDCSPro3SLR.so beside libLumora.so?)\n");
        return 1;
    }
    SceneControl scene;
    if (!scene.setScene) {
        std::printf("the DCS Pro stand-in offers no scene control\n");
        return 1;
    }
    job.plan.folder = work / "series";
    job.plan.stops = 8;
    job.plan.beforeShot = [&](int, double angle) {
        std::vector<uint8_t> view = series::TurntableScene(kSceneWidth, kSceneHeight, angle);
        scene.setScene(0, view.data(), kSceneWidth, kSceneHeight);
    };
    // The camera is new to the catalogue: the studio adds it with its pixel size and lens, in
    // the demo's own catalogue.
    DemoRegistry registry(work / "series_registry.db");
    HostAnswers& answers = Answers();
    answers.addCamera = true;
    answers.pixelSize = 9.0f;
    answers.focal = 50.0f;

    SeriesJobOutcome out = RunSeriesJob(
        lib, job, {},
        [](const series::StopRecord& r, const series::StopTimes&, const series::SeriesRecord&) {
            std::printf("  stop %d at %5.1f\u00b0: %s", r.stop + 1, r.angleAsked,
                        r.taken() ? r.file.c_str() : "no picture");
            if (r.pixelSizeUm && r.focalPixels)
                std::printf(", %.2f \u00b5m, %.1f px", *r.pixelSizeUm, *r.focalPixels);
            if (!r.error.empty())
                std::printf(" (%s)", r.error.c_str());
            std::printf("\n");
        });
    answers = HostAnswers{};
    if (out.end != series::SeriesEnd::kComplete) {
        std::printf("the series stopped: %s\n", out.message.c_str());
        return 1;
    }
    std::printf("series of %d in %s, record %s\n", out.record.stops, job.plan.folder.c_str(),
                (job.plan.folder / series::CaptureSeries::kRecordName).c_str());
    if (out.sheetWritten)
        std::printf("contact sheet: %s\n",
                    (job.plan.folder / series::CaptureSeries::kContactSheetName).c_str());
    return out.sheetWritten ? 0 : 1;
}

const DemoStep seriesDemo{90, "Capture series", RunSeriesDemo};

}  // namespace
}  // namespace lumora::host
