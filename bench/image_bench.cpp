// Decoding and thumbnail-sized resampling of a camera-sized picture, per format and scale, and
// writing a developed-looking one as PNG.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "brx/image.h"
#include "brx/jpeg.h"
#include "brx/resample.h"
#include "support/image_files.h"
#include "support/temp_dir.h"

namespace {

namespace t = lumora::test;

// Times decoding, scaled JPEG decoding, resampling and PNG writing on 3000 x 2000 pictures. The
// reading benchmarks take their input from File, which encodes one gradient picture in five
// formats and keeps the results in memory, so no disk access is timed. The PNG benchmark builds
// its own noisy picture and does write to disk.
const t::ImageSpec kPicture{3000, 2000, t::Pattern::Gradient};

const std::string& File(int format) {
    // The first call encodes all five, whichever is asked for. The order is the index that
    // DenseRange(0, 4) and File(0) rely on, so a new format needs a place here and a wider range
    // there.
    static const std::string files[] = {t::MakeJpeg(kPicture, t::JpegKind::Rgb, 90),
                                        t::MakePng(kPicture), t::MakeTiff(kPicture),
                                        t::MakeBmp(kPicture), t::MakeTga(kPicture)};
    return files[format];
}

void BM_ReadImageMemory(benchmark::State& state) {
    const std::string& bytes = File(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto snap = brx::ReadImageMemory(bytes.data(), bytes.size(), nullptr);
        benchmark::DoNotOptimize(snap);
    }
    state.SetLabel(brx::ImageFormatName(brx::SniffImageFormat(bytes.data(), bytes.size())));
}
BENCHMARK(BM_ReadImageMemory)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_JpegDecodeScaled(benchmark::State& state) {
    const std::string& bytes = File(0);
    brx::JpegDecodeOptions options;
    // A denominator of 8 asks for an eighth of each side, 375 x 250.
    options.scaleDenom = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto snap = brx::read_jpeg_snap(bytes.data(), bytes.size(), nullptr, options);
        benchmark::DoNotOptimize(snap);
    }
}
BENCHMARK(BM_JpegDecodeScaled)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_ResampleTo(benchmark::State& state) {
    // Decoded once and shared by the three target sizes: a strong reduction, exactly half, and an
    // enlargement by 1.5.
    static const auto picture = brx::read_jpeg_snap(File(0).data(), File(0).size());
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    for (auto _ : state) {
        auto snap = brx::ResampleSnap(*picture, w, h, 4);
        benchmark::DoNotOptimize(snap);
    }
}
BENCHMARK(BM_ResampleTo)
    ->Args({144, 96})
    ->Args({1500, 1000})
    ->Args({4500, 3000})
    ->Unit(benchmark::kMillisecond);

// A 6 MP picture as a development leaves it (blue-green-red, bottom row first), a gradient
// under pixel noise, written as `lumora develop` writes it (bands deflated on all cores).
void BM_WritePngSnap(benchmark::State& state) {
    // Built once, because the library may call this function several times while it settles the
    // iteration count.
    static const brx::Snap picture = [] {
        brx::Snap snap(3000, 2000, 3);
        uint32_t seed = 27;
        for (int y = 0; y < snap.height(); ++y)
            for (int x = 0; x < snap.width() * 3; ++x) {
                seed = seed * 1664525u + 1013904223u;
                // x counts samples, so x / 3 is the pixel: its three channels share the gradient
                // but get separate noise of 0 to 15 from the seed's top four bits. At the last
                // pixel, (2999 + 1999) / 20 = 249; with noise 15 the sum 264 wraps to 8.
                snap.row(y)[x] = uint8_t((x / 3 + y) / 20 + (seed >> 28));
            }
        return snap;
    }();
    const lumora::test::TempDir dir;
    const std::string path = (dir / "out.png").string();
    for (auto _ : state)
        brx::write_png_snap(path.c_str(), picture, brx::kSnapBGR | brx::kSnapBottomUp);
    // Throughput is counted on the uncompressed picture; the bytes counter below gives the size of
    // the PNG last written.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(picture.size()));
    state.counters["bytes"] = double(std::filesystem::file_size(path));
}
BENCHMARK(BM_WritePngSnap)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
