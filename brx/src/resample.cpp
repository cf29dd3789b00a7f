// Separable resampling in fixed point: each axis gets a table of source spans and weights,
// rows are filtered horizontally into a 16-bit intermediate, then columns vertically.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "brx/error.h"
#include "brx/resample.h"

namespace brx {

namespace {

constexpr int kWeightBits = 14;
constexpr int kOne = 1 << kWeightBits;
// The intermediate keeps 6 fractional bits: 255 << 6 still fits 16 bits, and a constant
// input comes through both passes unchanged.
constexpr int kMidShift = 8;
constexpr int kFinalShift = 2 * kWeightBits - kMidShift;

struct Axis {
    std::vector<int> start;   // first source index per target index
    std::vector<int> count;   // number of source indices
    std::vector<int> offset;  // where its weights begin in `weights`
    std::vector<int> weights;
};

// Fixed-point weights that sum to exactly one, so that flat areas stay flat.
void AddWeights(Axis& axis, int first, const std::vector<double>& w) {
    axis.start.push_back(first);
    axis.count.push_back(static_cast<int>(w.size()));
    axis.offset.push_back(static_cast<int>(axis.weights.size()));
    int sum = 0;
    size_t largest = 0;
    for (size_t k = 0; k < w.size(); ++k) {
        const int q = static_cast<int>(std::lround(w[k] * kOne));
        axis.weights.push_back(q);
        sum += q;
        if (w[k] > w[largest])
            largest = k;
    }
    axis.weights[axis.offset.back() + largest] += kOne - sum;
}

Axis MakeAxis(int from, int to) {
    Axis axis;
    std::vector<double> w;
    if (to < from) {
        // Shrinking: each target pixel averages the source interval it covers, with the
        // partly covered pixels at either end counted by the part covered.
        const double scale = static_cast<double>(from) / to;
        for (int i = 0; i < to; ++i) {
            const double left = i * scale, right = std::min<double>((i + 1) * scale, from);
            const int first = static_cast<int>(std::floor(left));
            const int last = std::min(from - 1, static_cast<int>(std::ceil(right)) - 1);
            w.clear();
            for (int j = first; j <= last; ++j)
                w.push_back((std::min<double>(right, j + 1) - std::max<double>(left, j)) / scale);
            AddWeights(axis, first, w);
        }
    } else {
        // Enlarging (or keeping the size): linear between pixel centres, the borders held.
        const double scale = static_cast<double>(from) / to;
        for (int i = 0; i < to; ++i) {
            double x = (i + 0.5) * scale - 0.5;
            x = std::clamp(x, 0.0, static_cast<double>(from - 1));
            const int first = std::min(static_cast<int>(x), from - 1);
            const double f = x - first;
            if (first + 1 < from && f > 1e-9) {
                w.assign({1.0 - f, f});
            } else {
                w.assign({1.0});
            }
            AddWeights(axis, first, w);
        }
    }
    return axis;
}

// Rows are read through `rowAt`, so that either pass can read the 8-bit image or the
// 16-bit intermediate.
template <class In, class Out, int Shift>
Out Narrow(int sum) {
    const int v = (sum + (1 << (Shift - 1))) >> Shift;
    if constexpr (sizeof(Out) == 1)
        return static_cast<Out>(std::clamp(v, 0, 255));
    else
        return static_cast<Out>(v);
}

// Filters along rows: out[j][i] from in[j][ax span of i]. `Ch` is fixed per instance so that
// the component loop unrolls.
template <int Ch, class In, class Out, int Shift, class InRow, class OutRow>
void HorizontalPass(const Axis& ax, int rows, InRow inRow, OutRow outRow) {
    const int width = static_cast<int>(ax.start.size());
    for (int y = 0; y < rows; ++y) {
        const In* __restrict in = inRow(y);
        Out* __restrict out = outRow(y);
        for (int i = 0; i < width; ++i) {
            const int* w = ax.weights.data() + ax.offset[i];
            const In* p = in + static_cast<size_t>(ax.start[i]) * Ch;
            const int n = ax.count[i];
            // The component loops unrolled keep the sums in registers.
            int sum[Ch] = {};
            for (int k = 0; k < n; ++k, p += Ch) {
#pragma GCC unroll 4
                for (int c = 0; c < Ch; ++c) sum[c] += w[k] * p[c];
            }
#pragma GCC unroll 4
            for (int c = 0; c < Ch; ++c) out[i * Ch + c] = Narrow<In, Out, Shift>(sum[c]);
        }
    }
}

// Filters along columns, whole rows at a time (the inner loop runs over contiguous memory).
template <class In, class Out, int Shift, class InRow, class OutRow>
void VerticalPass(const Axis& ay, size_t rowValues, InRow inRow, OutRow outRow) {
    std::vector<int> acc(rowValues);
    const int height = static_cast<int>(ay.start.size());
    for (int j = 0; j < height; ++j) {
        // Restricted: an 8-bit row may alias anything, which would keep these loops scalar.
        int* __restrict sum = acc.data();
        const int* w = ay.weights.data() + ay.offset[j];
        {
            const In* __restrict in = inRow(ay.start[j]);
            const int wk = w[0];
            for (size_t x = 0; x < rowValues; ++x) sum[x] = wk * in[x];
        }
        for (int k = 1; k < ay.count[j]; ++k) {
            const In* __restrict in = inRow(ay.start[j] + k);
            const int wk = w[k];
            for (size_t x = 0; x < rowValues; ++x) sum[x] += wk * in[x];
        }
        Out* __restrict out = outRow(j);
        for (size_t x = 0; x < rowValues; ++x) out[x] = Narrow<In, Out, Shift>(sum[x]);
    }
}

template <int Ch>
void Resample(const Snap& src, Snap& dst, const Axis& ax, const Axis& ay) {
    const int srcW = src.width(), dstW = dst.width(), dstH = dst.height();
    // Work per pass: the row filter does not vectorise, the column filter does; do the pass
    // that shrinks most first when that saves row-filter work.
    const size_t tapsX = ax.weights.size(), tapsY = ay.weights.size();
    const size_t rowsFirstCost = static_cast<size_t>(src.height()) * tapsX * 4 + tapsY * dstW;
    const size_t columnsFirstCost = tapsY * srcW + static_cast<size_t>(dstH) * tapsX * 4;
    if (rowsFirstCost <= columnsFirstCost) {
        // Rows first, over only the source rows that the column filter will read.
        const int rowFirst = ay.start.front();
        const int rowLast = ay.start.back() + ay.count.back() - 1;
        const size_t midStride = static_cast<size_t>(dstW) * Ch;
        std::vector<uint16_t> mid(midStride * static_cast<size_t>(rowLast - rowFirst + 1));
        HorizontalPass<Ch, uint8_t, uint16_t, kMidShift>(
            ax, rowLast - rowFirst + 1, [&](int y) { return src.row(y + rowFirst); },
            [&](int y) { return mid.data() + midStride * static_cast<size_t>(y); });
        VerticalPass<uint16_t, uint8_t, kFinalShift>(
            ay, midStride,
            [&](int y) { return mid.data() + midStride * static_cast<size_t>(y - rowFirst); },
            [&](int y) { return dst.row(y); });
    } else {
        const size_t midStride = static_cast<size_t>(srcW) * Ch;
        std::vector<uint16_t> mid(midStride * static_cast<size_t>(dstH));
        VerticalPass<uint8_t, uint16_t, kMidShift>(
            ay, midStride, [&](int y) { return src.row(y); },
            [&](int y) { return mid.data() + midStride * static_cast<size_t>(y); });
        HorizontalPass<Ch, uint16_t, uint8_t, kFinalShift>(
            ax, dstH, [&](int y) { return mid.data() + midStride * static_cast<size_t>(y); },
            [&](int y) { return dst.row(y); });
    }
}

}  // namespace

void ResampleSnap(const Snap& src, Snap& dst) {
    if (src.empty())
        ThrowError("Can't resize an empty image");
    if (src.channels() != dst.channels())
        ThrowError(cstring()
                       .Format("Can't resize a %d-channel image into a %d-channel one",
                               src.channels(), dst.channels())
                       .view());
    if (dst.empty())
        return;
    const Axis ax = MakeAxis(src.width(), dst.width());
    const Axis ay = MakeAxis(src.height(), dst.height());
    switch (src.channels()) {
        case 1:
            Resample<1>(src, dst, ax, ay);
            break;
        case 2:
            Resample<2>(src, dst, ax, ay);
            break;
        case 3:
            Resample<3>(src, dst, ax, ay);
            break;
        default:
            Resample<4>(src, dst, ax, ay);
            break;
    }
}

std::unique_ptr<Snap> ResampleSnap(const Snap& src, int width, int height, int align) {
    if (src.empty())
        ThrowError("Can't resize an empty image");
    if (width < 0 || height < 0)
        ThrowError(cstring().Format("Invalid image size %d x %d", width, height).view());
    auto dst = std::make_unique<Snap>(
        width, height, Snap::AlignedStride(width, src.channels(), align), src.channels());
    ResampleSnap(src, *dst);
    return dst;
}

}  // namespace brx
