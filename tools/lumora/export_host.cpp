/*
 * Turns the pictures of a series export into JPEGs and reports the size of each. ExportWithNotes
 * gives series::ExportSeries a callback that looks at the first bytes of a source: a JPEG is
 * checked and copied byte for byte, anything else goes through Develop and is encoded. Failures of
 * these steps leave as std::runtime_error.
 */
#include "tools/lumora/export_host.h"

#include <cstdio>
#include <stdexcept>

#include "brx/error.h"
#include "brx/jpeg.h"
#include "brx/regular_file.h"
#include "tools/lumora/cli/options.h"
#include "tools/lumora/develop_host.h"

namespace lumora::host {
namespace {

namespace fs = std::filesystem;

// The largest camera JPEG taken as it is; any picture of a series is far smaller.
constexpr uint64_t kMaxJpegBytes = 512ull << 20;
constexpr int kJpegQuality = 95;

// The content decides, not the file name. A file that does not open throws; a failed read counts
// as no JPEG, and the picture goes on to DevelopJpeg.
bool IsJpeg(const fs::path& file) {
    brx::RegularFile f;
    brx::cstring error;
    if (!f.Open(file.c_str(), &error))
        throw std::runtime_error(file.string() + ": " + error.str());
    unsigned char head[3] = {};
    return f.ReadAt(0, head, sizeof head) && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

series::PictureSize CopyJpeg(const fs::path& source, const fs::path& target) {
    brx::FileBytes bytes;
    brx::cstring error;
    if (!brx::ReadRegularFile(source.c_str(), kMaxJpegBytes, bytes, &error))
        throw std::runtime_error(source.string() + ": " + error.str());
    // Decoded once, so that a damaged picture is refused here rather than by the tool.
    auto image = brx::read_jpeg_snap(bytes.data(), bytes.size(), &error);
    if (!image)
        throw std::runtime_error(source.string() + ": not a readable JPEG: " + error.str());
    // The source's own bytes are written, not a second encoding; the decoded image only serves the
    // check and the size.
    series::WriteNewFile(
        target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return {image->width(), image->height()};
}

series::PictureSize DevelopJpeg(Library& lib, const fs::path& source, const fs::path& target) {
    DevelopRequest request;
    request.upright = true;
    int status = 0;
    auto image = Develop(lib, source.string(), request, status);
    // Develop has already printed the reason to stderr, so status is not needed here.
    if (!image)
        throw std::runtime_error(source.string() + ": not developed, so not exported");
    try {
        brx::write_jpeg_snap(target.c_str(), *image, kJpegQuality, brx::kSnapBGR);
    } catch (const brx::ErrorX& e) {
        throw std::runtime_error(e.what());
    }
    return {image->width(), image->height()};
}

}  // namespace

series::ExportSummary ExportWithNotes(Library& lib, const series::ExportRequest& request) {
    series::ExportSummary summary =
        series::ExportSeries(request, [&](const fs::path& source, const fs::path& target) {
            return IsJpeg(source) ? CopyJpeg(source, target) : DevelopJpeg(lib, source, target);
        });
    // Reached only when the export returns; if it throws, no notes are printed.
    for (const std::string& note : summary.notes) cli::Error("export", note);
    return summary;
}

}  // namespace lumora::host
