// PNG with text chunks over libpng. As in the image reader, libpng leaves errors by longjmp to
// the setjmp in the Run* functions and in detail::PngReadRows, whose frames hold no object with
// a destructor.
#include "brx/png_text.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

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

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The most image data (IDAT) that pixels of this header can take: their filtered rows stored
// without compression (deflate never makes data larger than that by more than its block
// framing), with room for interlacing's extra filter bytes. 0 for a header that is no header.
uint64_t ImageDataBound(const uint8_t* ihdr, uint32_t length) {
    if (length != 13)
        return 0;
    const uint64_t width = BigEndian32(ihdr), height = BigEndian32(ihdr + 4);
    const unsigned depth = ihdr[8], colour = ihdr[9];
    const unsigned samples = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    const uint64_t rowBytes = (width * samples * depth + 7) / 8;
    const uint64_t filtered = height * (1 + rowBytes) + (ihdr[12] ? 7 * (height + 1) : 0);
    return filtered + filtered / 256 + 1024;
}

// The bytes the image data inflate to: each pass's rows (Adam7's seven, or one), each row a
// filter byte and its samples; a pass without columns or rows has none.
uint64_t FilteredSize(const uint8_t* ihdr) {
    const uint64_t width = BigEndian32(ihdr), height = BigEndian32(ihdr + 4);
    const unsigned depth = ihdr[8], colour = ihdr[9];
    const unsigned samples = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    struct Pass {
        unsigned x, y, dx, dy;
    };
    static constexpr Pass kWhole[] = {{0, 0, 1, 1}};
    static constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    uint64_t total = 0;
    auto add = [&](const Pass& p) {
        const uint64_t cols = width > p.x ? (width - p.x + p.dx - 1) / p.dx : 0;
        const uint64_t rows = height > p.y ? (height - p.y + p.dy - 1) / p.dy : 0;
        if (cols && rows)
            total += rows * (1 + (cols * samples * depth + 7) / 8);
    };
    if (ihdr[12])
        for (const Pass& p : kAdam7) add(p);
    else
        add(kWhole[0]);
    return total;
}

// The image data's zlib stream ends with the last row: inflating it yields the rows and not a
// byte more. libpng finishes the stream after the last row, inflating whatever follows it, so
// data planted after the rows (a few MB that inflate to gigabytes) are refused here, at the
// cost of inflating the rows once more (a copy, for the stored entries we write).
bool ImageDataEndWithTheRows(const uint8_t* data, size_t size) {
    std::vector<std::pair<const uint8_t*, uint32_t>> idat;
    uint64_t filtered = 0;
    for (size_t at = 8; at + 12 <= size;) {
        const uint32_t length = BigEndian32(data + at);  // within the data (ChunksFit)
        const uint8_t* type = data + at + 4;
        if (std::memcmp(type, "IHDR", 4) == 0 && length == 13)
            filtered = FilteredSize(data + at + 8);
        if (std::memcmp(type, "IDAT", 4) == 0)
            idat.emplace_back(data + at + 8, length);
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        at += 12 + size_t(length);
    }
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    uint8_t sink[16384];
    uint64_t out = 0;
    bool ended = false, extra = false;
    for (const auto& [bytes, length] : idat) {
        z.next_in = const_cast<Bytef*>(bytes);
        z.avail_in = length;
        while (z.avail_in > 0 && !ended && !extra) {
            // Never more room than the rows still need, and one byte past them.
            const uint64_t room =
                filtered > out ? std::min<uint64_t>(sizeof sink, filtered - out) : 1;
            z.next_out = sink;
            z.avail_out = uInt(room);
            const int status = inflate(&z, Z_NO_FLUSH);
            const uint64_t produced = room - z.avail_out;
            out += produced;
            extra = out > filtered;
            ended = status == Z_STREAM_END;
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                extra = true;  // damaged: refused as well
            if (status == Z_BUF_ERROR && produced == 0 && z.avail_in > 0)
                extra = true;
        }
        if (ended || extra)
            break;
    }
    inflateEnd(&z);
    // A stream cut short is left to libpng, which says so.
    return !extra;
}

// Every chunk lies within the data. libpng allocates what a chunk's length field claims before
// it reads the chunk (a text chunk claiming 1.8 GB gets 1.8 GB), so a length past the end is
// refused here first; what libpng then allocates is bounded by the data's size. The image data
// together are at most what the header's pixels can take (ImageDataBound).
bool ChunksFit(const uint8_t* data, size_t size) {
    size_t at = 8;
    uint64_t imageData = 0, imageDataBound = 0;
    while (at < size) {
        if (size - at < 12)
            return false;
        const uint32_t length = BigEndian32(data + at);
        if (length > size - at - 12)
            return false;
        const uint8_t* type = data + at + 4;
        if (at == 8 && std::memcmp(type, "IHDR", 4) == 0)
            imageDataBound = ImageDataBound(data + at + 8, length);
        if (std::memcmp(type, "IDAT", 4) == 0 && (imageData += length) > imageDataBound)
            return false;
        if (std::memcmp(type, "IEND", 4) == 0)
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
        error_ =
            "a chunk runs past the end of the data, or the image data are larger than "
            "its pixels can take";
        return false;
    }
    if (!RunReadHeader(&st)) {
        error_ = st.message;
        return false;
    }
    st.headerRead = true;
    png_textp text = nullptr;
    int count = 0;
    png_get_text(st.png, st.info, &text, &count);
    texts_.clear();
    for (int i = 0; i < count; ++i) {
        PngText t;
        t.key = text[i].key ? text[i].key : "";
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
        snap = std::make_unique<Snap>(int(width()), int(height()), 3);
    } catch (const std::bad_alloc&) {
        error_ = "out of memory";
        return nullptr;
    } catch (const ErrorX& e) {
        error_ = e.message();
        return nullptr;
    }
    if (!ImageDataEndWithTheRows(st.data, st.size)) {
        error_ = "the image data go on after the last row";
        return nullptr;
    }
    std::vector<png_bytep> rows(height());
    for (uint32_t r = 0; r < height(); ++r) rows[r] = snap->row(int(r));
    st.headerRead = false;  // libpng reads the rows once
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
