// brx::Snap: an owned 8-bit image in one contiguous buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "brx/api.h"

namespace brx {

// Layout flags shared by the writers and the decoders' options.
enum SnapLayout : unsigned {
    kSnapBGR = 1u,       // components stand blue, green, red (else red, green, blue)
    kSnapBottomUp = 2u,  // row 0 is the bottom row of the picture (else the top row)
};

// width x height pixels of `channels` interleaved 8-bit components. Row r starts at
// data() + r * stride(); rows are contiguous and every byte of padding at the end of a row
// is zero. The Snap itself records no pixel or row order: each producer states its own
// (the readers in image.h and jpeg.h give red, green, blue with the top row first).
class BRX_API Snap {
  public:
    // stride 0 means width * channels. Raises ErrorX for a negative size, channels outside
    // 1..4, a stride shorter than a row, or memory that cannot be had. A zero width or
    // height makes an empty Snap without pixels.
    Snap(int width, int height, int stride, int channels);
    Snap(int width, int height, int channels) : Snap(width, height, 0, channels) {}
    ~Snap();
    Snap(Snap&&) noexcept;
    Snap& operator=(Snap&&) noexcept;
    Snap(const Snap&) = delete;
    Snap& operator=(const Snap&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return stride_; }
    int channels() const { return channels_; }
    // Bytes of the whole buffer: stride * height.
    size_t size() const { return static_cast<size_t>(stride_) * static_cast<size_t>(height_); }
    bool empty() const { return size() == 0; }

    uint8_t* data() { return pixels_.get(); }
    const uint8_t* data() const { return pixels_.get(); }
    uint8_t* row(int r) { return pixels_.get() + static_cast<size_t>(r) * stride_; }
    const uint8_t* row(int r) const { return pixels_.get() + static_cast<size_t>(r) * stride_; }

    // Exchanges the first and third component of every pixel (RGB <-> BGR); with fewer
    // than three channels it does nothing.
    void swapcomp();
    // Reverses the row order (top-down <-> bottom-up).
    void flip();
    // A deep copy with the same stride.
    std::unique_ptr<Snap> Clone() const;

    // Row length rounded up to a multiple of `align` bytes (4 for a DIB).
    static int AlignedStride(int width, int channels, int align);

  private:
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    int channels_ = 0;
    std::unique_ptr<uint8_t[]> pixels_;
};

}  // namespace brx
