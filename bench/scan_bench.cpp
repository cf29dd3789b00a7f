// The browser's background scan on generated folders of 3000 x 2000 JPEGs (96-pixel-high
// thumbnails): 500 plain and 500 camera JPEGs, and 2000 and 10 000 plain ones (hard links to
// one file, so that the folders cost no disk). Measured per folder: the time until the first
// page of 20 visible rows shows thumbnails, the time until every row has one, the peak
// resident memory, and the longest time a call of the window thread's waited on the scan.
//
//   bench_scan                 # generates the folders once (LUMORA_BENCH_CACHE), then measures
//   bench_scan --generate-only # prints the folders (plain, camera), for scan_compare.sh
//
// Loader threads: LUMORA_SCAN_THREADS (default: the cores); the paired runs scan the plain
// folder with one loader (the cost of one picture) and then with all of them; the decoder
// alone and arithmetic, paired the same way, give how far this machine's cores scale
// without the scan. The thumbnail cache is off except in the cache runs, which use a
// cache of their own under LUMORA_BENCH_CACHE (emptied before the first visit).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <lumora/browser/picture_list_interface.h>
#include "bench/bench_cache.h"
#include "bench/process_memory.h"
#include "browser/browser_model.h"
#include "browser/browser_settings.h"
#include "brx/image.h"
#include "frame/log_categories.h"
#include "tools/samples/camera_jpeg_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 500;
constexpr int kWidth = 3000;
constexpr int kHeight = 2000;
constexpr int kPage = 20;

fs::path CacheRoot() {
    return lumora::bench::CacheRoot() / "scan";
}

size_t CountJpegs(const fs::path& dir) {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".jpg")
            ++n;
    return n;
}

std::string Name(const char* stem, int i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%05d.jpg", stem, i);
    return name;
}

// Every file of a folder holds the same picture: what is measured is the scan, and the
// files stay cheap to make.
template <class MakeBytes>
void Fill(const fs::path& dir, MakeBytes make, const char* stem, int files) {
    if (CountJpegs(dir) == size_t(files))
        return;
    const std::string bytes = make();
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (int i = 0; i < files; ++i) std::ofstream(dir / Name(stem, i), std::ios::binary) << bytes;
}

// The same with hard links to one file.
void Link(const fs::path& dir, const fs::path& original, int files) {
    if (CountJpegs(dir) == size_t(files))
        return;
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (int i = 0; i < files; ++i) fs::create_hard_link(original, dir / Name("link", i));
}

fs::path Folder(const char* name) {
    return CacheRoot() / name;
}

void Generate() {
    Fill(
        Folder("plain"), [] { return lumora::samples::PlainJpeg(kWidth, kHeight); }, "plain",
        kFiles);
    Fill(
        Folder("camera"),
        [] {
            lumora::samples::CameraJpeg camera;
            camera.width = kWidth;
            camera.height = kHeight;
            camera.thumbWidth = 120;
            camera.thumbHeight = 80;
            return camera.Bytes();
        },
        "camera", kFiles);
    const fs::path original = Folder("plain") / Name("plain", 0);
    Link(Folder("plain2000"), original, 2000);
    Link(Folder("plain10000"), original, 10000);
}

using lumora::bench::ResetPeak;
using lumora::bench::StatusMiB;

// Peak resident memory since the last reset, in MiB.
double PeakMiB() {
    return StatusMiB("VmHWM:");
}
double ResidentMiB() {
    return StatusMiB("VmRSS:");
}

// CPU seconds the process has used, on every thread.
double CpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    const auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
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

int Threads() {
    if (const char* env = std::getenv("LUMORA_SCAN_THREADS"))
        if (auto n = lumora::ParseLoaderThreads(env))
            return *n;
    return std::min(lumora::AvailableCores(), lumora::kMaxLoaderThreads);
}

fs::path ThumbnailCacheHome() {
    return CacheRoot() / "xdg-cache";
}

enum class Cache { Off, Cold, Warm };

struct Run {
    double firstPage = 0, all = 0, peak = 0, rows = 0, loaded = 0, longestWait = 0, listed = 0;
    double cpu = 0;          // CPU seconds of the scan, every thread of the process
    double base = 0;         // resident before the scan: the program and its libraries
    double longestLoad = 0;  // of loads made on this thread after the scan, for comparison
};

