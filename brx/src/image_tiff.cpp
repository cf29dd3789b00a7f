// TIFF reading over libtiff, from memory, with libtiff's messages caught per handle so that
// nothing reaches stderr and other users of libtiff in the process keep their handlers.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "brx/error.h"
#include "brx/image.h"
#include "image_codecs.h"

namespace brx::detail {

namespace {

// The handle libtiff passes back to the callbacks below. The bytes are borrowed, and pos never
// exceeds size, which ReadProc needs for its subtraction.
struct MemoryFile {
    const uint8_t* data;
    size_t size;
    size_t pos;
    char message[256];
};

int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list args) {
    auto* file = static_cast<MemoryFile*>(user);
    if (file->message[0] == 0) {  // the first error is the cause; later ones follow from it
        char text[200];
        std::vsnprintf(text, sizeof text, fmt, args);
        std::snprintf(file->message, sizeof file->message, "%s%s%s", module ? module : "",
                      module ? ": " : "", text);
    }
    // A result of 1 tells libtiff the message is handled, so its global handler isn't called.
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t count) {
    auto* file = static_cast<MemoryFile*>(h);
    if (count <= 0)
        return 0;
    size_t n = static_cast<size_t>(count);
    // A read over the end is cut short: with 100 bytes and pos 90, asking for 20 gives 10.
    if (n > file->size - file->pos)
        n = file->size - file->pos;
    std::memcpy(buffer, file->data + file->pos, n);
    file->pos += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(h);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = file->pos;
    else if (whence == SEEK_END)
        base = file->size;
    else if (whence != SEEK_SET)
        return static_cast<toff_t>(-1);
    // Offsets past the end are allowed (reads there give nothing) but must not wrap.
    if (offset > UINT64_MAX - base)
        return static_cast<toff_t>(-1);
    const uint64_t target = base + offset;
    // Only the stored position is clamped, while the caller gets the offset it asked for: in a
    // 100-byte file a seek to 150 returns 150 and leaves pos at 100.
    file->pos = target > file->size ? file->size : static_cast<size_t>(target);
    return target;
}

int CloseProc(thandle_t) {
    return 0;
}

toff_t SizeProc(thandle_t h) {
    return static_cast<MemoryFile*>(h)->size;
}

// Offers the whole buffer as a mapping, so libtiff can read it in place instead of through
// ReadProc.
int MapProc(thandle_t h, void** base, toff_t* size) {
    auto* file = static_cast<MemoryFile*>(h);
    *base = const_cast<uint8_t*>(file->data);
    *size = file->size;
    return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

}  // namespace

std::unique_ptr<Snap> DecodeTiffImage(const uint8_t* data, size_t size, const ImageLimits& limits,
                                      cstring& error) {
    // Declared first so that it outlives tif, whose callbacks and handlers keep a pointer to it.
    // The empty message means that no error has come yet.
    MemoryFile file{data, size, 0, {}};
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) {
        error = "out of memory";
        return nullptr;
    }
    // Set in the options rather than after opening, so errors raised while the header is parsed
    // are caught too.
    TIFFOpenOptionsSetErrorHandlerExtR(opts, OnError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, OnWarning, &file);
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(limits.maxBytes));
    TIFF* tif = TIFFClientOpenExt("image", "r", &file, ReadProc, WriteProc, SeekProc, CloseProc,
                                  SizeProc, MapProc, UnmapProc, opts);
    // libtiff copies what it needs while opening, so the options can go at once, whether the open
    // worked or not.
    TIFFOpenOptionsFree(opts);
    auto fail = [&](const char* fallback) -> std::unique_ptr<Snap> {
        error = file.message[0] ? file.message : fallback;
        return nullptr;
    };
    if (!tif)
        return fail("not a readable TIFF");
    // Closes the handle on every return below; made after the null check, since TIFFClose needs a
    // real handle.
    struct Closer {
        TIFF* tif;
        ~Closer() { TIFFClose(tif); }
    } closer{tif};

    // A missing tag leaves its zero for the limit check to judge.
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    // libtiff composes the picture as 32-bit RGBA words before we pack it to RGB: the budget
    // covers both.
    if (!ImageFitsLimits(width, height, 3, limits, &error))
        return nullptr;
    // Seven bytes a pixel are 4 for the raster word and 3 for the packed RGB: 1000 x 1000 needs
    // 7000000 bytes.
    if (uint64_t{width} * height * 7 > limits.maxBytes) {
        error.Format("image size %u x %u needs more than the limit of %llu bytes to decode", width,
                     height, static_cast<unsigned long long>(limits.maxBytes));
        return nullptr;
    }
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message))
        return fail(message[0] ? message : "unsupported TIFF");
    TIFFRGBAImage img;
    std::memset(&img, 0, sizeof img);
    // The 1 asks libtiff to stop at the first decoding error, so damaged data fails in
    // TIFFRGBAImageGet instead of giving a partly filled raster.
    if (!TIFFRGBAImageBegin(&img, tif, 1, message))
        return fail(message[0] ? message : "unsupported TIFF");
    // Made after closer, so it is destroyed first: img must be released while tif is still open.
    struct Ender {
        TIFFRGBAImage* img;
        ~Ender() { TIFFRGBAImageEnd(img); }
    } ender{&img};
    // Must come between Begin and Get: libtiff's default puts the bottom row first, while the copy
    // below takes the first raster row as the top.
    img.req_orientation = ORIENTATION_TOPLEFT;

    std::unique_ptr<uint32_t[]> raster(new (std::nothrow) uint32_t[size_t{width} * height]);
    if (!raster) {
        error = "out of memory";
        return nullptr;
    }
    if (!TIFFRGBAImageGet(&img, raster.get(), width, height))
        return fail("damaged TIFF data");
    auto snap = NewSnap(static_cast<int>(width), static_cast<int>(height), 3, error);
    if (!snap)
        return nullptr;
    // The raster has no gaps between rows, so this pointer just runs on; the output goes through
    // row(), which follows the Snap's own stride. Alpha is dropped.
    const uint32_t* in = raster.get();
    for (uint32_t r = 0; r < height; ++r) {
        uint8_t* out = snap->row(static_cast<int>(r));
        for (uint32_t x = 0; x < width; ++x, ++in, out += 3) {
            out[0] = static_cast<uint8_t>(TIFFGetR(*in));
            out[1] = static_cast<uint8_t>(TIFFGetG(*in));
            out[2] = static_cast<uint8_t>(TIFFGetB(*in));
        }
    }
    return snap;
}

}  // namespace brx::detail
