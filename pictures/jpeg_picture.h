// The two JPEG picture kinds. The camera kind reads files whose EXIF block carries the
// camera's maker note and ready-made thumbnail, and never decodes the image to open it; the
// plain kind decodes any JPEG once to learn its size and make its thumbnail, and answers the
// standard EXIF camera model, serial number and date where the JPEG has them. Both decode
// the full image straight into the caller's memory, and both open files or bytes in memory.
#pragma once

#include "pictures/picture_base.h"
#include "pictures/picture_formats.h"

namespace lumora {

class JpegFormat;

class JpegPicture final : public PictureBase {
  public:
    explicit JpegPicture(JpegFormat* format);

    HRESULT GetImage(ImageDesc* d, IImageSink* sink) override;
    HRESULT GetThumbnail(ImageDesc* d, IImageSink* sink) override;
    bool Load(uint32_t mask) override;

    bool camera() const;
    uint32_t colorFlag() const { return colorFlag_; }

    ~JpegPicture() override;

  private:
    bool LoadPlain(uint32_t need);
    bool LoadCamera(uint32_t need);
    HRESULT CameraThumbnail(ImageDesc* d, IImageSink* sink);

    uint32_t colorFlag_ = 0;
    ComPtr<JpegFormat> format_;
};

class JpegFormat final : public Object<JpegFormat, IPictureFormat> {
  public:
    explicit JpegFormat(bool camera) : camera_(camera) {}

    HRESULT OpenMemory(const void* bytes, uint32_t size, IPicture** out) override;
    HRESULT OpenFile(const char* path, IPicture** out) override;
    HRESULT Reserved5(uint32_t, uint32_t) override { return E_NOTIMPL; }
    HRESULT GetExtension(IStringSink* sink) override;

    bool camera() const { return camera_; }
    uint32_t thumbHeight() const { return kThumbHeight; }

  private:
    HRESULT Open(const char* path, const void* bytes, uint32_t size, IPicture** out);
    bool camera_;
};

}  // namespace lumora
