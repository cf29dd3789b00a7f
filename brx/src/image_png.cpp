// PNG reading over libpng, writing over zlib. libpng leaves errors by longjmp to the setjmp in
// the Run* functions and in detail::PngReadRows, whose frames hold no object with a destructor.
#include <png.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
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

// The writer makes the file itself: signature, IHDR, IDAT, IEND. Rows are filtered with
// Paeth and deflated with Z_RLE, which measured about a third of the time of libpng's adaptive
// filtering at default strategy for 1 % more bytes on developed photographs. Large pictures
// are deflated in bands of rows on several threads, each band a raw deflate stream ended by a
// sync flush (byte-aligned, not final) so that the bands joined in order form one zlib stream
// with one Adler-32: the file is an ordinary PNG for every reader.
constexpr size_t kBandBytes = 1u << 20;  // uncompressed bytes per band (filter bytes included)
constexpr unsigned kMaxWriters = 16;

void PutBig32(std::string& out, uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

// Appends one chunk: length, type, data, CRC of type and data.
void PutChunk(std::string& out, const char type[4], std::string_view data) {
    PutBig32(out, static_cast<uint32_t>(data.size()));
    out.append(type, 4);
    out.append(data);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (!data.empty())  // a null buffer would restart the CRC
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size());
    PutBig32(out, static_cast<uint32_t>(crc));
}

// One row through the Paeth filter: out[x] = cur[x] - the predictor of its left (a), upper (b)
// and upper-left (c) bytes, `bpp` bytes a pixel. Written without branches in 16-bit lanes so
// that the compiler vectorises it (this file builds with -ftree-vectorize): scalar, the filter
// took a third of a large picture's writing time.
template <size_t bpp>
void PaethRow(const uint8_t* __restrict cur, const uint8_t* __restrict prev,
              uint8_t* __restrict out, size_t n) {
    for (size_t x = 0; x < bpp && x < n; ++x)
        out[x] = static_cast<uint8_t>(cur[x] - prev[x]);  // a = c = 0: the predictor is b
    for (size_t x = bpp; x < n; ++x) {
        const int16_t a = cur[x - bpp], b = prev[x], c = prev[x - bpp];
        int16_t pa = static_cast<int16_t>(b - c);  // p - a, with p = a + b - c
        int16_t pb = static_cast<int16_t>(a - c);  // p - b
        int16_t pc = static_cast<int16_t>(pa + pb);
        pa = pa < 0 ? static_cast<int16_t>(-pa) : pa;
        pb = pb < 0 ? static_cast<int16_t>(-pb) : pb;
        pc = pc < 0 ? static_cast<int16_t>(-pc) : pc;
        const int16_t predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        out[x] = static_cast<uint8_t>(cur[x] - predictor);
    }
}

void PaethFilter(size_t bpp, const uint8_t* cur, const uint8_t* prev, uint8_t* out, size_t n) {
    switch (bpp) {
        case 1:
            return PaethRow<1>(cur, prev, out, n);
        case 3:
            return PaethRow<3>(cur, prev, out, n);
        default:
            return PaethRow<4>(cur, prev, out, n);
    }
}

struct PngLayout {
    const Snap* snap;
    int channels;
    bool bgr;
    bool bottomUp;
    size_t rowBytes;  // one row of the file without its filter byte

    // Row r of the file (top-down, RGB order) into `out`.
    void Row(int r, uint8_t* out) const {
        const uint8_t* in = snap->row(bottomUp ? snap->height() - 1 - r : r);
        if (!bgr) {
            std::memcpy(out, in, rowBytes);
            return;
        }
        for (size_t x = 0; x < rowBytes; x += static_cast<size_t>(channels)) {
            out[x] = in[x + 2];
            out[x + 1] = in[x + 1];
            out[x + 2] = in[x];
            if (channels == 4)
                out[x + 3] = in[x + 3];
        }
    }
};

struct Band {
    int first = 0, end = 0;  // rows [first, end)
    std::string deflated;
    uLong adler = 1;
    size_t rawBytes = 0;
    bool done = false;
    const char* failed = nullptr;  // why the band could not be deflated
};

