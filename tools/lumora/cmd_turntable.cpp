// lumora turntable: drives the turntable through the library's turntable access object, on a
// serial port or on a simulator started inside the host.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "tools/lumora/turntable_host.h"

namespace lumora::host {

ITurntableAccess* TurntableAccessOf(Library& lib) {
    auto* access = static_cast<ITurntableAccess*>(lib.Static(ITurntableAccess::IID));
    if (!access)
        throw std::runtime_error("the library has no turntable access object");
    return access;
}

namespace {

constexpr char kUsage[] =
    "usage: lumora turntable (--port PATH | --simulate) [--baud N] [--steps N] ACTION\n"
    "  goto DEG | by DEG | run forward|backward | stop | angle | wait [MS] | zero | home";

bool ToNumber(const std::string& text, double* out) {
    char* end = nullptr;
    errno = 0;
    *out = std::strtod(text.c_str(), &end);
    return !text.empty() && errno == 0 && *end == 0 && std::isfinite(*out);
}

bool ToInt(const std::string& text, int32_t* out) {
    double v = 0;
    if (!ToNumber(text, &v) || v != std::trunc(v) || v < -2147483648.0 || v > 2147483647.0)
        return false;
    *out = int32_t(v);
    return true;
}

int Usage(const char* problem) {
    if (problem)
        std::fprintf(stderr, "lumora turntable: %s\n", problem);
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
}

int Failed(const char* what, HRESULT hr) {
    std::fprintf(stderr, "lumora turntable: %s failed: %s\n", what, ResultText(hr).c_str());
    return 1;
}

int PrintAngle(ITurntable* table) {
    float degrees = 0;
    HRESULT hr = table->GetAngle(&degrees);
    if (hr != S_OK)
        return Failed("angle", hr);
    std::printf("angle %.2f\n", degrees);
    return 0;
}

// Waits for the move just commanded, then reports where the table stands.
int Settle(ITurntable* table, const char* what, HRESULT hr) {
    if (hr != S_OK)
        return Failed(what, hr);
    hr = table->WaitWhileMoving(-1);
    if (hr != S_OK)
        return Failed("wait", hr);
    return PrintAngle(table);
}

int RunTurntable(Library& lib, const Args& args) {
    std::string port;
    bool simulate = false;
    int32_t baud = 9600;
    int32_t steps = 3600;
    size_t i = 0;
    for (; i < args.size() && args[i].starts_with("--"); ++i) {
        const std::string& a = args[i];
        if (a == "--simulate") {
            simulate = true;
            continue;
        }
        if (i + 1 >= args.size())
            return Usage(("missing value for " + a).c_str());
        const std::string& v = args[++i];
        if (a == "--port") {
            port = v;
        } else if (a == "--baud") {
            if (!ToInt(v, &baud) || baud <= 0)
                return Usage("bad baud rate");
        } else if (a == "--steps") {
            if (!ToInt(v, &steps) || steps <= 0)
                return Usage("bad number of steps");
        } else {
            return Usage(("unknown option " + a).c_str());
        }
    }
    if (simulate == !port.empty())
        return Usage("give either --port or --simulate");
    if (i >= args.size())
        return Usage("no action");
    const std::string action = args[i++];
    const std::string value = i < args.size() ? args[i++] : "";
    if (i < args.size())
        return Usage("too many arguments");

    std::unique_ptr<sim::TurntableSim> sim;
    if (simulate) {
        sim = std::make_unique<sim::TurntableSim>(DemoTableOptions(steps));
        sim->Start();
        port = sim->path();
        std::printf("simulated turntable on %s\n", port.c_str());
    }
    ITurntable* table = TurntableAccessOf(lib)->GetTurntable(false, port.c_str(), baud, steps);
    if (!table)
        throw std::runtime_error("the turntable could not be opened");

    double degrees = 0;
    if (action == "goto" || action == "by") {
        if (!ToNumber(value, &degrees))
            return Usage("the angle must be a number of degrees");
        HRESULT hr =
            action == "goto" ? table->MoveTo(float(degrees)) : table->MoveBy(float(degrees));
        return Settle(table, action.c_str(), hr);
    }
    if (action == "home")
        return Settle(table, "home", table->GoHome());
    if (action == "run") {
        HRESULT hr = value == "forward"    ? table->RunForward()
                     : value == "backward" ? table->RunBackward()
                                           : E_INVALIDARG;
        if (hr == E_INVALIDARG)
            return Usage("run forward or run backward");
        return hr == S_OK ? 0 : Failed("run", hr);
    }
    if (!value.empty() && action != "wait")
        return Usage("this action takes no value");
    if (action == "stop") {
        HRESULT hr = table->Stop();
        return hr == S_OK ? PrintAngle(table) : Failed("stop", hr);
    }
    if (action == "angle")
        return PrintAngle(table);
    if (action == "zero") {
        HRESULT hr = table->SetZero();
        return hr == S_OK ? PrintAngle(table) : Failed("zero", hr);
    }
    if (action == "wait") {
        int32_t ms = -1;
        if (!value.empty() && (!ToInt(value, &ms) || ms < -1))
            return Usage("the wait is a number of milliseconds");
        HRESULT hr = table->WaitWhileMoving(ms);
        if (hr == S_FALSE) {
            std::printf("still moving\n");
            return 1;
        }
        if (hr != S_OK)
            return Failed("wait", hr);
        return PrintAngle(table);
    }
    return Usage(("unknown action " + action).c_str());
}

const Command turntable{"turntable", "(--port PATH | --simulate) [--baud N] [--steps N] ACTION",
                        "turn the turntable: goto, by, run, stop, angle, wait, zero, home",
                        RunTurntable};

}  // namespace
}  // namespace lumora::host
