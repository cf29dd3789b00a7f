// The generic picture kind: any file the core library's image reader decodes; it makes its own
// thumbnail. The decoded image is kept from the first GetImage until the picture is destroyed
// or decoded again. A load for the thumbnail or the geometry alone decodes, makes the
// thumbnail and lets the image go, so that a browsed folder does not hold every picture
// decoded (18 MB for each 3000 x 2000 picture); GetImage decodes again when it needs to.
#pragma once

#include <memory>

#include "brx/snap.h"
#include "pictures/concurrent_loading.h"
#include "pictures/picture_base.h"
#include "pictures/picture_formats.h"
#include "pictures/thumbnail_store.h"

namespace lumora {

class GenericFormat;

class GenericPicture final : public PictureBase {
  public:
    explicit GenericPicture(GenericFormat* format);

    HRESULT GetImage(ImageDesc* d, IImageSink* sink) override;
    bool Load(uint32_t mask) override;

    ~GenericPicture() override;

  private:
    // Stretches a decoded image (any channel count, top row first) to W x H, turns it by the
    // EXIF orientation and keeps it.
    void MakeThumbnail(const brx::Snap& image, uint32_t W, uint32_t H, uint32_t orientation);

    ComPtr<GenericFormat> format_;
    bool keepDecoded_ = false;            // set by the first GetImage
    std::unique_ptr<brx::Snap> decoded_;  // held for GetImage; red-green-blue, top row first
};

// Its pictures decode through the core library's readers, which share nothing between two
// pictures: different pictures may load on different threads at once.
class GenericFormat final : public Object<GenericFormat, IPictureFormat, IConcurrentLoading> {
  public:
    HRESULT OpenMemory(const void*, uint32_t, IPicture** out) override;
    HRESULT OpenFile(const char* path, IPicture** out) override;
    HRESULT Reserved5(uint32_t, uint32_t) override { return E_NOTIMPL; }
    HRESULT GetExtension(IStringSink* sink) override;

    explicit GenericFormat(std::shared_ptr<ThumbnailStore> store = nullptr)
        : store_(std::move(store)) {}

    uint32_t thumbHeight() const { return thumbHeight_; }
    ThumbnailStore* store() const { return store_.get(); }

  private:
    uint32_t thumbHeight_ = kThumbHeight;
    std::shared_ptr<ThumbnailStore> store_;  // shared by the pictures; null: none
};

// Width of a thumbnail of height h for a w x h picture, at least 1.
uint32_t ThumbWidth(uint32_t w, uint32_t h, uint32_t thumbHeight);
// A width x height BGR bottom-up copy of a decoded (RGB, top-down) image of any channel
// count, rows padded to `stride`.
void CopyToDib(const brx::Snap& src, uint8_t* dst, uint32_t stride);

}  // namespace lumora
