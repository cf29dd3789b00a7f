/*
 * Turns a recorded series into a folder that COLMAP or Meshroom can open: pictures, cameras made
 * from the recorded focal lengths, and poses computed from the table's angles. ExportSeries checks
 * the record, the pictures and the target before it writes anything, builds the export in a
 * temporary folder beside the target and renames it into place at the end. On the way it gathers
 * the pictures, the distinct cameras and a summary, from which the text functions make the model
 * files and the README. An exception before the move makes WorkFolder's destructor remove what was
 * built.
 */
#include "tools/series/series_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <numbers>
#include <stdexcept>

#include "brx/regular_file.h"
#include "tools/series/capture_series.h"

namespace lumora::series {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The first line of every export's README.txt: what --force looks for before it replaces a
// folder, so that it never deletes anything the export did not make.
constexpr char kReadmeTitle[] = "Lumora series export";
constexpr size_t kMaxReadmeBytes = 1 << 20;

// Returns the error instead of throwing it, so that the throw stays visible where it happens.
std::runtime_error Failure(const fs::path& path, const std::string& why) {
    return std::runtime_error(path.string() + ": " + why);
}

// Ten significant digits without trailing zeros: 1500.0 is written as 1500.
std::string Num(double v) {
    char text[40];
    // Rounding leaves sin(180°) at 1e-16: written as 0, as are "-0"s.
    std::snprintf(text, sizeof text, "%.10g", std::fabs(v) < 1e-12 ? 0.0 : v);
    return text;
}

// O_EXCL makes an existing file an error instead of overwriting it. After a failed write the
// partial file stays; during an export it goes with the work folder.
void WriteNew(const fs::path& path, std::string_view text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        throw Failure(path, std::strerror(errno));
    size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than it was offered, so the loop goes on from done until all
        // are out.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close may change errno, so the reason for the failed write is saved first.
            const int e = errno;
            ::close(fd);
            throw Failure(path, std::strerror(e));
        }
        done += size_t(n);
    }
    // Some file systems report a failed write only on close, so its result counts too.
    if (::close(fd) != 0)
        throw Failure(path, std::strerror(errno));
}

// A picture of the export, with the camera it belongs to (0: no calibration).
struct Exported {
    // A copy of the stop's record, so the entry stands by itself.
    StopRecord stop;
    std::string name;
    PictureSize size;
    // One more than the camera's index in the list, which is also the id written to the model
    // files.
    int camera = 0;
    std::optional<CameraPose> pose;
};

// One camera of the model: pictures of one model and serial through one focal length (the
// lens), at one size.
struct Camera {
    std::string model, serial;
    double focalPixels = 0;
    std::optional<double> pixelSizeUm;
    PictureSize size;
    // Reads through focalPixels, so e must have a focal length and its size must be set already.
    // Focal lengths are compared exactly: a difference in the last digit makes another camera. Two
    // missing pixel sizes count as equal.
    bool Same(const Exported& e) const {
        return model == e.stop.model && serial == e.stop.serial &&
               focalPixels == *e.stop.focalPixels && pixelSizeUm == e.stop.pixelSizeUm &&
               size.width == e.size.width && size.height == e.size.height;
    }
};

