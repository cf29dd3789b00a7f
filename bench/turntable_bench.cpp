// One command and its answer over a pty to the controller simulator: the cost of the line
// protocol itself (byte-at-a-time answer reads, the flush after every write).
#include <benchmark/benchmark.h>

#include "tools/turntable_sim/turntable_sim.h"
#include "turntable/turntable.h"

namespace {

struct Table {
    Table() {
        sim.Start();
        turntable = lumora::Turntable::Open(sim.path().c_str(), 115200, 3600);
    }
    ~Table() { turntable->Release(); }
    lumora::sim::TurntableSim sim;
    lumora::Turntable* turntable = nullptr;
};

void BM_PositionQuery(benchmark::State& state) {
    Table t;
    float degrees = 0;
    for (auto _ : state) {
        if (t.turntable->GetAngle(&degrees) != S_OK)
            state.SkipWithError("no answer");
        benchmark::DoNotOptimize(degrees);
    }
}
BENCHMARK(BM_PositionQuery)->UseRealTime();

// A position query and a move command.
void BM_MoveTo(benchmark::State& state) {
    Table t;
    float target = 0;
    for (auto _ : state) {
        target = target >= 350 ? 0 : target + 10;
        if (t.turntable->MoveTo(target) != S_OK)
            state.SkipWithError("no answer");
    }
}
BENCHMARK(BM_MoveTo)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
