/*
 * Builds a little-endian TIFF in memory: an 8-byte header, one directory, the values too long for
 * their entries, then the sites. RawDngTags gives a default tag map, a test's edit may change it,
 * and WriteRawDng lays it out. The map's order gives the ascending tags TIFF asks for. An entry's
 * count is written as given while its bytes decide the layout, so the two may disagree on purpose.
 */
#include "support/raw_dng.h"

#include <cstring>

namespace lumora::test {
namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

// Signed rationals with denominator 10000.
TiffEntry Fractions(uint16_t type, std::vector<double> values) {
    TiffEntry e{type, uint32_t(values.size()), {}};
    for (double v : values) {
        // The product is cut toward zero, so 3.2404542 is stored as 32404 / 10000. The int32_t
        // step is needed because converting a negative double straight to unsigned is undefined.
        Put32(e.bytes, uint32_t(int32_t(v * 10000)));
        Put32(e.bytes, 10000);
    }
    return e;
}

}  // namespace

TiffEntry Bytes(std::vector<uint8_t> values) {
    return {1, uint32_t(values.size()), values};
}
TiffEntry Shorts(std::vector<uint16_t> values) {
    TiffEntry e{3, uint32_t(values.size()), {}};
    for (uint16_t v : values) Put16(e.bytes, v);
    return e;
}
TiffEntry Longs(std::vector<uint32_t> values) {
    TiffEntry e{4, uint32_t(values.size()), {}};
    for (uint32_t v : values) Put32(e.bytes, v);
    return e;
}
TiffEntry Ascii(const char* text) {
    // The closing NUL belongs to the value and is counted: "Kodak" has count 6.
    std::vector<uint8_t> b(text, text + std::strlen(text) + 1);
    return {2, uint32_t(b.size()), b};
}

TiffTags RawDngTags(int width, int height) {
    const uint32_t sites = uint32_t(width) * uint32_t(height) * 2;
    return {
        {254, Longs({0})},
        {256, Longs({uint32_t(width)})},
        {257, Longs({uint32_t(height)})},
        {258, Shorts({16})},
        {259, Shorts({1})},
        {262, Shorts({32803})},
        {271, Ascii("Kodak")},
        {272, Ascii("DCS Test")},
        {273, Longs({0})},
        {274, Shorts({1})},
        {277, Shorts({1})},
        {278, Longs({uint32_t(height)})},
        {279, Longs({sites})},
        {284, Shorts({1})},
        {33421, Shorts({2, 2})},
        {33422, Bytes({0, 1, 1, 2})},
        {50706, Bytes({1, 4, 0, 0})},
        {50708, Ascii("DCS Test")},
        {50717, Longs({65535})},
        // XYZ to camera: the sRGB primaries.
        {50721, Fractions(10, {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108, 0.0415560,
                               0.0556434, -0.2040259, 1.0572252})},
        {50728, Fractions(5, {1.0, 1.0, 1.0})},
        {50778, Shorts({21})},
    };
}

std::vector<uint8_t> WriteRawDng(int width, int height, uint16_t level,
                                 const std::function<void(TiffTags&)>& edit) {
    TiffTags tags = RawDngTags(width, height);
    // The edit changes tags only; the number of sites written below still follows the width and
    // height arguments.
    if (edit)
        edit(tags);
    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    Put32(out, 8);
    // A 2-byte entry count, 12 bytes per entry and the 4-byte offset of the next directory. The 22
    // default tags give 270, so the values start at 278.
    const size_t dirSize = 2 + 12 * tags.size() + 4;
    size_t valueAt = 8 + dirSize;
    std::vector<uint8_t> values;
    Put16(out, uint16_t(tags.size()));
    // 0 can mean "nothing to fill in", because no value field lies inside the header.
    size_t stripOffsetField = 0;
    for (const auto& [tag, e] : tags) {
        Put16(out, tag);
        Put16(out, e.type);
        Put32(out, e.count);
        std::vector<uint8_t> field = e.bytes;
        if (field.size() <= 4) {
            // A test that sets another offset, type or count keeps it, as the entry no longer
            // matches.
            if (tag == 273 && e.count == 1 && e.type == 4 && e.bytes == Longs({0}).bytes)
                stripOffsetField = out.size();
            field.resize(4);
            out.insert(out.end(), field.begin(), field.end());
        } else {
            // With the default tags "Kodak" lands at 278 and the 9 bytes of "DCS Test" at 284; a
            // padding byte then puts the next value at 294, keeping offsets even.
            Put32(out, uint32_t(valueAt + values.size()));
            values.insert(values.end(), field.begin(), field.end());
            if (values.size() & 1)
                values.push_back(0);
        }
    }
    Put32(out, 0);
    out.insert(out.end(), values.begin(), values.end());
    // Only now is the end of the values known, which is where the sites begin.
    if (stripOffsetField)
        Set32(out, stripOffsetField, uint32_t(out.size()));
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) Put16(out, level);
    return out;
}

}  // namespace lumora::test
