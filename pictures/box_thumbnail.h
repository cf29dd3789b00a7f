// The JPEG kinds' thumbnail: every target pixel is the integer mean of the source pixels of
// its box. The boxes are laid out from the bottom row of the picture, as the decoder of the
// original delivered it, so that the result is the same pixel for pixel.
//
// BoxThumbnail is a row sink: the decoder hands it one row at a time and the whole picture
// is never held in memory. Besides the thumbnail itself it keeps one source row of sums and
// one thumbnail row of column sums; a thumbnail whose pixels and working memory would pass
// the budget is refused at Begin, which stops the decode before any row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "brx/jpeg.h"
#include "brx/snap.h"
#include "pictures/thumbnail_budget.h"

namespace lumora {

class BoxThumbnail final : public brx::jpeg_custom::RowSink {
  public:
    // transposed: the picture is shown turned by a quarter (EXIF orientations 5 to 8), so
    // the thumbnail is made thumbHeight wide in the stored picture's frame, to be turned.
    explicit BoxThumbnail(uint32_t thumbHeight, bool transposed = false,
                          uint64_t budget = kThumbnailBudget)
        : thumbHeight_(thumbHeight), transposed_(transposed), budget_(budget) {}

    bool Begin(int width, int height, int channels) override;
    uint8_t* RowDest(int row) override;
    void RowDone(int row) override;
    void Warning(const char* text) override { warning_ = text; }
    // The decoder's warning over damaged data, in words; empty when it had none.
    const std::string& warning() const { return warning_; }

    // Source geometry as the decoder reported it (also when the thumbnail was refused).
    uint32_t width() const { return w_; }
    uint32_t height() const { return h_; }
    uint32_t channels() const { return c_; }
    // Begin refused a valid picture because its thumbnail would pass the budget (or its
    // memory could not be had): the geometry above holds, there is no thumbnail.
    bool refused() const { return refused_; }
    // Target geometry in the stored picture's frame.
    uint32_t thumbWidth() const { return W_; }
    uint32_t thumbHeight() const { return H_; }

    // The thumbnail as 24-bit bottom-up blue-green-red rows of DibStride(thumbWidth()) bytes.
    // Rows the decoder never delivered count as black. Empty when refused.
    std::vector<uint8_t> Finish();

    // What a thumbnail of W x H made from a w-wide source of c components costs in bytes.
    static uint64_t Cost(uint32_t w, uint32_t h, uint32_t c, uint32_t W, uint32_t H);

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
    void SumRow(const uint8_t* px, uint32_t* sums) const;
    // Writes target row j from rowSums_, the sums over every source row of its box.
    void EmitBox(uint32_t j);
    // Writes the target rows of source row b (bottom index) when rows are widened.
    void EmitSingleRow(uint32_t b);
    uint8_t* OutRow(uint32_t j);

    uint32_t thumbHeight_;
    bool transposed_;
    uint64_t budget_;
    uint32_t w_ = 0, h_ = 0, c_ = 0, W_ = 0, H_ = 0;
    std::string warning_;
    bool refused_ = false;
    // Per target column and row: the source range [lo, hi); an empty box borrows the source
    // pixel at its start so that no target pixel is left undefined.
    std::vector<uint32_t> colLo_, colHi_, rowLo_, rowHi_;
    // For each source row (bottom index), the first and one past the last target row.
    std::vector<uint32_t> rowFirst_, rowEnd_;

    std::vector<uint8_t> line_;
    // Shrinking rows: every source row lies in one box. Its rows are added up per source
    // column, and the box is written once its last row has come.
    bool disjointRows_ = false;
    std::vector<uint32_t> rowSums_;
    bool pending_ = false;
    uint32_t pendingRow_ = 0;
    // Widening rows: every box holds one source row; its column sums give the target rows.
    std::vector<uint32_t> colSums_;
    std::vector<uint8_t> out_;
};

}  // namespace lumora
