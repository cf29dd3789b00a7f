// Writers for small image files of known content, in every format the image reader takes,
// and for damaged and hostile variants of them. Everything is made in memory; WriteFile
// (temp_dir.h) puts the bytes on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumora::test {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

enum class Pattern {
    Gradient,  // r = x * 255 / (w - 1), g = y * 255 / (h - 1), b = (x + y) % 256
    Checker,   // squares of `cell` pixels, `solid` and `other` alternating, `solid` at 0, 0
    Solid,     // every pixel `solid`
};

struct ImageSpec {
    int width = 16;
    int height = 16;
    Pattern pattern = Pattern::Gradient;
    Rgb solid{200, 100, 50};
    Rgb other{10, 20, 240};
    int cell = 1;
};

// The colour the pattern gives at column x, row y (row 0 is the top).
Rgb PatternAt(const ImageSpec& spec, int x, int y);
// Every pixel, top row first, red-green-blue, rows unpadded.
std::vector<uint8_t> PatternPixels(const ImageSpec& spec);
// The grey level writers use for a grey variant of the pattern: (r * 299 + g * 587 + b * 114) /
// 1000.
uint8_t GreyOf(Rgb c);

// How the pixels a reader gives relate to the pattern: grey readers see GreyOf, one-bit
// readers see 0 or 255 (GreyOf >= 128).
enum class Expect { Colour, Grey, Mono };
// The largest difference of any component between the pixels at `pixels` (rows `stride`
// bytes apart, `channels` components each, 1 or >= 3) and the pattern. `bgr` and `bottomUp`
// say how the pixels are laid out.
int MaxDifference(const uint8_t* pixels, int stride, int channels, const ImageSpec& spec,
                  Expect expect = Expect::Colour, bool bgr = false, bool bottomUp = false);

enum class JpegKind { Rgb, Grey, Cmyk, AdobeCmyk, Progressive };
std::string MakeJpeg(const ImageSpec& spec, JpegKind kind = JpegKind::Rgb, int quality = 95);

// 16-bit kinds store each 8-bit value v as v * 257, so that any sound reduction gives v back.
enum class PngKind { Rgb8, Grey8, Grey1, Palette, Rgba8, GreyAlpha8, Rgb16, Interlaced };
std::string MakePng(const ImageSpec& spec, PngKind kind = PngKind::Rgb8);

enum class TiffKind { Rgb8, Grey8, Palette, Rgb16, Rgba8, Cmyk8, Lzw, Tiled, BottomUp };
std::string MakeTiff(const ImageSpec& spec, TiffKind kind = TiffKind::Rgb8);

enum class BmpKind { Bgr24, Bgra32, Palette8, TopDown24 };
std::string MakeBmp(const ImageSpec& spec, BmpKind kind = BmpKind::Bgr24);

enum class TgaKind { Bgr24, Bgra32, Rle24, Grey8, TopDown24 };
std::string MakeTga(const ImageSpec& spec, TgaKind kind = TgaKind::Bgr24);

// The first `keep` bytes.
std::string Truncated(const std::string& bytes, size_t keep);
// `size` bytes of deterministic noise that start like no image format.
std::string Garbage(size_t size, uint32_t seed = 1);

// Files whose header claims width x height while the data are tiny: a reader must refuse
// them from the header, before allocating for the claimed size.
enum class HostileFormat { Jpeg, Png, Tiff, Bmp, Tga };
std::string HostileImage(HostileFormat format, uint32_t width, uint32_t height);

}  // namespace lumora::test
