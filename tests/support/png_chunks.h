// PNG files taken apart into chunks and put together again, for fixtures that plant what an
// encoder would not write: image data that inflate past the rows, chunks after the image.
#pragma once

#include <string>
#include <vector>

namespace lumora::test {

struct PngChunk {
    std::string type;  // four letters
    std::string data;
};

// The chunks of a PNG file (without the signature); empty for bytes that are no PNG.
std::vector<PngChunk> SplitPng(const std::string& png);
// The signature and the chunks, each with its length and a CRC computed afresh.
std::string JoinPng(const std::vector<PngChunk>& chunks);
// zlib's inflate and deflate (level 9) of whole buffers.
std::string Inflate(const std::string& zlib);
std::string Deflate(const std::string& raw);

}  // namespace lumora::test
