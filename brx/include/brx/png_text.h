// PNG files with text chunks (tEXt, zTXt, iTXt): reading the header and the texts before
// deciding whether to decode the pixels, and writing 8-bit RGB with texts. The desktop's
// thumbnail cache keeps its facts about a thumbnail in such chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brx/api.h"
#include "brx/cstring.h"
#include "brx/snap.h"

namespace brx {

struct PngText {
    std::string key;
    std::string value;
};

// Reads one PNG from memory (the bytes must outlive the reader). Bad data of any kind ends in
// false or null with error() saying why; nothing is read past `size`. Image data larger than
// the header's pixels stored without compression, or whose stream goes on after the last row,
// are refused, so that the inflating a file can ask for stays in proportion to its pixels.
class BRX_API PngTextReader {
  public:
    // maxSide bounds each side; maxTextBytes bounds each text chunk (compressed ones too, as
    // inflated), so that a hostile file cannot make the reader allocate much.
    PngTextReader(const void* data, size_t size, int maxSide, size_t maxTextBytes);
    ~PngTextReader();
    PngTextReader(const PngTextReader&) = delete;
    PngTextReader& operator=(const PngTextReader&) = delete;

    // The header and the text chunks that come before the image data.
    bool ReadHeader();
    uint32_t width() const;
    uint32_t height() const;
    const std::vector<PngText>& texts() const { return texts_; }
    // The value of the first text of that key, or null.
    const std::string* Text(std::string_view key) const;

    // After ReadHeader: the pixels as 8-bit RGB, top row first (palettes and grey expanded,
    // alpha dropped, 16-bit samples reduced). Null on damage.
    std::unique_ptr<Snap> ReadPixels();

    const cstring& error() const { return error_; }

    struct State;  // libpng's side, opaque

  private:
    std::unique_ptr<State> state_;
    std::vector<PngText> texts_;
    cstring error_;
};

// 8-bit RGB (3 channels, top row first) as PNG bytes with the texts as tEXt chunks before the
// image data (keys 1-79 Latin-1 characters). compression: zlib level 0-9. Raises ErrorX for an
// image that is not 3 channels or a text libpng refuses.
BRX_API std::string EncodePngWithText(const Snap& rgb, const std::vector<PngText>& texts,
                                      int compression = 1);

}  // namespace brx
