// lumora export --format colmap|meshroom SERIES_DIR OUT_DIR: a series already taken, handed to
// a photogrammetry tool.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "tools/lumora/cli/interrupt.h"
#include "tools/lumora/cli/json.h"
#include "tools/lumora/cli/options.h"
#include "tools/lumora/export_host.h"

namespace lumora::host {
namespace {

// Turns the options into an ExportRequest, lets ExportWithNotes do the work and prints its
// summary. Wrong usage leaves as a UsageError before anything is exported, a failed export returns
// kExitFailed, and an interrupted one ends by throwing SignalEnd.
int RunExport(Library& lib, const cli::Parsed& args) {
    const std::string* name = args.Value("format");
    if (!name)
        throw cli::UsageError("choose the format with --format colmap or --format meshroom");
    // An unknown name gives an empty result, which is why the format is dereferenced only below
    // this check.
    const auto format = series::ExportFormatNamed(*name);
    if (!format)
        throw cli::UsageError("--format is colmap or meshroom, not '" + *name + "'");
    series::ExportRequest request;
    request.format = *format;
    // Both operands can be read without a check because the command below sets minOperands and
    // maxOperands to 2.
    request.series = args.operands()[0];
    request.out = args.operands()[1];
    request.replace = args.Has("force");
    // Lets the export ask whether a signal has come in and stop at a point of its own choosing,
    // instead of being cut off midway.
    request.stopRequested = [] { return cli::Interrupted() != 0; };

    // Stands before the export and lives until the function returns, so the handler below can
    // still ask which signal arrived.
    cli::InterruptScope interrupts;
    // Declared outside the try block because the printing after it needs the result.
    series::ExportSummary summary;
    try {
        summary = ExportWithNotes(lib, request);
    } catch (const std::runtime_error& e) {
        cli::Error("export", e.what());
        // The message is printed first, then the signal is checked: a stop asked for by Ctrl-C
        // also arrives here as an exception, and throwing SignalEnd with the signal's number keeps
        // it apart from an ordinary failure.
        if (int signal = cli::Interrupted())
            throw cli::SignalEnd{signal};
        return cli::kExitFailed;
    }
    if (args.json()) {
        cli::Json notes = cli::Json::Array();
        // The notes say what the export could not give; an export without any has an empty array
        // here, not a missing member.
        for (const std::string& n : summary.notes) notes.Push(cli::Json::String(n));
        cli::Json o = cli::Json::Object();
        o.Add("format", series::ExportFormatName(*format));
        o.Add("folder", request.out.string());
        o.Add("pictures", cli::Json::Int(summary.pictures));
        o.Add("cameras", cli::Json::Int(summary.cameras));
        // Counted apart from "pictures", since pictures can be exported without a pose, for
        // instance when the series has no camera distance and height.
        o.Add("posed", cli::Json::Int(summary.posed));
        o.Add("notes", std::move(notes));
        o.Print();
    } else {
        std::printf("%s\n", series::SummaryText(summary, request.out).c_str());
    }
    return cli::kExitOk;
}

// The limits on the operands are what RunExport relies on when it reads operands 0 and 1. The
// format is described as an option yet is required; RunExport checks that itself.
const Command exportCommand{
    {.name = "export",
     .operands = "SERIES_DIR OUT_DIR",
     .summary = "hand a series to COLMAP or Meshroom for a 3D reconstruction",
     .description =
         "Writes the pictures of the series in SERIES_DIR (read from its series.json) into\n"
         "OUT_DIR/images as full-size JPEGs under the series' names: camera JPEGs as they are,\n"
         "raws developed as 'lumora develop' does and turned upright. With --format colmap,\n"
         "OUT_DIR/sparse holds a COLMAP text model: cameras.txt with one SIMPLE_PINHOLE camera\n"
         "per model, serial and focal length from the calibration (principal point at the\n"
         "centre), images.txt with each picture's pose prior from the turntable angle, and an\n"
         "empty points3D.txt. With --format meshroom, OUT_DIR/cameraInit.sfm holds the same\n"
         "as AliceVision views, intrinsics and poses. OUT_DIR/README.txt says what is where.\n"
         "\n"
         "The world frame is the table's: +Z up its axis, the camera of angle 0 on the -Y\n"
         "side, millimetres. The poses need the camera's distance and height (lumora series\n"
         "--distance, --height); a series taken without them is exported without poses.\n"
         "Pictures without a calibration are exported into images/ but left out of the\n"
         "model (the tool estimates their focal length): the export never makes one up.\n"
         "What it could not give is said on stderr and in README.txt.\n"
         "\n"
         "OUT_DIR must be new or empty; --force replaces an earlier export there and\n"
         "nothing else. The export is made beside OUT_DIR and moved into place at the end,\n"
         "so a failure or Ctrl-C leaves OUT_DIR as it was.",
     .options = {{"format", 'f', "NAME", "colmap or meshroom"},
                 {"force", 0, nullptr, "replace an earlier export in OUT_DIR"},
                 cli::kJsonOption},
     .minOperands = 2,
     .maxOperands = 2},
    RunExport};

}  // namespace
}  // namespace lumora::host
