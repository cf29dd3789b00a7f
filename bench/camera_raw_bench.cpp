// Thumbnails of camera raws (a 6000 x 4000 NEF-layout file with a full-size JPEG preview, as
// cameras write them): opening and the thumbnail in the host's process, beside the same work
// in a helper process started for each picture (posix_spawn of this program, the thumbnail
// read back through a pipe), and the start of a helper that does nothing. They decide whether
// the browser's previews run in a helper (docs/pictures.md).
//
//   bench_camera_raw                       the benchmarks
//   bench_camera_raw --generate DIR        writes DIR/shot.nef and DIR/shot.dng, prints their paths
//   bench_camera_raw --thumb FILE          the helper: the thumbnail's bytes to standard output
//   bench_camera_raw --noop                the helper that does nothing
//   bench_camera_raw --decode JPEG         decodes a JPEG as the kind does, prints the seconds
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "brx/jpeg.h"
#include "raw/camera_raw_picture.h"
#include "support/camera_raws.h"

extern char** environ;

namespace {

class ThumbSink final : public IImageSink {
  public:
    HRESULT QueryInterface(const GUID&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT Allocate(ImageDesc* d) override {
        pixels.assign(size_t(d->stride) * d->height, 0);
        d->data = pixels.data();
        d->size = uint32_t(pixels.size());
        return S_OK;
    }
    std::vector<uint8_t> pixels;
};

std::vector<uint8_t> Thumbnail(const std::string& path) {
    IPictureFormat* format = lumora::NewCameraRawFormat(".nef");
    IPicture* picture = nullptr;
    ThumbSink sink;
    if (format->OpenFile(path.c_str(), &picture) == S_OK) {
        ImageDesc d{};
        picture->GetThumbnail(&d, &sink);
        picture->Release();
    }
    format->Release();
    return sink.pixels;
}

std::string Generate(const std::string& dir, bool dng) {
    lumora::test::CameraRawSpec spec;
    spec.width = 6000, spec.height = 4000, spec.previewScale = 1, spec.dng = dng;
    const std::string path = dir + (dng ? "/shot.dng" : "/shot.nef");
    if (!std::filesystem::exists(path))
        lumora::test::WriteCameraRaw(path, spec);
    return path;
}

const std::string& File() {
    static const std::string path = [] {
        const std::string dir = std::filesystem::temp_directory_path() / "lumora-bench-camera-raw";
        std::filesystem::create_directories(dir);
        return Generate(dir, false);
    }();
    return path;
}

std::string Self() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

// Starts this program with `args` and reads all it writes.
size_t RunHelper(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string self = Self();
    std::vector<char*> argv{const_cast<char*>(self.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    size_t total = 0;
    char buffer[65536];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) total += size_t(n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return total;
}

void BM_ThumbnailInProcess(benchmark::State& state) {
    for (auto _ : state) {
        const size_t made = Thumbnail(File()).size();
        if (made == 0) {
            state.SkipWithError("no thumbnail: a failure would be timed");
            break;
        }
        benchmark::DoNotOptimize(made);
    }
}
BENCHMARK(BM_ThumbnailInProcess)->Unit(benchmark::kMillisecond);

void BM_ThumbnailHelperProcess(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(RunHelper({"--thumb", File()}));
}
BENCHMARK(BM_ThumbnailHelperProcess)->Unit(benchmark::kMillisecond);

void BM_HelperStartOnly(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(RunHelper({"--noop"}));
}
BENCHMARK(BM_HelperStartOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) {
        std::printf("%s\n%s\n", Generate(argv[2], false).c_str(), Generate(argv[2], true).c_str());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--thumb") == 0) {
        const std::vector<uint8_t> pixels = Thumbnail(argv[2]);
        if (pixels.empty()) {
            std::fprintf(stderr, "bench_camera_raw: no thumbnail of %s\n", argv[2]);
            return 1;
        }
        return fwrite(pixels.data(), 1, pixels.size(), stdout) == pixels.size() ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--noop") == 0)
        return 0;
    if (argc == 3 && std::strcmp(argv[1], "--decode") == 0) {
        std::ifstream in(argv[2], std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        const auto start = std::chrono::steady_clock::now();
        brx::JpegDecodeOptions options;
        options.minHeight = 192;
        auto snap = brx::read_jpeg_snap(bytes.data(), bytes.size(), nullptr, options);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%.6f\n", snap ? took.count() : -1.0);
        return snap ? 0 : 1;
    }
    File();  // written before the first measurement
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
