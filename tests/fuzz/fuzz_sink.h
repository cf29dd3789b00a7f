// The image sink the picture fuzz targets hand to pictures: it checks the descriptor as a
// host's sink does and allocates up to 64 MiB, as a host that shows pictures might; larger
// images are refused (their decode is reached through the thumbnail path instead).
#pragma once

#include <cstdint>
#include <vector>

#include <lumora/pictures/caller_image_sink.h>

namespace lumora::fuzz {

class Sink final : public CallerImageSink {
  public:
    HRESULT Allocate(ImageDesc* d) override {
        uint64_t size = uint64_t(d->stride) * d->height;
        if (d->width < 1 || d->height < 1 || d->stride < 3 * uint64_t(d->width) ||
            size > (64u << 20))
            return E_FAIL;
        pixels.assign(size_t(size), 0);
        d->data = pixels.data();
        d->size = uint32_t(size);
        return S_OK;
    }
    std::vector<uint8_t> pixels;
};

}  // namespace lumora::fuzz
