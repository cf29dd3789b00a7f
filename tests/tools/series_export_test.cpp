// The series export as a photographer runs it: simulated series taken by the built lumora host,
// exported by "lumora series --export" and "lumora export", and the COLMAP and Meshroom files
// read back and checked against the series' own record and geometry.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "brx/image.h"
#include "support/loaded_module.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/temp_registry.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr double kDistance = 600, kHeight = 150;

test::ProcessResult Lumora(std::vector<std::string> args) {
    args.insert(args.begin(), test::BuiltProgram("lumora").string());
    return test::RunProcess(args);
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

json ReadJson(const fs::path& p) {
    return json::parse(test::ReadFile(p));
}

// The data lines of a COLMAP text file, comments left out (empty lines kept).
std::vector<std::string> DataLines(const fs::path& p) {
    std::istringstream in(test::ReadFile(p));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.empty() || line[0] != '#')
            lines.push_back(line);
    return lines;
}

struct ColmapCamera {
    std::string model;
    int width = 0, height = 0;
    std::vector<double> params;
};

std::map<int, ColmapCamera> Cameras(const fs::path& sparse) {
    std::map<int, ColmapCamera> out;
    for (const std::string& line : DataLines(sparse / "cameras.txt")) {
        std::istringstream in(line);
        int id = 0;
        ColmapCamera c;
        in >> id >> c.model >> c.width >> c.height;
        for (double v; in >> v;) c.params.push_back(v);
        out[id] = c;
    }
    return out;
}

struct ColmapImage {
    std::array<double, 9> r{};  // world to camera, row by row
    std::array<double, 3> t{};
    int camera = 0;
    std::string name;
    // The camera's centre in the world: -R^T t.
    std::array<double, 3> Centre() const {
        std::array<double, 3> c{};
        for (int i = 0; i < 3; ++i) c[i] = -(r[i] * t[0] + r[3 + i] * t[1] + r[6 + i] * t[2]);
        return c;
    }
};

// Images by IMAGE_ID; each data line is followed by its (empty) line of 2D points.
std::map<int, ColmapImage> Images(const fs::path& sparse) {
    std::map<int, ColmapImage> out;
    const std::vector<std::string> lines = DataLines(sparse / "images.txt");
    for (size_t i = 0; i < lines.size(); i += 2) {
        EXPECT_TRUE(i + 1 < lines.size() && lines[i + 1].empty())
            << "no points line after " << lines[i];
        std::istringstream in(lines[i]);
        int id = 0;
        double w, x, y, z;
        ColmapImage im;
        in >> id >> w >> x >> y >> z >> im.t[0] >> im.t[1] >> im.t[2] >> im.camera >> im.name;
        EXPECT_NEAR(w * w + x * x + y * y + z * z, 1, 1e-9);
        im.r = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
        out[id] = im;
    }
    return out;
}

// Where a world point lands in the picture of a SIMPLE_PINHOLE camera (f, cx, cy).
std::array<double, 2> Project(const ColmapImage& im, const ColmapCamera& c,
                              const std::array<double, 3>& p) {
    std::array<double, 3> q{};
    for (int i = 0; i < 3; ++i)
        q[i] = im.r[3 * i] * p[0] + im.r[3 * i + 1] * p[1] + im.r[3 * i + 2] * p[2] + im.t[i];
    EXPECT_GT(q[2], 0) << "behind the camera";
    return {c.params[0] * q[0] / q[2] + c.params[1], c.params[0] * q[1] / q[2] + c.params[2]};
}

// Two simulated series taken once for the suite: the DCS 760 (raws) with four stops, exported
// for COLMAP by the series itself, and the Nikon D1X (camera JPEGs) with two.
class SeriesExport : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        registry_ = new test::TempRegistry;
        raws_ = registry_->dir().path() / "raws";
        jpegs_ = registry_->dir().path() / "jpegs";
        const std::string d = std::to_string(int(kDistance)), h = std::to_string(int(kHeight));
        for (const auto& [camera, folder, stops, exported] :
             {std::tuple{"2", raws_, "4", true}, std::tuple{"1", jpegs_, "2", false}}) {
            std::vector<std::string> args = {"series", "--camera",   camera,  "--stops",
                                             stops,    "--simulate", "--add", "--pixel-size",
                                             "9",      "--focal",    "50",    "--distance",
                                             d,        "--height",   h,       folder.string()};
            if (exported)
                args.insert(args.end() - 1, {"--export", "colmap", "--json"});
            test::ProcessResult run = Lumora(args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            if (exported) {
                EXPECT_EQ(json::parse(run.out)["export"], (folder / "colmap").string()) << run.out;
            }
        }
    }
    static void TearDownTestSuite() {
        delete registry_;
        registry_ = nullptr;
    }

    // A copy of a series to change; inside the test's own folder.
    fs::path Copy(const fs::path& series) {
        const fs::path to = work_ / series.filename();
        fs::copy(series, to, fs::copy_options::recursive);
        fs::remove_all(to / "colmap");
        return to;
    }
    static void Rewrite(const fs::path& series, const std::function<void(json&)>& change) {
        json j = ReadJson(series / "series.json");
        change(j);
        test::WriteFile(series / "series.json", j.dump(2));
    }

    static test::TempRegistry* registry_;
    static fs::path raws_, jpegs_;
    test::TempDir work_;
};
test::TempRegistry* SeriesExport::registry_ = nullptr;
fs::path SeriesExport::raws_, SeriesExport::jpegs_;

