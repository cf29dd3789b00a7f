#include "pictures/box_thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "pictures/picture_base.h"

namespace lumora {
namespace {

// The effective [lo, hi) of each box: an empty box takes the one pixel at its start.
void Ranges(const std::vector<uint32_t>& b, uint32_t size, std::vector<uint32_t>& lo,
            std::vector<uint32_t>& hi) {
    size_t n = b.size() - 1;
    lo.resize(n);
    hi.resize(n);
    for (size_t i = 0; i < n; ++i) {
        lo[i] = std::min(b[i], size - 1);
        hi[i] = std::max(b[i + 1], lo[i] + 1);
    }
}

}  // namespace

uint32_t BoxThumbnail::TargetWidth(uint32_t w, uint32_t h, uint32_t H) {
    if (h == 0)
        return 1;
    float ratio = float(w) / float(h);
    float width = std::trunc(float(H) * ratio);
    return width < 1.0f ? 1u : uint32_t(width);
}

std::vector<uint32_t> BoxThumbnail::Boundaries(uint32_t size, uint32_t n) {
    std::vector<uint32_t> b(n + 1);
    float step = float(size) / float(n);
    for (uint32_t k = 0; k < n; ++k) {
        float at = float(k) * step;
        b[k] = std::min(uint32_t(double(at) + 0.5), size);
    }
    b[n] = size;  // the last box ends at the last source pixel
    return b;
}

uint64_t BoxThumbnail::Cost(uint32_t w, uint32_t h, uint32_t c, uint32_t W, uint32_t H) {
    const uint64_t pixels = uint64_t(DibStride(W)) * H;
    const uint64_t sourceRow = uint64_t(w) * c * (1 + sizeof(uint32_t));  // line and sums
    const uint64_t thumbRow = uint64_t(W) * c * sizeof(uint32_t);
    const uint64_t tables = (uint64_t(h) + W + H) * 4 * sizeof(uint32_t);
    return pixels + sourceRow + thumbRow + tables;
}

bool BoxThumbnail::Begin(int width, int height, int channels) {
    refused_ = false;
    out_.clear();
    if (width < 1 || height < 1 || channels < 1 || channels > 4)
        return false;
    w_ = uint32_t(width);
    h_ = uint32_t(height);
    c_ = uint32_t(channels);
    if (transposed_) {
        W_ = thumbHeight_;
        H_ = TargetWidth(h_, w_, thumbHeight_);
    } else {
        W_ = TargetWidth(w_, h_, thumbHeight_);
        H_ = thumbHeight_;
    }
    if (Cost(w_, h_, c_, W_, H_) > budget_) {
        refused_ = true;
        return false;
    }
    try {
        Ranges(Boundaries(w_, W_), w_, colLo_, colHi_);
        Ranges(Boundaries(h_, H_), h_, rowLo_, rowHi_);
        rowFirst_.assign(h_, 0);
        rowEnd_.assign(h_, 0);
        for (uint32_t j = 0; j < H_; ++j) {
            for (uint32_t b = rowLo_[j]; b < rowHi_[j]; ++b) {
                if (rowEnd_[b] == 0)
                    rowFirst_[b] = j;
                rowEnd_[b] = j + 1;
            }
        }
        line_.assign(size_t(w_) * c_, 0);
        // Shrinking rows: the boxes partition the rows. Widening rows (fewer source rows
        // than target rows): every box holds exactly one source row.
        disjointRows_ = h_ >= H_;
        rowSums_.assign(disjointRows_ ? line_.size() : 0, 0);
        colSums_.assign(disjointRows_ ? 0 : size_t(W_) * c_, 0);
        pending_ = false;
        out_.assign(size_t(DibStride(W_)) * H_, 0);
    } catch (const std::bad_alloc&) {
        refused_ = true;
        out_ = {};
        return false;
    }
    return true;
}

uint8_t* BoxThumbnail::RowDest(int) {
    return line_.data();
}

namespace {

// Column sums of one source row for every target column; C fixed lets the compiler keep
// the three sums in registers.
template <uint32_t C>
void SumColumns(const uint8_t* px, const std::vector<uint32_t>& lo, const std::vector<uint32_t>& hi,
                uint32_t* sums) {
    for (size_t i = 0; i < lo.size(); ++i, sums += C) {
        uint32_t s[C] = {};
        const uint8_t* p = px + size_t(lo[i]) * C;
        for (uint32_t x = lo[i]; x < hi[i]; ++x, p += C)
            for (uint32_t k = 0; k < C; ++k) s[k] += p[k];
        for (uint32_t k = 0; k < C; ++k) sums[k] = s[k];
    }
}

}  // namespace

void BoxThumbnail::SumRow(const uint8_t* px, uint32_t* sums) const {
    switch (c_) {
        case 1:
            SumColumns<1>(px, colLo_, colHi_, sums);
            break;
        case 2:
            SumColumns<2>(px, colLo_, colHi_, sums);
            break;
        case 3:
            SumColumns<3>(px, colLo_, colHi_, sums);
            break;
        default:
            SumColumns<4>(px, colLo_, colHi_, sums);
            break;
    }
}

namespace {

// One target pixel: the integer mean of its box, red-green-blue from the decoder turned
// blue-green-red; grey and two-component sources repeat their last component.
void Put(uint8_t* o, const uint64_t* sum, uint32_t c, uint64_t count) {
    o[0] = uint8_t(sum[std::min(2u, c - 1)] / count);
    o[1] = uint8_t(sum[std::min(1u, c - 1)] / count);
    o[2] = uint8_t(sum[0] / count);
}

}  // namespace

uint8_t* BoxThumbnail::OutRow(uint32_t j) {
    return out_.data() + size_t(j) * DibStride(W_);
}

// Groups the per-source-column sums of box j by target column and writes the row; the
// sums are divided by the box's full size also when the decoder stopped inside the box.
void BoxThumbnail::EmitBox(uint32_t j) {
    pending_ = false;
    uint8_t* o = OutRow(j);
    const uint64_t rows = rowHi_[j] - rowLo_[j];
    for (uint32_t i = 0; i < W_; ++i, o += 3) {
        uint64_t sum[4] = {};
        for (uint32_t x = colLo_[i]; x < colHi_[i]; ++x)
            for (uint32_t k = 0; k < c_; ++k) sum[k] += rowSums_[size_t(x) * c_ + k];
        Put(o, sum, c_, rows * (colHi_[i] - colLo_[i]));
    }
    std::fill(rowSums_.begin(), rowSums_.end(), 0u);
}

// Widening rows: the target rows of source row b all hold that one row, so the first is
// computed and the others copied.
void BoxThumbnail::EmitSingleRow(uint32_t b) {
    SumRow(line_.data(), colSums_.data());
    uint8_t* first = OutRow(rowFirst_[b]);
    uint8_t* o = first;
    for (uint32_t i = 0; i < W_; ++i, o += 3) {
        uint64_t sum[4] = {};
        for (uint32_t k = 0; k < c_; ++k) sum[k] = colSums_[size_t(i) * c_ + k];
        Put(o, sum, c_, colHi_[i] - colLo_[i]);
    }
    for (uint32_t j = rowFirst_[b] + 1; j < rowEnd_[b]; ++j)
        std::memcpy(OutRow(j), first, size_t(W_) * 3);
}

void BoxThumbnail::RowDone(int row) {
    if (out_.empty() || row < 0 || uint32_t(row) >= h_)
        return;
    uint32_t b = h_ - 1 - uint32_t(row);
    if (rowEnd_[b] == 0)
        return;
    if (disjointRows_) {
        // Each source row lies in exactly one box: add whole rows (a loop the compiler
        // vectorises) and group the columns once per box, when its last row has come. Rows
        // come top first, so a box's last row is its lowest.
        uint32_t j = rowFirst_[b];
        if (pending_ && j != pendingRow_)
            EmitBox(pendingRow_);
        const uint8_t* px = line_.data();
        uint32_t* acc = rowSums_.data();
        for (size_t n = 0; n < line_.size(); ++n) acc[n] += px[n];
        pending_ = true;
        pendingRow_ = j;
        if (b == rowLo_[j])
            EmitBox(j);
        return;
    }
    EmitSingleRow(b);
}

std::vector<uint8_t> BoxThumbnail::Finish() {
    if (pending_)
        EmitBox(pendingRow_);
    return std::move(out_);
}

std::vector<uint8_t> BoxThumbnail::Reference(const brx::Snap& src, uint32_t H,
                                             uint32_t* thumbWidth) {
    uint32_t w = uint32_t(src.width()), h = uint32_t(src.height()), c = uint32_t(src.channels());
    uint32_t W = TargetWidth(w, h, H);
    if (thumbWidth)
        *thumbWidth = W;
    std::vector<uint32_t> xl, xh, yl, yh;
    Ranges(Boundaries(w, W), w, xl, xh);
    Ranges(Boundaries(h, H), h, yl, yh);
    std::vector<uint8_t> out(size_t(W) * H * c);
    for (uint32_t j = 0; j < H; ++j)
        for (uint32_t i = 0; i < W; ++i)
            for (uint32_t k = 0; k < c; ++k) {
                uint64_t sum = 0;
                for (uint32_t y = yl[j]; y < yh[j]; ++y)
                    for (uint32_t x = xl[i]; x < xh[i]; ++x) sum += src.row(int(y))[x * c + k];
                uint64_t count = uint64_t(yh[j] - yl[j]) * (xh[i] - xl[i]);
                out[(size_t(j) * W + i) * c + k] = uint8_t(sum / count);
            }
    return out;
}

}  // namespace lumora
