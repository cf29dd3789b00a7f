// lumora info FILE...: what the library makes of each picture file.
#include <cstdio>

#include "tools/lumora/exposure_host.h"
#include "tools/lumora/pictures_host.h"

namespace lumora::host {
namespace {

// How the picture is turned, where it is, with the size it shows upright.
void PrintOrientation(const PictureFacts& f) {
    // EXIF orientation 1 is a picture stored upright, so most files print no such line and a
    // "turned" line marks an exception.
    if (f.orientation == 1)
        return;
    std::printf("  turned:   %s (orientation %u), upright %u x %u\n",
                OrientationText(f.orientation).c_str(), f.orientation, f.uprightWidth(),
                f.uprightHeight());
}

// The decoder's warnings go to stderr, as a converter's do; the picture still counts.
void ReportWarnings(const std::string& path, const PictureFacts& f) {
    // Each warning becomes its own stderr line led by the path, so lines about several files stay
    // apart. The exit status is not touched here.
    for (const std::string& w : f.warnings) cli::Error("info", path + ": " + w);
}

// Works through the operands one by one; a failed file is reported and skipped, and the loop goes
// on to the next.
int RunInfo(Library& lib, const cli::Parsed& args) {
    int status = cli::kExitOk;
    cli::Json all = cli::Json::Array();
    for (const std::string& path : args.operands()) {
        // Only reports and records the failure. It cannot leave the loop body, so each caller must
        // follow it with continue. The status is never set back to kExitOk, so one bad file among
        // ten still decides the exit status.
        auto fail = [&](const std::string& why) {
            cli::Error("info", path + ": " + why);
            status = cli::kExitFailed;
        };
        // Asked before the library sees the path, so a file that cannot be read gets its own
        // reason instead of a result code from the opener.
        if (std::string why = WhyUnreadable(path); !why.empty()) {
            fail(why);
            continue;
        }
        ComPtr<IPicture> picture;
        HRESULT hr = OpenPicture(lib, path, picture);
        // Anything but S_OK counts as a failure, other success codes such as S_FALSE included.
        if (hr != S_OK) {
            fail("the library cannot open it as a picture: " + ResultText(hr));
            continue;
        }
        PictureFacts f = ReadFacts(picture.get(), path);
        // Opening is not proof of a picture: the opener may accept a file whose content then does
        // not decode. The kind is named so the user sees what it was taken for.
        if (!f.decoded) {
            fail("does not decode as a picture (" + f.kind + ")");
            continue;
        }
        ReportWarnings(path, f);
        // Objects are only collected here and printed once after the loop, since stdout must hold
        // a single array. A file that failed has no entry in it; if all fail, the array is empty.
        if (args.json()) {
            all.Push(FactsJson(f));
            continue;
        }
        std::printf("%s\n  kind:     %s\n  size:     %u x %u, %u channel%s\n", path.c_str(),
                    f.kind.c_str(), f.width, f.height, f.channels, f.channels == 1 ? "" : "s");
        // Text output shows a dash for an unknown model or serial, so the lines stay the same for
        // every picture.
        std::printf("  model:    %s\n  serial:   %s\n  date:     %s\n",
                    f.model.empty() ? "-" : f.model.c_str(),
                    f.serial.empty() ? "-" : f.serial.c_str(), DateText(f.date).c_str());
        PrintOrientation(f);
        // Empty when there is no exposure data to show, and then the capture line is left out.
        std::string capture = ExposureText(picture.get());
        if (!capture.empty())
            std::printf("  capture:  %s\n", capture.c_str());
    }
    if (args.json())
        all.Print();
    return status;
}

const Command info{
    {.name = "info",
     .operands = "FILE...",
     .summary = "kind, size, camera and date of picture files",
     .description = "Opens each FILE through the library's picture opener, as a host does,\n"
                    "and prints the kind that opened it, its size in pixels and channels,\n"
                    "the camera model and serial number and the capture date (local time).\n"
                    "A file that cannot be read or does not decode is reported on stderr\n"
                    "and makes the exit status 1; the other files are still printed.\n"
                    "A picture stored turned (EXIF orientation) says so, with its upright\n"
                    "size; what the decoder passed over in a damaged file is printed on\n"
                    "stderr, and the exit status stays 0 when a picture was made.\n"
                    "\n"
                    "With --json, one array of objects: path, kind, size {width, height},\n"
                    "channels, bytes, model, serial, date and timestamp (null when unknown),\n"
                    "orientation (1..8), upright {width, height} and warnings (a list); raw\n"
                    "pictures add capture {exposure_s, f_number, iso, focal_mm}.",
     .options = {cli::kJsonOption},
     .minOperands = 1},
    RunInfo};

}  // namespace
}  // namespace lumora::host
