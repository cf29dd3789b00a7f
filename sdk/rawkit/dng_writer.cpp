// DNG writing over libtiff: one uncompressed 16-bit CFA directory with the tags LibRaw needs.
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sdk/rawkit/private_tags.h"
#include "sdk/rawkit/rawkit.h"

namespace rawkit {
namespace {

// sRGB-encoded 8-bit value -> linear light 0..1.
const std::array<double, 256>& LinearTable() {
    // Built once, on first use, and shared by later calls; the initialisation of a function-level
    // static is thread-safe.
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            double v = i / 255.0;
            // The standard sRGB decoding: a straight line near black, a power curve above it.
            // Value 10 (0.0392) still falls on the line, 11 (0.0431) on the curve, and 255 gives
            // 1.0.
            t[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

// Where stored (sensor) pixel (sx, sy) of a sw x sh sensor picture is seen, for each TIFF
// orientation: 1 as stored, 2 mirrored, 3 half turn, 4 flipped, 5 transposed, 6 to be turned a
// quarter clockwise, 7 transverse, 8 to be turned a quarter anticlockwise.
void DisplayPoint(int orientation, int sx, int sy, int sw, int sh, int* dx, int* dy) {
    // Orientations 5 to 8 swap the axes, so the seen picture is sh wide and sw high. For a 4 x 2
    // sensor with orientation 6, stored (0, 0) is seen at (1, 0), the upper right corner of a 2 x
    // 4 picture.
    switch (orientation) {
        case 2:
            *dx = sw - 1 - sx, *dy = sy;
            break;
        case 3:
            *dx = sw - 1 - sx, *dy = sh - 1 - sy;
            break;
        case 4:
            *dx = sx, *dy = sh - 1 - sy;
            break;
        case 5:
            *dx = sy, *dy = sx;
            break;
        case 6:
            *dx = sh - 1 - sy, *dy = sx;
            break;
        case 7:
            *dx = sh - 1 - sy, *dy = sw - 1 - sx;
            break;
        case 8:
            *dx = sy, *dy = sw - 1 - sx;
            break;
        default:
            *dx = sx, *dy = sy;
            break;
    }
}

// Leaving out '=' and line breaks keeps the "key=value" lines of PrivateData unambiguous: the
// first '=' on a line ends the key.
bool ValidKey(const std::string& key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    });
}

// Runs before WriteDng creates a file, so a refused spec leaves nothing on disk. The later steps
// rely on these limits and do not check them again.
void CheckSpec(const std::string& path, const RgbView& picture, const DngSpec& spec) {
    auto fail = [&](const std::string& why) { throw Error(path + ": " + why); };
    // The stride may exceed three bytes per pixel, which allows padded rows, but a smaller one
    // would make rows overlap. Two pixels each way is the least that holds one full RGGB cell.
    if (!picture.data || picture.width < 2 || picture.height < 2 ||
        picture.stride < 3 * picture.width)
        fail("the picture is empty or smaller than 2 x 2");
    if (picture.width > 30000 || picture.height > 30000)
        fail("the picture is larger than 30000 pixels on a side");
    if (spec.model.empty())
        fail("no camera model given");
    if (spec.orientation < 1 || spec.orientation > 8)
        fail("orientation must be 1 to 8");
    // The upper limit keeps the site values within the 16-bit samples that Mosaic stores.
    if (spec.whiteLevel < 256 || spec.whiteLevel > 65535)
        fail("white level must be 256 to 65535");
    // The multipliers are used as divisors in Mosaic and WriteTags. The negated comparison also
    // catches NaN, and isfinite catches infinity.
    for (double m : {spec.balance.r, spec.balance.g, spec.balance.b})
        if (!(m > 0.0) || !std::isfinite(m))
            fail("white-balance multipliers must be above 0");
    for (const auto& [key, value] : spec.values) {
        if (!ValidKey(key))
            fail("bad private key '" + key + "'");
        // A line break inside a value would end its line early and turn the rest into a false
        // entry.
        if (value.find_first_of("\r\n", 0) != std::string::npos ||
            value.find('\0') != std::string::npos)
            fail("the value of '" + key + "' holds a line break");
    }
}

// Site values of the RGGB mosaic: linear light divided by the balance, the channel with the
// smallest multiplier spanning the whole range.
std::vector<uint16_t> Mosaic(const RgbView& picture, const DngSpec& spec, int sw, int sh) {
    const auto& linear = LinearTable();
    // Dividing by the multipliers alone could exceed the white level when one is below 1; taking
    // the smallest as the reference keeps each gain at or below it. With balance 2, 1, 1.5 and
    // white level 65535 the gains are 32767.5, 65535 and 43690.
    const double smallest = std::min({spec.balance.r, spec.balance.g, spec.balance.b});
    const double scale[3] = {spec.balance.r, spec.balance.g, spec.balance.b};
    double gain[3];
    for (int c = 0; c < 3; ++c) gain[c] = smallest / scale[c] * spec.whiteLevel;
    std::vector<uint16_t> sites(static_cast<size_t>(sw) * sh);
    for (int sy = 0; sy < sh; ++sy) {
        for (int sx = 0; sx < sw; ++sx) {
            int dx, dy;
            // The loop runs over stored sites and looks up where each one is seen, so every site
            // gets exactly one value whatever the orientation.
            DisplayPoint(spec.orientation, sx, sy, sw, sh, &dx, &dy);
            // RGGB: red at even row and column, blue at odd row and column, green elsewhere.
            int c = (sy & 1) + (sx & 1);
            // Rows are stepped by the stride, not by the width, because the picture may be padded.
            // The sum c doubles as the channel offset within the RGB pixel.
            const uint8_t* px = picture.data + static_cast<size_t>(dy) * picture.stride + 3 * dx;
            double v = linear[px[c]] * gain[c];
            sites[static_cast<size_t>(sy) * sw + sx] = static_cast<uint16_t>(std::lround(v));
        }
    }
    return sites;
}

std::vector<uint8_t> PrivateData(const Values& values) {
    // The explicit length keeps the terminating zero, which a plain C-string constructor would
    // drop. With iso=200 as the sole entry the block is 7 + 8 = 15 bytes.
    std::string text(kPrivateMagic, sizeof kPrivateMagic);
    for (const auto& [key, value] : values) text += key + "=" + value + "\n";
    return {text.begin(), text.end()};
}

// The whole text must be one finite number above 0; otherwise the fallback is returned. "5.6"
// gives 5.6, while "5.6mm" is rejected because parsing stops before the end.
double ValueOr(const Values& values, const char* key, double fallback) {
    auto it = values.find(key);
    if (it == values.end())
        return fallback;
    char* end = nullptr;
    double v = std::strtod(it->second.c_str(), &end);
    return end && *end == '\0' && std::isfinite(v) && v > 0 ? v : fallback;
}

// Owns the open TIFF handle, so an exception on the way still closes it.
class TiffWriter {
  public:
    TiffWriter(const std::string& path) : path_(path) {
        tif_ = TIFFOpen(path.c_str(), "w");
        if (!tif_)
            throw Error(path + ": can't create the file (" + std::strerror(errno) + ")");
    }
    ~TiffWriter() {
        if (tif_)
            TIFFClose(tif_);
    }
    TIFF* get() { return tif_; }
    void Close() {
        TIFF* t = tif_;
        // Cleared before closing so that the destructor does not close the handle a second time.
        tif_ = nullptr;
        TIFFClose(t);
    }

