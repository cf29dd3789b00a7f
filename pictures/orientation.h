// Turning a thumbnail upright by the EXIF orientation (1..8) its JPEG carries. Only
// thumbnails are turned: GetImage and the geometry stay as the pixels are stored, since
// measurement works on the sensor's grid.
#pragma once

#include <cstdint>
#include <vector>

namespace lumora {

// Orientations 5 to 8 show the stored picture turned by a quarter: its width is shown as
// height.
constexpr bool Transposes(uint32_t orientation) {
    return orientation >= 5 && orientation <= 8;
}

// Turns W x H pixels of 3 bytes, bottom row first in rows of `stride` bytes, as orientation
// says; the result is bottom row first too, in rows of DibStride(outWidth) bytes, and
// *outWidth x *outHeight is the shown size (H x W for orientations 5 to 8). Orientation 1,
// or a value outside 1..8, copies.
std::vector<uint8_t> OrientDib(const uint8_t* pixels, uint32_t W, uint32_t H, uint32_t stride,
                               uint32_t orientation, uint32_t* outWidth, uint32_t* outHeight);

}  // namespace lumora
