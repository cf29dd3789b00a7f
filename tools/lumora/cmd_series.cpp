// lumora series: a capture series on the turntable with one camera of the hardware registry,
// the pictures calibrated as they arrive and a contact sheet at the end.
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <lumora/hardware/registry_interfaces.h>
#include "tools/lumora/calibrate_host.h"
#include "tools/lumora/cli/interrupt.h"
#include "tools/lumora/cli/json.h"
#include "tools/lumora/cli/options.h"
#include "tools/lumora/cli/picture_facts.h"
#include "tools/lumora/export_host.h"
#include "tools/lumora/host_interaction.h"
#include "tools/lumora/series_host.h"
#include "tools/lumora/turntable_host.h"

namespace lumora::host {
namespace {

using cli::UsageError;

// Turns a measured value that may be missing into text. The format must hold exactly one
// conversion for a double, such as "%.2f px"; anything past 47 characters is cut off by snprintf.
std::string Optional(const std::optional<double>& v, const char* format) {
    if (!v)
        return "unknown";
    char text[48];
    std::snprintf(text, sizeof text, format, *v);
    return text;
}

// Writes one stderr line per stop, put together by several calls: the optional bar, the angles,
// the picture or the error, then the times. Only the last call ends the line.
void Report(const series::StopRecord& r, const series::StopTimes& t, int stops, bool bar) {
    if (bar) {
        // r.stop counts from 0, hence the + 1. With 8 stops, stop 2 gives 3 * 20 / 8 = 7 filled
        // cells and 13 blanks, and the last stop gives 8 * 20 / 8 = 20, a full bar. stops must not
        // be 0; RunSeries asks for at least 1.
        const int width = 20, filled = (r.stop + 1) * width / stops;
        std::fprintf(stderr, "[%.*s%*s] ", filled, "####################", width - filled, "");
    }
    // The angle asked for and the angle read back are shown side by side; the second is "unknown"
    // when the table gave none. The temporary strings live until fprintf returns, so passing their
    // c_str() is fine.
    std::fprintf(stderr, "stop %d/%d at %.1f\u00b0 (read %s): ", r.stop + 1, stops, r.angleAsked,
                 Optional(r.angleRead, "%.2f\u00b0").c_str());
    if (r.taken())
        std::fprintf(stderr, "%s, pixel size %s, focal length %s", r.file.c_str(),
                     Optional(r.pixelSizeUm, "%.2f \u00b5m").c_str(),
                     Optional(r.focalPixels, "%.1f px").c_str());
    // A stop can have both a picture and an error, for example one saved but not calibrated. The
    // "; " is written only when picture details stand before it.
    if (!r.error.empty())
        std::fprintf(stderr, "%s%s", r.taken() ? "; " : "", r.error.c_str());
    std::fprintf(stderr, " [move %.0f ms, shoot %.0f ms, save %.0f ms, calibrate %.0f ms]\n",
                 t.moveMs, t.shootMs, t.saveMs, t.calibrateMs);
}

// Reads a numeric option, or returns the fallback when it is not given. A text that is no number
// or lies outside min to max ends the command with a usage error.
double Number(const cli::Parsed& args, const char* name, double fallback, double min, double max) {
    const std::string* text = args.Value(name);
    double v = fallback;
    // The range is checked only for a value the user gave. The fallback is returned as it is, so a
    // caller may pass one outside the range, as --distance does with 0 and a minimum of 1, if it
    // asks args.Has first.
    if (text && (!cli::ToDouble(*text, &v) || v < min || v > max))
        throw UsageError(std::string("--") + name + " needs a number from " +
                         std::to_string(int(min)) + " to " + std::to_string(int(max)) + ", not '" +
                         *text + "'");
    return v;
}

// Builds on Number, which parses and checks the range, and then refuses a fraction: 8.5 passes
// Number but not this test. The bounds are ints, and a double holds each int exactly, so nothing
// is lost on the way.
int Whole(const cli::Parsed& args, const char* name, int fallback, int min, int max) {
    const double v = Number(args, name, fallback, min, max);
    if (v != std::trunc(v))
        throw UsageError(std::string("--") + name + " needs a whole number");
    return int(v);
}

// The catalogue is asked about the series' camera once, before the first stop: a camera it
// does not know is added (--add) or the series refused, rather than every stop asking the
// same question and recording no calibration. Pictures that name another model than the
// camera's are still calibrated as themselves at each stop.
void CheckCatalogue(Library& lib, int number) {
    auto* cameras = static_cast<ICameraRegistry*>(lib.Static(ICameraRegistry::IID));
    // A missing registry or a number past the last camera is no error here; RunSeriesJob meets the
    // same condition and reports it. The early return also keeps the index below within bounds.
    if (!cameras || number < 1 || number > cameras->GetCameraCount())
        return;  // the series says why
    // Users count cameras from 1, the registry from 0.
    ICamera* camera = cameras->GetCamera(number - 1);
    // Both start as empty strings so that they can be joined into the message below even if a
    // getter leaves them unset.
    const char* name = "";
    const char* serial = "";
    camera->GetName(&name);
    camera->GetSerialNumber(&serial);
    auto manager = ComPtr<ICalibrationManager>::Adopt(CalibrationManagerOf(lib));
    float pixel = 0;
    // Success alone is not enough: a pixel size of 0 would make calibration meaningless, so it is
    // treated like an unknown camera.
    if (manager->GetPixelSize(name, serial, &pixel, nullptr) == S_OK && pixel > 0)
        return;
    // Read straight after the failed query, before another call on the manager could replace its
    // message. It may be empty, for instance after S_OK with a pixel size of 0, and then a general
    // reason is used.
    std::string why = LastError(manager.get());
    if (why.empty())
        why = "the catalogue has no pixel size for it";
    // Thrown before RunSeries starts the job, so no picture is taken and the table has not turned.
    // The hint about --add is left out when the user already gave it.
    throw std::runtime_error("camera " + std::to_string(number) + " (" + name + " " + serial +
                             ") cannot be calibrated: " + why +
                             (Answers().addCamera ? ""
                                                  : "; --add adds it to the catalogue, with "
                                                    "--pixel-size and --focal"));
}

// The finished series exported into its own folder; an earlier export there is replaced.
// Null after saying why on stderr.
std::optional<series::ExportSummary> ExportAfterSeries(Library& lib, series::ExportFormat format,
                                                       const std::filesystem::path& out,
                                                       const std::filesystem::path& dir) {
    series::ExportRequest request;
    request.format = format;
    request.series = dir;
    request.out = out;
    request.replace = true;
    // The export polls the same interrupt flag as the series, so Ctrl-C during a long export is
    // noticed too. It relies on the InterruptScope that RunSeries still holds at this point.
    request.stopRequested = [] { return cli::Interrupted() != 0; };
    try {
        return ExportWithNotes(lib, request);
    } catch (const std::runtime_error& e) {
        cli::Error("series",
                   std::string(e.what()) + "; the series is kept, 'lumora export' retries");
        // An export cut short by a signal also arrives here as an exception. The signal is then
        // passed on as SignalEnd, so RunSeries prints no summary; any other failure returns null
        // and the summary still appears.
        if (int signal = cli::Interrupted())
            throw cli::SignalEnd{signal};
        return std::nullopt;
    }
}

// First checks every option, then asks the catalogue, shoots, exports if asked, prints the summary
// and last picks the exit status. Usage errors are thrown before any hardware is touched, so a
// mistyped option costs no pictures.
int RunSeries(Library& lib, const cli::Parsed& args) {
    std::string error;
    if (!TakeAnswerOptions(args, error))
        throw UsageError(error);
    const std::string* port = args.Value("port");
    const bool simulate = args.Has("simulate");
    // The two sides are equal when both options are given or neither is, so one test refuses both
    // cases.
    if (simulate == (port != nullptr))
        throw UsageError("give either --port PATH or --simulate");
    if (!args.Has("camera"))
        throw UsageError("choose a camera with --camera N (see 'lumora cameras')");

    SeriesJob job;
    // The fallback 1 is never used, since a missing --camera was refused above.
    job.camera = Whole(args, "camera", 1, 1, 1000);
    job.plan.folder = args.operands()[0];
    job.plan.stops = Whole(args, "stops", 8, 1, 3600);
    job.plan.start = Number(args, "start", 0, -360, 360);
    job.plan.step = Number(args, "step", 0, -360, 360);
    job.plan.resume = args.Has("resume");
    // Given in seconds and kept in milliseconds: the default 60 becomes 60000 and 0.1 becomes 100.
    // The largest, 3600 s, is 3600000 ms and fits an int32_t.
    job.plan.moveTimeoutMs = int32_t(Number(args, "move-timeout", 60, 0.1, 3600) * 1000);
    // Distance and height are set only when given, so that an unknown position is not recorded as
    // 0 mm. The fallback 0 passed here is never used.
    if (args.Has("distance"))
        job.plan.distanceMm = Number(args, "distance", 0, 1, 1e6);
    if (args.Has("height"))
        job.plan.heightMm = Number(args, "height", 0, -1e6, 1e6);
    // The format name is checked now, not at export time, so that a typing error does not surface
    // only after the last picture.
    std::optional<series::ExportFormat> exportFormat;
    if (const std::string* name = args.Value("export"); name) {
        exportFormat = series::ExportFormatNamed(*name);
        if (!exportFormat)
            throw UsageError("--export is colmap or meshroom, not '" + *name + "'");
    }
    job.port = port ? *port : "";
    job.baud = Whole(args, "baud", 9600, 1, 4000000);
    job.steps = Whole(args, "steps", 3600, 1, 1 << 30);
    // In the simulated studio the simulated cameras photograph the object on the table.
    job.studio = simulate;
    const bool bar = cli::ProgressWanted();
    // Needs the answer options taken at the top of this function, since they decide whether an
    // unknown camera may be added.
    CheckCatalogue(lib, job.camera);

    // Must stay alive through both the series and the export: both read cli::Interrupted() and
    // finish their current work instead of being killed in the middle of it.
    cli::InterruptScope interrupts;
    // The first callback is polled to learn whether to stop, the second prints a line for each
    // stop. Both capture at most locals of this function that outlive the call.
    SeriesJobOutcome outcome = RunSeriesJob(
        lib, job, [] { return cli::Interrupted() != 0; },
        [&](const series::StopRecord& r, const series::StopTimes& t,
            const series::SeriesRecord& record) { Report(r, t, record.stops, bar); });

    int taken = 0;
    // taken() adds 1 for each stop with a picture, so stops that recorded only an error do not
    // count.
    for (const auto& r : outcome.record.pictures) taken += r.taken();
    const auto record = job.plan.folder / series::CaptureSeries::kRecordName;
    const auto sheet = job.plan.folder / series::CaptureSeries::kContactSheetName;
    std::optional<series::ExportSummary> exported;
    // Without --export this is just the series folder, but then it is never used: it is read only
    // when exported holds a summary.
    const auto exportFolder =
        job.plan.folder / (exportFormat ? series::ExportFolderName(*exportFormat) : "");
    // An interrupted or failed series is not exported, since its pictures do not cover all stops.
    // The flag is kept because the exit status needs to tell "not asked" from "asked and failed".
    const bool exporting = exportFormat && outcome.end == series::SeriesEnd::kComplete;
    if (exporting)
        exported = ExportAfterSeries(lib, *exportFormat, exportFolder, job.plan.folder);
    // The summary is printed however the series ended, so a script learns from "taken", "stops"
    // and "stopped" how far it came. A missing contact sheet or export is null in the JSON.
    if (args.json()) {
        cli::Json o = cli::Json::Object();
        o.Add("folder", job.plan.folder.string());
        o.Add("record", record.string());
        o.Add("contact_sheet",
              outcome.sheetWritten ? cli::Json::String(sheet.string()) : cli::Json());
        o.Add("taken", cli::Json::Int(taken));
        o.Add("contact_sheet_ms", cli::Json::Number(outcome.sheetMs));
        o.Add("series_ms", cli::Json::Number(outcome.seriesMs));
        o.Add("stops", cli::Json::Int(outcome.record.stops));
        o.Add("stopped", outcome.message);
        o.Add("export", exported ? cli::Json::String(exportFolder.string()) : cli::Json());
        o.Print();
    } else {
        if (outcome.sheetWritten)
            std::printf("contact sheet: %s\n", sheet.c_str());
        std::printf("%d of %d pictures in %s, record %s\n", taken, outcome.record.stops,
                    job.plan.folder.c_str(), record.c_str());
        if (exported)
            std::printf("%s export: %s\n", series::ExportFormatName(*exportFormat),
                        series::SummaryText(*exported, exportFolder).c_str());
    }
    switch (outcome.end) {
        case series::SeriesEnd::kComplete:
            // The series itself succeeded, but an export that was asked for and failed still makes
            // the exit status a failure.
            return exporting && !exported ? cli::kExitFailed : cli::kExitOk;
        case series::SeriesEnd::kInterrupted:
            cli::Error("series", outcome.message + "; resume with --resume");
            // Thrown rather than raised here so that the stack unwinds first and the
            // InterruptScope is left in order. Without a signal the series ends as an ordinary
            // failure.
            if (int signal = cli::Interrupted())
                throw cli::SignalEnd{signal};
            return cli::kExitFailed;
        case series::SeriesEnd::kFailed:
            cli::Error("series",
                       outcome.message + "; the pictures taken are kept, resume with --resume");
            return cli::kExitFailed;
    }
    // Reached only if end holds a value outside the three cases; it counts as a failure.
    return cli::kExitFailed;
}

// Runs while the program's globals are being set up, because seriesCommand is one of them.
// AnswerOptions() must therefore not depend on a global that another source file initializes
// dynamically, as the order between files is not fixed.
std::vector<cli::Option> SeriesOptions() {
    std::vector<cli::Option> o = {
        {"camera", 'c', "N", "the camera, numbered as 'lumora cameras' lists them"},
        {"stops", 'n', "N", "pictures in the series (default 8)"},
        {"start", 0, "DEG", "the angle of the first stop (default 0)"},
        {"step", 0, "DEG", "degrees between stops (default: a revolution shared out)"},
        {"port", 'p', "PATH", "the turntable's serial device"},
        {"simulate", 0, nullptr, "a simulated turntable inside the host"},
        {"baud", 0, "N", "the line's baud rate (default 9600)"},
        {"steps", 0, "N", "motor steps in one revolution (default 3600)"},
        {"move-timeout", 0, "S", "seconds one move may take (default 60)"},
        {"resume", 0, nullptr, "go on with the series in DIR from its first missing stop"},
        {"distance", 0, "MM", "the camera's distance from the table's axis (for --export)"},
        {"height", 0, "MM", "the camera's lens above the table top (for --export)"},
        {"export", 0, "FORMAT", "at the end, export into DIR/FORMAT: colmap or meshroom"}};
    // The shared answer options go last, so they follow the command's own in the list.
    for (const cli::Option& a : AnswerOptions()) o.push_back(a);
    return o;
}

// Exactly one operand is accepted, which is what lets RunSeries read operands()[0] unchecked. The
// defaults named in the option texts are repeated from the calls in RunSeries; change both
// together.
const Command seriesCommand{
    {.name = "series",
     .operands = "DIR",
     .summary = "shoot a capture series on the turntable, with a contact sheet",
     .description =
         "Turns the turntable to each stop (start + k x step), shoots with the camera,\n"
         "saves the picture into DIR as series_KKK_AAA.Adeg<ext>, reads it back and\n"
         "calibrates it, and rewrites DIR/series.json after every picture. At the end\n"
         "DIR/contact.png shows the pictures in stop order with their angles.\n"
         "\n"
         "The camera's pictures are deleted before the first shot and after each saved\n"
         "picture, so that every stop saves its own: download earlier pictures first.\n"
         "\n"
         "A move that does not finish in time, a picture that does not arrive or a camera\n"
         "that stops answering is tried once more; then the series stops cleanly, keeps\n"
         "what it took, and --resume goes on from the first missing stop. Ctrl-C or\n"
         "SIGTERM stops after the current picture (exit 130 or 143). One line per stop\n"
         "goes to stderr (with a bar on a terminal); the answer options answer the\n"
         "calibration manager's questions.\n"
         "\n"
         "--distance and --height say where the camera stands, in mm, and are kept in\n"
         "series.json. --export colmap or --export meshroom exports a finished series into\n"
         "DIR/colmap or DIR/meshroom (replacing an earlier export there), as 'lumora export'\n"
         "does; the poses need --distance and --height.",
     .options = SeriesOptions(),
     .minOperands = 1,
     .maxOperands = 1,
     .negativeNumbers = true},
    RunSeries};

}  // namespace
}  // namespace lumora::host
