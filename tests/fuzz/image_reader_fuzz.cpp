// Every image format through ReadImage and, from a file (a memfd), through ReadImagePreview,
// which decodes JPEGs as it reads them; JPEGs also through the callback decoder at a
// decode-time scale, handed over a few bytes at a time. Limits small enough that one input
// decodes quickly.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "brx/image.h"
#include "brx/jpeg.h"
#include "brx/resample.h"

namespace {

class DiscardSink final : public brx::jpeg_custom::RowSink {
  public:
    bool Begin(int width, int, int channels) override {
        row_.resize(static_cast<size_t>(width) * channels);
        return true;
    }
    uint8_t* RowDest(int) override { return row_.data(); }

  private:
    std::vector<uint8_t> row_;
};

// The bytes in chunks of 7, so that markers and entropy data straddle the source's refills.
class TrickleSource final : public brx::jpeg_custom::ReadSource {
  public:
    TrickleSource(const uint8_t* data, size_t size) : ReadSource(7), data_(data), size_(size) {}
    size_t Read(uint8_t* buffer, size_t n) override {
        n = std::min(n, size_);
        if (n > 0)
            std::memcpy(buffer, data_, n);
        data_ += n;
        size_ -= n;
        return n;
    }

  private:
    const uint8_t* data_;
    size_t size_;
};

void PreviewFromFile(const uint8_t* data, size_t size, const brx::ImageLimits& limits) {
    const int fd = ::memfd_create("image_reader_fuzz", MFD_CLOEXEC);
    if (fd < 0)
        return;
    if (size == 0 || ::write(fd, data, size) == ssize_t(size)) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        int w = 0, h = 0;
        brx::cstring error;
        auto preview = brx::ReadImagePreview(path.c_str(), 1, 48, &w, &h, &error, limits);
        if (preview && !preview->empty())
            brx::ResampleSnap(*preview, 5, 7);
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    brx::ImageLimits limits;
    limits.maxSide = 4096;
    limits.maxPixels = 4'000'000;
    limits.maxBytes = 64'000'000;
    brx::cstring error;
    auto snap = brx::ReadImageMemory(data, size, &error, limits);
    if (snap && !snap->empty())
        brx::ResampleSnap(*snap, 7, 5);

    if (brx::SniffImageFormat(data, size) == brx::ImageFormat::Jpeg) {
        brx::JpegDecodeOptions options;
        options.scaleDenom = 8;
        options.keepGrey = true;
        options.layout = brx::kSnapBGR;
        options.limits = limits;
        brx::jpeg_custom::MemorySource source(data, size);
        DiscardSink sink;
        brx::jpeg_custom::read_jpeg_snap(source, sink, options, &error);
        TrickleSource trickle(data, size);
        brx::jpeg_custom::read_jpeg_snap(trickle, sink, options, &error);
    }
    PreviewFromFile(data, size, limits);
    return 0;
}
