// lumora series: a capture series on the turntable with one camera of the hardware registry,
// the pictures calibrated as they arrive and a contact sheet at the end.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "brx/error.h"
#include "tools/lumora/calibrate_host.h"
#include "tools/lumora/host_interaction.h"
#include "tools/lumora/pictures_host.h"
#include "tools/lumora/turntable_host.h"
#include "tools/series/capture_series.h"
#include "tools/series/contact_sheet.h"

namespace lumora::host {
namespace {

constexpr char kUsage[] =
    "usage: lumora series --camera N [--stops N] [--start DEG] [--step DEG]\n"
    "                     (--port PATH | --simulate) [--baud N] [--steps N]\n"
    "                     [--move-timeout S] [--resume] [answer options] DIR";

std::atomic<bool> gStop{false};
std::atomic<int> gSignal{0};

void OnSignal(int sig) {
    gSignal = sig;
    gStop = true;
}

bool ToNumber(const std::string& text, double* out) {
    char* end = nullptr;
    errno = 0;
    *out = std::strtod(text.c_str(), &end);
    return !text.empty() && errno == 0 && *end == 0 && std::isfinite(*out);
}

bool ToCount(const std::string& text, int* out, int max) {
    double v = 0;
    if (!ToNumber(text, &v) || v != std::trunc(v) || v < 1 || v > max)
        return false;
    *out = int(v);
    return true;
}

int Usage(const std::string& problem) {
    std::fprintf(stderr, "lumora series: %s\n%s\n", problem.c_str(), kUsage);
    return 2;
}

std::string Optional(const std::optional<double>& v, const char* format) {
    if (!v)
        return "unknown";
    char text[48];
    std::snprintf(text, sizeof text, format, *v);
    return text;
}

void Report(const series::StopRecord& r, const series::StopTimes& t, int stops, bool terminal) {
    if (terminal) {
        const int width = 20, filled = (r.stop + 1) * width / stops;
        std::fprintf(stderr, "[%.*s%*s] ", filled, "####################", width - filled, "");
    }
    std::fprintf(stderr, "stop %d/%d at %.1f\u00b0 (read %s): ", r.stop + 1, stops, r.angleAsked,
                 Optional(r.angleRead, "%.2f\u00b0").c_str());
    if (r.taken())
        std::fprintf(stderr, "%s, pixel size %s, focal length %s", r.file.c_str(),
                     Optional(r.pixelSizeUm, "%.2f \u00b5m").c_str(),
                     Optional(r.focalPixels, "%.1f px").c_str());
    if (!r.error.empty())
        std::fprintf(stderr, "%s%s", r.taken() ? "; " : "", r.error.c_str());
    std::fprintf(stderr, " [move %.0f ms, shoot %.0f ms, save %.0f ms, calibrate %.0f ms]\n",
                 t.moveMs, t.shootMs, t.saveMs, t.calibrateMs);
}

int RunSeries(Library& lib, const Args& given) {
    Args args = given;
    std::string error;
    if (!TakeAnswerOptions(args, error))
        return Usage(error);
    series::SeriesPlan plan;
    int camera = 0;
    std::string port;
    bool simulate = false;
    int32_t baud = 9600;
    int steps = 3600;
    double moveTimeout = 60;
    std::string folder;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--simulate") {
            simulate = true;
            continue;
        }
        if (a == "--resume") {
            plan.resume = true;
            continue;
        }
        if (!a.starts_with("-")) {
            if (!folder.empty())
                return Usage("one series folder only");
            folder = a;
            continue;
        }
        if (i + 1 >= args.size())
            return Usage("missing value for " + a);
        const std::string& v = args[++i];
        double number = 0;
        if (a == "--camera") {
            if (!ToCount(v, &camera, 1000))
                return Usage("the camera is a number from 'lumora cameras'");
        } else if (a == "--stops") {
            if (!ToCount(v, &plan.stops, 3600))
                return Usage("the stops are a whole number from 1 to 3600");
        } else if (a == "--start" || a == "--step") {
            if (!ToNumber(v, &number))
                return Usage(a + " takes a number of degrees");
            (a == "--start" ? plan.start : plan.step) = number;
        } else if (a == "--port") {
            port = v;
        } else if (a == "--baud") {
            int b = 0;
            if (!ToCount(v, &b, 4000000))
                return Usage("bad baud rate");
            baud = b;
        } else if (a == "--steps") {
            if (!ToCount(v, &steps, 1 << 30))
                return Usage("bad number of steps");
        } else if (a == "--move-timeout") {
            if (!ToNumber(v, &moveTimeout) || moveTimeout <= 0 || moveTimeout > 3600)
                return Usage("the move time-out is a number of seconds up to 3600");
        } else {
            return Usage("unknown option " + a);
        }
    }
    if (folder.empty())
        return Usage("no series folder");
    if (camera == 0)
        return Usage("choose a camera with --camera N (see 'lumora cameras')");
    if (simulate == !port.empty())
        return Usage("give either --port or --simulate");
    plan.folder = folder;
    plan.moveTimeoutMs = int32_t(moveTimeout * 1000);

