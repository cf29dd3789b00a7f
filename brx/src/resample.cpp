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
    const int ch = src.channels();
    const int srcH = src.height();
    const int dstW = dst.width(), dstH = dst.height();
    const Axis ax = MakeAxis(src.width(), dstW);
    const Axis ay = MakeAxis(srcH, dstH);

    // Horizontal pass, only over the source rows that the vertical pass will read.
    const int rowFirst = ay.start.front();
    const int rowLast = ay.start.back() + ay.count.back() - 1;
    const size_t midStride = static_cast<size_t>(dstW) * ch;
    std::vector<uint16_t> mid(midStride * static_cast<size_t>(rowLast - rowFirst + 1));
    for (int y = rowFirst; y <= rowLast; ++y) {
        const uint8_t* in = src.row(y);
        uint16_t* out = mid.data() + midStride * static_cast<size_t>(y - rowFirst);
        for (int i = 0; i < dstW; ++i) {
            const int* w = ax.weights.data() + ax.offset[i];
            const uint8_t* p = in + static_cast<size_t>(ax.start[i]) * ch;
            const int n = ax.count[i];
            for (int c = 0; c < ch; ++c) {
                int sum = 0;
                for (int k = 0; k < n; ++k) sum += w[k] * p[k * ch + c];
                out[i * ch + c] =
                    static_cast<uint16_t>((sum + (1 << (kMidShift - 1))) >> kMidShift);
            }
        }
    }

    // Vertical pass.
    std::vector<int> acc(midStride);
    for (int j = 0; j < dstH; ++j) {
        std::fill(acc.begin(), acc.end(), 0);
        const int* w = ay.weights.data() + ay.offset[j];
        for (int k = 0; k < ay.count[j]; ++k) {
            const uint16_t* in =
                mid.data() + midStride * static_cast<size_t>(ay.start[j] + k - rowFirst);
            const int wk = w[k];
            for (size_t x = 0; x < midStride; ++x) acc[x] += wk * in[x];
        }
        uint8_t* out = dst.row(j);
        for (size_t x = 0; x < midStride; ++x) {
            const int v = (acc[x] + (1 << (kFinalShift - 1))) >> kFinalShift;
            out[x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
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