// The model holds the calibration's focal length at the picture's size and the turntable's
// poses: the axis lands on the centre column at every pose, the centres lie on the circle of
// the series' distance and height one table step apart, and a point on the object turned by a
// positive angle moves the way the table turns it.
TEST_F(SeriesExport, ColmapModelCarriesTheCalibrationAndTheTablePoses) {
    const fs::path out = raws_ / "colmap";
    const json record = ReadJson(raws_ / "series.json");
    EXPECT_EQ(record["distance_mm"], kDistance);
    EXPECT_EQ(record["height_mm"], kHeight);

    const auto cameras = Cameras(out / "sparse");
    ASSERT_EQ(cameras.size(), 1u);  // one model, serial and lens
    const ColmapCamera& camera = cameras.begin()->second;
    auto picture = brx::ReadImage((out / "images" / "series_000_000.0deg.jpg").c_str());
    ASSERT_TRUE(picture);
    EXPECT_EQ(camera.model, "SIMPLE_PINHOLE");
    EXPECT_EQ(camera.width, picture->width());
    EXPECT_EQ(camera.height, picture->height());
    ASSERT_EQ(camera.params.size(), 3u);
    EXPECT_NEAR(camera.params[0], record["pictures"][0]["focal_length_px"].get<double>(), 1e-6);
    EXPECT_EQ(camera.params[1], camera.width / 2.0);
    EXPECT_EQ(camera.params[2], camera.height / 2.0);
    EXPECT_TRUE(DataLines(out / "sparse" / "points3D.txt").empty());

    const auto images = Images(out / "sparse");
    ASSERT_EQ(images.size(), 4u);
    const double step = record["step"].get<double>();
    double previous = 0;
    for (const auto& [id, im] : images) {
        SCOPED_TRACE(im.name);
        const json& stop = record["pictures"][id - 1];
        EXPECT_EQ(fs::path(im.name).stem(), fs::path(stop["file"].get<std::string>()).stem());
        EXPECT_EQ(fs::path(im.name).extension(), ".jpg");
        EXPECT_TRUE(fs::is_regular_file(out / "images" / im.name));
        for (double z : {0.0, kHeight, 400.0}) {
            const auto p = Project(im, camera, {0, 0, z});
            EXPECT_NEAR(p[0], camera.params[1], 1e-6) << "axis point at z " << z;
        }
        EXPECT_NEAR(Project(im, camera, {0, 0, kHeight})[1], camera.params[2], 1e-6);
        const auto c = im.Centre();
        EXPECT_NEAR(std::hypot(c[0], c[1]), kDistance, 1e-6);
        EXPECT_NEAR(c[2], kHeight, 1e-6);
        // The camera goes round the object against the table: by -step each stop.
        const double around = std::atan2(c[0], -c[1]) * 180 / std::numbers::pi;
        if (id > 1) {
            EXPECT_NEAR(std::remainder(previous - around, 360), step, 1e-6);
        }
        previous = around;
    }
    // A point on the object's front at angle 0, 100 mm from the axis: once the table has turned
    // it by +90 degrees (counterclockwise from above) it stands at the camera's right, on the
    // horizon, where f * r / D puts it.
    const ColmapImage& quarter = images.at(2);
    ASSERT_EQ(record["pictures"][1]["angle_asked"], 90.0);
    const auto p = Project(quarter, camera, {0, -100, kHeight});
    EXPECT_NEAR(p[0], camera.params[1] + camera.params[0] * 100 / kDistance, 1e-6);
    EXPECT_NEAR(p[1], camera.params[2], 1e-6);
}

