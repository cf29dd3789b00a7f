// Camera JPEG reader: the EXIF/TIFF directories, the maker note and the camera thumbnail,
// through the camera JPEG kind opened from memory as a host would use it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pictures/caller_image_sink.h"
#include "pictures/exif_reader.h"
#include "pictures/picture_formats.h"

namespace {

class Sink final : public lumora::CallerImageSink {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        auto in = lumora::ByteStream::FromMemory(data, size);
        lumora::CameraData camera;
        if (lumora::ReadCameraData(*in, camera)) {
            (void)camera.Model();
            (void)lumora::DecodeCameraDate(camera.DateWord(), camera.TimeWord());
        }
    }
    IPictureFormat* format = lumora::NewCameraJpegFormat();
    IPicture* picture = nullptr;
    if (format->OpenMemory(data, uint32_t(size), &picture) == S_OK) {
        Sink sink;
        ImageDesc d;
        picture->GetThumbnail(&d, &sink);
        picture->FreeThumbnail();
        picture->GetThumbnail(&d, &sink);
        uint32_t geometry[3];
        picture->GetGeometry(geometry);
        // Decoding is the JPEG codec's own target; here only small images, to reach the
        // check of the maker note's size against the JPEG's.
        if (uint64_t(geometry[0]) * geometry[1] <= 256 * 256)
            picture->GetImage(&d, &sink);
        picture->Release();
    }
    format->Release();
    return 0;
}
