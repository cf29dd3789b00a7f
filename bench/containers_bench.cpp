// The shared containers on the sizes the browser and the catalogue meet: folders of some
// thousands of pictures, index lists of the same length.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "frame/containers.h"

namespace {

// Times sorting in the shared integer array against std::sort, and filling and searching the
// shared string set. Inputs are built before the timed loop from fixed rules, the numbers from a
// constant seed, so both sort benchmarks get identical values at equal sizes. Each iteration
// starts with a new container, so filling it is part of the measured time.
std::vector<int32_t> RandomValues(size_t n) {
    std::mt19937 rng(7);
    std::vector<int32_t> v(n);
    for (auto& x : v) x = int32_t(rng());
    return v;
}

void BM_IntArraySort(benchmark::State& state) {
    auto values = RandomValues(size_t(state.range(0)));
    for (auto _ : state) {
        lumora::IntArray a;
        a.Reserve(values.size());
        for (int32_t v : values) a.Append(v);
        a.Sort();
        benchmark::DoNotOptimize(a.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IntArraySort)->Arg(1000)->Arg(100000);

void BM_StdSortForComparison(benchmark::State& state) {
    auto values = RandomValues(size_t(state.range(0)));
    for (auto _ : state) {
        // Without a new copy, every iteration after the first would sort values already in order.
        std::vector<int32_t> a = values;
        std::sort(a.begin(), a.end());
        benchmark::DoNotOptimize(a.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdSortForComparison)->Arg(1000)->Arg(100000);

std::vector<std::string> PicturePaths(size_t n) {
    std::vector<std::string> paths;
    // Starting at 10000 keeps all numbers five digits long: for 50000 paths the last is 59999.
    for (size_t i = 0; i < n; ++i)
        paths.push_back("/studio/session-2026-12-22/Camera A/IMG_" + std::to_string(10000 + i) +
                        ".JPG");
    return paths;
}

void BM_StringSetInsertAndFind(benchmark::State& state) {
    auto paths = PicturePaths(size_t(state.range(0)));
    for (auto _ : state) {
        lumora::StringSet set;
        for (const auto& p : paths) set.Insert(p);
        size_t hits = 0;
        for (const auto& p : paths) hits += set.Contains(p);
        benchmark::DoNotOptimize(hits);
    }
    // An item is one path, inserted once and looked up once, so 500 items stand for 1000 set
    // operations.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StringSetInsertAndFind)->Arg(500)->Arg(5000)->Arg(50000);

}  // namespace

BENCHMARK_MAIN();
