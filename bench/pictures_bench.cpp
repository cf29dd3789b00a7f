// The per-picture costs the browser pays: opening a picture and loading its thumbnail, for a
// plain 3000 x 2000 JPEG and for a camera JPEG of the same size, beside the plain
// libjpeg-turbo decode of the same file (the floor for the plain kind, which has to decode
// every pixel so that its box filter stays exact). The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <lumora/pictures/caller_image_sink.h>
#include "brx/jpeg.h"
#include "pictures/picture_formats.h"
#include "tools/samples/camera_jpeg_writer.h"

namespace {

std::filesystem::path Folder() {
    static std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / "lumora_pictures_bench";
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = (Folder() / name).string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

const std::string& PlainPath() {
    static std::string path = Write("plain.jpg", lumora::samples::PlainJpeg(3000, 2000));
    return path;
}

const std::string& CameraPath() {
    static std::string path = [] {
        lumora::samples::CameraJpeg spec;
        spec.width = 3000;
        spec.height = 2000;
        spec.thumbWidth = 160;
        spec.thumbHeight = 120;
        return Write("camera.jpg", spec.Bytes());
    }();
    return path;
}

class Sink final : public lumora::CallerImageSink {
  public:
    HRESULT Allocate(ImageDesc* d) override {
        pixels.resize(size_t(d->stride) * d->height);
        d->data = pixels.data();
        d->size = uint32_t(pixels.size());
        return S_OK;
    }
    std::vector<uint8_t> pixels;
};

void OpenAndThumbnail(benchmark::State& state, IPictureFormat* (*make)(), const std::string& path) {
    IPictureFormat* format = make();
    Sink sink;
    for (auto _ : state) {
        IPicture* picture = nullptr;
        if (format->OpenFile(path.c_str(), &picture) != S_OK) {
            state.SkipWithError("open failed");
            break;
        }
        ImageDesc d;
        if (picture->GetThumbnail(&d, &sink) != S_OK)
            state.SkipWithError("no thumbnail");
        picture->Release();
        benchmark::DoNotOptimize(sink.pixels.data());
    }
    format->Release();
}

void PlainJpegThumbnail(benchmark::State& state) {
    OpenAndThumbnail(state, lumora::NewPlainJpegFormat, PlainPath());
}
void CameraJpegThumbnail(benchmark::State& state) {
    OpenAndThumbnail(state, lumora::NewCameraJpegFormat, CameraPath());
}

// libjpeg-turbo straight from the file into one row buffer: the least any decoding reader
// can do. scale_denom 8 shows what a DCT-scaled decode would cost (not exact: not used).
void LibjpegDecode(benchmark::State& state) {
    const int denom = int(state.range(0));
    std::vector<uint8_t> row;
    for (auto _ : state) {
        FILE* f = std::fopen(PlainPath().c_str(), "rb");
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, f);
        jpeg_read_header(&cinfo, TRUE);
        cinfo.scale_num = 1;
        cinfo.scale_denom = unsigned(denom);
        jpeg_start_decompress(&cinfo);
        row.resize(size_t(cinfo.output_width) * size_t(cinfo.output_components));
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW r = row.data();
            jpeg_read_scanlines(&cinfo, &r, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(f);
        benchmark::DoNotOptimize(row.data());
    }
}

// The core library's row decoder into a sink that does nothing: what the plain kind pays
// before its box filter.
class NullRows final : public brx::jpeg_custom::RowSink {
  public:
    bool Begin(int width, int, int channels) override {
        row.resize(size_t(width) * size_t(channels));
        return true;
    }
    uint8_t* RowDest(int) override { return row.data(); }
    std::vector<uint8_t> row;
};

void CoreRowDecode(benchmark::State& state) {
    std::ifstream in(PlainPath(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto _ : state) {
        brx::jpeg_custom::MemorySource source(bytes.data(), bytes.size());
        NullRows rows;
        benchmark::DoNotOptimize(brx::jpeg_custom::read_jpeg_snap(source, rows));
    }
}

BENCHMARK(PlainJpegThumbnail)->Unit(benchmark::kMillisecond);
BENCHMARK(CameraJpegThumbnail)->Unit(benchmark::kMicrosecond);
BENCHMARK(CoreRowDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(LibjpegDecode)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0)
                seconds[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& s = reporter.seconds;
    auto ratio = [&](const char* a, const char* b) {
        if (s.count(a) && s.count(b) && s[b] > 0)
            std::printf("%-28s / %-22s = %8.3f\n", a, b, s[a] / s[b]);
    };
    std::printf("\nratios (3000 x 2000 JPEG):\n");
    ratio("PlainJpegThumbnail", "LibjpegDecode/1");
    ratio("CameraJpegThumbnail", "LibjpegDecode/1");
    ratio("CameraJpegThumbnail", "PlainJpegThumbnail");
    ratio("CoreRowDecode", "LibjpegDecode/1");
    ratio("LibjpegDecode/8", "LibjpegDecode/1");
    std::filesystem::remove_all(Folder());
    return 0;
}
