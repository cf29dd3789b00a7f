/*
 * Takes a PNG apart into chunks and puts chunks together as a file, with zlib packing of whole
 * buffers beside it. Lengths and CRCs are not kept between SplitPng and JoinPng but derived again
 * from the data, so a test may change a chunk freely.
 */
#include "support/png_chunks.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace lumora::test {

namespace {

// The closing NUL makes this array nine bytes, hence the explicit 8 at its uses.
constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";

uint32_t Be32(const std::string& s, size_t at) {
    // Without the uint8_t step a signed char 0x89 would widen to 0xFFFFFF89 and spoil the higher
    // bytes.
    auto b = [&](size_t i) { return uint32_t(uint8_t(s[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

void PutBe32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += char((v >> shift) & 0xFF);
}

}  // namespace

std::vector<PngChunk> SplitPng(const std::string& png) {
    std::vector<PngChunk> chunks;
    if (png.compare(0, 8, kSignature, 8) != 0)
        return chunks;
    // An empty chunk takes 12 bytes (length, type, CRC); a shorter tail is ignored.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = Be32(png, at);
        // The loop condition keeps this subtraction from wrapping. One chunk that overruns the
        // file discards those already found.
        if (length > png.size() - at - 12)
            return {};
        chunks.push_back({png.substr(at + 4, 4), png.substr(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

std::string JoinPng(const std::vector<PngChunk>& chunks) {
    std::string out(kSignature, 8);
    for (const PngChunk& c : chunks) {
        PutBe32(out, uint32_t(c.data.size()));
        // The CRC covers type and data, but not the length.
        const std::string body = c.type + c.data;
        out += body;
        PutBe32(out,
                uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    }
    return out;
}

std::string Inflate(const std::string& zlib) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw std::runtime_error("inflateInit");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zlib.data()));
    z.avail_in = uInt(zlib.size());
    std::string out;
    char buffer[1 << 16];
    int status = Z_OK;
    // Cut-off input ends the loop with Z_BUF_ERROR, since inflate can get no further, and then
    // throws below.
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END)
        throw std::runtime_error("not a whole zlib stream");
    return out;
}

std::string Deflate(const std::string& raw) {
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9) != Z_OK)
        throw std::runtime_error("compress2");
    out.resize(size);
    return out;
}

}  // namespace lumora::test