// Filters and deflates rows [band.first, band.end); the last band finishes the stream.
void DeflateBand(const PngLayout& lay, Band& band, bool last) {
    const size_t bpp = static_cast<size_t>(lay.channels);
    std::vector<uint8_t> prev(lay.rowBytes, 0), cur(lay.rowBytes), line(lay.rowBytes + 1);
    if (band.first > 0)
        lay.Row(band.first - 1, prev.data());
    struct Stream {
        z_stream z{};
        bool started = false;
        ~Stream() {
            if (started)
                deflateEnd(&z);
        }
    } stream;
    z_stream& z = stream.z;
    // Raw deflate: the zlib header and the Adler-32 are the writer's, around all bands.
    stream.started = deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_RLE) == Z_OK;
    if (!stream.started) {
        band.failed = "deflate could not start";
        return;
    }
    std::string& out = band.deflated;
    out.resize(deflateBound(&z, (lay.rowBytes + 1) * static_cast<size_t>(band.end - band.first)) +
               64);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    uLong adler = adler32(0, nullptr, 0);
    for (int r = band.first; r < band.end && !band.failed; ++r) {
        lay.Row(r, cur.data());
        line[0] = 4;  // Paeth
        PaethFilter(bpp, cur.data(), prev.data(), line.data() + 1, lay.rowBytes);
        adler = adler32_z(adler, line.data(), line.size());
        z.next_in = line.data();
        z.avail_in = static_cast<uInt>(line.size());
        const int flush = r + 1 < band.end ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        const int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR || z.avail_in != 0 || (flush == Z_FINISH && rc != Z_STREAM_END))
            band.failed = "deflate failed";
        cur.swap(prev);
    }
    out.resize(out.size() - z.avail_out);
    band.adler = adler;
    band.rawBytes = (lay.rowBytes + 1) * static_cast<size_t>(band.end - band.first);
}

// DeflateBand where nothing may escape (a worker thread): memory running out fails the band.
void DeflateGuarded(const PngLayout& lay, Band& band, bool last) {
    try {
        DeflateBand(lay, band, last);
    } catch (const std::bad_alloc&) {
        band.failed = "out of memory";
    }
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

void write_png_snap(const char* path, const Snap& snap, unsigned layout) {
    const cstring name(path ? path : "");
    if (snap.empty())
        ThrowError(cstring("Can't write an empty image to \"").Add(name.view()).Add("\"").view());
    if (snap.channels() == 2)
        ThrowError(
            cstring("Can't write a 2-channel image to \"").Add(name.view()).Add("\"").view());
    const PngLayout lay{&snap, snap.channels(), (layout & kSnapBGR) != 0 && snap.channels() >= 3,
                        (layout & kSnapBottomUp) != 0,
                        static_cast<size_t>(snap.width()) * static_cast<size_t>(snap.channels())};
    const int height = snap.height();
    const int bandRows = static_cast<int>(std::max<size_t>(1, kBandBytes / (lay.rowBytes + 1)));
    std::vector<Band> bands(static_cast<size_t>((height + bandRows - 1) / bandRows));
    for (size_t i = 0; i < bands.size(); ++i) {
        bands[i].first = static_cast<int>(i) * bandRows;
        bands[i].end = std::min(height, bands[i].first + bandRows);
    }

    // Workers take bands in order; this thread writes each band as soon as it and every band
    // before it are done, so that at most a few bands wait in memory.
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    auto work = [&] {
        for (size_t i; !stop && (i = next++) < bands.size();) {
            DeflateGuarded(lay, bands[i], i + 1 == bands.size());
            std::lock_guard<std::mutex> hold(lock);
            bands[i].done = true;
            ready.notify_all();
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned writers =
        static_cast<unsigned>(std::min<size_t>({bands.size(), cores, kMaxWriters}));
    std::vector<std::thread> threads;
    struct Joiner {
        std::vector<std::thread>& threads;
        std::atomic<bool>& stop;
        ~Joiner() {
            stop = true;
            for (auto& t : threads) t.join();
        }
    } joiner{threads, stop};
    for (unsigned i = 0; writers > 1 && i < writers; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads: this one and those started do the rest
        }
    }

    detail::ReplacingFile file(name.c_str());
    std::string head("\x89PNG\r\n\x1a\n", 8), ihdr;
    PutBig32(ihdr, static_cast<uint32_t>(snap.width()));
    PutBig32(ihdr, static_cast<uint32_t>(height));
    const char colour = lay.channels == 1 ? 0 : lay.channels == 3 ? 2 : 6;
    ihdr += std::string{char(8), colour, char(0), char(0), char(0)};
    PutChunk(head, "IHDR", ihdr);
    file.Write(head);

    uLong adler = adler32(0, nullptr, 0);
    std::string chunk;
    for (size_t i = 0; i < bands.size(); ++i) {
        if (threads.empty()) {
            DeflateGuarded(lay, bands[i], i + 1 == bands.size());
        } else {
            std::unique_lock<std::mutex> hold(lock);
            ready.wait(hold, [&] { return bands[i].done; });
        }
        Band& band = bands[i];
        if (band.failed)
            ThrowError(cstring("Can't encode PNG for \"")
                           .Add(name.view())
                           .Add("\": ")
                           .Add(std::string_view(band.failed))
                           .view());
        std::string data;
        if (i == 0)
            data = "\x78\x9c";  // zlib header: deflate, 32 KiB window, default level
        data += band.deflated;
        adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.rawBytes));
        if (i + 1 == bands.size())
            PutBig32(data, static_cast<uint32_t>(adler));
        std::string().swap(band.deflated);
        chunk.clear();
        PutChunk(chunk, "IDAT", data);
        file.Write(chunk);
    }
    chunk.clear();
    PutChunk(chunk, "IEND", {});
    file.Write(chunk);
    file.Commit();
}

}  // namespace brx
