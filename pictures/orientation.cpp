#include "pictures/orientation.h"

#include <cstring>

#include "pictures/picture_base.h"

namespace lumora {

namespace {

// Where each shown pixel (X, Y) comes from, as the tag describes it (where the stored rows
// and columns appear): transposed orientations swap the axes, then the stored column or row
// may run backwards.
struct Turn {
    bool transpose, mirrorX, mirrorY;
};
constexpr Turn kTurns[9] = {
    {false, false, false},  // (unused)
    {false, false, false},  // 1: as stored
    {false, true, false},   // 2: mirrored left to right
    {false, true, true},    // 3: turned half round
    {false, false, true},   // 4: mirrored top to bottom
    {true, false, false},   // 5: mirrored along the main diagonal
    {true, false, true},    // 6: stored turned a quarter anticlockwise, shown clockwise
    {true, true, true},     // 7: mirrored along the other diagonal
    {true, true, false},    // 8: stored turned a quarter clockwise, shown anticlockwise
};

}  // namespace

std::vector<uint8_t> OrientDib(const uint8_t* pixels, uint32_t W, uint32_t H, uint32_t stride,
                               uint32_t orientation, uint32_t* outWidth, uint32_t* outHeight) {
    const Turn turn = kTurns[orientation >= 1 && orientation <= 8 ? orientation : 1];
    const uint32_t Wd = turn.transpose ? H : W, Hd = turn.transpose ? W : H;
    const uint32_t outStride = DibStride(Wd);
    std::vector<uint8_t> out(size_t(outStride) * Hd, 0);
    // Y and the stored y count from the top; DIB rows from the bottom.
    for (uint32_t Y = 0; Y < Hd; ++Y) {
        uint8_t* o = out.data() + size_t(Hd - 1 - Y) * outStride;
        for (uint32_t X = 0; X < Wd; ++X, o += 3) {
            uint32_t x = turn.transpose ? Y : X, y = turn.transpose ? X : Y;
            if (turn.mirrorX)
                x = W - 1 - x;
            if (turn.mirrorY)
                y = H - 1 - y;
            std::memcpy(o, pixels + size_t(H - 1 - y) * stride + size_t(x) * 3, 3);
        }
    }
    if (outWidth)
        *outWidth = Wd;
    if (outHeight)
        *outHeight = Hd;
    return out;
}

}  // namespace lumora
