// What the PNG reader and the PNG text reader share over libpng: reading from memory within
// limits, writing into a string, the 8-bit RGB layout and the reading of the rows. libpng
// leaves errors by longjmp to the setjmp of the caller's Run* function (or of PngReadRows).
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace brx::detail {

// The libpng structures and where the bytes come from or go; libpng's io pointer names it.
struct PngIo {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    std::string* out = nullptr;  // writer only
};

// Reads `io->data` with each side at most maxSide (at least 1) and ancillary chunks bounded.
void PngReadFromMemory(PngIo* io, int maxSide, png_alloc_size_t maxChunkBytes,
                       png_uint_32 maxCachedChunks);
// Writes into `*io->out`.
void PngWriteToString(PngIo* io);
// After png_read_info: everything becomes 8-bit RGB (palettes and low-depth grey expand,
// transparency and alpha go, 16-bit samples keep their high byte); raises through png_error
// when the rows do not come out as three bytes a pixel.
void PngExpandToRgb8(png_structp png, png_infop info);
// Reads every row and the end of the file; false when libpng raised.
bool PngReadRows(png_structp png, png_bytepp rows);

}  // namespace brx::detail
