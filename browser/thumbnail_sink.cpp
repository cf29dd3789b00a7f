#include "browser/thumbnail_sink.h"

#include <limits>

#include "brx/error.h"

namespace lumora {

HRESULT ThumbnailSink::Allocate(ImageDesc* d) {
    if (!d)
        brx::ThrowError("Invalid argument");
    // The descriptor is unsigned; values past int range are sizes no Snap can have.
    constexpr uint32_t kMax = uint32_t(std::numeric_limits<int>::max());
    if (d->width < 1 || d->height < 1 || d->width > kMax || d->height > kMax)
        brx::ThrowError("Bad size");
    if (d->channels != 3)
        brx::ThrowError("Image is not RGB");
    if (d->bytesPerChannel != 1)
        brx::ThrowError("Pixel format mismatch");
    if (uint64_t(d->stride) < 3 * uint64_t(d->width) || d->stride > kMax)
        brx::ThrowError("Invalid stride");
    // stride x height must fit the descriptor's 32-bit size.
    if (uint64_t(d->stride) * d->height > std::numeric_limits<uint32_t>::max())
        brx::ThrowError("No memory");
    snap_.reset();
    try {
        snap_ = std::make_unique<brx::Snap>(int(d->width), int(d->height), int(d->stride), 3);
    } catch (const std::bad_alloc&) {
        brx::ThrowError("No memory");
    } catch (const brx::ErrorX&) {
        brx::ThrowError("No memory");
    }
    if (!snap_->data()) {
        snap_.reset();
        brx::ThrowError("No memory");
    }
    d->data = snap_->data();
    d->size = uint32_t(snap_->size());
    return S_OK;
}

}  // namespace lumora
