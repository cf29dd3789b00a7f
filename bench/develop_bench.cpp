// Development of a 3000 x 2000 DCS Pro raw file at full and at thumbnail size through the
// whole chain: the SDK stand-in (LibRaw), the binding and the colour transforms.
//
//   bench_develop --generate-only   writes the file (once) and prints its path
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_cache.h"
#include "drivers/dcspro/dcspro_sdk.h"
#include "pictures/settings.h"
#include "rawkit/rawkit.h"

namespace {

namespace fs = std::filesystem;

// Times opening a raw file and developing it, at full size and at thumbnail size. RawFile writes
// the input under the cache root when it is absent and returns its path; Develop opens it afresh
// in each iteration, and the two benchmarks differ only in the mode they pass. An existing file is
// reused as it is, so a change to the spec takes effect only once the old file is deleted.
std::string RawFile() {
    const fs::path dir = lumora::bench::CacheRoot();
    fs::create_directories(dir);
    fs::path file = dir / "card-3000x2000.dcr";
    if (!fs::exists(file)) {
        std::vector<uint8_t> card = rawkit::TestCard(3000, 2000);
        rawkit::DngSpec spec;
        spec.model = "DCS 760";
        spec.balance = {2.0, 1.0, 1.5};
        spec.values = {{"wb.daylight", "2,1,1.5"}};
        rawkit::WriteDng(file.string(), {card.data(), 3000, 2000, 9000}, spec);
    }
    return file.string();
}

void Develop(benchmark::State& state, int mode) {
    // Fetched before the loop, like the setting and the buffer, so that writing the file on a
    // first run is not timed.
    std::string path = RawFile();
    IWhiteBalanceSetting* day = lumora::NewWhiteBalanceSetting();
    ChoicesOf(day)->SetValue(lumora::white_balance::kDayLight);
    std::vector<uint8_t> out(size_t(lumora::dcspro::Rows8(3000)) * 3000);
    for (auto _ : state) {
        lumora::dcspro::DcIo stream;
        stream.OpenFromFile(path.c_str());
        lumora::dcspro::DcsProImage image;
        lumora::dcspro::OpenImage(&stream, image);
        // The attributes must match the mode: 0 for full size, otherwise the thumbnail's.
        // DevelopProduction gets both by pointer, so the label shows their values after the call.
        int w = image.GetInt(mode == 0 ? kKpdcAttrWidth : kKpdcAttrThumbWidth);
        int h = image.GetInt(mode == 0 ? kKpdcAttrHeight : kKpdcAttrThumbHeight);
        image.DevelopProduction(out.data(), &w, &h, mode, day);
        benchmark::DoNotOptimize(out.data());
        state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
    }
    day->Release();
}

void BM_DevelopFull(benchmark::State& state) {
    Develop(state, 0);
}
void BM_DevelopThumbnail(benchmark::State& state) {
    Develop(state, 2);
}
BENCHMARK(BM_DevelopFull)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DevelopThumbnail)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Handled before the benchmark library parses the arguments; standard output carries the path
    // alone.
    if (argc > 1 && std::strcmp(argv[1], "--generate-only") == 0) {
        std::printf("%s\n", RawFile().c_str());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