  private:
    std::string path_;
    TIFF* tif_ = nullptr;
};

// Must run before the first scanline, since libtiff fixes the picture's layout once data are
// written, and after WriteExif, which replaces the current directory.
void WriteTags(TIFF* tif, const DngSpec& spec, int sw, int sh, uint64_t exifOffset) {
    static const uint8_t kDngVersion[4] = {1, 4, 0, 0};
    static const uint16_t kRepeat[2] = {2, 2};
    // Row by row, 0 red, 1 green, 2 blue: the same layout that Mosaic computes from the row and
    // column parity.
    static const uint8_t kRggb[4] = {0, 1, 1, 2};
    // XYZ (D65) to linear sRGB: the camera sees with the sRGB primaries, so that LibRaw's sRGB
    // output is the picture the file was made from.
    static const float kXyzToCamera[9] = {3.2404542f,  -1.5371385f, -0.4985314f,
                                          -0.9692660f, 1.8760108f,  0.0415560f,
                                          0.0556434f,  -0.2040259f, 1.0572252f};
    const double smallest = std::min({spec.balance.r, spec.balance.g, spec.balance.b});
    // The neutral is what a white surface records, the inverse of the multipliers: balance 2, 1,
    // 1.5 gives 0.5, 1, 0.667. A reader inverts it to recover the as-shot balance, so it must
    // match the gains in Mosaic.
    const float neutral[3] = {static_cast<float>(smallest / spec.balance.r),
                              static_cast<float>(smallest / spec.balance.g),
                              static_cast<float>(smallest / spec.balance.b)};
    const uint32_t white = static_cast<uint32_t>(spec.whiteLevel);
    const uint16_t illuminant = 21;  // D65

    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(sw));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(sh));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);  // colour filter array
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, static_cast<uint16_t>(spec.orientation));
    // Aims at strips of about 64 KiB, at two bytes per site: a sensor width of 1524 gives 65536 /
    // 3048 = 21 rows. At least one row is kept however wide the picture is.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(std::max(1, 65536 / (2 * sw))));
    TIFFSetField(tif, TIFFTAG_MAKE, spec.make.c_str());
    TIFFSetField(tif, TIFFTAG_MODEL, spec.model.c_str());
    TIFFSetField(tif, TIFFTAG_SOFTWARE, "lumora rawkit");
    if (!spec.dateTime.empty())
        TIFFSetField(tif, TIFFTAG_DATETIME, spec.dateTime.c_str());
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, kRepeat);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, kRggb);
    TIFFSetField(tif, TIFFTAG_DNGVERSION, kDngVersion);
    TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, kDngVersion);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, spec.model.c_str());
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, kXyzToCamera);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, illuminant);
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    std::vector<uint8_t> priv = PrivateData(spec.values);
    TIFFSetField(tif, TIFFTAG_DNGPRIVATEDATA, static_cast<uint32_t>(priv.size()), priv.data());

    // Zero means that no EXIF directory was written, so the main directory gets no pointer to one.
    if (exifOffset)
        TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset);
}

