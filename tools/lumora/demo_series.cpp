// Demo step: the studio's job from end to end. A simulated DCS Pro camera shoots a series of
// eight stops on the simulated turntable; before each shot the textured object on the table is
// rendered at the angle the table reports and put in front of the simulated camera, so that the
// contact sheet shows it turning. Every picture is calibrated as it arrives.
#include <cstdio>
#include <string>

#include "tools/lumora/demo_registry.h"
#include "tools/lumora/host_interaction.h"
#include "tools/lumora/series_host.h"

namespace lumora::host {
namespace {

int RunSeriesDemo(Library& lib, const std::filesystem::path& work) {
    SeriesJob job;
    job.camera = DcsProCamera(lib);
    if (job.camera == 0) {
        std::printf("no DCS Pro camera (is libDCSPro3SLR.so beside libLumora.so?)\n");
        return 1;
    }
    job.plan.folder = work / "series";
    job.plan.stops = 8;
    job.studio = true;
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
