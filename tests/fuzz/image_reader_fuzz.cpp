// Every image format through ReadImage, and JPEGs also through the callback decoder at a
// decode-time scale, with limits small enough that one input decodes quickly.
#include <cstddef>
#include <cstdint>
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
    }
    return 0;
}
