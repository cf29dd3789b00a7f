/*
 * Owns the pixels of one image as a single block of rows, stride_ bytes apart, with the bytes of
 * each pixel side by side. The constructor checks the sizes, reports bad ones through ThrowError
 * and fixes the layout that the other methods walk with row(). Moving hands over the block and
 * zeroes the source's sizes, while Clone builds a second block of the same layout.
 */
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "brx/error.h"
#include "brx/snap.h"

namespace brx {

Snap::Snap(int width, int height, int stride, int channels) {
    if (width < 0 || height < 0)
        ThrowError(cstring().Format("Invalid image size %d x %d", width, height).view());
    if (channels < 1 || channels > 4)
        ThrowError(cstring().Format("Invalid image channel count %d", channels).view());
    // Worked out in 64 bits because the product can pass INT32_MAX: 1000000000 pixels of 4
    // channels make 4000000000 bytes.
    const int64_t rowBytes = int64_t{width} * channels;
    if (rowBytes > INT32_MAX)
        ThrowError("Image rows too long");
    if (stride == 0)
        stride = static_cast<int>(rowBytes);
    if (stride < rowBytes)
        ThrowError(cstring()
                       .Format("Image stride %d shorter than a row of %lld bytes", stride,
                               static_cast<long long>(rowBytes))
                       .view());
    width_ = width;
    height_ = height;
    stride_ = stride;
    channels_ = channels;
    // An image without bytes, such as 10 x 0, keeps its sizes but leaves pixels_ null.
    const size_t bytes = size();
    if (bytes == 0)
        return;
    // Pixels are left for the producer to write; only the padding is cleared, so that a
    // padded Snap never hands out stale memory.
    pixels_.reset(new (std::nothrow) uint8_t[bytes]);
    if (!pixels_)
        ThrowError(
            cstring()
                .Format("Out of memory for a %d x %d image (%zu bytes)", width, height, bytes)
                .view());
    if (stride_ > rowBytes)
        for (int r = 0; r < height_; ++r)
            std::memset(row(r) + rowBytes, 0, static_cast<size_t>(stride_ - rowBytes));
}

Snap::~Snap() = default;

Snap::Snap(Snap&& other) noexcept
    : width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      stride_(std::exchange(other.stride_, 0)),
      channels_(std::exchange(other.channels_, 0)),
      pixels_(std::move(other.pixels_)) {}

Snap& Snap::operator=(Snap&& other) noexcept {
    if (this != &other) {
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        stride_ = std::exchange(other.stride_, 0);
        channels_ = std::exchange(other.channels_, 0);
        pixels_ = std::move(other.pixels_);
    }
    return *this;
}

// Swaps the first and third byte of every pixel in place, so a second call undoes the first; a
// fourth channel stays put.
void Snap::swapcomp() {
    if (channels_ < 3)
        return;
    for (int r = 0; r < height_; ++r) {
        uint8_t* p = row(r);
        for (int x = 0; x < width_; ++x, p += channels_) std::swap(p[0], p[2]);
    }
}

// Swaps whole strides from both ends inward: with 5 rows, 0 trades with 4 and 1 with 3, while row
// 2 stays.
void Snap::flip() {
    for (int top = 0, bottom = height_ - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(row(top), row(top) + stride_, row(bottom));
}

std::unique_ptr<Snap> Snap::Clone() const {
    auto copy = std::make_unique<Snap>(width_, height_, stride_, channels_);
    if (!empty())
        std::memcpy(copy->data(), data(), size());
    return copy;
}

int Snap::AlignedStride(int width, int channels, int align) {
    const int64_t rowBytes = int64_t{width} * channels;
    if (align <= 1)
        return static_cast<int>(rowBytes);
    // Rounds up to a multiple of align: 5 pixels of 3 channels aligned to 4 give (15 + 3) / 4 * 4
    // = 16.
    const int64_t aligned = (rowBytes + align - 1) / align * align;
    if (width < 0 || channels < 0 || aligned > INT32_MAX)
        ThrowError("Image rows too long");
    return static_cast<int>(aligned);
}

}  // namespace brx
