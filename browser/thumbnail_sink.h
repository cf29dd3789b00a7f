// The sink through which the browser model receives a picture's thumbnail: it checks what the
// picture proposes and allocates a brx::Snap of that layout. Refusals raise brx::ErrorX, which
// the picture's boundary turns into a failure of its GetThumbnail.
#pragma once

#include <memory>

#include <lumora/pictures/caller_image_sink.h>
#include <lumora/pictures/picture_interfaces.h>
#include "brx/snap.h"

namespace lumora {

class ThumbnailSink final : public CallerImageSink {
  public:
    ThumbnailSink() = default;

    // Raises "Invalid argument", "Bad size", "Image is not RGB", "Pixel format mismatch",
    // "Invalid stride" or "No memory"; otherwise replaces the Snap held and points d at its
    // pixels.
    HRESULT Allocate(ImageDesc* d) override;

    // The Snap allocated last, handed to the caller.
    std::unique_ptr<brx::Snap> Take() { return std::move(snap_); }

  private:
    std::unique_ptr<brx::Snap> snap_;
};

}  // namespace lumora
