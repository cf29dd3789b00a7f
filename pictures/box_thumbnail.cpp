#include "pictures/box_thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

bool BoxThumbnail::Begin(int width, int height, int channels) {
    if (width < 1 || height < 1 || channels < 1 || channels > 4)
        return false;
    w_ = uint32_t(width);
    h_ = uint32_t(height);
    c_ = uint32_t(channels);
    W_ = TargetWidth(w_, h_, thumbHeight_);
    Ranges(Boundaries(w_, W_), w_, colLo_, colHi_);
    Ranges(Boundaries(h_, thumbHeight_), h_, rowLo_, rowHi_);
    rowFirst_.assign(h_, 0);
    rowEnd_.assign(h_, 0);
    for (uint32_t j = 0; j < thumbHeight_; ++j) {
        for (uint32_t b = rowLo_[j]; b < rowHi_[j]; ++b) {
            if (rowEnd_[b] == 0)
                rowFirst_[b] = j;
            rowEnd_[b] = j + 1;
        }
    }
    line_.assign(size_t(w_) * c_, 0);
    // Shrinking rows: the boxes partition the rows, one box per source row.
    disjointRows_ = h_ >= thumbHeight_;
    rowSums_.assign(disjointRows_ ? line_.size() : 0, 0);
    pending_ = false;
    colSums_.assign(size_t(W_) * c_, 0);
    sums_.assign(size_t(W_) * thumbHeight_ * c_, 0);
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

// Adds the rows gathered for target row j to its sums, grouped by target column.
void BoxThumbnail::FlushRows(uint32_t j) {
    if (!pending_)
        return;
    pending_ = false;
    uint64_t* t = &sums_[size_t(j) * W_ * c_];
    for (uint32_t i = 0; i < W_; ++i) {
        for (uint32_t k = 0; k < c_; ++k) {
            uint64_t sum = 0;
            for (uint32_t x = colLo_[i]; x < colHi_[i]; ++x) sum += rowSums_[size_t(x) * c_ + k];
            t[size_t(i) * c_ + k] += sum;
        }
    }
    std::fill(rowSums_.begin(), rowSums_.end(), 0u);
}

void BoxThumbnail::RowDone(int row) {
    if (row < 0 || uint32_t(row) >= h_)
        return;
    uint32_t b = h_ - 1 - uint32_t(row);
    if (rowEnd_[b] == 0)
        return;
    if (disjointRows_) {
        // Each source row lies in exactly one box: add whole rows first (a loop the compiler
        // vectorises) and group the columns once per box, when its top row has come.
        uint32_t j = rowFirst_[b];
        if (pending_ && j != pendingRow_)
            FlushRows(pendingRow_);
        const uint8_t* px = line_.data();
        uint32_t* acc = rowSums_.data();
        for (size_t n = 0; n < line_.size(); ++n) acc[n] += px[n];
        pending_ = true;
        pendingRow_ = j;
        if (b == rowLo_[j])
            FlushRows(j);
        return;
    }
    SumRow(line_.data(), colSums_.data());
    for (uint32_t j = rowFirst_[b]; j < rowEnd_[b]; ++j) {
        uint64_t* t = &sums_[size_t(j) * W_ * c_];
        for (size_t n = 0; n < colSums_.size(); ++n) t[n] += colSums_[n];
    }
}

std::vector<uint8_t> BoxThumbnail::Finish() {
    if (pending_)
        FlushRows(pendingRow_);
    uint32_t stride = DibStride(W_);
    std::vector<uint8_t> out(size_t(stride) * thumbHeight_, 0);
    for (uint32_t j = 0; j < thumbHeight_; ++j) {
        uint64_t rows = rowHi_[j] - rowLo_[j];
        uint8_t* o = out.data() + size_t(j) * stride;
        for (uint32_t i = 0; i < W_; ++i, o += 3) {
            uint64_t count = rows * (colHi_[i] - colLo_[i]);
            const uint64_t* s = &sums_[(size_t(j) * W_ + i) * c_];
            uint8_t v[3];
            for (uint32_t k = 0; k < 3; ++k) v[k] = uint8_t(s[std::min(k, c_ - 1)] / count);
            // Red-green-blue from the decoder becomes blue-green-red.
            o[0] = v[2];
            o[1] = v[1];
            o[2] = v[0];
        }
    }
    return out;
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