// The export's own folder, private until it is moved into place; removed unless kept.
class WorkFolder {
  public:
    // For /data/set the folder is /data/.set.export- and six characters that mkdtemp picks. Lying
    // beside the target, it can take the target's name by a plain rename. The parent folder must
    // exist already.
    explicit WorkFolder(const fs::path& out) {
        std::string pattern =
            (out.parent_path() / ("." + out.filename().string() + ".export-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw Failure(out.parent_path(),
                          std::string("no folder for the export: ") + std::strerror(errno));
        path_ = pattern;
    }
    ~WorkFolder() {
        if (!path_.empty()) {
            // A destructor must not throw, so an error in removing the folder is dropped.
            std::error_code ec;
            fs::remove_all(path_, ec);
        }
    }
    // Two objects with one path would both remove the folder, the first while the other still uses
    // it.
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const fs::path& path() const { return path_; }
    // Call only after the folder has been renamed; from then on the destructor leaves the old name
    // alone.
    void Kept() { path_.clear(); }

  private:
    fs::path path_;
};

// A README that cannot be read counts as none. Only the start of the text is compared, so an
// export in either format is recognised.
bool IsEarlierExport(const fs::path& folder) {
    brx::FileBytes bytes;
    if (!brx::ReadRegularFile((folder / "README.txt").c_str(), kMaxReadmeBytes, bytes, nullptr))
        return false;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return text.starts_with(kReadmeTitle);
}

// Checks before any work that out can take the export; answers whether it holds an earlier
// export to be replaced.
bool CheckOut(const ExportRequest& r) {
    std::error_code ec;
    // The link itself is looked at, not what it leads to: a symbolic link to a folder is refused
    // as not being a folder.
    const fs::file_status st = fs::symlink_status(r.out, ec);
    if (!fs::exists(st))
        return false;
    if (!fs::is_directory(st))
        throw Failure(r.out, "exists and is not a folder");
    // An empty folder counts as nothing to replace; MoveIntoPlace removes it before the rename.
    if (fs::is_empty(r.out, ec))
        return false;
    // Asked before replace is looked at, so that --force has no effect on a folder with other
    // content.
    if (!IsEarlierExport(r.out))
        throw Failure(r.out,
                      "is not empty: export into a new or empty folder (--force "
                      "replaces only an earlier export)");
    if (!r.replace)
        throw Failure(r.out, "holds an earlier export: --force replaces it");
    return true;
}

void MoveIntoPlace(WorkFolder& work, const fs::path& out, bool replaceEarlier) {
    ::chmod(work.path().c_str(), 0755);
    // mkdtemp makes a folder only its owner can enter, hence the change of mode above.
    // replaceEarlier must be CheckOut's answer for the same folder.
    if (!replaceEarlier) {
        ::rmdir(out.c_str());  // an empty folder gives way; a missing one is fine
        // Should out have gained files since CheckOut, rmdir leaves it alone and rename refuses to
        // replace a folder that is not empty, so they are not lost.
        if (::rename(work.path().c_str(), out.c_str()) != 0)
            throw Failure(out, std::strerror(errno));
        work.Kept();
        return;
    }
    // The earlier export steps aside first, so that a failed move leaves it in place.
    WorkFolder aside(out);
    // The earlier export moves into a second temporary folder, whose destructor deletes it at the
    // end of this function, after the new export has its name.
    if (::rename(out.c_str(), (aside.path() / "earlier").c_str()) != 0)
        throw Failure(out, std::strerror(errno));
    if (::rename(work.path().c_str(), out.c_str()) != 0) {
        // Saved before the earlier export is moved back, because that rename may set errno anew.
        const int e = errno;
        ::rename((aside.path() / "earlier").c_str(), out.c_str());
        throw Failure(out, std::strerror(e));
    }
    work.Kept();
}

std::string ColmapCameras(const std::vector<Camera>& cameras) {
    std::string s =
        "# Camera list with one line of data per camera:\n"
        "#   CAMERA_ID, MODEL, WIDTH, HEIGHT, PARAMS[]\n"
        "# Number of cameras: " +
        std::to_string(cameras.size()) + "\n";
    // The ids count from 1 in the order of the list and must agree with Exported::camera, which
    // images.txt refers to.
    for (size_t i = 0; i < cameras.size(); ++i) {
        const Camera& c = cameras[i];
        // One focal length in pixels is all a calibration gives: square pixels.
        s += std::to_string(i + 1) + " SIMPLE_PINHOLE " + std::to_string(c.size.width) + " " +
             std::to_string(c.size.height) + " " + Num(c.focalPixels) + " " +
             Num(c.size.width / 2.0) + " " + Num(c.size.height / 2.0) + "\n";
    }
    return s;
}

// Writes only pictures with both a camera and a pose, since an image line has no way to leave the
// pose out.
std::string ColmapImages(const std::vector<Exported>& pictures) {
    size_t posed = 0;
    // Must use the same test as the loop below, or the number in the header would not match the
    // lines.
    for (const Exported& e : pictures) posed += e.camera && e.pose;
    std::string s =
        "# Image list with two lines of data per image:\n"
        "#   IMAGE_ID, QW, QX, QY, QZ, TX, TY, TZ, CAMERA_ID, NAME\n"
        "#   POINTS2D[] as (X, Y, POINT3D_ID)\n"
        "# Number of images: " +
        std::to_string(posed) + ", mean observations per image: 0\n";
    for (const Exported& e : pictures) {
        if (!e.camera || !e.pose)
            continue;
        // Stops count from 0, the ids from 1. A stop without a picture leaves a gap in the ids, so
        // the others keep theirs.
        s += std::to_string(e.stop.stop + 1);
        for (double q : e.pose->quaternion) s += " " + Num(q);
        for (double t : e.pose->translation) s += " " + Num(t);
        // The second line break makes the empty line of points that belongs to each image; without
        // it a reader would take the next pose for this image's points.
        s += " " + std::to_string(e.camera) + " " + e.name + "\n\n";
    }
    return s;
}

// Nothing has been triangulated yet, so the file holds only its header, but a text model consists
// of all three files.
constexpr char kColmapPoints[] =
    "# 3D point list with one line of data per point:\n"
    "#   POINT3D_ID, X, Y, Z, R, G, B, ERROR, TRACK[] as (IMAGE_ID, POINT2D_IDX)\n"
    "# Number of points: 0, mean track length: 0\n";

// AliceVision's property trees keep every value as a string.
ordered_json Strings(std::initializer_list<double> values) {
    ordered_json a = ordered_json::array();
    for (double v : values) a.push_back(Num(v));
    return a;
}

std::string MeshroomSfm(const std::vector<Exported>& pictures, const std::vector<Camera>& cameras,
                        const fs::path& imagesFolder) {
    ordered_json views = ordered_json::array(), intrinsics = ordered_json::array(),
                 poses = ordered_json::array();
    for (size_t i = 0; i < cameras.size(); ++i) {
        const Camera& c = cameras[i];
        // The sensor's width in mm from the pixel size; without one, a nominal 36 mm with the
        // focal length in mm to match, so that the focal length in pixels is still exact.
        const double pixelMm =
            c.pixelSizeUm && *c.pixelSizeUm > 0 ? *c.pixelSizeUm / 1000.0 : 36.0 / c.size.width;
        // With pixels of 3.45 um, a focal length of 10000 pixels is 34.5 mm and a width of 4000
        // pixels is 13.8 mm. Without a pixel size, 36 / 4000 makes a pixel 0.009 mm and the focal
        // length 90 mm; the ratio to the sensor's width is the same.
        const double focalMm = c.focalPixels * pixelMm;
        intrinsics.push_back(
            {{"intrinsicId", std::to_string(i + 1)},
             {"width", std::to_string(c.size.width)},
             {"height", std::to_string(c.size.height)},
             {"sensorWidth", Num(c.size.width * pixelMm)},
             {"sensorHeight", Num(c.size.height * pixelMm)},
             {"serialNumber", c.model + " " + c.serial},
             {"type", "pinhole"},
             {"initializationMode", "calibrated"},
             {"pxInitialFocalLength", Num(c.focalPixels)},
             {"pxFocalLength", Num(c.focalPixels)},
             {"focalLength", Num(focalMm)},  // for people: the file version reads pixels
             {"principalPoint", Strings({c.size.width / 2.0, c.size.height / 2.0})},
             {"distortionParams", ordered_json::array()},
             {"locked", "0"}});
    }
    // Unlike images.txt, the views include pictures that have a camera but no pose.
    for (const Exported& e : pictures) {
        if (!e.camera)
            continue;
        // One id serves as view and pose, which ties each view to its entry in poses.
        const std::string id = std::to_string(e.stop.stop + 1);
        views.push_back(
            {{"viewId", id},
             {"poseId", id},
             {"frameId", std::to_string(e.stop.stop)},
             {"intrinsicId", std::to_string(e.camera)},
             {"path", (imagesFolder / e.name).string()},
             {"width", std::to_string(e.size.width)},
             {"height", std::to_string(e.size.height)},
             {"metadata",
              {{"Model", e.stop.model},
               {"Exif:BodySerialNumber", e.stop.serial},
               {"Lumora:TableAngle", Num(e.stop.angleRead.value_or(e.stop.angleAsked))}}}});
        if (!e.pose)
            continue;
        // AliceVision lists the world-to-camera rotation column by column.
        const auto& r = e.pose->rotation;
        // rotation is stored row by row, so the elements 0, 3, 6 are its first column. At angle 0
        // the list reads 1 0 0, 0 0 1, 0 -1 0. The position is given as the camera's centre, not
        // as the translation COLMAP takes.
        poses.push_back(
            {{"poseId", id},
             {"pose",
              {{"transform",
                {{"rotation", Strings({r[0], r[3], r[6], r[1], r[4], r[7], r[2], r[5], r[8]})},
                 {"center", Strings({e.pose->centre[0], e.pose->centre[1], e.pose->centre[2]})}}},
               {"locked", "0"}}}});
    }
    // File version 1.0.0, which every AliceVision reader since takes: one focal length in
    // pixels and the principal point from the top-left corner.
    ordered_json j = {{"version", {"1", "0", "0"}},
                      {"featuresFolders", ordered_json::array()},
                      {"matchesFolders", ordered_json::array()},
                      {"views", views},
                      {"intrinsics", intrinsics}};
    // Without a single pose the key is left out altogether rather than written as an empty list.
    if (!poses.empty())
        j["poses"] = poses;
    return j.dump(4) + "\n";
}

// The plural just adds an s, so what must be a noun that allows it: "1 camera", "0 cameras".
std::string Count(int n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// The text must start with kReadmeTitle, because IsEarlierExport knows an export by it. The
// summary has to be complete by now, as its counts and notes are written out here.
std::string Readme(ExportFormat format, const ExportSummary& summary, const fs::path& series) {
    std::string s = std::string(kReadmeTitle) + " (" + ExportFormatName(format) + ") of " +
                    fs::absolute(series).string() + "\n\n";
    s += "images/ holds " + Count(summary.pictures, "picture") +
         " as JPEG, named as the series names them.\n";
    if (format == ExportFormat::kColmap)
        s += "sparse/ holds the COLMAP text model: cameras.txt (" +
             Count(summary.cameras, "camera") + " from the calibration), images.txt (" +
             Count(summary.posed, "pose prior") +
             " from the turntable) and an empty points3D.txt.\n"
             "To look at it, in this folder:\n"
             "  colmap gui --database_path database.db --image_path images --import_path sparse\n"
             "(or File > Import model in COLMAP's window, with this folder's images).\n";
    else
        s += "cameraInit.sfm holds the AliceVision views, " + Count(summary.cameras, "intrinsic") +
             " from the calibration and " + Count(summary.posed, "pose prior") +
             " from the turntable.\n"
             "To reconstruct: meshroom_batch --input cameraInit.sfm --output mesh\n"
             "(or drop cameraInit.sfm onto the Images pane of Meshroom's window).\n";
    s += "World frame: origin where the table's axis meets its top, +Z up the axis, the camera\n"
         "at table angle 0 on the -Y side looking along +Y; millimetres. A positive table\n"
         "angle turns the object counterclockwise seen from above.\n";
    if (!summary.notes.empty()) {
        s += "\nNotes:\n";
        for (const std::string& n : summary.notes) s += "- " + n + "\n";
    }
    return s;
}

}  // namespace

// Lets code outside this file write with the same rule: a path that exists already raises.
void WriteNewFile(const fs::path& path, std::string_view bytes) {
    WriteNew(path, bytes);
}

// The names must match exactly, in lower case, and be the ones ExportFormatName gives; a new
// format has to be added to both.
std::optional<ExportFormat> ExportFormatNamed(std::string_view name) {
    if (name == "colmap")
        return ExportFormat::kColmap;
    if (name == "meshroom")
        return ExportFormat::kMeshroom;
    return std::nullopt;
}

const char* ExportFormatName(ExportFormat format) {
    return format == ExportFormat::kColmap ? "colmap" : "meshroom";
}

std::string SummaryText(const ExportSummary& summary, const fs::path& out) {
    return Count(summary.pictures, "picture") + ", " + Count(summary.cameras, "camera") + ", " +
           Count(summary.posed, "pose prior") + " in " + out.string();
}

std::string ExportFolderName(ExportFormat format) {
    return ExportFormatName(format);
}

// At angle 0 the centre is (0, -distance, height); at 90 degrees it is (-distance, 0, height). The
// camera goes round the axis against the table's positive direction, as seen from the object.
CameraPose TurntablePose(double angleDegrees, double distanceMm, double heightMm) {
    const double a = angleDegrees * std::numbers::pi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    CameraPose p;
    // At angle 0 the camera's right is +X, its down -Z, its view +Y; the object turned by +a
    // is the camera turned by -a about Z: R = R0 Rz(a).
    p.rotation = {c, -s, 0, 0, 0, -1, s, c, 0};
    // The same at every angle: the origin lies on the axis, so the camera sees it at one place,
    // heightMm below its centre line and distanceMm ahead. It equals -R times the centre below.
    p.translation = {0, heightMm, distanceMm};
    p.centre = {-s * distanceMm, -c * distanceMm, heightMm};
    const auto& m = p.rotation;
    // The quaternion of R by its largest component, which keeps the division well away from 0.
    double w, x, y, z;
    // At angle 0 the trace is 1, k is 0.3536 and the quaternion (0.7071, 0.7071, 0, 0). At 180
    // degrees the trace is -1, where the first formula would divide by zero; the last case gives
    // (0, 0, -0.7071, 0.7071).
    const double trace = m[0] + m[4] + m[8];
    if (trace > 0) {
        const double k = 0.5 / std::sqrt(trace + 1);
        w = 0.25 / k, x = (m[7] - m[5]) * k, y = (m[2] - m[6]) * k, z = (m[3] - m[1]) * k;
    } else if (m[0] > m[4] && m[0] > m[8]) {
        const double k = 2 * std::sqrt(1 + m[0] - m[4] - m[8]);
        w = (m[7] - m[5]) / k, x = 0.25 * k, y = (m[1] + m[3]) / k, z = (m[2] + m[6]) / k;
    } else if (m[4] > m[8]) {
        const double k = 2 * std::sqrt(1 + m[4] - m[0] - m[8]);
        w = (m[2] - m[6]) / k, x = (m[1] + m[3]) / k, y = 0.25 * k, z = (m[5] + m[7]) / k;
    } else {
        const double k = 2 * std::sqrt(1 + m[8] - m[0] - m[4]);
        w = (m[3] - m[1]) / k, x = (m[2] + m[6]) / k, y = (m[5] + m[7]) / k, z = 0.25 * k;
    }
    // q and -q are the same rotation. Dividing by the signed length makes w non-negative and
    // removes rounding from the length in one go.
    const double sign = w < 0 ? -1 : 1;
    const double norm = std::sqrt(w * w + x * x + y * y + z * z) * sign;
    p.quaternion = {w / norm, x / norm, y / norm, z / norm};
    return p;
}

ExportSummary ExportSeries(const ExportRequest& given, const PictureWriter& writePicture) {
    // "out/" and "." name the folder itself: the work folder goes beside it, not inside.
    ExportRequest request = given;
    request.out = fs::absolute(given.out).lexically_normal();
    // Normalising makes /data/out/. into /data/out/, whose filename is empty; parent_path then
    // gives /data/out. The root folder has no relative path and is left as it is.
    if (request.out.filename().empty() && request.out.has_relative_path())
        request.out = request.out.parent_path();
    const SeriesRecord record = SeriesRecord::Load(request.series / CaptureSeries::kRecordName);
    // Every picture the record names must be there before anything is made.
    std::vector<const StopRecord*> taken;
    // Gathers all the missing names, so that one message lists them together.
    std::string missing;
    for (const StopRecord& s : record.pictures) {
        if (!s.taken())
            continue;
        std::error_code ec;
        // A symbolic link is not followed and so counts as missing, even if it leads to a picture.
        if (!fs::is_regular_file(fs::symlink_status(request.series / s.file, ec)))
            missing += (missing.empty() ? "" : ", ") + s.file;
        // The pointers lead into record, which is const and lives until the function returns.
        taken.push_back(&s);
    }
    if (!missing.empty())
        throw Failure(request.series, "pictures the series record names are missing: " + missing);
    if (taken.empty())
        throw Failure(request.series, "the series has no pictures to export");
    // Asked before the pictures are written, so that a target that cannot be used is reported
    // before the long part of the work.
    const bool replaceEarlier = CheckOut(request);

    ExportSummary summary;
    // A pose needs both lengths; with only one of them there are no poses at all.
    const bool posed = record.distanceMm && record.heightMm;
    if (!posed)
        summary.notes.push_back(
            "the series record has no distance and height of the camera (lumora series "
            "--distance, --height): no pose priors");
    // A stop without a picture does not end the export; it is noted in the summary, with the
    // recorded error if there is one.
    for (int k = 0; k < record.stops; ++k)
        if (const StopRecord* s = record.Find(k); !s || !s->taken())
            summary.notes.push_back("stop " + std::to_string(k) + " has no picture" +
                                    (s && !s->error.empty() ? " (" + s->error + ")" : ""));

    // From here on, leaving by an exception removes this folder and everything in it.
    WorkFolder work(request.out);
    fs::create_directory(work.path() / "images");
    std::vector<Exported> pictures;
    std::vector<Camera> cameras;
    for (const StopRecord* s : taken) {
        // Asked before each picture, so a stop takes effect between pictures; after the last one
        // the export runs to its end.
        if (request.stopRequested && request.stopRequested())
            throw Failure(request.out, "the export was stopped; nothing was written");
        // Only the stem of the recorded file is kept, so shots/a.png becomes a.jpg directly in
        // images.
        Exported e{*s, fs::path(s->file).stem().string() + ".jpg", {}, 0, std::nullopt};
        // The size comes from the writer and must be set before the search below, since
        // Camera::Same compares it.
        e.size = writePicture(request.series / s->file, work.path() / "images" / e.name);
        if (!s->focalPixels || *s->focalPixels <= 0) {
            // No camera can be made up for it: the tool estimates its own.
            summary.notes.push_back(e.name + " has no calibration (" +
                                    (s->error.empty() ? "no focal length recorded" : s->error) +
                                    "): in images/ but not in the model");
        } else {
            auto same = std::find_if(cameras.begin(), cameras.end(),
                                     [&](const Camera& c) { return c.Same(e); });
            if (same == cameras.end()) {
                cameras.push_back({s->model, s->serial, *s->focalPixels, s->pixelSizeUm, e.size});
                // push_back may move the list in memory and make the old iterator invalid, so it
                // is taken afresh from the end.
                same = cameras.end() - 1;
            }
            e.camera = int(same - cameras.begin()) + 1;
            if (posed) {
                // The angle the table read is preferred; the one asked for stands in when none was
                // recorded.
                e.pose = TurntablePose(s->angleRead.value_or(s->angleAsked), *record.distanceMm,
                                       *record.heightMm);
                // Counted only for pictures that also have a camera, which is the condition
                // ColmapImages writes by.
                ++summary.posed;
            }
        }
        // Moves e away, so nothing may use it after this line.
        pictures.push_back(std::move(e));
    }
    summary.pictures = int(pictures.size());
    summary.cameras = int(cameras.size());

    if (request.format == ExportFormat::kColmap) {
        fs::create_directory(work.path() / "sparse");
        WriteNew(work.path() / "sparse" / "cameras.txt", ColmapCameras(cameras));
        WriteNew(work.path() / "sparse" / "images.txt", ColmapImages(pictures));
        WriteNew(work.path() / "sparse" / "points3D.txt", kColmapPoints);
    } else {
        // AliceVision opens the pictures by the paths the file gives: where they will be.
        WriteNew(work.path() / "cameraInit.sfm",
                 MeshroomSfm(pictures, cameras, request.out / "images"));
    }
    // Written after the loop, when the notes and counts no longer change. Its title is what lets a
    // later export with --force replace this folder.
    WriteNew(work.path() / "README.txt", Readme(request.format, summary, request.series));
    // The only step that touches the target; until here a failure leaves it as it was.
    MoveIntoPlace(work, request.out, replaceEarlier);
    return summary;
}

}  // namespace lumora::series
