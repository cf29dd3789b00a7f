// A series handed to photogrammetry tools: the pictures as full-size JPEGs and what the series
// knows that such a tool would otherwise guess, each picture's focal length in pixels (its
// calibration) and the angle it was taken at (the turntable), as a COLMAP text model or as
// Meshroom's (AliceVision's) cameraInit.sfm.
//
// The world frame is the table's: the origin where the axis meets the table top, +Z up the
// axis, the camera of angle 0 on the -Y side looking towards +Y. A table angle of +a turns the
// object counterclockwise seen from above; in the object's frame the camera goes round by -a,
// at the record's distance from the axis and height above the table top, looking level at the
// axis. Lengths are millimetres.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/series/series_record.h"

namespace lumora::series {

enum class ExportFormat { kColmap, kMeshroom };

// "colmap" or "meshroom"; nullopt for any other name.
std::optional<ExportFormat> ExportFormatNamed(std::string_view name);
const char* ExportFormatName(ExportFormat format);

// A camera pose as COLMAP writes it: the world-to-camera rotation (row by row and as a unit
// quaternion w, x, y, z with w >= 0) and translation (x = R X + t), and the centre in the world.
struct CameraPose {
    std::array<double, 9> rotation{};
    std::array<double, 4> quaternion{};
    std::array<double, 3> translation{};
    std::array<double, 3> centre{};
};

// The pose of the camera for a table angle in degrees, the camera distanceMm from the axis
// and heightMm above the table top (see the frame above).
CameraPose TurntablePose(double angleDegrees, double distanceMm, double heightMm);

// Writes the picture at source as a JPEG at target (a new file) and answers its width and
// height; raises std::runtime_error with the reason.
struct PictureSize {
    int width = 0, height = 0;
};
using PictureWriter = std::function<PictureSize(const std::filesystem::path& source,
                                                const std::filesystem::path& target)>;

struct ExportRequest {
    ExportFormat format = ExportFormat::kColmap;
    std::filesystem::path series;  // the series folder, with its series.json
    std::filesystem::path out;     // a new or empty folder
    // Replace an earlier export in out (one with the export's README.txt); other files are
    // never replaced.
    bool replace = false;
    // Asked between pictures; answering true abandons the export, leaving out as it was.
    std::function<bool()> stopRequested;
};

struct ExportSummary {
    int pictures = 0;  // exported pictures
    int cameras = 0;   // distinct cameras (model, serial, focal length, size)
    int posed = 0;     // pictures with a pose prior
    // What the export could not give, in words: pictures without a calibration, stops without
    // a picture, a series without the camera's distance and height.
    std::vector<std::string> notes;
};

// "4 pictures, 1 camera, 4 pose priors in OUT".
std::string SummaryText(const ExportSummary& summary, const std::filesystem::path& out);

// Exports the series: the pictures into out/images (the series' names with ".jpg"), and the
// model (out/sparse/*.txt for COLMAP, out/cameraInit.sfm for Meshroom) and out/README.txt.
// Everything is made in a private folder beside out and moved into place at the end, so a
// failure leaves out as it was. Raises std::runtime_error with the reason: a record that cannot
// be read, a picture the record names that is missing or cannot be written, an out folder that
// is not empty (and not an earlier export with replace), or a stop request.
ExportSummary ExportSeries(const ExportRequest& request, const PictureWriter& writePicture);

// Writes bytes to a new file (O_EXCL, no symbolic link followed), mode 0644; raises
// std::runtime_error naming the file.
void WriteNewFile(const std::filesystem::path& path, std::string_view bytes);

// The name of the export's folder inside a series folder: "colmap" or "meshroom".
std::string ExportFolderName(ExportFormat format);

}  // namespace lumora::series
