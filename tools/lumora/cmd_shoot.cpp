// lumora shoot --camera N OUT [--develop OUT.png [--wb NAME] [--type NAME]]: takes a picture
// with a camera of the hardware registry, saves the raw file the camera delivers and, when
// asked, develops it. Works with any driver's camera through the camera interface.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <lumora/hardware/registry_interfaces.h>
#include "brx/error.h"
#include "tools/lumora/develop_host.h"
#include "tools/lumora/host.h"

namespace lumora::host {
namespace {

const char kUsage[] =
    "usage: lumora shoot --camera N OUT [--develop OUT.png [--wb NAME] [--type NAME]]\n";

// A line on stderr while the picture comes over, when stderr is a terminal.
class Progress {
  public:
    // Keeps only the pointer, so the text must outlive the object; a string literal does. The
    // thread starts in the body, after all members are set up, so Run never sees stop_
    // uninitialized. Without a terminal no thread starts and nothing is printed.
    explicit Progress(const char* what) : what_(what) {
        if (isatty(STDERR_FILENO))
            thread_ = std::thread([this] { Run(); });
    }
    // The order matters: raise the flag, wait for the thread, then blank the line. Blanking before
    // the join could let the thread draw the line once more. The join may take up to about 100 ms,
    // the length of one sleep.
    ~Progress() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
            std::fprintf(stderr, "\r%60s\r", "");
        }
    }

  private:
    // Redraws the same line about ten times a second; the carriage return goes back to its start,
    // and the flush is needed as no newline is written.
    void Run() {
        auto start = std::chrono::steady_clock::now();
        while (!stop_) {
            double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::fprintf(stderr, "\r%s ... %.1f s", what_, s);
            std::fflush(stderr);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    const char* what_;
    // Atomic because the destructor sets it on one thread while Run reads it on another.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Parses its own arguments, then shoots, saves and perhaps develops. Returns 2 for wrong usage and
// 1 for a missing camera or a failed capture; otherwise 0 or what DevelopToPng returns.
int RunShoot(Library& lib, const Args& args) {
    long number = 0;
    std::string out, png;
    DevelopRequest request;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool bad = false;
        // The develop options are tried first; bad marks one that was recognized but has a wrong
        // value.
        if (TakeDevelopOption(args, i, request, bad)) {
            if (bad)
                return 2;
        } else if (a == "--camera" || a == "--develop") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "lumora shoot: %s needs a value\n%s", a.c_str(), kUsage);
                return 2;
            }
            // The increment consumes the value, so the loop does not take it for OUT on its next
            // turn.
            const std::string& v = args[++i];
            if (a == "--develop") {
                png = v;
                continue;
            }
            char* end = nullptr;
            number = std::strtol(v.c_str(), &end, 10);
            // Refuses text without digits, trailing characters as in "2x", and numbers below 1. A
            // number too large for a long comes back as LONG_MAX and is refused later by the
            // camera count.
            if (end == v.c_str() || *end || number < 1) {
                std::fprintf(stderr, "lumora shoot: --camera wants a number from 1\n");
                return 2;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "lumora shoot: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        } else if (out.empty()) {
            out = a;
        } else {
            std::fprintf(stderr, "%s", kUsage);
            return 2;
        }
    }
    // number is still 0 when --camera was not given. White balance and image type only matter for
    // developing, so giving them without --develop is refused rather than ignored.
    if (number < 1 || out.empty() ||
        (png.empty() && (!request.whiteBalance.empty() || !request.imageType.empty()))) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    auto* cameras = static_cast<ICameraRegistry*>(lib.Static(ICameraRegistry::IID));
    if (!cameras)
        throw std::runtime_error("the library has no camera registry");
    int32_t count = cameras->GetCameraCount();
    if (number > count) {
        std::fprintf(stderr,
                     "lumora shoot: there is no camera #%ld (%d attached; see lumora cameras)\n",
                     number, count);
        return 1;
    }
    ICamera* camera = nullptr;
    try {
        // The registry counts from 0, so camera 1 is index 0. The number is at most count here, so
        // the cast loses nothing.
        camera = cameras->GetCamera(int32_t(number - 1));
    } catch (const brx::ErrorX& e) {
        std::fprintf(stderr, "lumora shoot: camera #%ld: %s\n", number, e.what());
        return 1;
    }
    HRESULT hr = camera->MakeShut(0);
    // The inner block ends the progress line before a message is printed, since the destructor of
    // Progress erases it.
    if (hr == S_OK) {
        Progress progress("taking and fetching the picture");
        hr = camera->SaveRawImageToDisk(0, out.c_str());
    }
    if (hr != S_OK) {
        std::fprintf(stderr, "lumora shoot: the capture failed (%s; LUMORA_LOG tells why)\n",
                     ResultText(hr).c_str());
        return 1;
    }
    // Printed before developing, so the raw file is reported even when the PNG fails.
    std::printf("%s\n", out.c_str());
    if (png.empty())
        return 0;
    int r = DevelopToPng(lib, out, png, request);
    if (r == 0)
        std::printf("%s\n", png.c_str());
    return r;
}

const Command shoot{"shoot", "--camera N OUT [--develop OUT.png [--wb NAME] [--type NAME]]",
                    "take a picture, save its raw file, optionally develop it", RunShoot,
                    kDevelopOptionsHelp};

}  // namespace
}  // namespace lumora::host