// One scan of dir as the window thread sees it: it polls the first page as the thumbnail list
// would (more often, so that the figure is the scan's, not the poll's), and asks for the texts
// and thumbnails of rows the way painting does, timing each call.
Run ScanOnce(const fs::path& dir, int threads, Cache cache, bool measureLoads = false) {
    using Clock = std::chrono::steady_clock;
    if (cache == Cache::Cold)
        fs::remove_all(ThumbnailCacheHome());
    ::setenv("XDG_CACHE_HOME", ThumbnailCacheHome().c_str(), 1);
    Run run;
    ResetPeak();
    run.base = ResidentMiB();
    const double cpuStart = CpuSeconds();
    const auto start = Clock::now();
    {
        lumora::BrowserModel model;
        model.SetLoaderThreads(threads);
        model.SetThumbnailCache(cache != Cache::Off);
        lumora::IntArray visible;
        for (int r = 0; r < kPage; ++r) visible.Append(r);
        model.SetVisibleItems(visible);
        model.SetDirectory(dir.string());
        model.Refresh(true);
        bool pageSeen = false;
        const int files = int(CountJpegs(dir));
        uint32_t probe = 1;
        while (model.ScanningQ()) {
            if (run.listed == 0 && model.ItemCount() >= files)
                run.listed = std::chrono::duration<double>(Clock::now() - start).count();
            if (!pageSeen && PageLoaded(model)) {
                pageSeen = true;
                run.firstPage = std::chrono::duration<double>(Clock::now() - start).count();
            }
            // The calls that wait for a row being loaded.
            const int rows = model.ItemCount();
            if (rows > 0) {
                probe = probe * 1103515245u + 12345u;
                const int row = int(probe % uint32_t(rows));
                const auto t0 = Clock::now();
                model.ItemText(row, 1);
                model.ItemState(row, kStateSelected);
                // As the list paints: a thumbnail only once the row says it is loaded (asked
                // earlier, the picture would decode it here, on the window thread).
                if (model.ItemState(row, kStateThumbnailLoaded) == 1)
                    model.GetThumbnail(row);
                run.longestWait = std::max(
                    run.longestWait, std::chrono::duration<double>(Clock::now() - t0).count());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        model.WaitForScan();
        run.all = std::chrono::duration<double>(Clock::now() - start).count();
        run.cpu = CpuSeconds() - cpuStart;
        if (measureLoads) {
            // One picture's load as this machine gives it now: the yardstick for the waits.
            IPictureList* list = model.GetList();
            for (int i = 0; i < 100 && model.ItemCount() > 0; ++i) {
                probe = probe * 1103515245u + 12345u;
                const int row = int(probe % uint32_t(model.ItemCount()));
                IPicture* picture = nullptr;
                if (FAILED(list->GetItem(row, &picture)) || !picture)
                    continue;
                picture->FreeThumbnail();
                picture->Release();
                const auto t0 = Clock::now();
                model.ReloadItem(row);
                run.longestLoad = std::max(
                    run.longestLoad, std::chrono::duration<double>(Clock::now() - t0).count());
            }
            list->Release();
        }
        if (!pageSeen)
            run.firstPage = run.all;
        run.rows = model.ItemCount();
        for (int r = 0; r < model.ItemCount(); ++r)
            run.loaded += model.ItemState(r, kStateThumbnailLoaded);
        model.ReleaseScanThread();
    }
    run.peak = PeakMiB();
    return run;
}

void Report(benchmark::State& state, const Run& r, int threads) {
    state.counters["first_page_s"] = r.firstPage;
    state.counters["listed_s"] = r.listed;
    state.counters["all_s"] = r.all;
    state.counters["peak_MiB"] = r.peak;
    state.counters["rows"] = r.rows;
    state.counters["thumbnails"] = r.loaded;
    state.counters["per_row_KiB"] = r.rows > 0 ? r.peak * 1024 / r.rows : 0;
    state.counters["growth_per_row_KiB"] = r.rows > 0 ? (r.peak - r.base) * 1024 / r.rows : 0;
    state.counters["base_MiB"] = r.base;
    state.counters["longest_wait_ms"] = r.longestWait * 1000;
    state.counters["longest_load_ms"] = r.longestLoad * 1000;
    state.counters["per_picture_ms"] = r.rows > 0 ? r.all * 1000 * threads / r.rows : 0;
    state.counters["threads"] = threads;
}

void Measure(benchmark::State& state, const char* folder, int threads, Cache cache) {
    Run last;
    for (auto _ : state) {
        // A warm visit needs the cache a first one wrote.
        if (cache == Cache::Warm)
            ScanOnce(Folder(folder), threads, Cache::Cold);
        last = ScanOnce(Folder(folder), threads, cache, std::strcmp(folder, "plain10000") == 0);
    }
    Report(state, last, threads);
}

void BM_ScanCamera(benchmark::State& s) {
    Measure(s, "camera", Threads(), Cache::Off);
}
void BM_CacheFirstVisit(benchmark::State& s) {
    Measure(s, "plain", Threads(), Cache::Cold);
}
void BM_CacheSecondVisit(benchmark::State& s) {
    Measure(s, "plain", Threads(), Cache::Warm);
}
void BM_Scan2000(benchmark::State& s) {
    Measure(s, "plain2000", Threads(), Cache::Off);
}
void BM_Scan10000(benchmark::State& s) {
    Measure(s, "plain10000", Threads(), Cache::Off);
}

// Seconds until work(t) has returned on each of `threads` threads started together.
double OnThreads(int threads, const std::function<void(int)>& work) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work, t);
    for (auto& t : pool) t.join();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The decoder alone on the same files, with no model, no list and no lock: what `threads`
// cores of this machine give for the previews the scan decodes. Its parallel efficiency is the
// ceiling for the scan's. Seconds for the 500 files; `longest` gets the longest single decode.
double DecoderAlone(const std::vector<std::string>& paths, int threads, double* longest) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> slowest(size_t(threads), 0.0);
    std::atomic<size_t> next{0};
    const double all = OnThreads(threads, [&](int t) {
        for (size_t i; (i = next++) < paths.size();) {
            int w = 0, h = 0;
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(brx::ReadImagePreview(paths[i].c_str(), 1, 192, &w, &h));
            slowest[size_t(t)] = std::max(slowest[size_t(t)],
                                          std::chrono::duration<double>(Clock::now() - t0).count());
        }
    });
    *longest = *std::max_element(slowest.begin(), slowest.end());
    return all;
}

