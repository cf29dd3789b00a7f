// The base of image sinks that live on the caller's stack, as IStringSink adapters do: not
// reference-counted and serving no interface, so a picture may call only Allocate.
#pragma once

#include <memory>

#include <lumora/pictures/picture_interfaces.h>
#include "brx/snap.h"

namespace lumora {

class CallerImageSink : public IImageSink {
  public:
    HRESULT QueryInterface(const GUID&, void** out) override {
        if (out)
            *out = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }

  protected:
    ~CallerImageSink() = default;
};

// Takes 8-bit three-channel pixels into a Snap of the descriptor's stride (blue-green-red, the
// bottom row first, as pictures hand them over); refuses any other layout.
class SnapImageSink final : public CallerImageSink {
  public:
    HRESULT Allocate(ImageDesc* d) override {
        if (!d || d->width < 1 || d->height < 1 || d->channels != 3 || d->bytesPerChannel != 1 ||
            d->stride < 3 * d->width)
            return E_FAIL;
        snap = std::make_unique<brx::Snap>(int(d->width), int(d->height), int(d->stride), 3);
        d->data = snap->data();
        d->size = uint32_t(snap->size());
        return S_OK;
    }
    std::unique_ptr<brx::Snap> snap;
};

}  // namespace lumora
