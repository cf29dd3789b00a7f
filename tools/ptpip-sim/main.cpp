// lumora-ptpcam-sim: a PTP/IP camera on loopback. Prints the libgphoto2 port path it listens on
// ("ptpip:127.0.0.1:PORT") as the first line of its output, then serves until SIGINT or SIGTERM.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ptpip/sim.h"

namespace {

constexpr const char* kUsage =
    "usage: lumora-ptpcam-sim [--address A] [--port N] [--model M] [--manufacturer M]\n"
    "         [--serial S] [--raw] [--size WxH] [--card-mib N] [--chunk-kib N]\n"
    "         [--fault never-completes|drop[=BYTES]|busy[=TIMES]|full]\n"
    "  Serves a simulated camera on a loopback address (default 127.0.0.1) and prints its\n"
    "  libgphoto2 port path; point gphoto2 at it with\n"
    "    gphoto2 --camera \"PTP/IP Camera\" --port ptpip:127.0.0.1:PORT ...\n"
    "  --port 0 (the default) picks a free port; 15740 is the standard one.\n"
    "  --raw: each capture stores a DNG and a JPEG.\n";

// Accepts a whole decimal number up to max. The minus sign is refused first because strtoull would
// wrap "-1" to the largest value. On failure *out may already have been overwritten.
bool ToNumber(const std::string& text, unsigned long long max, unsigned long long* out) {
    if (text.empty() || text[0] == '-')
        return false;
    char* end = nullptr;
    // strtoull leaves errno alone on success, so an old error would otherwise look like an
    // overflow.
    errno = 0;
    *out = std::strtoull(text.c_str(), &end, 10);
    // The end check refuses "80x", and also "abc", where nothing was converted and end still
    // points at the start.
    return errno == 0 && *end == 0 && *out <= max;
}

// Splits the text at the first '='. "drop=4096" gives the drop fault with param 4096, and plain
// "drop" gives param 0. The faults without a parameter refuse a value, so "full=3" fails.
bool ParseFault(const std::string& text, int* fault, uint32_t* param) {
    std::string name = text.substr(0, text.find('='));
    std::string value = text.find('=') == std::string::npos ? "" : text.substr(text.find('=') + 1);
    unsigned long long n = 0;
    if (!value.empty() && !ToNumber(value, 0xFFFFFFFFull, &n))
        return false;
    *param = uint32_t(n);
    if (name == "never-completes" && value.empty())
        *fault = kPtpipFaultCaptureNeverCompletes;
    else if (name == "drop")
        *fault = kPtpipFaultDropMidTransfer;
    else if (name == "busy")
        *fault = kPtpipFaultBusy;
    else if (name == "full" && value.empty())
        *fault = kPtpipFaultStoreFull;
    else
        return false;
    return true;
}

int UsageError(const std::string& why) {
    std::fprintf(stderr, "lumora-ptpcam-sim: %s\n%s", why.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    PtpipSimConfig config{};
    // These must outlive the call that starts the camera, because config holds pointers into them,
    // not copies.
    std::string address, model, manufacturer, serial;
    int fault = kPtpipFaultNone;
    uint32_t faultParam = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::puts("lumora-ptpcam-sim 0.1.0");
            return 0;
        }
        if (a == "--raw") {
            config.raw = 1;
            continue;
        }
        // The options without a value are dealt with above; from here on an option uses up the
        // next argument too.
        if (i + 1 >= argc)
            return UsageError(a + " needs a value");
        std::string v = argv[++i];
        unsigned long long n = 0;
        if (a == "--address") {
            address = v;
        } else if (a == "--model") {
            model = v;
        } else if (a == "--manufacturer") {
            manufacturer = v;
        } else if (a == "--serial") {
            serial = v;
        } else if (a == "--port") {
            if (!ToNumber(v, 65535, &n))
                return UsageError("bad port " + v);
            config.port = uint16_t(n);
        } else if (a == "--size") {
            int w = 0, h = 0;
            char end = 0;
            // The extra %c catches trailing text: "800x600" converts two items and passes,
            // "800x600px" converts three and is refused.
            if (std::sscanf(v.c_str(), "%dx%d%c", &w, &h, &end) != 2 || w <= 0 || h <= 0)
                return UsageError("bad size " + v + " (want WxH)");
            config.width = w;
            config.height = h;
        } else if (a == "--card-mib") {
            // At most 2^20 MiB, so the shift below gives no more than 2^40 bytes.
            if (!ToNumber(v, 1ull << 20, &n) || n == 0)
                return UsageError("bad card size " + v);
            config.cardBytes = n << 20;
        } else if (a == "--chunk-kib") {
            // The limit of 1024 KiB becomes 1048576 bytes, well within 32 bits.
            if (!ToNumber(v, 1024, &n) || n == 0)
                return UsageError("bad chunk size " + v);
            config.chunkBytes = uint32_t(n << 10);
        } else if (a == "--fault") {
            if (!ParseFault(v, &fault, &faultParam))
                return UsageError("bad fault " + v);
        } else {
            return UsageError("unknown option " + a);
        }
    }
    // An option left out, or given as an empty string, is passed on as null.
    config.address = address.empty() ? nullptr : address.c_str();
    config.model = model.empty() ? nullptr : model.c_str();
    config.manufacturer = manufacturer.empty() ? nullptr : manufacturer.c_str();
    config.serial = serial.empty() ? nullptr : serial.c_str();

    // Block the signals before any thread starts, so that only sigwait below sees them. A shell
    // starts background programs with SIGINT ignored, and an ignored signal never reaches sigwait.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    char error[256] = "";
    PtpipSimCamera* camera = sim_ptpip_start(&config, error, sizeof error);
    if (!camera) {
        std::fprintf(stderr, "lumora-ptpcam-sim: %s\n", error);
        return 1;
    }
    // Set before the path is printed, so a client that waits for that line finds the fault already
    // in place.
    sim_ptpip_set_fault(camera, fault, faultParam);
    char path[128];
    sim_ptpip_path(camera, path, sizeof path);
    std::printf("%s\n", path);
    // Output to a pipe is buffered, so without the flush a reader would wait for the path while
    // this process sleeps in sigwait.
    std::fflush(stdout);

    int received = 0;
    sigwait(&stops, &received);
    sim_ptpip_stop(camera);
    // 130 is 128 plus SIGINT's number 2, the shell's convention for an interrupted program;
    // SIGTERM counts as a normal end.
    return received == SIGINT ? 130 : 0;
}
