// Demo step: a series of the simulated studio proved by reconstruction. A simulated DCS Pro
// camera takes 24 stops of 15 degrees; the series is exported for COLMAP, which reconstructs the
// object starting from the calibration and refining it. The recovered cameras must go round a
// circle a table step apart at the focal length the calibration gave. Without COLMAP the step says
// so.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "tools/lumora/demo_registry.h"
#include "tools/lumora/export_host.h"
#include "tools/lumora/host_interaction.h"
#include "tools/lumora/series_host.h"
#include "tools/series/reconstruction.h"

namespace lumora::host {
namespace {

int RunReconstructionDemo(Library& lib, const std::filesystem::path& work) {
    const auto colmap = series::FindColmap();
    if (!colmap) {
        std::printf(
            "colmap is not installed (scripts/bootstrap.sh installs it): no "
            "reconstruction\n");
        return 0;
    }
    SeriesJob job;
    job.camera = DcsProCamera(lib);
    if (job.camera == 0) {
        std::printf("no DCS Pro camera (is libDCSPro3SLR.so beside libLumora.so?)\n");
        return 1;
    }
    const auto folder = work / "reconstruction";
    job.plan.folder = folder / "series";
    job.plan.stops = 24;
    job.studio = true;
    // A pixel size that gives a 44 degree field of view: 1000 pixels at 50 mm.
    DemoRegistry registry(work / "reconstruction_registry.db");
    HostAnswers& answers = Answers();
    answers.addCamera = true;
    answers.pixelSize = 50.0f;
    answers.focal = 50.0f;
    SeriesJobOutcome out = RunSeriesJob(lib, job, {}, {});
    answers = HostAnswers{};
    if (out.end != series::SeriesEnd::kComplete) {
        std::printf("the series stopped: %s\n", out.message.c_str());
        return 1;
    }

    series::ExportRequest request;
    request.series = job.plan.folder;
    request.out = folder / "colmap";
    request.replace = true;
    const series::ExportSummary summary = ExportWithNotes(lib, request);
    const auto images = request.out / "images";
    std::vector<std::string> names;
    std::vector<double> angles;
    double focal = 0;
    for (const auto& r : out.record.pictures) {
        names.push_back(std::filesystem::path(r.file).stem().string() + ".jpg");
        angles.push_back(r.angleRead.value_or(r.angleAsked));
        focal = r.focalPixels.value_or(0);
    }
    std::printf(
        "exported %d pictures with %d pose priors into %s; calibrated focal length %.2f "
        "px\n",
        summary.pictures, summary.posed, request.out.c_str(), focal);

    // From the calibration, refined: from its own guess COLMAP bent the circle in about one
    // run in four.
    series::ReconstructionOptions options;
    options.start = series::ReconstructionOptions::StartCamera{focal, 800, 600};
    options.onStep = [](const std::string& step) { std::printf("  colmap %s\n", step.c_str()); };
    const auto start = std::chrono::steady_clock::now();
    const series::Reconstruction r =
        series::Reconstruct(*colmap, images, folder / "reconstruction", options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const series::TurnCheck check = series::CheckTurn(r.model, names, angles);
    const double focalError = focal > 0 ? std::fabs(check.focal - focal) / focal : 1;
    std::printf(
        "registered %d of %d; centres on a circle within %.3f %% (worst %.3f %%); steps "
        "%.3f +- %.3f deg (worst %.3f off the table's); focal %.2f px for %.2f (%.2f %%); "
        "%zu points; %.0f s on %u threads\n",
        check.registered, check.expected, check.radiusSpread * 100, check.radiusWorst * 100,
        check.stepMean, check.stepSpread, check.stepError, check.focal, focal, focalError * 100,
        r.model.points, seconds, std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::printf(
        "model: %s, points: %s\nto look at it: colmap gui --database_path %s "
        "--image_path %s --import_path %s\n",
        r.modelDir.c_str(), r.points.c_str(), (folder / "reconstruction" / "database.db").c_str(),
        images.c_str(), r.modelDir.c_str());
    const bool good = check.registered == check.expected && check.radiusSpread <= 0.001 &&
                      check.stepError <= 0.1 && focalError <= 0.005;
    std::printf("%s\n", good ? "the reconstruction agrees with the table and the calibration"
                             : "the reconstruction does not agree");
    return good ? 0 : 1;
}

// Before the capture series: the library keeps the catalogue it has read for the process, so
// the first step to add the DCS Pro camera sets its pixel size for the steps after it.
const DemoStep reconstructionDemo{85, "Reconstruction", RunReconstructionDemo};

}  // namespace
}  // namespace lumora::host
