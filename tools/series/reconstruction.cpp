/*
 * Runs COLMAP as a chain of child processes over a folder of pictures, then measures how well the
 * recovered camera centres lie on a circle. Reconstruct drives the programs in order, each reading
 * the database or model folder an earlier one left in the work folder, and reads the result back
 * through ReadColmapModel. CheckTurn needs neither process nor file: it fits a plane and a circle
 * to a model's centres and compares the steps between neighbours with the table's angles. Broken
 * files and failed steps raise std::runtime_error, whereas FindColmap answers nothing and
 * CheckTurn a partly filled result.
 */
#include "tools/series/reconstruction.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <numbers>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "brx/regular_file.h"

namespace lumora::series {
namespace {

namespace fs = std::filesystem;
using Vec3 = std::array<double, 3>;

// A model's file of points lists every observation: far larger than any picture's worth, but
// never unbounded.
constexpr uint64_t kMaxModelFileBytes = uint64_t(1) << 30;

// The views that DataLines and Fields make point into the string returned here, so a caller must
// keep it in a variable of its own for as long as it uses them.
std::string ReadText(const fs::path& path) {
    brx::FileBytes bytes;
    brx::cstring error;
    if (!brx::ReadRegularFile(path.c_str(), kMaxModelFileBytes, bytes, &error))
        throw std::runtime_error(path.string() + ": " + error.str());
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The lines of a COLMAP text file that are not comments. Empty lines are kept: an image whose
// second line lists no points has one.
std::vector<std::string_view> DataLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // Without a final line break end is npos, and substr then takes all that is left; the next
        // line tests for it because npos + 1 would wrap to 0 and the loop would never end.
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Drops the CR of a CRLF line end, which would otherwise stick to the last field, a
        // picture's name for instance, and make a blank line look filled.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() != '#')
            lines.push_back(line);
    }
    return lines;
}

// Splits at runs of spaces, so leading, trailing and doubled spaces give no empty fields, and a
// blank line gives no field at all.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        // False only for spaces at the end of the line, after which no field follows.
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

double Number(std::string_view text, const char* what) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole field must be used up, so "12px" raises rather than reading as 12. from_chars also
    // accepts "inf" and "nan", which isfinite turns away before they can spread through the
    // geometry.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        throw std::runtime_error(std::string(what) + ": '" + std::string(text) +
                                 "' is not a number");
    return v;
}

Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double Dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 Scaled(const Vec3& a, double s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}
// Needs a vector of non-zero length: a zero one would come out as NaN.
Vec3 Unit(const Vec3& a) {
    return Scaled(a, 1 / std::sqrt(Dot(a, a)));
}

// Runs argv with its output and errors into log; answers the exit status (-1 for a signal).
int Run(const std::vector<std::string>& argv, const fs::path& log) {
    // O_TRUNC leaves only the latest run in a log. O_CLOEXEC closes this descriptor in the started
    // program, while the copies dup2 makes on 1 and 2 stay open; O_NOFOLLOW refuses a log path
    // that is a symbolic link.
    const int out =
        ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0)
        throw std::runtime_error("cannot write " + log.string());
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    if (pid == 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
        // COLMAP is a Qt program: without a display it must not look for one.
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        // execv wants a null pointer after the last argument. It returns only on failure, and the
        // child then leaves with 127 through _exit, which skips the exit handlers and stdio
        // buffers it inherited from the parent.
        args.push_back(nullptr);
        ::execv(argv[0].c_str(), args.data());
        ::_exit(127);
    }
    ::close(out);
    int status = 0;
    // A signal handled in this process can interrupt the wait, which is then simply begun again;
    // any other error counts as a failed run.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::optional<fs::path> FindColmap() {
    // The variable is final: when it is set but names nothing that can be run, the answer is
    // nothing and the PATH is not searched.
    if (const char* chosen = std::getenv("LUMORA_COLMAP")) {
        if (std::string_view(chosen) == "off" || ::access(chosen, X_OK) != 0 ||
            !fs::is_regular_file(chosen))
            return std::nullopt;
        return fs::path(chosen);
    }
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (true) {
        const size_t colon = dirs.find(':');
        const fs::path candidate = fs::path(dirs.substr(0, colon)) / "colmap";
        // An empty PATH entry is skipped rather than taken as the current folder. The test for a
        // regular file is needed because X_OK also holds for a folder one may enter.
        if (!dirs.substr(0, colon).empty() && ::access(candidate.c_str(), X_OK) == 0 &&
            fs::is_regular_file(candidate))
            return candidate;
        if (colon == std::string_view::npos)
            return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}

