// Demo step: the turntable on a simulated controller, turned through one revolution in
// eight stops, reached through the library's turntable access object.
#include <cstdio>

#include "tools/lumora/turntable_host.h"

namespace lumora::host {
namespace {

// Given to both the simulator and the table object, which must agree on it for angles to match
// steps. One of the eight stops is 3600 / 8 = 450 steps, or 45 degrees, so no stop needs rounding.
constexpr int32_t kSteps = 3600;
constexpr int kStops = 8;

int RunTurntableDemo(Library& lib, const std::filesystem::path&) {
    sim::TurntableSim sim(DemoTableOptions(kSteps));
    sim.Start();
    std::printf("simulated turntable on %s, %d steps a revolution\n", sim.path().c_str(), kSteps);
    ITurntable* table =
        TurntableAccessOf(lib)->GetTurntable(true, sim.path().c_str(), 9600, kSteps);
    if (!table) {
        std::fprintf(stderr, "the turntable did not open\n");
        return 1;
    }
    for (int stop = 1; stop <= kStops; ++stop) {
        // The move is relative, so eight moves of 45 degrees add up to 360. Waiting comes before
        // GetAngle, as the angle could otherwise be read while the table still turns; the first
        // failing call skips the rest.
        HRESULT hr = table->MoveBy(360.0f / kStops);
        if (hr == S_OK)
            hr = table->WaitWhileMoving(-1);
        float degrees = 0;
        if (hr == S_OK)
            hr = table->GetAngle(&degrees);
        if (hr != S_OK) {
            std::fprintf(stderr, "stop %d failed: %s\n", stop, ResultText(hr).c_str());
            return 1;
        }
        std::printf("stop %d: %6.2f\u00b0 (controller at step %lld)\n", stop, degrees,
                    static_cast<long long>(sim.Position()));
    }
    std::printf("one revolution in %d stops\n", kStops);
    return 0;
}

const DemoStep turntableDemo{60, "Turntable", RunTurntableDemo};

}  // namespace
}  // namespace lumora::host
