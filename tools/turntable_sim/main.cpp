// lumora-turntable-sim: a turntable controller on a pty. Prints the pty's path on the first
// line of its output, then answers until it is interrupted or its line is dropped.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tools/turntable_sim/turntable_sim.h"

namespace {

// A volatile sig_atomic_t is a type that a signal handler may portably write; the loop in main
// polls it.
volatile sig_atomic_t gStop = 0;

void OnSignal(int) {
    gStop = 1;
}

void Usage() {
    std::fprintf(stderr,
                 "usage: lumora-turntable-sim [--steps N] [--position N] [--rate STEPS]\n"
                 "         [--fault silent|late|garbage|garbled|noeol|long|drop|trickle|text]\n"
                 "         [--on PREFIX] [--skip N] [--count N] [--late-ms MS] [--long-length N]\n"
                 "         [--trickle-ms MS] [--text TEXT]\n"
                 "  --rate: steps per second for each unit of the commanded speed (V400 with\n"
                 "          rate 1 turns 400 steps a second)\n"
                 "  --on:   spoil only answers to commands starting with PREFIX\n"
                 "  --skip: answer that many matching commands normally first\n"
                 "  --count: spoil that many answers (default: all)\n"
                 "  --trickle-ms: with trickle, the time between two bytes of the answer\n"
                 "  --text: with text, the line answered instead\n");
}

// Accepts a whole decimal number and nothing after it: "12" passes, "12x" and empty text do not.
// errno is cleared first because strtoll sets it on overflow but does not reset it on success.
bool ToInt(const char* text, long long* out) {
    char* end = nullptr;
    errno = 0;
    *out = std::strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == 0;
}

}  // namespace

int main(int argc, char** argv) {
    lumora::sim::SimOptions options;
    lumora::sim::FaultPlan plan;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        }
        // Apart from help, options come in pairs, so a name in last place has no value to take.
        if (i + 1 >= argc) {
            Usage();
            return 2;
        }
        const char* v = argv[++i];
        long long n = 0;
        bool ok = true;
        if (a == "--fault") {
            ok = lumora::sim::ParseFault(v, &plan.fault);
        } else if (a == "--on") {
            plan.onCommand = v;
        } else if (a == "--text") {
            plan.text = v;
        } else if (a == "--rate") {
            char* end = nullptr;
            options.stepsPerSecondPerUnit = std::strtod(v, &end);
            ok = end != v && *end == 0 && options.stepsPerSecondPerUnit >= 0;
        } else if (!ToInt(v, &n)) {
            // ToInt runs in this branch's condition and fills n for the branches below. Options
            // whose value need not be a whole number must therefore be tested above it.
            ok = false;
        } else if (a == "--steps") {
            // The upper bound is the largest int32_t, so the conversion below keeps the value of
            // each number that passes.
            ok = n > 0 && n <= 0x7fffffff;
            options.stepsPerRevolution = int32_t(n);
        } else if (a == "--position") {
            options.position = n;
        } else if (a == "--skip") {
            plan.skip = int(n);
        } else if (a == "--count") {
            // A negative count sets no limit on the answers spoiled.
            plan.count = int(n);
        } else if (a == "--late-ms") {
            plan.lateMs = int(n);
        } else if (a == "--trickle-ms") {
            ok = n >= 0 && n <= 60000;
            plan.trickleMs = int(n);
        } else if (a == "--long-length") {
            ok = n >= 0;
            plan.longLength = size_t(n);
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "lumora-turntable-sim: bad option %s %s\n", a.c_str(), v);
            Usage();
            return 2;
        }
    }

    // The handler only sets a flag, so that the loop below ends normally and the simulator's
    // destructor can stop its thread and close the pty.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    try {
        lumora::sim::TurntableSim sim(options);
        // The plan goes in before the thread starts, so that it already applies to the first
        // command.
        sim.Inject(plan);
        sim.Start();
        std::printf("%s\n", sim.path().c_str());
        // Output to a pipe is buffered in full; without the flush, a program waiting for the path
        // would not see it while the simulator runs.
        std::fflush(stdout);
        while (!gStop && !sim.Dropped()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        // 1 stands for a simulator that failed, 2 for bad options.
        return 1;
    }
    return 0;
}