// The capture values as an EXIF directory, written ahead of the main one (which points to it);
// 0 when there are none.
uint64_t WriteExif(TIFF* tif, const Values& v) {
    // A fallback of 0 marks a value as absent or unusable, as ValueOr otherwise returns numbers
    // above 0.
    double exposure = ValueOr(v, "exposure", 0), aperture = ValueOr(v, "aperture", 0);
    double iso = ValueOr(v, "iso", 0), focal = ValueOr(v, "focal", 0);
    if (exposure <= 0 && aperture <= 0 && iso <= 0 && focal <= 0)
        return 0;
    if (TIFFCreateEXIFDirectory(tif) != 0)
        return 0;
    if (exposure > 0)
        TIFFSetField(tif, EXIFTAG_EXPOSURETIME, exposure);
    if (aperture > 0)
        TIFFSetField(tif, EXIFTAG_FNUMBER, aperture);
    // The EXIF speed field holds 16 bits, so a larger ISO is left out here; it still travels in
    // the private data.
    if (iso > 0 && iso < 65536) {
        uint16_t speed = static_cast<uint16_t>(iso);
        TIFFSetField(tif, EXIFTAG_ISOSPEEDRATINGS, 1, &speed);
    }
    if (focal > 0)
        TIFFSetField(tif, EXIFTAG_FOCALLENGTH, focal);
    uint64_t offset = 0;
    // A failed EXIF write does not stop the DNG: the offset of 0 makes WriteTags skip the link,
    // and the values remain in the private data.
    if (!TIFFWriteCustomDirectory(tif, &offset))
        offset = 0;
    // The EXIF directory is still the current one, so it is dropped and a fresh main directory
    // started; otherwise WriteTags would set the picture tags on the EXIF fields.
    TIFFFreeDirectory(tif);
    TIFFCreateDirectory(tif);
    return offset;
}

}  // namespace

void WriteDng(const std::string& path, const RgbView& picture, const DngSpec& spec) {
    CheckSpec(path, picture, spec);
    // Orientations 5 to 8 swap the sides: a 1012 x 1524 upright picture with orientation 6 is
    // stored as a 1524 x 1012 sensor picture.
    const bool turned = spec.orientation >= 5;
    const int sw = turned ? picture.height : picture.width;
    const int sh = turned ? picture.width : picture.height;
    std::vector<uint16_t> sites = Mosaic(picture, spec, sw, sh);

    // Written beside the target and renamed over it, so that a reader never sees half a file
    // and a failure leaves an earlier file as it was.
    std::string temp = path + ".part";
    {
        // The scope ends the writer's life before the rename. The temporary file lies in the
        // target's own directory, so the rename stays within one file system and replaces the
        // target in one step.
        TiffWriter writer(temp);
        TIFF* tif = writer.get();
        uint64_t exif = WriteExif(tif, spec.values);
        WriteTags(tif, spec, sw, sh, exif);
        for (int row = 0; row < sh; ++row) {
            if (TIFFWriteScanline(tif, sites.data() + static_cast<size_t>(row) * sw, row, 0) < 0) {
                // The partial file is unlinked while still open, which POSIX permits; the writer's
                // destructor closes the handle as the exception leaves the scope.
                std::remove(temp.c_str());
                throw Error(path + ": writing failed");
            }
        }
        if (!TIFFWriteDirectory(tif)) {
            std::remove(temp.c_str());
            throw Error(path + ": writing failed");
        }
        // Closing flushes what libtiff still buffers, so it has to come before the file takes its
        // final name.
        writer.Close();
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        // Saved first because the remove call may overwrite errno before the message is built.
        int e = errno;
        std::remove(temp.c_str());
        throw Error(path + ": can't write the file (" + std::strerror(e) + ")");
    }
}

}  // namespace rawkit
