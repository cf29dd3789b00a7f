/*
 * Turns a short label into pixels: the text is split into glyphs, and each set bit of a glyph's
 * bitmap becomes a square block in the Snap. Measuring and drawing share one walk over the text,
 * so a width computed beforehand agrees with what is drawn. Nothing is kept between calls.
 */
#include "tools/series/label_font.h"

#include <array>

namespace lumora::series {
namespace {

// One row a byte, the glyph's leftmost pixel in bit 4.
using Glyph = std::array<uint8_t, kGlyphHeight>;

constexpr Glyph kDigits[10] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
};
constexpr Glyph kPoint = {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C};
constexpr Glyph kMinus = {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00};
constexpr Glyph kDegree = {0x0C, 0x12, 0x12, 0x0C, 0x00, 0x00, 0x00};
constexpr Glyph kBlank = {};

// The glyphs of text, one per character (a UTF-8 sequence counts once).
template <class F>
void ForEachGlyph(std::string_view text, F&& f) {
    for (size_t i = 0; i < text.size();) {
        unsigned char c = text[i];
        if (c >= '0' && c <= '9') {
            f(kDigits[c - '0']);
            ++i;
        } else if (c == '.') {
            f(kPoint);
            ++i;
        } else if (c == '-') {
            f(kMinus);
            ++i;
        } else if (c == 0xC2 && i + 1 < text.size() && (unsigned char)text[i + 1] == 0xB0) {
            // In UTF-8 the degree sign is the two bytes 0xC2 0xB0, so both are consumed for one
            // glyph.
            f(kDegree);
            i += 2;
        } else {
            f(kBlank);
            ++i;
            while (i < text.size() && ((unsigned char)text[i] & 0xC0) == 0x80) ++i;
        }
    }
}

}  // namespace

int LabelWidth(std::string_view text, int scale) {
    int glyphs = 0;
    ForEachGlyph(text, [&](const Glyph&) { ++glyphs; });
    // Each glyph but the last is followed by a gap column, hence the -1: three glyphs at scale 2
    // take (3 * 6 - 1) * 2 = 34 pixels. Without the test, empty text would give a negative width.
    return glyphs ? (glyphs * (kGlyphWidth + 1) - 1) * scale : 0;
}

void DrawLabel(brx::Snap& snap, int x, int y, std::string_view text, int scale,
               const uint8_t rgb[3]) {
    ForEachGlyph(text, [&](const Glyph& g) {
        for (int gy = 0; gy < kGlyphHeight; ++gy)
            for (int gx = 0; gx < kGlyphWidth; ++gx) {
                // 0x10 is the leftmost of the five columns; shifting it right by gx selects the
                // column being drawn.
                if (!(g[gy] & (0x10 >> gx)))
                    continue;
                for (int sy = 0; sy < scale; ++sy)
                    for (int sx = 0; sx < scale; ++sx) {
                        int px = x + gx * scale + sx, py = y + gy * scale + sy;
                        if (px < 0 || py < 0 || px >= snap.width() || py >= snap.height())
                            continue;
                        uint8_t* p = snap.row(py) + px * snap.channels();
                        p[0] = rgb[0];
                        p[1] = rgb[1];
                        p[2] = rgb[2];
                    }
            }
        // x is the function's own copy, captured by reference, so advancing it here places the
        // next glyph.
        x += (kGlyphWidth + 1) * scale;
    });
}

}  // namespace lumora::series
