// The JPEG kinds' thumbnail: every target pixel is the integer mean of the source pixels of
// its box. The boxes are laid out from the bottom row of the picture, as the decoder of the
// original delivered it, so that the result is the same pixel for pixel.
//
// BoxThumbnail is a row sink: the decoder hands it one row at a time and the whole picture
// is never held in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "brx/jpeg.h"
#include "brx/snap.h"

namespace lumora {

class BoxThumbnail final : public brx::jpeg_custom::RowSink {
  public:
    explicit BoxThumbnail(uint32_t thumbHeight) : thumbHeight_(thumbHeight) {}

    bool Begin(int width, int height, int channels) override;
    uint8_t* RowDest(int row) override;
    void RowDone(int row) override;

    // Source geometry as the decoder reported it.
    uint32_t width() const { return w_; }
    uint32_t height() const { return h_; }
    uint32_t channels() const { return c_; }
    // Target geometry.
    uint32_t thumbWidth() const { return W_; }
    uint32_t thumbHeight() const { return thumbHeight_; }

    // The thumbnail as 24-bit bottom-up blue-green-red rows of DibStride(thumbWidth()) bytes.
    // Rows the decoder never delivered count as black.
    std::vector<uint8_t> Finish();

    // The same rule over a whole picture held in memory, rows bottom-up, c components;
    // the result keeps the source's component order and bottom-up rows, stride W x c.
    // Used to check the sink and by tests.
    static std::vector<uint8_t> Reference(const brx::Snap& bottomUp, uint32_t thumbHeight,
                                          uint32_t* thumbWidth);

    // Target width for a w x h source: trunc(H x (w / h)) in single precision, at least 1.
    static uint32_t TargetWidth(uint32_t w, uint32_t h, uint32_t H);
    // Box boundaries 0 = b_0 <= ... <= b_n = size: trunc(k x (size / n) + 0.5).
    static std::vector<uint32_t> Boundaries(uint32_t size, uint32_t n);

  private:
    uint32_t thumbHeight_;
    uint32_t w_ = 0, h_ = 0, c_ = 0, W_ = 0;
    // Per target column and row: the source range [lo, hi); an empty box borrows the source
    // pixel at its start so that no target pixel is left undefined.
    std::vector<uint32_t> colLo_, colHi_, rowLo_, rowHi_;
    // For each source row (bottom index), the first and one past the last target row.
    std::vector<uint32_t> rowFirst_, rowEnd_;
    void SumRow(const uint8_t* px, uint32_t* sums) const;
    void FlushRows(uint32_t j);

    std::vector<uint8_t> line_;
    bool disjointRows_ = false;
    std::vector<uint32_t> rowSums_;  // per source column and component, for one box of rows
    bool pending_ = false;
    uint32_t pendingRow_ = 0;
    std::vector<uint32_t> colSums_;
    std::vector<uint64_t> sums_;  // W x H x c
};

}  // namespace lumora