// The pose maps a world point X to R X + t, and the centre is the point that lands on zero. With
// no rotation and t = (0, 0, 5) it is (0, 0, -5).
std::array<double, 3> ColmapImage::Centre() const {
    double w = rotation[0], x = rotation[1], y = rotation[2], z = rotation[3];
    // The matrix below is a rotation only for a quaternion of length 1, and one read from text
    // carries rounded digits.
    const double n = std::sqrt(w * w + x * x + y * y + z * z);
    w /= n, x /= n, y /= n, z /= n;
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                            {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                            {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    Vec3 c{};
    // r[k][i] runs down column i, which multiplies by the transpose without building it.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) c[i] -= r[k][i] * translation[k];
    return c;
}

double ColmapModel::Focal() const {
    if (params.empty())
        return 0;
    const bool twoFocals = cameraModel == "PINHOLE" || cameraModel == "OPENCV" ||
                           cameraModel == "FULL_OPENCV" || cameraModel == "OPENCV_FISHEYE";
    // PINHOLE with 1000, 1010, 640, 480 gives 1005. SIMPLE_PINHOLE with 1000, 640, 480 gives 1000:
    // its second parameter is the principal point, which must not enter the mean.
    return twoFocals && params.size() > 1 ? (params[0] + params[1]) / 2 : params[0];
}

// Reads the three files in turn and copies out what it keeps, so the model does not depend on the
// texts once they are gone.
ColmapModel ReadColmapModel(const fs::path& dir) {
    ColmapModel model;
    const std::string cameras = ReadText(dir / "cameras.txt");
    const auto cameraLines = DataLines(cameras);
    int cameraCount = 0;
    for (std::string_view line : cameraLines) {
        const auto f = Fields(line);
        if (f.empty())
            continue;
        // Id, model, width, height and at least one parameter make five.
        if (f.size() < 5)
            throw std::runtime_error(
                "cameras.txt: a camera needs an id, a model, a size and "
                "parameters");
        // ColmapModel has room for one camera only; a second would append its parameters to those
        // of the first.
        if (++cameraCount > 1)
            throw std::runtime_error("cameras.txt: more than one camera");
        model.cameraModel = std::string(f[1]);
        model.width = int(Number(f[2], "cameras.txt width"));
        model.height = int(Number(f[3], "cameras.txt height"));
        for (size_t i = 4; i < f.size(); ++i)
            model.params.push_back(Number(f[i], "cameras.txt parameter"));
    }
    if (cameraCount == 0)
        throw std::runtime_error("cameras.txt: no camera");

    // Images are told apart by position alone, which is why DataLines keeps empty lines: with one
    // dropped, every later pose would be looked for on a line of points.
    const std::string images = ReadText(dir / "images.txt");
    const auto imageLines = DataLines(images);
    // Two lines an image: its pose, then its points (possibly none).
    for (size_t i = 0; i < imageLines.size(); i += 2) {
        const auto f = Fields(imageLines[i]);
        // A blank pose line is accepted only as the very last line; elsewhere it fails the test
        // for ten fields below.
        if (f.empty() && i + 1 >= imageLines.size())
            break;  // the file's last line break
        if (f.size() < 10)
            throw std::runtime_error("images.txt: an image line needs ten fields, line " +
                                     std::to_string(i / 2 + 1) + " of the images has " +
                                     std::to_string(f.size()));
        // Field 0 is the image's id, 1 to 4 the quaternion, 5 to 7 the translation, 8 the camera's
        // id and 9 the name. The camera's id is not looked at, as there is only one camera.
        ColmapImage image;
        for (int k = 0; k < 4; ++k) image.rotation[k] = Number(f[1 + k], "images.txt quaternion");
        for (int k = 0; k < 3; ++k)
            image.translation[k] = Number(f[5 + k], "images.txt translation");
        image.name = std::string(f[9]);
        model.images.push_back(std::move(image));
    }

    const std::string points = ReadText(dir / "points3D.txt");
    // Adds 1 for each line that has a field; the points themselves are not kept.
    for (std::string_view line : DataLines(points)) model.points += !Fields(line).empty();
    return model;
}

Reconstruction Reconstruct(const fs::path& colmap, const fs::path& images, const fs::path& work,
                           const ReconstructionOptions& options) {
    fs::create_directories(work);
    // At most eight: with more, COLMAP's results here came out less repeatable (the same
    // pictures gave the worst step anywhere from 0.06 to 0.27 degrees), at eight the same.
    const int threads = options.threads > 0
                            ? options.threads
                            : int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    const std::string db = (work / "database.db").string();
    const fs::path sparse = work / "sparse";
    Reconstruction out;
    out.modelDir = work / "model";
    out.points = work / "points.ply";
    // Leftovers of an earlier run must go: its features would still be in the database, and its
    // models under sparse would compete in the search for the largest.
    fs::remove(db);
    fs::remove_all(sparse);
    fs::create_directories(sparse);
    fs::create_directories(out.modelDir);

    // Announces the step before running it and names the log after it. Steps of one name share a
    // log, so model_converter leaves that of its last run.
    auto step = [&](const std::string& name, std::vector<std::string> args) {
        if (options.onStep)
            options.onStep(name);
        // The program's path goes first, since Run executes argv[0], and COLMAP's subcommand
        // second.
        args.insert(args.begin(), {colmap.string(), name});
        const fs::path log = work / (name + ".log");
        if (Run(args, log) != 0)
            throw std::runtime_error("colmap " + name + " failed; see " + log.string());
    };
    // single_camera makes all pictures share one camera, which ReadColmapModel insists on.
    // SIMPLE_PINHOLE has three parameters, the focal length and the principal point, in the order
    // camera_params lists them below.
    std::vector<std::string> extract = {"--database_path",
                                        db,
                                        "--image_path",
                                        images.string(),
                                        "--ImageReader.single_camera",
                                        "1",
                                        "--ImageReader.camera_model",
                                        "SIMPLE_PINHOLE",
                                        "--SiftExtraction.use_gpu",
                                        "0",
                                        "--SiftExtraction.max_num_features",
                                        std::to_string(options.maxFeatures),
                                        "--SiftExtraction.num_threads",
                                        std::to_string(threads)};
    // A focal length of 5000 for pictures of 4000 x 3000 gives 5000, 2000 and 1500. Dividing by
    // 2.0 keeps the half pixel of an odd size.
    if (options.start) {
        brx::cstring params;
        params << options.start->focal << std::string_view(",") << options.start->width / 2.0
               << std::string_view(",") << options.start->height / 2.0;
        extract.insert(extract.end(), {"--ImageReader.camera_params", params.str()});
    }
    // The order is fixed: the matcher compares the features the extractor stored in the database,
    // and the mapper builds on those matches.
    step("feature_extractor", extract);
    step("exhaustive_matcher", {"--database_path", db, "--SiftMatching.use_gpu", "0",
                                "--SiftMatching.num_threads", std::to_string(threads)});
    step("mapper", {"--database_path", db, "--image_path", images.string(), "--output_path",
                    sparse.string(), "--Mapper.num_threads", std::to_string(threads)});

    // The mapper leaves one model a connected part of the pictures; the largest is the answer.
    fs::path best;
    // With 0 to beat and a strict comparison, a model without pictures is never chosen, and of two
    // equally large ones the first met stays.
    size_t bestImages = 0;
    for (const auto& entry : fs::directory_iterator(sparse)) {
        if (!entry.is_directory())
            continue;
        // Each model is converted to text just to count its pictures, because ReadColmapModel
        // reads only the text form.
        const fs::path text = work / ("model_" + entry.path().filename().string());
        fs::create_directories(text);
        step("model_converter", {"--input_path", entry.path().string(), "--output_path",
                                 text.string(), "--output_type", "TXT"});
        const ColmapModel m = ReadColmapModel(text);
        if (m.images.size() > bestImages) {
            bestImages = m.images.size();
            best = entry.path();
            out.model = m;
            // A rename cannot replace a folder that has files in it, so the text of the previous
            // best goes first. Both folders lie in work, which keeps the move within it.
            fs::remove_all(out.modelDir);
            fs::rename(text, out.modelDir);
        } else {
            fs::remove_all(text);
        }
    }
    if (best.empty())
        throw std::runtime_error("colmap mapper registered no picture; see " +
                                 (work / "mapper.log").string());

    // The mapper grows the model picture by picture; going round the table, the tracks of the
    // last pictures and the first can stay apart and the circle bent (about one run in three
    // here, the worst step 0.13 to 1.1 degrees off). Triangulating every match again over the
    // poses found and adjusting the whole closes it.
    const fs::path triangulated = work / "triangulated", refined = work / "refined";
    fs::remove_all(triangulated);
    fs::remove_all(refined);
    fs::create_directories(triangulated);
    fs::create_directories(refined);
    // best still names the mapper's own folder under sparse; only its text copy was moved.
    step("point_triangulator",
         {"--database_path", db, "--image_path", images.string(), "--input_path", best.string(),
          "--output_path", triangulated.string()});
    step("bundle_adjuster",
         {"--input_path", triangulated.string(), "--output_path", refined.string()});
    // Until here modelDir holds the mapper's unrefined poses. They are cleared and model is read
    // again, so that the folder, the model and the PLY file all describe the refined result.
    fs::remove_all(out.modelDir);
    fs::create_directories(out.modelDir);
    step("model_converter", {"--input_path", refined.string(), "--output_path",
                             out.modelDir.string(), "--output_type", "TXT"});
    out.model = ReadColmapModel(out.modelDir);
    step("model_converter", {"--input_path", refined.string(), "--output_path", out.points.string(),
                             "--output_type", "PLY"});
    return out;
}

// With fewer than three centres only the counts, the focal length and the missing names are filled
// in. The errors then stay 0, so a caller must look at registered before taking 0 for a perfect
// turn.
TurnCheck CheckTurn(const ColmapModel& model, const std::vector<std::string>& names,
                    const std::vector<double>& tableDegrees) {
    TurnCheck check;
    check.expected = int(names.size());
    check.focal = model.Focal();
    std::map<std::string, const ColmapImage*> byName;
    // The pointers lead into model.images, which does not change during the call. Of two images
    // with one name the later counts.
    for (const auto& image : model.images) byName[image.name] = &image;
    std::vector<int> stops;  // the registered ones, in stop order
    std::vector<Vec3> centres;
    for (size_t k = 0; k < names.size(); ++k) {
        const auto it = byName.find(names[k]);
        if (it == byName.end()) {
            check.missing.push_back(names[k]);
            continue;
        }
        // Keeps the index into names beside each centre, so that gaps left by missing pictures can
        // be recognised when steps are measured.
        stops.push_back(int(k));
        centres.push_back(it->second->Centre());
    }
    check.registered = int(centres.size());
    if (centres.size() < 3)
        return check;

    Vec3 mean{};
    for (const auto& c : centres)
        for (int i = 0; i < 3; ++i) mean[i] += c[i] / double(centres.size());
    // The plane's normal from the turn itself: every pair of neighbours turns the same way, so
    // their cross products add up along it.
    Vec3 normal{};
    for (size_t k = 0; k < centres.size(); ++k) {
        // The remainder joins the last centre to the first and closes the polygon. The sum is
        // twice its area along the normal, so one centre a little off the plane tilts it only
        // slightly.
        const Vec3 n = Cross(Sub(centres[k], mean), Sub(centres[(k + 1) % centres.size()], mean));
        for (int i = 0; i < 3; ++i) normal[i] += n[i];
    }
    normal = Unit(normal);
    // e1 points from the mean to the first centre, less its part along the normal. With e2 =
    // normal x e1, angles in the plane grow in the direction of the turn.
    const Vec3 first = Sub(centres[0], mean);
    const Vec3 e1 = Unit(Sub(first, Scaled(normal, Dot(first, normal))));
    const Vec3 e2 = Cross(normal, e1);

    // The circle in the plane by least squares on x^2 + y^2 + D x + E y + F = 0.
    std::vector<std::array<double, 2>> p;
    std::vector<double> height;
    for (const auto& c : centres) {
        const Vec3 d = Sub(c, mean);
        p.push_back({Dot(d, e1), Dot(d, e2)});
        height.push_back(Dot(d, normal));
    }
    // The normal equations for D, E and F: each centre adds its row (x, y, 1) times itself, and
    // times -(x^2 + y^2) in the fourth column.
    double a[3][4] = {};
    for (const auto& q : p) {
        const double row[3] = {q[0], q[1], 1}, rhs = -(q[0] * q[0] + q[1] * q[1]);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) a[i][j] += row[i] * row[j];
            a[i][3] += row[i] * rhs;
        }
    }
    for (int i = 0; i < 3; ++i) {  // Gauss-Jordan with partial pivoting
        int pivot = i;
        for (int r = i + 1; r < 3; ++r)
            if (std::fabs(a[r][i]) > std::fabs(a[pivot][i]))
                pivot = r;
        std::swap(a[i], a[pivot]);
        for (int r = 0; r < 3; ++r) {
            // A column whose pivot is 0 is passed over, as it cannot be divided by.
            if (r == i || a[i][i] == 0)
                continue;
            const double f = a[r][i] / a[i][i];
            for (int c = i; c < 4; ++c) a[r][c] -= f * a[i][c];
        }
    }
    // Completing the square puts the centre at (-D/2, -E/2). A circle of radius 1 about (2, 0) is
    // x^2 + y^2 - 4x + 3 = 0, so D = -4 and cx = 2.
    const double cx = -a[0][3] / a[0][0] / 2, cy = -a[1][3] / a[1][1] / 2;
    std::vector<double> radii;
    double radius = 0;
    // The radius is the mean distance from the fitted centre, not derived from F.
    for (const auto& q : p) {
        radii.push_back(std::hypot(q[0] - cx, q[1] - cy));
        radius += radii.back() / double(p.size());
    }
    // A reconstruction from pictures has no unit of its own, so lengths are given over the radius:
    // at radius 2, a centre 2.02 away counts as 0.01. radiusSpread holds the variance until the
    // root is taken after the loop.
    for (size_t k = 0; k < p.size(); ++k) {
        check.radiusSpread += (radii[k] - radius) * (radii[k] - radius) / double(p.size());
        check.radiusWorst = std::max(check.radiusWorst, std::fabs(radii[k] - radius) / radius);
        check.offPlane = std::max(check.offPlane, std::fabs(height[k]) / radius);
    }
    check.radiusSpread = std::sqrt(check.radiusSpread) / radius;

    // Steps between registered neighbours, each against the table's own step between them.
    std::vector<double> steps;
    // The plane's normal was taken along the turn, so a recovered step is positive whichever
    // way the table turned.
    for (size_t k = 0; k + 1 < p.size(); ++k) {
        // Across a missing picture the step would span several stops, so it is left out. The way
        // from the last stop back to the first is not measured either.
        if (stops[k + 1] != stops[k] + 1)
            continue;
        const double a0 = std::atan2(p[k][1] - cy, p[k][0] - cx);
        const double a1 = std::atan2(p[k + 1][1] - cy, p[k + 1][0] - cx);
        // Brings the difference into -180 to 180 degrees: from 179 to -171 is -350, which becomes
        // a step of 10.
        const double step = std::remainder(a1 - a0, 2 * std::numbers::pi) * 180 / std::numbers::pi;
        steps.push_back(step);
        // A stop without a table angle still counts in the mean and the spread, but not in
        // stepError.
        if (size_t(stops[k + 1]) < tableDegrees.size()) {
            const double table = std::fabs(
                std::remainder(tableDegrees[stops[k + 1]] - tableDegrees[stops[k]], 360.0));
            check.stepError = std::max(check.stepError, std::fabs(step - table));
        }
    }
    // With no two neighbours registered there is nothing to divide by, and the step figures stay
    // 0.
    if (!steps.empty()) {
        for (double s : steps) check.stepMean += s / double(steps.size());
        double var = 0;
        for (double s : steps) var += (s - check.stepMean) * (s - check.stepMean);
        check.stepSpread = std::sqrt(var / double(steps.size()));
    }
    return check;
}

}  // namespace lumora::series
