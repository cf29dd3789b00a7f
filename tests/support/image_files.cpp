/*
 * Turns an ImageSpec into the bytes of an image file and measures how far decoded pixels stray
 * from it. PatternAt is the single source of colour: the writers and MaxDifference both ask it, so
 * no reference images are needed. JPEG, PNG and TIFF are encoded by libjpeg, libpng and libtiff,
 * while BMP and TGA are put together by hand with the little-endian helpers. HostileImage patches
 * the size fields of small files made here, except for TIFF, which it builds itself, so its fixed
 * offsets depend on the layouts the writers produce. Encoder failures surface as
 * std::runtime_error after the library's objects are released.
 */
#include "support/image_files.h"

#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

// clang-format off: jpeglib.h needs the stdio declarations first
#include <jpeglib.h>
// clang-format on

#include "support/temp_dir.h"

namespace lumora::test {

namespace {

// Overwrites two existing bytes, low byte first, so `at + 1` must lie inside `s`. Bits above the
// sixteenth are dropped.
void Put16(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
// Low half first: 0x00010002 is stored as 02 00 01 00.
void Put32(std::string& s, size_t at, uint32_t v) {
    Put16(s, at, v & 0xFFFF);
    Put16(s, at + 2, v >> 16);
}
// Grows the string before filling it, which gives Put16 the existing bytes it needs.
void Add16(std::string& s, uint32_t v) {
    s.append(2, '\0');
    Put16(s, s.size() - 2, v);
}
void Add32(std::string& s, uint32_t v) {
    s.append(4, '\0');
    Put32(s, s.size() - 4, v);
}
// High byte first, the order JPEG and PNG use: 500 is stored as 01 F4.
void PutBe16(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>((v >> 8) & 0xFF);
    s[at + 1] = static_cast<char>(v & 0xFF);
}
void PutBe32(std::string& s, size_t at, uint32_t v) {
    PutBe16(s, at, v >> 16);
    PutBe16(s, at + 2, v & 0xFFFF);
}

// The CRC that PNG puts after each chunk, computed bit by bit without a table.
uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in only for a one bit, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Distinct colours of the pattern in order of appearance, for the palette kinds.
std::vector<Rgb> PaletteOf(const ImageSpec& spec, std::vector<uint8_t>& indices) {
    std::vector<Rgb> palette;
    // Maps a packed colour to its place in `palette`, so each colour is stored once.
    std::map<uint32_t, uint8_t> index;
    for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x) {
            const Rgb c = PatternAt(spec, x, y);
            const uint32_t key = (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
            auto it = index.find(key);
            if (it == index.end()) {
                // Checked before adding, so the last index handed out is 255 and fits a byte. The
                // default 16 x 16 gradient has 256 different colours and just fits; a 17 x 16 one
                // throws.
                if (palette.size() == 256)
                    throw std::runtime_error("pattern needs > 256 colours");
                it = index.emplace(key, static_cast<uint8_t>(palette.size())).first;
                palette.push_back(c);
            }
            // One index per pixel, top row first, so callers find pixel (x, y) at y * width + x.
            indices.push_back(it->second);
        }
    return palette;
}

// `pub` must stay the first member: libjpeg only knows a pointer to it, and JpegErrorExit casts
// that pointer back to the whole struct to reach `jump`.
struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
};
// libjpeg does not expect error_exit to return, and its default handler ends the process. Jumping
// to the setjmp in RunJpeg turns an error into a false result instead.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Holds all that RunJpeg works on. It lives in the caller's frame, so its contents stay defined
// after a longjmp, and MakeJpeg can release `cinfo` and `out` whichever way RunJpeg ended.
struct JpegJob {
    jpeg_compress_struct cinfo;
    JpegError err;
    unsigned char* out;
    unsigned long outSize;
    int width, height, components;
    J_COLOR_SPACE space;
    bool adobe, progressive;
    int quality;
    const uint8_t* pixels;
};

bool RunJpeg(JpegJob* job) {
    // Set before the first libjpeg call, since creating the compressor can already fail. An error
    // comes back here as a second, non-zero return.
    if (setjmp(job->err.jump))
        return false;
    jpeg_create_compress(&job->cinfo);
    jpeg_mem_dest(&job->cinfo, &job->out, &job->outSize);
    job->cinfo.image_width = static_cast<JDIMENSION>(job->width);
    job->cinfo.image_height = static_cast<JDIMENSION>(job->height);
    job->cinfo.input_components = job->components;
    job->cinfo.in_color_space = job->space;
    // Needs the input colour space set above, from which it picks the file's colour space. It also
    // resets the other parameters, so quality and progression have to follow it.
    jpeg_set_defaults(&job->cinfo);
    if (job->space == JCS_CMYK) {
        jpeg_set_colorspace(&job->cinfo, JCS_CMYK);
        // Must come after jpeg_set_colorspace, which switches the Adobe marker on for CMYK.
        job->cinfo.write_Adobe_marker = job->adobe ? TRUE : FALSE;
    }
    jpeg_set_quality(&job->cinfo, job->quality, TRUE);
    if (job->progressive)
        jpeg_simple_progression(&job->cinfo);
    jpeg_start_compress(&job->cinfo, TRUE);
    const size_t stride = static_cast<size_t>(job->width) * job->components;
    while (job->cinfo.next_scanline < job->cinfo.image_height) {
        // libjpeg advances next_scanline itself, so it serves as the loop counter. The const_cast
        // only satisfies the API's row type; compression reads the row.
        JSAMPROW row = const_cast<JSAMPROW>(job->pixels + stride * job->cinfo.next_scanline);
        jpeg_write_scanlines(&job->cinfo, &row, 1);
    }
    // Writes the remaining data and sets `out` and `outSize` to their final values, so neither may
    // be used before this.
    jpeg_finish_compress(&job->cinfo);
    return true;
}

struct PngJob {
    png_structp png;
    png_infop info;
    std::string* out;
};
// libpng delivers the file in pieces; each is appended to the string reached through the pointer
// given to png_set_write_fn.
void PngWrite(png_structp png, png_bytep data, size_t n) {
    static_cast<PngJob*>(png_get_io_ptr(png))->out->append(reinterpret_cast<char*>(data), n);
}
// The string holds every piece at once, so there is nothing to flush.
void PngFlush(png_structp) {}

bool RunPng(PngJob* job, const ImageSpec* spec, PngKind kind) {
    // libpng errors jump here. The png and info structs belong to MakePng, which destroys them on
    // both paths.
    if (setjmp(png_jmpbuf(job->png)))
        return false;
    png_set_write_fn(job->png, job, PngWrite, PngFlush);
    const auto w = static_cast<png_uint_32>(spec->width),
               h = static_cast<png_uint_32>(spec->height);
    std::vector<uint8_t> indices;
    std::vector<png_color> colours;
    int type = PNG_COLOR_TYPE_RGB, depth = 8, bytesPerPixel = 3;
    // Picks the header values. Rgb8 and Interlaced keep the defaults, Rgb16 changes only the
    // sample size, and Grey1 leaves bytesPerPixel alone because its stride is computed from bits.
    switch (kind) {
        case PngKind::Grey8:
            type = PNG_COLOR_TYPE_GRAY, bytesPerPixel = 1;
            break;
        case PngKind::Grey1:
            type = PNG_COLOR_TYPE_GRAY, depth = 1;
            break;
        case PngKind::Palette: {
            type = PNG_COLOR_TYPE_PALETTE, bytesPerPixel = 1;
            for (const Rgb& c : PaletteOf(*spec, indices)) colours.push_back({c.r, c.g, c.b});
            break;
        }
        case PngKind::Rgba8:
            type = PNG_COLOR_TYPE_RGB_ALPHA, bytesPerPixel = 4;
            break;
        case PngKind::GreyAlpha8:
            type = PNG_COLOR_TYPE_GRAY_ALPHA, bytesPerPixel = 2;
            break;
        case PngKind::Rgb16:
            depth = 16, bytesPerPixel = 6;
            break;
        default:
            break;
    }
    png_set_IHDR(job->png, job->info, w, h, depth, type,
                 kind == PngKind::Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Has to precede png_write_info, which writes the chunks that come before the image data.
    if (!colours.empty())
        png_set_PLTE(job->png, job->info, colours.data(), static_cast<int>(colours.size()));
    png_write_info(job->png, job->info);
    // One-bit rows pack eight pixels to a byte and round up: a width of 10 takes 2 bytes.
    const size_t stride = kind == PngKind::Grey1 ? (w + 7) / 8 : size_t{w} * bytesPerPixel;
    // The zero fill matters for Grey1, which only ever sets bits.
    std::vector<uint8_t> pixels(stride * h, 0);
    for (png_uint_32 y = 0; y < h; ++y)
        for (png_uint_32 x = 0; x < w; ++x) {
            const Rgb c = PatternAt(*spec, static_cast<int>(x), static_cast<int>(y));
            uint8_t* p = pixels.data() + stride * y;
            switch (kind) {
                case PngKind::Grey8:
                    p[x] = GreyOf(c);
                    break;
                case PngKind::Grey1:
                    // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. The
                    // threshold is the one MaxDifference applies for Expect::Mono.
                    if (GreyOf(c) >= 128)
                        p[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                    break;
                case PngKind::Palette:
                    p[x] = indices[size_t{y} * w + x];
                    break;
                case PngKind::Rgba8:
                    p[4 * x] = c.r, p[4 * x + 1] = c.g, p[4 * x + 2] = c.b;
                    p[4 * x + 3] = static_cast<uint8_t>((x * 37 + y) & 0xFF);  // dropped
                    break;
                case PngKind::GreyAlpha8:
                    p[2 * x] = GreyOf(c), p[2 * x + 1] = static_cast<uint8_t>(x & 0xFF);
                    break;
                case PngKind::Rgb16: {
                    const uint8_t v[3] = {c.r, c.g, c.b};
                    // Both bytes of a sample are equal, so the byte order makes no difference: 200
                    // becomes C8 C8, which is 200 * 257 = 51400.
                    for (int k = 0; k < 3; ++k) p[6 * x + 2 * k] = p[6 * x + 2 * k + 1] = v[k];
                    break;
                }
                default:
                    p[3 * x] = c.r, p[3 * x + 1] = c.g, p[3 * x + 2] = c.b;
                    break;
            }
        }
    // png_write_image wants a pointer to each row of the complete image, and it goes over them
    // repeatedly by itself when the file is interlaced.
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels.data() + stride * y;
    png_write_image(job->png, rows.data());
    png_write_end(job->png, nullptr);
    return true;
}

// libtiff writes to files; the bytes come back through a temporary one.
std::string WriteTiffThroughFile(const ImageSpec& spec, TiffKind kind) {
    TempDir dir;
    const std::string path = (dir / "image.tif").string();
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        throw std::runtime_error("TIFFOpen failed");
    const auto w = static_cast<uint32_t>(spec.width), h = static_cast<uint32_t>(spec.height);
    int spp = 3, bps = 8, photometric = PHOTOMETRIC_RGB;
    std::vector<uint8_t> indices;
    std::vector<Rgb> palette;
    // Rgb8, Lzw, Tiled and BottomUp share the 8-bit RGB defaults and differ only in how the pixels
    // are stored further down.
    switch (kind) {
        case TiffKind::Grey8:
            spp = 1, photometric = PHOTOMETRIC_MINISBLACK;
            break;
        case TiffKind::Palette:
            spp = 1, photometric = PHOTOMETRIC_PALETTE;
            palette = PaletteOf(spec, indices);
            break;
        case TiffKind::Rgb16:
            bps = 16;
            break;
        case TiffKind::Rgba8:
            spp = 4;
            break;
        case TiffKind::Cmyk8:
            spp = 4, photometric = PHOTOMETRIC_SEPARATED;
            break;
        default:
            break;
    }
    // TIFFSetField is variadic, so nothing converts its arguments: the 32-bit tags need uint32_t
    // values and the 16-bit ones take int, as a promoted uint16_t would be.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION,
                 kind == TiffKind::Lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
    // This is only a label. libtiff does not turn the rows when writing, so the pixel loop below
    // has to store them in the matching order.
    TIFFSetField(tif, TIFFTAG_ORIENTATION,
                 kind == TiffKind::BottomUp ? ORIENTATION_BOTLEFT : ORIENTATION_TOPLEFT);
    // Says what the fourth sample is, since RGB accounts for only three.
    if (kind == TiffKind::Rgba8) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (kind == TiffKind::Cmyk8)
        TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    std::vector<uint16_t> map[3];
    if (kind == TiffKind::Palette) {
        // libtiff reads 2^8 entries per channel for 8-bit samples, however few colours the palette
        // has, so the tables are padded with zeros.
        for (auto& m : map) m.assign(256, 0);
        for (size_t i = 0; i < palette.size(); ++i) {
            // Colour map entries are 16 bits wide; the factor 257 maps 255 to exactly 65535.
            map[0][i] = static_cast<uint16_t>(palette[i].r * 257);
            map[1][i] = static_cast<uint16_t>(palette[i].g * 257);
            map[2][i] = static_cast<uint16_t>(palette[i].b * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    }
    // Whole bytes for every kind: Rgb16 gives 3 * 16 / 8 = 6.
    const size_t pixelBytes = static_cast<size_t>(spp) * bps / 8;
    const size_t stride = pixelBytes * w;
    std::vector<uint8_t> image(stride * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // A bottom-up file holds the picture's bottom row first.
            const int py =
                kind == TiffKind::BottomUp ? static_cast<int>(h - 1 - y) : static_cast<int>(y);
            const Rgb c = PatternAt(spec, static_cast<int>(x), py);
            uint8_t* p = image.data() + stride * y + pixelBytes * x;
            switch (kind) {
                case TiffKind::Grey8:
                    p[0] = GreyOf(c);
                    break;
                case TiffKind::Palette:
                    // `indices` runs top row first, which matches y because this kind is not
                    // stored bottom-up.
                    p[0] = indices[size_t{y} * w + x];
                    break;
                case TiffKind::Rgb16: {
                    const uint8_t v[3] = {c.r, c.g, c.b};
                    for (int k = 0; k < 3; ++k) {
                        const uint16_t s = static_cast<uint16_t>(v[k] * 257);
                        std::memcpy(p + 2 * k, &s, 2);  // native order, as libtiff expects
                    }
                    break;
                }
                case TiffKind::Rgba8:
                    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
                    break;
                case TiffKind::Cmyk8:
                    // Inks are the complements of the colour, with no black: (200, 100, 50)
                    // becomes 55, 155, 205, 0.
                    p[0] = static_cast<uint8_t>(255 - c.r), p[1] = static_cast<uint8_t>(255 - c.g);
                    p[2] = static_cast<uint8_t>(255 - c.b), p[3] = 0;
                    break;
                default:
                    p[0] = c.r, p[1] = c.g, p[2] = c.b;
                    break;
            }
        }
    bool ok = true;
    if (kind == TiffKind::Tiled) {
        // TIFF requires tile sides to be multiples of 16, so this is the smallest tile. Both sizes
        // must be set before the first tile is written.
        constexpr uint32_t kTile = 16;
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
        std::vector<uint8_t> tile(kTile * kTile * pixelBytes);
        for (uint32_t ty = 0; ty < h; ty += kTile)
            for (uint32_t tx = 0; tx < w; tx += kTile) {
                // Tiles are written at full size even at the right and bottom edges. With w = 20
                // the second tile has 4 real columns and 12 of zeros, and clearing keeps the
                // previous tile's pixels out of them.
                std::fill(tile.begin(), tile.end(), 0);
                for (uint32_t y = ty; y < std::min(h, ty + kTile); ++y)
                    for (uint32_t x = tx; x < std::min(w, tx + kTile); ++x)
                        std::memcpy(&tile[((y - ty) * kTile + (x - tx)) * pixelBytes],
                                    &image[stride * y + pixelBytes * x], pixelBytes);
                // After one failure the short circuit skips further writes, but control still
                // reaches TIFFClose.
                ok = ok && TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) >= 0;
            }
    } else {
        // The default 16 rows make four strips.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4u);  // several strips
        // Rows go in from the first to the last, as LZW strips must be written in sequence.
        for (uint32_t y = 0; y < h; ++y)
            ok = ok && TIFFWriteScanline(tif, &image[stride * y], y, 0) == 1;
    }
    // Closed before `ok` is tested, so the handle is released on failure too. Closing also
    // completes the file, which is why it is read only afterwards, while `dir` is still in scope.
    TIFFClose(tif);
    if (!ok)
        throw std::runtime_error("TIFF writing failed");
    return ReadFile(path);
}

}  // namespace

// Works for a single pixel without any state, so callers may ask in any order. Coordinates are
// expected to lie inside the spec's width and height.
Rgb PatternAt(const ImageSpec& spec, int x, int y) {
    switch (spec.pattern) {
        case Pattern::Gradient:
            // Integer division, exact at both ends: with width 16, x = 1 gives 17 and x = 15 gives
            // 255. A side of one pixel gives 0 instead of dividing by zero.
            return {static_cast<uint8_t>(spec.width > 1 ? x * 255 / (spec.width - 1) : 0),
                    static_cast<uint8_t>(spec.height > 1 ? y * 255 / (spec.height - 1) : 0),
                    static_cast<uint8_t>((x + y) % 256)};
        case Pattern::Checker: {
            // Zero or negative cell sizes count as 1, which also avoids a division by zero.
            const int cell = spec.cell > 0 ? spec.cell : 1;
            // With cell 2, the pixel (3, 0) lies in square 1 + 0, which is odd, so it gets
            // `other`.
            return ((x / cell + y / cell) % 2 == 0) ? spec.solid : spec.other;
        }
        case Pattern::Solid:
            break;
    }
    return spec.solid;
}

std::vector<uint8_t> PatternPixels(const ImageSpec& spec) {
    std::vector<uint8_t> pixels;
    // The cast comes first so that the product is computed in size_t and not in int.
    pixels.reserve(size_t(spec.width) * spec.height * 3);
    for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x) {
            const Rgb c = PatternAt(spec, x, y);
            pixels.insert(pixels.end(), {c.r, c.g, c.b});
        }
    return pixels;
}

uint8_t GreyOf(Rgb c) {
    // The weights add up to 1000, so a grey colour keeps its value. The division truncates: (200,
    // 100, 50) gives 124200 / 1000 = 124.
    return static_cast<uint8_t>((c.r * 299 + c.g * 587 + c.b * 114) / 1000);
}

// Walks the pattern from the top and looks up where the reader put each pixel. The result is 0 for
// an exact match; lossy formats need a tolerance from the caller.
int MaxDifference(const uint8_t* pixels, int stride, int channels, const ImageSpec& spec,
                  Expect expect, bool bgr, bool bottomUp) {
    int worst = 0;
    for (int y = 0; y < spec.height; ++y) {
        // For bottom-up pixels, picture row 0 is the last row in memory. The offset is computed in
        // size_t, so `stride` must be positive.
        const uint8_t* row =
            pixels + static_cast<size_t>(stride) * (bottomUp ? spec.height - 1 - y : y);
        for (int x = 0; x < spec.width; ++x) {
            const Rgb c = PatternAt(spec, x, y);
            const uint8_t grey = GreyOf(c);
            uint8_t want[3] = {c.r, c.g, c.b};
            if (expect == Expect::Grey)
                want[0] = want[1] = want[2] = grey;
            if (expect == Expect::Mono)
                want[0] = want[1] = want[2] = grey >= 128 ? 255 : 0;
            const uint8_t* p = row + static_cast<size_t>(x) * channels;
            // A single channel is compared with want[0] alone, which is red under Expect::Colour
            // and grey otherwise. A fourth channel is ignored.
            for (int k = 0; k < (channels == 1 ? 1 : 3); ++k) {
                // For BGR data, k = 0 (red) is read from byte 2 and k = 2 (blue) from byte 0.
                const int got = p[channels == 1 ? 0 : (bgr ? 2 - k : k)];
                worst = std::max(worst, std::abs(got - want[channels == 1 ? 0 : k]));
            }
        }
    }
    return worst;
}

// Prepares the samples and the job, lets RunJpeg encode, then cleans up before it reports a
// failure.
std::string MakeJpeg(const ImageSpec& spec, JpegKind kind, int quality) {
    std::vector<uint8_t> pixels = PatternPixels(spec);
    JpegJob job;
    // The zeros make the cleanup below work even if RunJpeg fails early, and a null `out` tells
    // jpeg_mem_dest to allocate the buffer itself.
    std::memset(&job, 0, sizeof job);
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it.
    job.cinfo.err = jpeg_std_error(&job.err.pub);
    job.err.pub.error_exit = JpegErrorExit;
    job.width = spec.width, job.height = spec.height;
    // This describes the samples passed in. For RGB input, jpeg_set_defaults stores YCbCr in the
    // file.
    job.components = 3, job.space = JCS_RGB;
    job.quality = quality;
    job.progressive = kind == JpegKind::Progressive;
    std::vector<uint8_t> converted;
    if (kind == JpegKind::Grey) {
        for (size_t i = 0; i < pixels.size(); i += 3)
            converted.push_back(GreyOf({pixels[i], pixels[i + 1], pixels[i + 2]}));
        job.components = 1, job.space = JCS_GRAYSCALE;
    } else if (kind == JpegKind::Cmyk || kind == JpegKind::AdobeCmyk) {
        // No black ink: cyan, magenta, yellow are the complements of red, green, blue.
        // Adobe's writers store every ink inverted.
        const bool adobe = kind == JpegKind::AdobeCmyk;
        for (size_t i = 0; i < pixels.size(); i += 3) {
            // For (200, 100, 50) the plain kind stores 55, 155, 205, 0 and the Adobe kind 200,
            // 100, 50, 255.
            for (int k = 0; k < 3; ++k)
                converted.push_back(adobe ? pixels[i + k]
                                          : static_cast<uint8_t>(255 - pixels[i + k]));
            converted.push_back(adobe ? 255 : 0);
        }
        job.components = 4, job.space = JCS_CMYK, job.adobe = adobe;
    }
    // `converted` stays empty for the RGB kinds. The job only borrows the pointer, so both vectors
    // must outlive RunJpeg.
    job.pixels = converted.empty() ? pixels.data() : converted.data();
    const bool ok = RunJpeg(&job);
    std::string bytes;
    if (ok)
        bytes.assign(reinterpret_cast<char*>(job.out), job.outSize);
    // Runs on both paths. It does not release the memory destination's buffer, which is freed
    // separately once its bytes have been copied.
    jpeg_destroy_compress(&job.cinfo);
    std::free(job.out);
    if (!ok)
        throw std::runtime_error("JPEG writing failed");
    return bytes;
}

// Owns the libpng structs around RunPng, so they are destroyed after success and after an error
// jump alike. A partly written `bytes` is discarded by the throw.
std::string MakePng(const ImageSpec& spec, PngKind kind) {
    std::string bytes;
    PngJob job{nullptr, nullptr, &bytes};
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    job.info = png_create_info_struct(job.png);
    const bool ok = RunPng(&job, &spec, kind);
    png_destroy_write_struct(&job.png, &job.info);
    if (!ok)
        throw std::runtime_error("PNG writing failed");
    return bytes;
}

std::string MakeTiff(const ImageSpec& spec, TiffKind kind) {
    return WriteTiffThroughFile(spec, kind);
}

std::string MakeBmp(const ImageSpec& spec, BmpKind kind) {
    const int w = spec.width, h = spec.height;
    std::vector<uint8_t> indices;
    std::vector<Rgb> palette;
    if (kind == BmpKind::Palette8)
        palette = PaletteOf(spec, indices);
    const int bits = kind == BmpKind::Bgra32 ? 32 : kind == BmpKind::Palette8 ? 8 : 24;
    // BMP rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes and are
    // stored as 16.
    const size_t stride = (size_t(w) * bits / 8 + 3) / 4 * 4;
    const size_t paletteBytes = palette.size() * 4;
    // File header, info header and palette come before the pixels: 54 bytes without a palette, 62
    // with two colours.
    const size_t offset = 14 + 40 + paletteBytes;
    std::string s;
    s += "BM";
    Add32(s, static_cast<uint32_t>(offset + stride * h));
    Add32(s, 0);
    Add32(s, static_cast<uint32_t>(offset));
    Add32(s, 40);
    Add32(s, static_cast<uint32_t>(w));
    // A negative height, stored in two's complement, marks the rows as top-down. The row order
    // below must agree with it.
    Add32(s, static_cast<uint32_t>(kind == BmpKind::TopDown24 ? -h : h));
    Add16(s, 1);
    Add16(s, static_cast<uint32_t>(bits));
    Add32(s, 0);  // BI_RGB
    Add32(s, static_cast<uint32_t>(stride * h));
    Add32(s, 2835);
    Add32(s, 2835);
    Add32(s, static_cast<uint32_t>(palette.size()));
    Add32(s, 0);
    // Entries are blue, green, red and a zero byte, which is the four bytes per colour counted in
    // paletteBytes.
    for (const Rgb& c : palette) s += {char(c.b), char(c.g), char(c.r), 0};
    for (int fileRow = 0; fileRow < h; ++fileRow) {
        // Unless the file is top-down, its first row is the picture's bottom one: with h = 16,
        // file row 0 is y = 15.
        const int y = kind == BmpKind::TopDown24 ? fileRow : h - 1 - fileRow;
        std::string row;
        for (int x = 0; x < w; ++x) {
            const Rgb c = PatternAt(spec, x, y);
            if (bits == 8)
                row += char(indices[size_t(y) * w + x]);
            else
                row += {char(c.b), char(c.g), char(c.r)};
            if (bits == 32)
                row += char(255);
        }
        // Adds the padding that `stride` allows for; a row is never longer than that.
        row.resize(stride, '\0');
        s += row;
    }
    return s;
}

std::string MakeTga(const ImageSpec& spec, TgaKind kind) {
    const int w = spec.width, h = spec.height;
    const bool rle = kind == TgaKind::Rle24, grey = kind == TgaKind::Grey8;
    const int bits = kind == TgaKind::Bgra32 ? 32 : grey ? 8 : 24;
    // The fields not set below stay zero, which means no image ID and no colour map, so the pixels
    // follow the 18 header bytes directly.
    std::string s(18, '\0');
    // Image types: 2 is uncompressed true colour, 3 uncompressed grey, 10 run-length true colour.
    s[2] = static_cast<char>(grey ? 3 : rle ? 10 : 2);
    Put16(s, 12, static_cast<uint32_t>(w));
    Put16(s, 14, static_cast<uint32_t>(h));
    s[16] = static_cast<char>(bits);
    // Bit 0x20 puts the first row at the top, and the low four bits give the number of alpha bits
    // per pixel.
    s[17] = static_cast<char>((kind == TgaKind::TopDown24 ? 0x20 : 0) | (bits == 32 ? 8 : 0));
    for (int fileRow = 0; fileRow < h; ++fileRow) {
        const int y = kind == TgaKind::TopDown24 ? fileRow : h - 1 - fileRow;
        auto pixel = [&](int x) {
            const Rgb c = PatternAt(spec, x, y);
            if (grey)
                return std::string(1, char(GreyOf(c)));
            std::string p{char(c.b), char(c.g), char(c.r)};
            if (bits == 32)
                p += char(255);
            return p;
        };
        if (!rle) {
            for (int x = 0; x < w; ++x) s += pixel(x);
            continue;
        }
        // Runs of equal pixels as run packets, everything else as one-pixel raw packets.
        for (int x = 0; x < w;) {
            // A run stops at the end of the row and at 128 pixels, since a packet stores its
            // length minus one in seven bits.
            int run = 1;
            while (x + run < w && run < 128 && pixel(x + run) == pixel(x)) ++run;
            // The high bit marks a run: 5 equal pixels give 0x84, while a single one gives 0, a
            // raw packet of length one. A row of 300 equal pixels becomes runs of 128, 128 and 44.
            s += char(run > 1 ? 0x80 | (run - 1) : 0);
            s += pixel(x);
            x += run;
        }
    }
    return s;
}

// A `keep` beyond the end returns all the bytes.
std::string Truncated(const std::string& bytes, size_t keep) {
    return bytes.substr(0, std::min(keep, bytes.size()));
}

std::string Garbage(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    // The xorshift steps below would stay at zero forever, so seed 0 is replaced and gives the
    // same bytes as seed 1.
    uint32_t state = seed ? seed : 1;
    for (auto& c : s) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        c = static_cast<char>(state >> 24);
    }
    // No format's signature, and a TGA colour-map type that the format does not define.
    if (size > 0)
        s[0] = 'G';
    if (size > 1)
        s[1] = 7;
    return s;
}

std::string HostileImage(HostileFormat format, uint32_t width, uint32_t height) {
    const ImageSpec small{8, 8};
    switch (format) {
        case HostileFormat::Jpeg: {
            std::string s = MakeJpeg(small);
            // Starts behind the two-byte start marker. The bound keeps the patched bytes, up to i
            // + 8, inside the string.
            for (size_t i = 2; i + 9 < s.size(); ++i)
                if (uint8_t(s[i]) == 0xFF && uint8_t(s[i + 1]) == 0xC0) {
                    // Marker, length and precision take five bytes; height comes before width.
                    // Both fields hold 16 bits, so larger arguments are cut: 65536 is stored as 0.
                    PutBe16(s, i + 5, height);
                    PutBe16(s, i + 7, width);
                    return s;
                }
            throw std::runtime_error("no SOF0 marker");
        }
        case HostileFormat::Png: {
            std::string s = MakePng(small);
            // The 8-byte signature and the chunk's length and type take 16 bytes, so the width
            // sits at 16 and the height at 20.
            PutBe32(s, 16, width);
            PutBe32(s, 20, height);
            // The checksum covers the 4 type bytes and 13 data bytes from offset 12 on. Without
            // the new value a reader could reject the file for its CRC and never get to judge the
            // size.
            PutBe32(s, 29, Crc32(reinterpret_cast<const uint8_t*>(s.data()) + 12, 17));
            return s;
        }
        case HostileFormat::Tiff: {
            // A hand-made baseline RGB file whose one strip holds eight bytes.
            std::string s = "II*";
            s += '\0';
            Add32(s, 8);
            // Each row is tag, field type and value, sorted by tag as TIFF requires. Type 3 is a
            // 16-bit and type 4 a 32-bit number. The 0 for tag 273 only holds the place of the
            // data offset.
            const uint32_t entries[][3] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},
                                           {259, 3, 1},     {262, 3, 2},      {273, 4, 0},
                                           {277, 3, 3},     {278, 4, height}, {279, 4, 8}};
            const size_t count = sizeof entries / sizeof entries[0];
            // Header, entry count, nine entries of 12 bytes and the next-directory offset: 8 + 2 +
            // 108 + 4 = 122.
            const uint32_t dataAt = static_cast<uint32_t>(8 + 2 + count * 12 + 4);
            Add16(s, count);
            for (const auto& e : entries) {
                Add16(s, e[0]);
                Add16(s, e[1]);
                Add32(s, 1);
                // Writing 16-bit values as 32 bits is fine in this byte order, because the value
                // lands in the first two bytes of the field, where TIFF expects it.
                Add32(s, e[0] == 273 ? dataAt : e[2]);
            }
            // A zero offset ends the chain of directories.
            Add32(s, 0);
            s.append(8, '\x7f');
            return s;
        }
        case HostileFormat::Bmp: {
            std::string s = MakeBmp(small);
            // Width and height follow the 14-byte file header and the 4-byte info header size. The
            // stored file and image sizes still describe the 8 x 8 picture.
            Put32(s, 18, width);
            Put32(s, 22, height);
            return s;
        }
        case HostileFormat::Tga: {
            std::string s = MakeTga(small);
            // These fields hold 16 bits, so a width of 70000 is stored as 4464.
            Put16(s, 12, width);
            Put16(s, 14, height);
            return s;
        }
    }
    // Reached only with a value outside the enumerators, since every case returns or throws.
    return {};
}

}  // namespace lumora::test
