// Reading any supported image file into a 3-channel Snap, and writing PNG files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "brx/api.h"
#include "brx/cstring.h"
#include "brx/snap.h"

namespace brx {

// Bounds every decoder checks against the header before it allocates, so that a hostile
// header cannot make us reserve more than the picture could honestly need.
struct ImageLimits {
    int maxSide = 30000;               // pixels per side (BMP and TGA never take more)
    uint64_t maxPixels = 200'000'000;  // width * height
    uint64_t maxBytes = 600'000'000;   // decoded bytes, including the decoders' own buffers
};
BRX_API const ImageLimits& DefaultImageLimits();
// Whether width x height x channels fits `limits`; on refusal `error` (when given) says why.
BRX_API bool ImageFitsLimits(int64_t width, int64_t height, int channels, const ImageLimits& limits,
                             cstring* error);

enum class ImageFormat { Unknown, Jpeg, Png, Tiff, Bmp, Tga };
// Decides the format from the first bytes of a file (16 are enough), never from a name.
// TGA has no signature: a header whose fields are all plausible counts as TGA.
BRX_API ImageFormat SniffImageFormat(const void* bytes, size_t size);
BRX_API const char* ImageFormatName(ImageFormat format);

// Decodes a JPEG, PNG, TIFF, BMP or TGA file into width x height x 3 bytes, red, green, blue,
// top row first, rows unpadded (stride = 3 * width). Grey, palette, 16-bit, alpha and CMYK
// inputs are converted (alpha is dropped, 16-bit samples are reduced to 8 bits). Answers null
// when the file cannot be read, is of no known format, is damaged or exceeds the limits;
// `error`, when given, then receives a message naming the file and the cause.
BRX_API std::unique_ptr<Snap> ReadImage(const char* path);
BRX_API std::unique_ptr<Snap> ReadImage(const char* path, cstring* error,
                                        const ImageLimits& limits = DefaultImageLimits());
// The same from bytes in memory (nothing is copied); the message names no file.
BRX_API std::unique_ptr<Snap> ReadImageMemory(const void* data, size_t size, cstring* error,
                                              const ImageLimits& limits = DefaultImageLimits());
// As ReadImage, for a preview: the image may come smaller than the picture, but still covers
// minWidth x minHeight (or is the whole picture when that is smaller). JPEG files decode at a
// reduced scale (1/2, 1/4, 1/8), several times faster; other formats decode whole. The
// picture's own size goes to *sourceWidth x *sourceHeight.
BRX_API std::unique_ptr<Snap> ReadImagePreview(const char* path, int minWidth, int minHeight,
                                               int* sourceWidth, int* sourceHeight,
                                               cstring* error = nullptr,
                                               const ImageLimits& limits = DefaultImageLimits());
// As ReadImage, raising ErrorX with the message instead of answering null.
BRX_API std::unique_ptr<Snap> ReadImageX(const char* path,
                                         const ImageLimits& limits = DefaultImageLimits());

// Writes a 1-, 3- or 4-channel Snap (grey, RGB, RGBA) as an 8-bit PNG. `layout` holds
// kSnapBGR and kSnapBottomUp bits describing `snap`; the file is always RGB top-down.
// Raises ErrorX (naming the path) when the file cannot be written; an earlier file at `path`
// is then left as it was.
BRX_API void write_png_snap(const char* path, const Snap& snap, unsigned layout = 0);

}  // namespace brx
