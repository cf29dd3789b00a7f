// A turntable series checked by reconstructing it: COLMAP's feature extraction, exhaustive
// matching and mapper on the series' pictures, then what the recovered cameras say about the
// table and the calibration. A camera fixed in the studio that photographs a turning object is,
// seen from the object, a camera going round a circle: its centres must lie on one, a step of
// the table apart, and the focal length COLMAP refines must be the one the calibration gave.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumora::series {

// The COLMAP program LUMORA_COLMAP names ("off": none), else the one on the PATH, or nothing.
std::optional<std::filesystem::path> FindColmap();

struct ColmapImage {
    std::string name;
    std::array<double, 4> rotation{};      // QW QX QY QZ, world to camera
    std::array<double, 3> translation{};   // TX TY TZ
    std::array<double, 3> Centre() const;  // -R^T t
};

// A text model (cameras.txt, images.txt, points3D.txt) with one camera.
struct ColmapModel {
    std::string cameraModel;  // SIMPLE_PINHOLE, PINHOLE, SIMPLE_RADIAL, ...
    int width = 0, height = 0;
    std::vector<double> params;
    std::vector<ColmapImage> images;
    size_t points = 0;
    // The focal length in pixels (the mean of fx and fy for the models that have both).
    double Focal() const;
};

// Reads the text model in dir; raises std::runtime_error saying what is wrong with it.
ColmapModel ReadColmapModel(const std::filesystem::path& dir);

struct ReconstructionOptions {
    int threads = 0;  // 0: as many as the machine has, at most eight
    int maxFeatures = 2000;
    // Where COLMAP starts: the calibration's focal length in pixels and the pictures' size
    // (principal point at the centre; refined from there), or nothing for its own guess from
    // the picture's size.
    struct StartCamera {
        double focal = 0;
        int width = 0, height = 0;
    };
    std::optional<StartCamera> start;
    // Each step as it starts ("feature_extractor", ...), for a demo's progress lines.
    std::function<void(const std::string& step)> onStep;
};

struct Reconstruction {
    ColmapModel model;
    std::filesystem::path modelDir;  // the text model
    std::filesystem::path points;    // the points and cameras as PLY
};

// Runs COLMAP on the pictures in `images`, working in `work` (created; COLMAP's database, logs
// and models go there). Raises std::runtime_error naming the step that failed and its log.
Reconstruction Reconstruct(const std::filesystem::path& colmap, const std::filesystem::path& images,
                           const std::filesystem::path& work, const ReconstructionOptions& options);

// What the recovered cameras say about a turntable series.
struct TurnCheck {
    int expected = 0, registered = 0;
    // The distances of the centres from the fitted circle's centre: their standard deviation
    // and their largest difference from the radius, each over the radius.
    double radiusSpread = 0, radiusWorst = 0;
    double offPlane = 0;    // the largest distance from the circle's plane, over its radius
    double stepMean = 0;    // degrees between neighbouring stops, as recovered
    double stepSpread = 0;  // their standard deviation
    double stepError = 0;   // the largest difference from the table's own step
    double focal = 0;       // COLMAP's refined focal length in pixels
    std::vector<std::string> missing;  // pictures COLMAP did not register
};

// names and tableDegrees: the series' pictures in stop order and the angles the table read at
// each. Steps are measured between neighbours that were both registered.
TurnCheck CheckTurn(const ColmapModel& model, const std::vector<std::string>& names,
                    const std::vector<double>& tableDegrees);

}  // namespace lumora::series
