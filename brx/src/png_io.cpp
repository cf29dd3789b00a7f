// See png_io.h. PngReadRows's frame holds no object with a destructor: libpng may longjmp to it.
#include "png_io.h"

#include <cstring>
#include <new>

namespace brx::detail {
namespace {

void ReadBytes(png_structp png, png_bytep out, size_t count) {
    auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
    // pos never exceeds size, so the subtraction can't wrap, whereas pos + count could.
    if (count > io->size - io->pos)
        png_error(png, "the data are truncated");
    std::memcpy(out, io->data + io->pos, count);
    io->pos += count;
}

void WriteBytes(png_structp png, png_bytep data, size_t count) {
    auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
    try {
        io->out->append(reinterpret_cast<const char*>(data), count);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

// The string needs no flushing, but given a null callback libpng may fall back on its own, which
// takes the io pointer for a FILE.
void FlushBytes(png_structp) {}

}  // namespace

void PngReadFromMemory(PngIo* io, int maxSide, png_alloc_size_t maxChunkBytes,
                       png_uint_32 maxCachedChunks) {
    // Without this a negative maxSide would turn into a huge unsigned limit.
    const auto side = png_uint_32(maxSide > 0 ? maxSide : 1);
    png_set_user_limits(io->png, side, side);
    png_set_chunk_malloc_max(io->png, maxChunkBytes);
    png_set_chunk_cache_max(io->png, maxCachedChunks);
    // libpng keeps the io pointer, so io must stay in place as long as reading goes on.
    png_set_read_fn(io->png, io, ReadBytes);
}

void PngWriteToString(PngIo* io) {
    png_set_write_fn(io->png, io, WriteBytes, FlushBytes);
}

void PngExpandToRgb8(png_structp png, png_infop info) {
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    // Applies the transformations requested above to info; only then does the row size below
    // describe the converted rows.
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t{png_get_image_width(png, info)} * 3)
        png_error(png, "unexpected row layout");
}

bool PngReadRows(png_structp png, png_bytepp rows) {
    // Sets a new jump target, since the frame of an earlier setjmp has returned by now. The rows
    // array needs one pointer for each image row.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

}  // namespace brx::detail
