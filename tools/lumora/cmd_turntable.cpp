// lumora turntable: drives the turntable through the library's turntable access object, on a
// serial port or on a simulator started inside the host.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "tools/lumora/cli/interrupt.h"
#include "tools/lumora/turntable_host.h"

namespace lumora::host {

// Throws instead of returning null, so callers can use the result directly. It stands outside the
// unnamed namespace so that other commands can call it.
ITurntableAccess* TurntableAccessOf(Library& lib) {
    auto* access = static_cast<ITurntableAccess*>(lib.Static(ITurntableAccess::IID));
    if (!access)
        throw std::runtime_error("the library has no turntable access object");
    return access;
}

namespace {

using cli::UsageError;

// Returns the exit status as well as reporting, so callers can write return Failed(...) in one
// step.
int Failed(const char* what, HRESULT hr) {
    cli::Error("turntable",
               std::string(what) + " failed: the controller did not answer: " + ResultText(hr));
    return cli::kExitFailed;
}

// Asks the table for its angle afresh, so the value printed after a move, a stop or a new zero is
// the one the table reports, not the one that was asked for.
int PrintAngle(ITurntable* table, bool json) {
    float degrees = 0;
    HRESULT hr = table->GetAngle(&degrees);
    if (hr != S_OK)
        return Failed("angle", hr);
    if (json) {
        cli::Json o = cli::Json::Object();
        o.Add("degrees", cli::Json::Number(degrees));
        o.Print();
    } else {
        std::printf("angle %.2f\u00b0\n", degrees);
    }
    return cli::kExitOk;
}

// Waits while the table moves, in short waits of the library's own, so that Ctrl-C or
// SIGTERM is seen within a fraction of a second: then the table is stopped and the process
// ends by that signal. S_OK once the table stands, S_FALSE when limitMs passed first.
HRESULT WaitOrStop(ITurntable* table, int32_t limitMs) {
    // Short slices bound how long a signal can go unseen: at most about 200 ms plus the call
    // itself.
    constexpr int32_t kSlice = 200;
    cli::InterruptScope interrupts;
    // waited adds up the slices, not measured time, so a limit is rounded up to whole slices: 500
    // ms gives three waits, 600 ms in all. It is 64 bits wide because the last step can pass a
    // limit near the int32_t maximum.
    for (int64_t waited = 0;; waited += kSlice) {
        // Checked before the limit, so a signal that arrives during the last slice still stops the
        // table instead of being reported as a timeout.
        if (int signal = cli::Interrupted()) {
            table->Stop();
            cli::Error("turntable", "interrupted: the table was stopped");
            cli::EndBySignal(signal);
        }
        if (waited >= limitMs)
            return S_FALSE;
        HRESULT hr = table->WaitWhileMoving(kSlice);
        // S_FALSE means the slice ran out with the table still moving, so the loop goes on. S_OK
        // and errors both end the wait and are passed to the caller.
        if (hr != S_FALSE)
            return hr;
    }
}

// Waits for the move just commanded, then reports where the table stands.
int Settle(ITurntable* table, const char* what, HRESULT hr, bool json) {
    // hr is the result of the move command the caller has already sent. If that was refused there
    // is nothing to wait for.
    if (hr != S_OK)
        return Failed(what, hr);
    hr = WaitOrStop(table, 120000);
    // The limit of 120 s is 600 slices. Running into it only reports the fact; the table is not
    // told to stop and may still be turning.
    if (hr == S_FALSE) {
        cli::Error("turntable", "the table is still moving after 120 s");
        return cli::kExitFailed;
    }
    if (hr != S_OK)
        return Failed("wait", hr);
    return PrintAngle(table, json);
}

// Called for goto and by only, where the second operand is required; the other actions accept a
// missing value.
double Degrees(const cli::Parsed& args) {
    double degrees = 0;
    if (args.operands().size() < 2)
        throw UsageError("missing DEG");
    if (!cli::ToDouble(args.operands()[1], &degrees))
        throw UsageError("the angle must be a number of degrees, not '" + args.operands()[1] + "'");
    return degrees;
}

int32_t IntOption(const cli::Parsed& args, const char* name, int32_t fallback, int32_t min) {
    const std::string* text = args.Value(name);
    int32_t v = fallback;
    // As with the series options, only a value the user gave is checked; the fallback is returned
    // unchecked.
    if (text && (!cli::ToInt32(*text, &v) || v < min))
        throw UsageError(std::string("--") + name + " needs a whole number of at least " +
                         std::to_string(min) + ", not '" + *text + "'");
    return v;
}

// Checks the whole command line before it opens anything, so a usage error neither starts the
// simulator nor moves the table. After that each action is one branch that returns its own exit
// status.
int RunTurntable(Library& lib, const cli::Parsed& args) {
    const std::string* portOption = args.Value("port");
    const bool simulate = args.Has("simulate");
    const bool json = args.json();
    const int32_t baud = IntOption(args, "baud", 9600, 1);
    const int32_t steps = IntOption(args, "steps", 3600, 1);
    // Equal sides mean both options or neither, and either is refused.
    if (simulate == (portOption != nullptr))
        throw UsageError("give either --port PATH or --simulate");
    const std::string action = args.operands()[0];
    const bool takesValue =
        action == "goto" || action == "by" || action == "run" || action == "wait";
    static constexpr const char* kActions[] = {"goto",  "by",   "run",  "stop",
                                               "angle", "wait", "zero", "home"};
    // Tested before the operand count, so a misspelled action is named as such instead of its
    // value being called unexpected.
    if (std::find(std::begin(kActions), std::end(kActions), action) == std::end(kActions))
        throw UsageError("unknown action '" + action + "'");
    if (!takesValue && args.operands().size() > 1)
        throw UsageError("unexpected argument '" + args.operands()[1] + "'");
    double degrees = action == "goto" || action == "by" ? Degrees(args) : 0;
    // -1 stands for "no limit given" and is replaced by 120000 ms below. The user may also type -1
    // and gets the same default; anything lower is refused.
    int32_t waitMs = -1;
    if (action == "wait" && args.operands().size() > 1 &&
        (!cli::ToInt32(args.operands()[1], &waitMs) || waitMs < -1))
        throw UsageError("the wait is a number of milliseconds, not '" + args.operands()[1] + "'");
    const std::string direction = args.operands().size() > 1 ? args.operands()[1] : "";
    // An omitted direction is the empty string and is refused here too, so run never picks a
    // direction by itself.
    if (action == "run" && direction != "forward" && direction != "backward")
        throw UsageError("run forward or run backward");

    std::string port = portOption ? *portOption : "";
    // Declared at function level so that the simulator keeps answering until the action is done.
    // In a narrower scope it would be destroyed before the table is used.
    std::unique_ptr<sim::TurntableSim> sim;
    if (simulate) {
        sim = std::make_unique<sim::TurntableSim>(DemoTableOptions(steps));
        sim->Start();
        // From here on the simulator's path is used just like a real serial device, so both cases
        // share the code below.
        port = sim->path();
        std::fprintf(stderr, "simulated turntable on %s\n", port.c_str());
    }
    // The same steps value goes to the simulator and to the library, so both agree on how many
    // steps make one revolution.
    ITurntable* table = TurntableAccessOf(lib)->GetTurntable(false, port.c_str(), baud, steps);
    if (!table)
        throw std::runtime_error("the turntable could not be opened on " + port);

    if (action == "goto" || action == "by") {
        HRESULT hr =
            action == "goto" ? table->MoveTo(float(degrees)) : table->MoveBy(float(degrees));
        return Settle(table, action.c_str(), hr, json);
    }
    if (action == "home")
        return Settle(table, "home", table->GoHome(), json);
    // Returns as soon as the command is accepted and does not wait, since this movement has no
    // end; a later stop ends it.
    if (action == "run") {
        HRESULT hr = direction == "forward" ? table->RunForward() : table->RunBackward();
        return hr == S_OK ? cli::kExitOk : Failed("run", hr);
    }
    if (action == "stop") {
        HRESULT hr = table->Stop();
        return hr == S_OK ? PrintAngle(table, json) : Failed("stop", hr);
    }
    if (action == "angle")
        return PrintAngle(table, json);
    if (action == "zero") {
        HRESULT hr = table->SetZero();
        return hr == S_OK ? PrintAngle(table, json) : Failed("zero", hr);
    }
    // wait
    HRESULT hr = WaitOrStop(table, waitMs == -1 ? 120000 : waitMs);
    // The time limit passed. The table is left moving, so the user can wait again or send stop.
    if (hr == S_FALSE) {
        cli::Error("turntable", "still moving");
        return cli::kExitFailed;
    }
    if (hr != S_OK)
        return Failed("wait", hr);
    return PrintAngle(table, json);
}

// At most two operands, the action and its value. Whether a value is allowed, needed or forbidden
// depends on the action and is decided in RunTurntable.
const Command turntable{
    {.name = "turntable",
     .operands = "(--port PATH | --simulate) ACTION [VALUE]",
     .summary = "turn the turntable: goto, by, run, stop, angle, wait, zero, home",
     .description =
         "Opens the turntable through the library's turntable access object on the serial\n"
         "device PATH, or on a controller simulated inside the host (--simulate), and runs\n"
         "one ACTION:\n"
         "\n"
         "  goto DEG          turn the shorter way to the angle DEG and wait\n"
         "  by DEG            turn by DEG (negative: backward) from the last angle and wait\n"
         "  run forward|backward   start turning without end\n"
         "  stop              stop and report where the table stands\n"
         "  angle             report the angle\n"
         "  wait [MS]         wait until the table stands (at most MS, default 120000)\n"
         "  zero              make the place where it stands 0\u00b0\n"
         "  home              turn to 0\u00b0 and wait\n"
         "\n"
         "Angles are printed in degrees (\u00b0). Ctrl-C or SIGTERM during a wait stops the\n"
         "table before the command ends.",
     .options = {{"port", 'p', "PATH", "the serial device of the controller"},
                 {"simulate", 0, nullptr, "a simulated controller inside the host"},
                 {"baud", 0, "N", "the line's baud rate (default 9600)"},
                 {"steps", 0, "N", "motor steps in one revolution (default 3600)"},
                 cli::kJsonOption},
     .minOperands = 1,
     .maxOperands = 2,
     .negativeNumbers = true},
    RunTurntable};

}  // namespace
}  // namespace lumora::host
