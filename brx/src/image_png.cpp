// PNG reading and writing over libpng. libpng leaves errors by longjmp to the setjmp in the
// Run* functions and in detail::PngReadRows, whose frames hold no object with a destructor.
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "brx/error.h"
#include "brx/image.h"
#include "image_codecs.h"
#include "png_io.h"

namespace brx {

namespace {

// Bounds for ancillary chunks (text, profiles) which libpng would otherwise inflate in full.
constexpr png_alloc_size_t kMaxChunkBytes = 16u << 20;
constexpr png_uint_32 kMaxCachedChunks = 1000;

// libpng gets a pointer to this as its error pointer, and both callbacks cast it back. The texts
// are fixed arrays, so storing one allocates nothing before the jump; longer texts are cut.
struct PngState : detail::PngIo {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    char message[256] = {};
    char warning[160] = {};  // libpng explains some errors only in the warning before them
};

// Must not return, as libpng can't go on after an error. The text stays in st->message, where the
// caller finds it once its Run function has returned false.
void OnError(png_structp png, png_const_charp message) {
    auto* st = static_cast<PngState*>(png_get_error_ptr(png));
    if (st->warning[0])
        std::snprintf(st->message, sizeof st->message, "%s (%s)", message ? message : "error",
                      st->warning);
    else
        std::snprintf(st->message, sizeof st->message, "%s", message ? message : "error");
    png_longjmp(png, 1);
}

void OnWarning(png_structp png, png_const_charp message) {
    auto* st = static_cast<PngState*>(png_get_error_ptr(png));
    // Keeps the latest warning and returns, so libpng carries on.
    std::snprintf(st->warning, sizeof st->warning, "%s", message ? message : "");
}

// Results go into st, not into locals, whose values could be lost if changed between setjmp and
// longjmp. The memory source and the limits are set before png_read_info, which already parses
// chunks.
bool RunReadHeader(PngState* st, const ImageLimits* limits) {
    if (setjmp(png_jmpbuf(st->png)))
        return false;
    detail::PngReadFromMemory(st, limits->maxSide, kMaxChunkBytes, kMaxCachedChunks);
    png_read_info(st->png, st->info);
    detail::PngExpandToRgb8(st->png, st->info);
    st->width = png_get_image_width(st->png, st->info);
    st->height = png_get_image_height(st->png, st->info);
    return true;
}

bool RunWrite(PngState* st, const Snap* snap, png_bytepp rows, unsigned layout) {
    if (setjmp(png_jmpbuf(st->png)))
        return false;
    detail::PngWriteToString(st);
    // Two channels would fall through to RGB_ALPHA here, so write_png_snap refuses them
    // beforehand.
    const int type = snap->channels() == 1   ? PNG_COLOR_TYPE_GRAY
                     : snap->channels() == 3 ? PNG_COLOR_TYPE_RGB
                                             : PNG_COLOR_TYPE_RGB_ALPHA;
    png_set_IHDR(st->png, st->info, static_cast<png_uint_32>(snap->width()),
                 static_cast<png_uint_32>(snap->height()), 8, type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(st->png, st->info);
    // Gray has no channel order to swap. libpng swaps in its own copy of each row, so the caller's
    // pixels stay as they are.
    if ((layout & kSnapBGR) != 0 && snap->channels() >= 3)
        png_set_bgr(st->png);
    png_write_image(st->png, rows);
    png_write_end(st->png, st->info);
    return true;
}

}  // namespace

namespace detail {

// Works in the order header, limits, allocation, rows, so that a small file claiming a huge
// picture is refused before memory is taken for its pixels.
std::unique_ptr<Snap> DecodePngImage(const uint8_t* data, size_t size, const ImageLimits& limits,
                                     cstring& error) {
    PngState st{};
    st.data = data;
    st.size = size;
    st.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, OnError, OnWarning);
    if (st.png)
        st.info = png_create_info_struct(st.png);
    // Frees the libpng structs on each return below. It refers to st itself, so it sees the
    // pointers as they are at that time, including a png without an info.
    struct Cleanup {
        PngState& st;
        ~Cleanup() {
            if (st.png)
                png_destroy_read_struct(&st.png, st.info ? &st.info : nullptr, nullptr);
        }
    } cleanup{st};
    // Also covers a failed png_create_read_struct, since info is then still null.
    if (!st.info) {
        error = "out of memory";
        return nullptr;
    }
    if (!RunReadHeader(&st, &limits)) {
        error = st.message;
        return nullptr;
    }
    // libpng checked each side; the pixel and byte budgets are ours.
    if (!ImageFitsLimits(st.width, st.height, 3, limits, &error))
        return nullptr;
    // The casts to int can't overflow: the limit check has held both sides to maxSide.
    auto snap = NewSnap(static_cast<int>(st.width), static_cast<int>(st.height), 3, error);
    if (!snap)
        return nullptr;
    // libpng writes through these pointers straight into the Snap. That needs its 3 channels to
    // agree with the RGB rows set up by PngExpandToRgb8.
    std::vector<png_bytep> rows(st.height);
    for (png_uint_32 r = 0; r < st.height; ++r) rows[r] = snap->row(static_cast<int>(r));
    if (!detail::PngReadRows(st.png, rows.data())) {
        error = st.message;
        return nullptr;
    }
    return snap;
}

}  // namespace detail

// Encodes into memory first and touches the file last, so a failed encoding leaves an existing
// file alone.
void write_png_snap(const char* path, const Snap& snap, unsigned layout) {
    const cstring name(path ? path : "");
    if (snap.empty())
        ThrowError(cstring("Can't write an empty image to \"").Add(name.view()).Add("\"").view());
    if (snap.channels() == 2)
        ThrowError(
            cstring("Can't write a 2-channel image to \"").Add(name.view()).Add("\"").view());
    std::string bytes;
    PngState st{};
    st.out = &bytes;
    st.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st, OnError, OnWarning);
    if (st.png)
        st.info = png_create_info_struct(st.png);
    std::vector<png_bytep> rows(static_cast<size_t>(snap.height()));
    // PNG stores the top row first, so a bottom-up image is handed over in reverse: with height 3,
    // rows 0, 1, 2 come from 2, 1, 0. The const_cast only suits libpng's signature; writing
    // doesn't change the rows.
    const bool bottomUp = (layout & kSnapBottomUp) != 0;
    for (int r = 0; r < snap.height(); ++r)
        rows[static_cast<size_t>(r)] =
            const_cast<png_bytep>(snap.row(bottomUp ? snap.height() - 1 - r : r));
    // Remembered because destroying the structs sets st.info to null, and the error text below
    // still depends on it.
    const bool hadInfo = st.info != nullptr;
    const bool ok = hadInfo && RunWrite(&st, &snap, rows.data(), layout);
    // Done before ThrowError, which would otherwise leave without freeing the structs.
    if (st.png)
        png_destroy_write_struct(&st.png, st.info ? &st.info : nullptr);
    if (!ok)
        ThrowError(cstring("Can't encode PNG for \"")
                       .Add(name.view())
                       .Add("\": ")
                       .Add(std::string_view(hadInfo ? st.message : "out of memory"))
                       .view());
    detail::WriteWholeFile(name.c_str(), bytes);
}

}  // namespace brx
