// EXIF readers: the camera JPEG reader (the EXIF/TIFF directories, the maker note and the
// camera thumbnail, also through the camera JPEG kind opened from memory as a host would use
// it) and the standard tags of ordinary photos.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_sink.h"
#include "pictures/exif_reader.h"
#include "pictures/picture_formats.h"
#include "pictures/standard_exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        auto in = lumora::ByteStream::FromMemory(data, size);
        lumora::CameraData camera;
        if (lumora::ReadCameraData(*in, camera)) {
            (void)camera.Model();
            (void)lumora::DecodeCameraDate(camera.DateWord(), camera.TimeWord());
        }
        // The same block as an ordinary photo's standard tags, as the plain kind reads them.
        lumora::StandardExif exif;
        if (lumora::ReadStandardExif(*in, exif)) {
            (void)exif.CameraModel();
            (void)exif.SerialNumber();
            (void)exif.Date();
        }
    }
    IPictureFormat* format = lumora::NewCameraJpegFormat();
    IPicture* picture = nullptr;
    if (format->OpenMemory(data, uint32_t(size), &picture) == S_OK) {
        lumora::fuzz::Sink sink;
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
