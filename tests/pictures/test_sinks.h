// An IImageSink for the suites: checks the descriptor as the browser's sink does and keeps
// the pixels in a vector.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <lumora/frame/com.h>
#include <lumora/pictures/caller_image_sink.h>
#include <lumora/pictures/picture_interfaces.h>

namespace lumora::test {

class VectorSink final : public CallerImageSink {
  public:
    HRESULT Allocate(ImageDesc* d) override {
        ++calls;
        if (!d || d->width < 1 || d->height < 1 || d->channels != 3 || d->stride < 3 * d->width)
            return E_FAIL;
        pixels.assign(size_t(d->stride) * d->height, 0xEE);
        d->data = pixels.data();
        d->size = uint32_t(pixels.size());
        desc = *d;
        return S_OK;
    }
    // Pixel (x, row) of the bottom-up result, blue-green-red.
    const uint8_t* At(uint32_t x, uint32_t row) const {
        return pixels.data() + size_t(row) * desc.stride + size_t(x) * 3 * desc.bytesPerChannel;
    }

    std::vector<uint8_t> pixels;
    ImageDesc desc{};
    int calls = 0;
};

// A text receiver like a host's own: it takes text through Set only and refuses SetN, so a
// caller that hands text out through SetN leaves it empty.
class SetOnlySink final : public IStringSink {
  public:
    HRESULT QueryInterface(const GUID&, void** out) override {
        if (out)
            *out = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT SetN(const char*, int32_t) override {
        ++setNCalls;
        return E_NOTIMPL;
    }
    HRESULT Set(const char* s) override {
        ++setCalls;
        text = s ? s : "";
        return S_OK;
    }
    int32_t GetLength() override { return int32_t(text.size()); }
    const char* GetBuffer() override { return text.c_str(); }

    std::string text;
    int setCalls = 0;
    int setNCalls = 0;
};

}  // namespace lumora::test
