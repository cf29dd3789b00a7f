// The browser's background scan on two generated folders, 500 plain 3000 x 2000 JPEGs and 500
// camera JPEGs of the same size: the time until the first page of 20 visible rows shows
// thumbnails, the time until every row has one, and the peak resident memory of the scan.
//
//   bench_scan                 # generates the folders once (LUMORA_BENCH_CACHE), then measures
//   bench_scan --generate-only # prints the two folders, for scan_compare.sh
//
// The folders live in $LUMORA_BENCH_CACHE (default ~/.cache/lumora-bench/scan) and are made
// only when missing or incomplete.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "browser/browser_model.h"
#include "frame/log_categories.h"
#include "tools/samples/camera_jpeg_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 500;
constexpr int kWidth = 3000;
constexpr int kHeight = 2000;
constexpr int kPage = 20;

fs::path CacheRoot() {
    if (const char* env = std::getenv("LUMORA_BENCH_CACHE"))
        return fs::path(env) / "scan";
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/tmp") / ".cache" / "lumora-bench" / "scan";
}

size_t CountJpegs(const fs::path& dir) {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".jpg")
            ++n;
    return n;
}

// Every file of a folder holds the same picture: what is measured is the scan, and the
// files stay cheap to make.
void Fill(const fs::path& dir, const std::string& bytes, const char* stem) {
    if (CountJpegs(dir) == size_t(kFiles))
        return;
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (int i = 0; i < kFiles; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s_%04d.jpg", stem, i);
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
}

fs::path PlainFolder() {
    return CacheRoot() / "plain";
}
fs::path CameraFolder() {
    return CacheRoot() / "camera";
}

void Generate() {
    if (CountJpegs(PlainFolder()) != size_t(kFiles))
        Fill(PlainFolder(), lumora::samples::PlainJpeg(kWidth, kHeight), "plain");
    if (CountJpegs(CameraFolder()) != size_t(kFiles)) {
        lumora::samples::CameraJpeg camera;
        camera.width = kWidth;
        camera.height = kHeight;
        camera.thumbWidth = 120;
        camera.thumbHeight = 80;
        Fill(CameraFolder(), camera.Bytes(), "camera");
    }
}

// Peak resident memory since the last reset, in MiB.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
double PeakMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

bool PageLoaded(lumora::BrowserModel& m) {
    int rows = m.ItemCount();
    if (rows < kPage)
        return false;
    for (int r = 0; r < kPage; ++r)
        if (m.ItemState(r, kStateThumbnailLoaded) != 1)
            return false;
    return true;
}

void ScanFolder(benchmark::State& state, const fs::path& dir) {
    using Clock = std::chrono::steady_clock;
    double firstPage = 0, all = 0, peak = 0, rows = 0, loaded = 0;
    for (auto _ : state) {
        ResetPeak();
        const auto start = Clock::now();
        {
            lumora::BrowserModel model;
            lumora::IntArray visible;
            for (int r = 0; r < kPage; ++r) visible.Append(r);
            model.SetVisibleItems(visible);
            model.SetDirectory(dir.string());
            model.Refresh(true);
            // The thumbnail list looks once a second; this looks far more often so that the
            // figure is the scan's, not the poll's.
            while (!PageLoaded(model) && model.ScanningQ())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            firstPage += std::chrono::duration<double>(Clock::now() - start).count();
            model.WaitForScan();
            all += std::chrono::duration<double>(Clock::now() - start).count();
            rows += model.ItemCount();
            for (int r = 0; r < model.ItemCount(); ++r)
                loaded += model.ItemState(r, kStateThumbnailLoaded);
            model.ReleaseScanThread();
        }
        peak = std::max(peak, PeakMiB());
    }
    const double n = double(state.iterations());
    state.counters["first_page_s"] = firstPage / n;
    state.counters["all_s"] = all / n;
    state.counters["peak_MiB"] = peak;
    state.counters["rows"] = rows / n;
    state.counters["thumbnails"] = loaded / n;
}

void BM_ScanPlainJpegs(benchmark::State& state) {
    ScanFolder(state, PlainFolder());
}
void BM_ScanCameraJpegs(benchmark::State& state) {
    ScanFolder(state, CameraFolder());
}

BENCHMARK(BM_ScanPlainJpegs)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ScanCameraJpegs)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    Generate();
    if (argc > 1 && !std::strcmp(argv[1], "--generate-only")) {
        std::printf("%s\n%s\n", PlainFolder().c_str(), CameraFolder().c_str());
        return 0;
    }
    lumora::InitLogCategories();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