    auto* cameras = static_cast<ICameraRegistry*>(lib.Static(ICameraRegistry::IID));
    if (!cameras)
        throw std::runtime_error("the library has no camera registry");
    int32_t count = cameras->GetCameraCount();
    if (camera > count)
        throw std::runtime_error("there is no camera " + std::to_string(camera) + " (" +
                                 std::to_string(count) + " found; see 'lumora cameras')");
    series::SeriesDevices devices;
    devices.camera = cameras->GetCamera(camera - 1);

    std::unique_ptr<sim::TurntableSim> sim;
    if (simulate) {
        sim = std::make_unique<sim::TurntableSim>(DemoTableOptions(steps));
        sim->Start();
        port = sim->path();
    }
    devices.table = TurntableAccessOf(lib)->GetTurntable(false, port.c_str(), baud, steps);
    if (!devices.table)
        throw std::runtime_error("the turntable on " + port + " could not be opened");
    Held<IPictureOpener> opener;
    opener.p = lib.Create<IPictureOpener>();
    devices.opener = opener.p;
    ICalibrationManager* manager = CalibrationManagerOf(lib);
    devices.calibration = manager;

    gStop = false;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction oldInt {
    }, oldTerm{};
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    const bool terminal = ::isatty(STDERR_FILENO);

    series::CaptureSeries run(devices, plan);
    series::SeriesOutcome outcome;
    try {
        outcome = run.Run(&gStop, [&](const series::StopRecord& r, const series::StopTimes& t,
                                      const series::SeriesRecord& record) {
            Report(r, t, record.stops, terminal);
        });
    } catch (...) {
        manager->Release();
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGTERM, &oldTerm, nullptr);
        throw;
    }
    manager->Release();
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);

    const auto sheet = plan.folder / series::CaptureSeries::kContactSheetName;
    int taken = 0;
    for (const auto& r : outcome.record.pictures) taken += r.taken();
    if (taken > 0) {
        try {
            series::WriteContactSheet(opener.p, outcome.record, plan.folder, sheet);
            std::printf("contact sheet: %s\n", sheet.c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "lumora series: contact sheet: %s\n", e.what());
        }
    }
    std::printf("%d of %d pictures in %s, record %s\n", taken, outcome.record.stops,
                plan.folder.c_str(), (plan.folder / series::CaptureSeries::kRecordName).c_str());
    switch (outcome.end) {
        case series::SeriesEnd::kComplete:
            return 0;
        case series::SeriesEnd::kInterrupted:
            std::fprintf(stderr, "lumora series: %s; resume with --resume\n",
                         outcome.message.c_str());
            return gSignal == SIGTERM ? 143 : 130;
        case series::SeriesEnd::kFailed:
            std::fprintf(stderr,
                         "lumora series: %s; the pictures taken are kept, resume with "
                         "--resume\n",
                         outcome.message.c_str());
            return 1;
    }
    return 1;
}

const Command seriesCommand{
    "series", "--camera N [--stops N] [--start DEG] (--port P | --simulate) DIR",
    "shoot a capture series on the turntable, with a contact sheet", RunSeries};

}  // namespace
}  // namespace lumora::host
