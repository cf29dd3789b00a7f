// Small DNG files built tag by tag, so that a test can give any tag any count, type or value:
// the raw kit's own writer only makes files that are right.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace lumora::test {

// One directory entry: TIFF type (1 byte, 3 short, 4 long, 5 rational, 10 srational, 11 float,
// 2 ascii) and the value bytes in little-endian order; count is their number of values.
struct TiffEntry {
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> bytes;
};
using TiffTags = std::map<uint16_t, TiffEntry>;

TiffEntry Bytes(std::vector<uint8_t> values);
TiffEntry Shorts(std::vector<uint16_t> values);
TiffEntry Longs(std::vector<uint32_t> values);
TiffEntry Ascii(const char* text);

// The tags of an uncompressed 16-bit RGGB DNG of width x height sites that LibRaw develops,
// with every site at `level` (white 65535). StripOffsets (273) is given as 0: Write puts the
// sites after the directory and fills it in unless a test set it otherwise.
TiffTags RawDngTags(int width, int height);

// The file: header, one directory, values, then the sites (width x height x 2 bytes of `level`).
// `edit` changes the tags before they are laid out; a StripOffsets entry of count 1 and value 0
// is pointed at the sites.
std::vector<uint8_t> WriteRawDng(int width, int height, uint16_t level,
                                 const std::function<void(TiffTags&)>& edit = {});

}  // namespace lumora::test
