// A series of the simulated studio, exported for COLMAP and reconstructed: the recovered
// cameras must go round a circle a table step apart, and the focal length COLMAP refines must
// be the calibration's. Run as processes against the
// built host, as a user would.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "brx/jpeg.h"
#include "tests/support/loaded_module.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_registry.h"
#include "tools/series/reconstruction.h"
#include "tools/series/studio_scene.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// One simulated DCS315 beside the DCS Pro: the PDC stand-in attaches it when it loads.
test::ProcessResult Lumora(std::vector<std::string> args) {
    args.insert(args.begin(), test::BuiltProgram("lumora").string());
    test::ProcessOptions options;
    options.env = {{"PDC_SIM_CAMERAS", "1"}};
    return test::RunProcess(args, options);
}

// The registry's number of the first camera whose pictures end in extension, from what
// "lumora cameras" lists.
std::string CameraNumber(const std::string& extension) {
    const test::ProcessResult list = Lumora({"cameras"});
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos && line.find("pictures " + extension) != std::string::npos)
            return line.substr(hash + 1, line.find(' ', hash) - hash - 1);
    }
    return "";
}

TEST(Reconstruction, ATurntableSeriesReconstructsAsACircleOfCamerasAtTheCalibratedFocalLength) {
    const auto colmap = series::FindColmap();
    if (!colmap)
        GTEST_SKIP() << "colmap is not installed (scripts/bootstrap.sh installs it): the series "
                        "is not reconstructed";
    test::TempDir dir;
    test::TempRegistry registry;
    const std::string camera = CameraNumber(".dcr");
    ASSERT_FALSE(camera.empty()) << "no DCS Pro camera listed";

    // 24 stops of 15 degrees; the camera enters the catalogue with a pixel size that gives a
    // field of view a reconstruction can refine the focal length in.
    const fs::path folder = dir / "series";
    test::ProcessResult run =
        Lumora({"series", "--camera", camera, "--stops", "24", "--simulate", "--add",
                "--pixel-size", "50", "--focal", "50", "--export", "colmap", folder.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::ifstream in(folder / "series.json");
    const auto record = nlohmann::json::parse(in);
    std::vector<std::string> names;
    std::vector<double> angles;
    double focal = 0;
    // The export's pictures, developed and named as the series names them.
    const fs::path images = folder / "colmap" / "images";
    for (const auto& picture : record.at("pictures")) {
        const std::string file = picture.at("file");
        names.push_back(fs::path(file).stem().string() + ".jpg");
        angles.push_back(picture.at("angle_read"));
        focal = picture.at("focal_length_px");
    }
    ASSERT_EQ(names.size(), 24u);
    ASSERT_NEAR(focal, 1000, 0.01);

    // COLMAP starts from the calibration and refines it: from its own guess about one run in
    // four bent the circle (the worst step 0.13 to 1.1 degrees off).
    series::ReconstructionOptions options;
    options.start = series::ReconstructionOptions::StartCamera{focal, 800, 600};
    const series::Reconstruction r = series::Reconstruct(*colmap, images, dir / "colmap", options);
    const series::TurnCheck check = series::CheckTurn(r.model, names, angles);

    EXPECT_EQ(check.registered, 24) << "missing: " << testing::PrintToString(check.missing);
    EXPECT_LE(check.radiusSpread, 0.001);
    EXPECT_LE(check.stepError, 0.1) << "steps " << check.stepMean << " +- " << check.stepSpread;
    EXPECT_NEAR(check.stepMean, 15, 0.1);
    EXPECT_LE(std::fabs(check.focal - focal) / focal, 0.005) << "COLMAP's focal " << check.focal;
    EXPECT_GT(r.model.points, 500u);
    EXPECT_TRUE(fs::is_regular_file(r.points));
    std::printf(
        "registered %d/%d, radius spread %.4f %%, steps %.3f +- %.3f deg (worst %.3f), "
        "focal %.2f for %.2f, %zu points\n",
        check.registered, check.expected, check.radiusSpread * 100, check.stepMean,
        check.stepSpread, check.stepError, check.focal, focal, r.model.points);
}

// A simulated series photographs the studio's object where the camera's catalogue entry and
// the series' geometry put it, and says where the camera stood: the DCS Pro and the DCS315
// stand-ins both take the scene.
TEST(Reconstruction, ASimulatedSeriesShowsTheCameraTheObjectWhereTheCatalogueAndSeriesPutIt) {
    test::TempDir dir;
    test::TempRegistry registry;
    struct Case {
        const char* extension;
        std::vector<std::string> geometry;
        double distance, height;
    };
    const Case cases[] = {{".dcr", {}, 1000 * 220 / (0.75 * 600), 110},
                          {".dcr", {"--distance", "700", "--height", "160"}, 700, 160},
                          {".tif", {"--distance", "600", "--height", "100"}, 600, 100}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " at " + std::to_string(c.distance));
        const std::string camera = CameraNumber(c.extension);
        ASSERT_FALSE(camera.empty()) << "no camera with " << c.extension << " pictures listed";
        const fs::path folder = dir / ("series" + std::to_string(n++));
        std::vector<std::string> args = {
            "series", "--camera",     camera, "--stops", "2",  "--start",  "30",    "--simulate",
            "--add",  "--pixel-size", "50",   "--focal", "50", "--export", "colmap"};
        args.insert(args.end(), c.geometry.begin(), c.geometry.end());
        args.push_back(folder.string());
        const test::ProcessResult run = Lumora(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::ifstream in(folder / "series.json");
        const auto record = nlohmann::json::parse(in);
        EXPECT_NEAR(record.at("distance_mm").get<double>(), c.distance, 0.01);
        EXPECT_NEAR(record.at("height_mm").get<double>(), c.height, 0.01);

        // The developed picture differs from its plain surroundings exactly where the render
        // through the catalogue's 1000 px at that distance and height puts the object.
        const std::string file = record.at("pictures").at(1).at("file");
        const std::string jpeg = test::ReadFile(folder / "colmap" / "images" /
                                                (fs::path(file).stem().string() + ".jpg"));
        const auto picture = brx::read_jpeg_snap(jpeg.data(), jpeg.size());
        ASSERT_TRUE(picture);
        series::StudioCamera view;
        view.focalPixels = 1000;
        view.distanceMm = c.distance;
        view.heightMm = c.height;
        ASSERT_EQ(picture->width(), view.width);
        ASSERT_EQ(picture->height(), view.height);
        std::vector<uint8_t> mask;
        series::RenderStudioScene(view, record.at("pictures").at(1).at("angle_read"), &mask);
        // The surroundings are smooth: a pixel is the object's when it stands out from the
        // picture's row ends, which are never the object's.
        int agree = 0, object = 0;
        for (int y = 0; y < view.height; ++y) {
            const uint8_t* row = picture->data() + size_t(y) * picture->stride();
            const uint8_t* left = row;
            const uint8_t* right = row + (view.width - 1) * 3;
            for (int x = 0; x < view.width; ++x) {
                const uint8_t* p = row + x * 3;
                int off = 1000;
                for (const uint8_t* end : {left, right}) {
                    int d = 0;
                    for (int k = 0; k < 3; ++k) d += std::abs(p[k] - end[k]);
                    off = std::min(off, d);
                }
                const bool seen = off > 30;
                const bool rendered = mask[size_t(y) * view.width + x] != 0;
                agree += seen == rendered;
                object += rendered;
            }
        }
        EXPECT_GT(object, view.width * view.height / 10);
        EXPECT_GT(agree, view.width * view.height * 95 / 100);
    }
}

// The model reader and the circle check on a model written here: a camera going round a
// circle, its poses written as COLMAP writes them (world to camera), in a frame of its own.
TEST(Reconstruction, TheCheckMeasuresACircleOfCamerasInAnyFrame) {
    test::TempDir dir;
    const double radius = 3.7, step = 15;
    std::string images = "# comment\n";
    std::vector<std::string> names;
    std::vector<double> angles;
    const double tilt = 0.6;  // the model's frame: the world's turned about x, and shifted
    for (int k = 0; k < 24; ++k) {
        const double a = (k * step + (k == 5 ? 0.05 : 0)) * M_PI / 180;
        const double wx = radius * std::sin(a), wz = radius * std::cos(a);
        const double c[3] = {wx + 1, -std::sin(tilt) * wz + 2, std::cos(tilt) * wz + 3};
        // Any orientation will do: only the centres are checked, but they come through it.
        double w = 1, x = 0.1 * k, y = 0.2, z = -0.3;
        const double n = std::sqrt(w * w + x * x + y * y + z * z);
        w /= n, x /= n, y /= n, z /= n;
        const double r[3][3] = {
            {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
            {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
            {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
        double t[3];
        for (int i = 0; i < 3; ++i) t[i] = -(r[i][0] * c[0] + r[i][1] * c[1] + r[i][2] * c[2]);
        names.push_back("p" + std::to_string(100 + k) + ".jpg");
        angles.push_back(k * step);
        char line[256];
        std::snprintf(line, sizeof line, "%d %.17g %.17g %.17g %.17g %.17g %.17g %.17g 1 %s\n\n",
                      k + 1, w, x, y, z, t[0], t[1], t[2], names.back().c_str());
        if (k != 7)  // one picture COLMAP could not place
            images += line;
    }
    test::WriteFile(dir / "images.txt", images);
    test::WriteFile(dir / "cameras.txt", "# Camera list\n1 SIMPLE_PINHOLE 800 600 901.5 400 300\n");
    test::WriteFile(dir / "points3D.txt", "# none\n1 0 0 0 0 0 0 0 1 0 2 0\n");

    const series::ColmapModel model = series::ReadColmapModel(dir.path());
    EXPECT_EQ(model.images.size(), 23u);
    EXPECT_EQ(model.points, 1u);
    EXPECT_DOUBLE_EQ(model.Focal(), 901.5);
    const series::TurnCheck check = series::CheckTurn(model, names, angles);
    EXPECT_EQ(check.registered, 23);
    ASSERT_EQ(check.missing, std::vector<std::string>{"p107.jpg"});
    EXPECT_LT(check.radiusSpread, 1e-9);
    EXPECT_LT(check.offPlane, 1e-9);
    EXPECT_NEAR(check.stepError, 0.05, 1e-6);  // the one stop placed off its angle
    EXPECT_NEAR(check.stepMean, 15, 0.01);

    // A model that is not one gets its fault named.
    test::WriteFile(dir / "cameras.txt", "1 SIMPLE_PINHOLE 800 six 900 400 300\n");
    try {
        series::ReadColmapModel(dir.path());
        ADD_FAILURE() << "a bad size was read";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("'six' is not a number"), std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace lumora
