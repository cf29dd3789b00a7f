// PNG with text chunks over libpng. As in the image reader, libpng leaves errors by longjmp to
// the setjmp in the Run* functions and in detail::PngReadRows, whose frames hold no object with
// a destructor.
#include "brx/png_text.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "brx/error.h"
#include "png_io.h"

namespace brx {

// One object serves libpng as both its io pointer and its error pointer, so the callbacks reach
// the data and the message alike.
struct PngTextReader::State : detail::PngIo {
    bool headerRead = false;
    // A fixed array lets OnError store the text without allocating, and it outlives the jump and
    // the libpng structures.
    char message[200] = {};
};

namespace {

using State = PngTextReader::State;

void OnError(png_structp png, png_const_charp message) {
    auto* st = static_cast<State*>(png_get_error_ptr(png));
    // The text is copied, cut to 199 characters if need be, because libpng's own message may not
    // outlive the jump.
    std::snprintf(st->message, sizeof st->message, "%s", message ? message : "error");
    // libpng requires that an error callback does not return.
    png_longjmp(png, 1);
}

// Installed so that libpng does not print its warnings to stderr.
void OnWarning(png_structp, png_const_charp) {}

// Every chunk lies within the data. libpng allocates what a chunk's length field claims before
// it reads the chunk (a text chunk claiming 1.8 GB gets 1.8 GB), so a length past the end is
// refused here first; what libpng then allocates is bounded by the data's size.
bool ChunksFit(const uint8_t* data, size_t size) {
    // Skips the 8 signature bytes, which ReadHeader has compared before calling this.
    size_t at = 8;
    while (at < size) {
        // A chunk takes 12 bytes besides its data: length, type and checksum, 4 each.
        if (size - at < 12)
            return false;
        const uint32_t length = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 |
                                uint32_t(data[at + 2]) << 8 | uint32_t(data[at + 3]);
        // At least 12 bytes remain here, so the subtraction can't wrap. With 33 bytes in all and
        // at = 8, 25 remain and a length of up to 13 fits.
        if (length > size - at - 12)
            return false;
        // The walk ends at IEND, so bytes that follow it are not examined.
        if (std::memcmp(data + at + 4, "IEND", 4) == 0)
            return true;
        at += 12 + size_t(length);
    }
    return false;  // no IEND
}

// Returns false when libpng jumps back here; the reason is then in st->message.
bool RunReadHeader(State* st) {
    if (setjmp(png_jmpbuf(st->png)))
        return false;
    png_read_info(st->png, st->info);
    detail::PngExpandToRgb8(st->png, st->info);
    return true;
}

bool RunWrite(State* st, const Snap* snap, png_bytepp rows, png_textp texts, int count,
              int compression) {
    if (setjmp(png_jmpbuf(st->png)))
        return false;
    detail::PngWriteToString(st);
    png_set_compression_level(st->png, compression);
    // Stored data gain nothing from filtering; it would only cost the reader the unfiltering.
    if (compression == 0)
        png_set_filter(st->png, 0, PNG_FILTER_NONE);
    png_set_IHDR(st->png, st->info, png_uint_32(snap->width()), png_uint_32(snap->height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Set before png_write_info so that the texts precede the pixel data, where ReadHeader finds
    // them without decoding any rows.
    if (count > 0)
        png_set_text(st->png, st->info, texts, count);
    png_write_info(st->png, st->info);
    png_write_image(st->png, rows);
    png_write_end(st->png, nullptr);
    return true;
}

}  // namespace

PngTextReader::PngTextReader(const void* data, size_t size, int maxSide, size_t maxTextBytes)
    : state_(std::make_unique<State>()) {
    State& st = *state_;
    st.data = static_cast<const uint8_t*>(data);
    // Null data count as empty, so ReadHeader rejects them by size before reading a byte.
    st.size = data ? size : 0;
    st.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, OnError, OnWarning);
    if (st.png)
        st.info = png_create_info_struct(st.png);
    // A constructor failure is not thrown: the missing info makes ReadHeader report it.
    if (!st.info)
        return;
    detail::PngReadFromMemory(&st, maxSide, maxTextBytes, 64);
}

PngTextReader::~PngTextReader() {
    if (state_->png)
        png_destroy_read_struct(&state_->png, state_->info ? &state_->info : nullptr, nullptr);
}

// Gives 0 before a successful ReadHeader and again once ReadPixels has started on the rows.
uint32_t PngTextReader::width() const {
    return state_->headerRead ? png_get_image_width(state_->png, state_->info) : 0;
}

uint32_t PngTextReader::height() const {
    return state_->headerRead ? png_get_image_height(state_->png, state_->info) : 0;
}

// Checks the signature and the chunk lengths before libpng parses anything, then copies the texts
// out. On failure it returns false with the reason in error_.
bool PngTextReader::ReadHeader() {
    State& st = *state_;
    if (!st.info) {
        error_ = "out of memory";
        return false;
    }
    if (st.headerRead) {
        error_ = "the header was read already";
        return false;
    }
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (st.size < 8 || std::memcmp(st.data, kSignature, 8) != 0) {
        error_ = "not a PNG file";
        return false;
    }
    if (!ChunksFit(st.data, st.size)) {
        error_ = "a chunk runs past the end of the data";
        return false;
    }
    if (!RunReadHeader(&st)) {
        error_ = st.message;
        return false;
    }
    st.headerRead = true;
    png_textp text = nullptr;
    int count = 0;
    // The array belongs to libpng's info structure, so keys and values are copied into texts_.
    png_get_text(st.png, st.info, &text, &count);
    texts_.clear();
    for (int i = 0; i < count; ++i) {
        PngText t;
        t.key = text[i].key ? text[i].key : "";
        // libpng marks iTXt chunks with a compression above 0 and keeps their length in
        // itxt_length; the tEXt and zTXt kinds use text_length.
        const size_t length = text[i].compression > 0 ? text[i].itxt_length : text[i].text_length;
        if (text[i].text)
            t.value.assign(text[i].text, length);
        texts_.push_back(std::move(t));
    }
    return true;
}

// With duplicate keys the first one wins. The pointer leads into texts_, so it is good only while
// the reader and its texts last.
const std::string* PngTextReader::Text(std::string_view key) const {
    for (const PngText& t : texts_)
        if (t.key == key)
            return &t.value;
    return nullptr;
}

std::unique_ptr<Snap> PngTextReader::ReadPixels() {
    State& st = *state_;
    if (!st.headerRead) {
        error_ = "the header was not read";
        return nullptr;
    }
    std::unique_ptr<Snap> snap;
    try {
        // The casts to int fit, because the reader's limits, set from the int maxSide, apply to
        // both sides.
        snap = std::make_unique<Snap>(int(width()), int(height()), 3);
    } catch (const std::bad_alloc&) {
        error_ = "out of memory";
        return nullptr;
    } catch (const ErrorX& e) {
        error_ = e.message();
        return nullptr;
    }
    std::vector<png_bytep> rows(height());
    for (uint32_t r = 0; r < height(); ++r) rows[r] = snap->row(int(r));
    // Cleared after the loop above, not before, because height() returns 0 from here on.
    st.headerRead = false;  // libpng reads the rows once
    // When libpng raises, the partly filled image is dropped and the caller gets null.
    if (!detail::PngReadRows(st.png, rows.data())) {
        error_ = st.message;
        return nullptr;
    }
    return snap;
}

// Builds the vectors in this frame and hands RunWrite bare pointers, so a jump out of libpng skips
// no destructor. Throws if the image is not 3-channel RGB or if the encoding fails.
std::string EncodePngWithText(const Snap& rgb, const std::vector<PngText>& texts, int compression) {
    if (rgb.empty() || rgb.channels() != 3)
        ThrowError("Can't encode a PNG from an image that is not 3-channel RGB");
    std::string bytes;
    State st;
    st.out = &bytes;
    st.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st, OnError, OnWarning);
    if (st.png)
        st.info = png_create_info_struct(st.png);
    std::vector<png_bytep> rows(size_t(rgb.height()));
    for (int r = 0; r < rgb.height(); ++r) rows[size_t(r)] = const_cast<png_bytep>(rgb.row(r));
    std::vector<png_text> chunks(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        chunks[i] = png_text{};
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        // The chunks only point into texts, which must stay unchanged until RunWrite returns.
        chunks[i].key = const_cast<png_charp>(texts[i].key.c_str());
        chunks[i].text = const_cast<png_charp>(texts[i].value.c_str());
        chunks[i].text_length = texts[i].value.size();
    }
    // Noted now because destroying the write structure resets st.info to null, and the error text
    // below depends on it.
    const bool hadInfo = st.info != nullptr;
    // The level is clamped to 0 through 9, so -3 becomes 0 and 12 becomes 9.
    const bool ok = hadInfo && RunWrite(&st, &rgb, rows.data(), chunks.data(), int(chunks.size()),
                                        compression < 0   ? 0
                                        : compression > 9 ? 9
                                                          : compression);
    // Released before the throw below, so neither outcome leaks the libpng structures; the message
    // lies in st and remains readable.
    if (st.png)
        png_destroy_write_struct(&st.png, st.info ? &st.info : nullptr);
    if (!ok)
        ThrowError(cstring("Can't encode PNG: ")
                       .Add(std::string_view(hadInfo ? st.message : "out of memory"))
                       .view());
    return bytes;
}

}  // namespace brx