// Camera JPEGs are copied byte for byte; raws are developed at their full size.
TEST_F(SeriesExport, CameraJpegsAreCopiedAndRawsDevelopedAtFullSize) {
    const fs::path out = work_ / "jpegs";
    // A trailing slash names the folder itself.
    test::ProcessResult run =
        Lumora({"export", "--format", "colmap", jpegs_.string(), out.string() + "/"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : {"series_000_000.0deg.jpg", "series_001_180.0deg.jpg"})
        EXPECT_EQ(test::ReadFile(out / "images" / name), test::ReadFile(jpegs_ / name)) << name;
    auto developed =
        brx::ReadImage((raws_ / "colmap" / "images" / "series_001_090.0deg.jpg").c_str());
    ASSERT_TRUE(developed);
    const ColmapCamera camera = Cameras(raws_ / "colmap" / "sparse").begin()->second;
    EXPECT_EQ(developed->width(), camera.width);
    EXPECT_GT(developed->width(), 160);  // the full picture, not its thumbnail
}

// A picture whose calibration failed is exported without intrinsics and said so; a picture of
// another camera gets a camera of its own. Meshroom's file parses and agrees with COLMAP's.
TEST_F(SeriesExport, UncalibratedPicturesCarryNoIntrinsicsAndEachCameraHasItsOwn) {
    const fs::path series = Copy(raws_);
    Rewrite(series, [](json& j) {
        j["pictures"][1]["focal_length_px"] = nullptr;
        j["pictures"][1]["error"] = "not calibrated: the lens is not in the catalogue";
        j["pictures"][2]["serial"] = "K760-09999";
    });
    const fs::path colmap = work_ / "colmap", meshroom = work_ / "meshroom";
    for (const auto& [format, out] :
         {std::pair{"colmap", colmap}, std::pair{"meshroom", meshroom}}) {
        test::ProcessResult run =
            Lumora({"export", "--format", format, series.string(), out.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(Has(run.err, "series_001_090.0deg.jpg has no calibration")) << run.err;
        EXPECT_TRUE(
            Has(test::ReadFile(out / "README.txt"), "series_001_090.0deg.jpg has no calibration"));
        EXPECT_TRUE(fs::exists(out / "images" / "series_001_090.0deg.jpg"));
    }
    const auto cameras = Cameras(colmap / "sparse");
    const auto images = Images(colmap / "sparse");
    EXPECT_EQ(cameras.size(), 2u);
    ASSERT_EQ(images.size(), 3u);
    EXPECT_FALSE(images.contains(2));
    EXPECT_EQ(images.at(1).camera, images.at(4).camera);
    EXPECT_NE(images.at(1).camera, images.at(3).camera);

    const json sfm = ReadJson(meshroom / "cameraInit.sfm");
    ASSERT_EQ(sfm["views"].size(), 3u);
    ASSERT_EQ(sfm["intrinsics"].size(), 2u);
    ASSERT_EQ(sfm["poses"].size(), 3u);
    const json& intrinsic = sfm["intrinsics"][0];
    const ColmapCamera& camera = cameras.at(1);
    EXPECT_EQ(sfm["version"], json({"1", "0", "0"}));
    EXPECT_NEAR(std::stod(intrinsic["pxFocalLength"].get<std::string>()), camera.params[0], 1e-6);
    EXPECT_NEAR(std::stod(intrinsic["focalLength"].get<std::string>()), camera.params[0] * 9 / 1000,
                1e-6);
    EXPECT_EQ(intrinsic["principalPoint"],
              json({std::to_string(camera.width / 2), std::to_string(camera.height / 2)}));
    EXPECT_NEAR(std::stod(intrinsic["sensorWidth"].get<std::string>()), camera.width * 9.0 / 1000,
                1e-9);
    EXPECT_EQ(intrinsic["width"], std::to_string(camera.width));
    for (const json& view : sfm["views"]) {
        const std::string path = view["path"];
        EXPECT_EQ(path.find("series_001"), std::string::npos);
        EXPECT_TRUE(fs::path(path).is_absolute() && fs::exists(path)) << path;
    }
    // Meshroom's poses are COLMAP's: the rotation column by column and the same centre.
    for (const json& pose : sfm["poses"]) {
        const ColmapImage& im = images.at(std::stoi(pose["poseId"].get<std::string>()));
        const json& transform = pose["pose"]["transform"];
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(std::stod(transform["rotation"][k].get<std::string>()),
                        im.r[(k % 3) * 3 + k / 3], 1e-9);
        const auto c = im.Centre();
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(std::stod(transform["center"][k].get<std::string>()), c[k], 1e-6);
        EXPECT_EQ(pose["pose"]["locked"], "0");
    }
}

// A series taken before the record kept the camera's place is exported without pose priors,
// and says so.
TEST_F(SeriesExport, AnOldRecordWithoutDistanceAndHeightGivesNoPoses) {
    const fs::path series = Copy(raws_);
    Rewrite(series, [](json& j) {
        j.erase("distance_mm");
        j.erase("height_mm");
        j.erase("version");
    });
    const fs::path out = work_ / "out";
    test::ProcessResult run =
        Lumora({"export", "--format", "meshroom", series.string(), out.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.err, "no pose priors")) << run.err;
    const json sfm = ReadJson(out / "cameraInit.sfm");
    EXPECT_EQ(sfm["views"].size(), 4u);
    EXPECT_FALSE(sfm.contains("poses"));
    run = Lumora({"export", "--format", "colmap", series.string(), (work_ / "c").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Cameras(work_ / "c" / "sparse").size(), 1u);
    EXPECT_TRUE(Images(work_ / "c" / "sparse").empty());
}

// Bad input is refused with the reason, and nothing of the series or of OUT_DIR is lost.
TEST_F(SeriesExport, BadInputIsRefusedAndLosesNothing) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& series, const fs::path& out)> make;
        std::vector<std::string> extra;
        int status;
        const char* message;
    };
    const Case kCases[] = {
        {"no record",
         [](const fs::path& s, const fs::path&) { fs::remove(s / "series.json"); },
         {},
         1,
         "series.json: "},
        {"corrupt record",
         [](const fs::path& s, const fs::path&) {
             test::WriteFile(s / "series.json", "{\"stops\": [1");
         },
         {},
         1,
         "not a series record"},
        {"newer record",
         [](const fs::path& s, const fs::path&) { Rewrite(s, [](json& j) { j["version"] = 7; }); },
         {},
         1,
         "newer than this program reads"},
        {"missing picture",
         [](const fs::path& s, const fs::path&) { fs::remove(s / "series_002_180.0deg.dcr"); },
         {},
         1,
         "missing: series_002_180.0deg.dcr"},
        // Found only once the export is under way: what it made so far goes.
        {"damaged raw",
         [](const fs::path& s, const fs::path&) {
             test::WriteFile(s / "series_003_270.0deg.dcr", "II*\0 not a raw any more");
         },
         {},
         1,
         "series_003_270.0deg.dcr: not developed"},
        {"folder of the user's",
         [](const fs::path&, const fs::path& o) { test::WriteFile(o / "mine.txt", "keep me"); },
         {"--force"},
         1,
         "is not empty"},
        {"earlier export without --force",
         [](const fs::path&, const fs::path& o) {
             test::WriteFile(o / "README.txt", "Lumora series export (colmap) of x\n");
         },
         {},
         1,
         "--force replaces it"},
        {"unknown format",
         [](const fs::path&, const fs::path&) {},
         {"--format", "ply"},
         2,
         "--format is colmap or meshroom"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path series = dir / "series", out = dir / "out";
        fs::copy(raws_, series, fs::copy_options::recursive);
        fs::create_directory(out);
        c.make(series, out);
        const std::string recordBefore =
            fs::exists(series / "series.json") ? test::ReadFile(series / "series.json") : "";
        const auto filesBefore = std::distance(fs::directory_iterator(out), {});
        std::vector<std::string> args = {"export", "--format", "colmap"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.insert(args.end(), {series.string(), out.string()});
        test::ProcessResult run = Lumora(args);
        EXPECT_EQ(run.exitCode, c.status) << run.err;
        EXPECT_TRUE(Has(run.err, c.message)) << run.err;
        EXPECT_EQ(std::distance(fs::directory_iterator(out), {}), filesBefore);
        EXPECT_FALSE(fs::exists(out / "images"));
        if (!recordBefore.empty()) {
            EXPECT_EQ(test::ReadFile(series / "series.json"), recordBefore);
        }
        size_t left = 0;  // nothing of the work in progress stays behind
        for (const auto& e : fs::directory_iterator(dir.path()))
            left += e.path().filename().string().starts_with(".out.export-");
        EXPECT_EQ(left, 0u);
    }
}

// --force replaces an earlier export, and only that.
TEST_F(SeriesExport, ForceReplacesAnEarlierExport) {
    const fs::path out = work_ / "out";
    const std::vector<std::string> args = {"export",  "--format",     "colmap",
                                           "--force", raws_.string(), out.string()};
    ASSERT_EQ(Lumora(args).exitCode, 0);
    test::WriteFile(out / "images" / "stale.jpg", "from before");
    test::ProcessResult run = Lumora(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(fs::exists(out / "images" / "stale.jpg"));
    EXPECT_EQ(Images(out / "sparse").size(), 4u);
}

}  // namespace
}  // namespace lumora