// One thread and `threads` threads, one right after the other, as the paired scans.
void BM_DecoderAlone(benchmark::State& state) {
    const int threads = Threads();
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i) paths.push_back((Folder("plain") / Name("plain", i)).string());
    double one = 0, all = 0, longest = 0, unused = 0;
    for (auto _ : state) {
        one = DecoderAlone(paths, 1, &unused);
        all = DecoderAlone(paths, threads, &longest);
    }
    state.counters["one_ms"] = one * 1000 / kFiles;
    state.counters["all_s"] = all;
    state.counters["efficiency"] = one / threads / all;
    // The longest single decode while the other threads decode too: what a wait for one
    // picture in flight during a scan on as many loaders may last.
    state.counters["longest_ms"] = longest * 1000;
    state.counters["threads"] = threads;
}

// Arithmetic that touches no memory, on one thread and then on `threads` at once: how far this
// machine's cores scale on their own, whatever the program. One chain of dependent steps leaves
// most of a core's units idle; eight independent chains keep them busy, and scale only as far
// as the cores share no units (two hardware threads of one core, say, share them).
void BM_Arithmetic(benchmark::State& state) {
    const int threads = Threads();
    const auto chained = [](int) {
        uint64_t x = 1, y = 3;
        for (long i = 0; i < 100'000'000; ++i) {
            x = x * 6364136223846793005ULL + y;
            y ^= x >> 17;
        }
        benchmark::DoNotOptimize(x + y);
    };
    const auto independent = [](int) {
        uint64_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        for (long i = 0; i < 20'000'000; ++i)
            for (uint64_t k = 0; k < 8; ++k) {
                a[k] = a[k] * 6364136223846793005ULL + k;
                a[k] ^= a[k] >> 13;
            }
        benchmark::DoNotOptimize(a);
    };
    double chainedEfficiency = 0, independentEfficiency = 0;
    for (auto _ : state) {
        chainedEfficiency = OnThreads(1, chained) / OnThreads(threads, chained);
        independentEfficiency = OnThreads(1, independent) / OnThreads(threads, independent);
    }
    state.counters["chained_efficiency"] = chainedEfficiency;
    state.counters["independent_efficiency"] = independentEfficiency;
    state.counters["threads"] = threads;
}

// One loader and all of them on the same folder, one right after the other: the machine's
// speed drifts (other work, clock changes), and each pair is measured under the same drift.
// The ratios are per pair, so that their median is the median of like with like.
void BM_PairedPlain(benchmark::State& state) {
    const int threads = Threads();
    Run one, all;
    for (auto _ : state) {
        one = ScanOnce(Folder("plain"), 1, Cache::Off);
        all = ScanOnce(Folder("plain"), threads, Cache::Off);
    }
    const double picture = one.rows > 0 ? one.all / one.rows : 0;  // seconds
    state.counters["one_picture_ms"] = picture * 1000;
    state.counters["all_s"] = all.all;
    state.counters["first_page_s"] = all.firstPage;
    state.counters["efficiency"] = all.all > 0 ? picture * all.rows / threads / all.all : 0;
    state.counters["first_page_pictures"] = picture > 0 ? all.firstPage / picture : 0;
    // Of the time of the scan on every loader, the share of the cores the process kept busy:
    // its CPU time against the time and the cores.
    state.counters["busy"] = all.all > 0 ? all.cpu / (all.all * threads) : 0;
    state.counters["threads"] = threads;
}

BENCHMARK(BM_PairedPlain)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_DecoderAlone)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Arithmetic)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ScanCamera)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_CacheFirstVisit)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_CacheSecondVisit)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Scan2000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Scan10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    Generate();
    if (argc > 1 && !std::strcmp(argv[1], "--generate-only")) {
        std::printf("%s\n%s\n", Folder("plain").c_str(), Folder("camera").c_str());
        return 0;
    }
    lumora::InitLogCategories();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
