// DNG writing over libtiff: one uncompressed 16-bit CFA directory with the tags LibRaw needs,
// and a small RGB preview in a sub-directory.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "private_tags.h"
#include "rawkit/rawkit.h"

namespace rawkit {
namespace {

// sRGB-encoded 8-bit value -> linear light 0..1.
const std::array<double, 256>& LinearTable() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            double v = i / 255.0;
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

bool ValidKey(const std::string& key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    });
}

void CheckSpec(const std::string& path, const RgbView& picture, const DngSpec& spec) {
    auto fail = [&](const std::string& why) { throw Error(path + ": " + why); };
    if (!picture.data || picture.width < 2 || picture.height < 2 ||
        picture.stride < 3 * picture.width)
        fail("the picture is empty or smaller than 2 x 2");
    if (picture.width > 30000 || picture.height > 30000)
        fail("the picture is larger than 30000 pixels on a side");
    if (spec.model.empty())
        fail("no camera model given");
    if (spec.orientation < 1 || spec.orientation > 8)
        fail("orientation must be 1 to 8");
    if (spec.previewSide < 0 || spec.previewSide > 4096)
        fail("the preview's side must be 0 to 4096");
    if (spec.whiteLevel < 256 || spec.whiteLevel > 65535)
        fail("white level must be 256 to 65535");
    for (double m : {spec.balance.r, spec.balance.g, spec.balance.b})
        if (!(m > 0.0) || !std::isfinite(m))
            fail("white-balance multipliers must be above 0");
    for (const auto& [key, value] : spec.values) {
        if (!ValidKey(key))
            fail("bad private key '" + key + "'");
        if (value.find_first_of("\r\n", 0) != std::string::npos ||
            value.find('\0') != std::string::npos)
            fail("the value of '" + key + "' holds a line break");
    }
}

// Site values of the RGGB mosaic: linear light as the model's sensor sees it, divided by the
// balance, the channel with the smallest multiplier spanning the whole range.
std::vector<uint16_t> Mosaic(const RgbView& picture, const DngSpec& spec, int sw, int sh) {
    const auto& linear = LinearTable();
    const Matrix3 crosstalk = SensorOf(spec.model).crosstalk;
    const double smallest = std::min({spec.balance.r, spec.balance.g, spec.balance.b});
    const double scale[3] = {spec.balance.r, spec.balance.g, spec.balance.b};
    double gain[3];
    for (int c = 0; c < 3; ++c) gain[c] = smallest / scale[c] * spec.whiteLevel;
    std::vector<uint16_t> sites(static_cast<size_t>(sw) * sh);
    for (int sy = 0; sy < sh; ++sy) {
        for (int sx = 0; sx < sw; ++sx) {
            int dx, dy;
            DisplayPoint(spec.orientation, sx, sy, sw, sh, &dx, &dy);
            // RGGB: red at even row and column, blue at odd row and column, green elsewhere.
            int c = (sy & 1) + (sx & 1);
            const uint8_t* px = picture.data + static_cast<size_t>(dy) * picture.stride + 3 * dx;
            const double* see = &crosstalk[3 * c];
            double v = (see[0] * linear[px[0]] + see[1] * linear[px[1]] + see[2] * linear[px[2]]) *
                       gain[c];
            sites[static_cast<size_t>(sy) * sw + sx] = static_cast<uint16_t>(std::lround(v));
        }
    }
    return sites;
}

// The preview: the picture reduced by the largest whole box factor that leaves its longest
// side at least `side` (the size a desktop's large thumbnails need), then stored turned into
// the sensor's frame, 8-bit RGB rows. Its width and height come back in the sensor's frame.
std::vector<uint8_t> Preview(const RgbView& picture, const DngSpec& spec, int side, int* pw,
                             int* ph) {
    const int f = std::max(1, std::max(picture.width, picture.height) / side);
    const int dw = std::max(1, picture.width / f), dh = std::max(1, picture.height / f);
    std::vector<uint8_t> shown(size_t(dw) * dh * 3);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            for (int c = 0; c < 3; ++c) {
                unsigned sum = 0;
                for (int dy = 0; dy < f; ++dy)
                    for (int dx = 0; dx < f; ++dx)
                        sum += picture.data[size_t(y * f + dy) * picture.stride +
                                            size_t(x * f + dx) * 3 + c];
                shown[(size_t(y) * dw + x) * 3 + c] = uint8_t((sum + f * f / 2) / (f * f));
            }
    const bool turned = spec.orientation >= 5;
    *pw = turned ? dh : dw;
    *ph = turned ? dw : dh;
    std::vector<uint8_t> stored(shown.size());
    for (int sy = 0; sy < *ph; ++sy)
        for (int sx = 0; sx < *pw; ++sx) {
            int dx, dy;
            DisplayPoint(spec.orientation, sx, sy, *pw, *ph, &dx, &dy);
            std::memcpy(&stored[(size_t(sy) * *pw + sx) * 3], &shown[(size_t(dy) * dw + dx) * 3],
                        3);
        }
    return stored;
}

std::vector<uint8_t> PrivateData(const Values& values) {
    std::string text(kPrivateMagic, sizeof kPrivateMagic);
    for (const auto& [key, value] : values) text += key + "=" + value + "\n";
    return {text.begin(), text.end()};
}

double ValueOr(const Values& values, const char* key, double fallback) {
    auto it = values.find(key);
    if (it == values.end())
        return fallback;
    char* end = nullptr;
    double v = std::strtod(it->second.c_str(), &end);
    return end && *end == '\0' && std::isfinite(v) && v > 0 ? v : fallback;
}

// libtiff writes into memory: the stand-ins want the bytes, and a file is written whole
// afterwards, so that no half-made file ever stands under a name.
struct MemoryOut {
    std::vector<uint8_t> bytes;
    toff_t pos = 0;
};
tmsize_t OutRead(thandle_t h, void* buf, tmsize_t size) {
    auto* m = static_cast<MemoryOut*>(h);
    if (m->pos >= m->bytes.size())
        return 0;
    size_t n = std::min<size_t>(size_t(size), m->bytes.size() - m->pos);
    std::memcpy(buf, m->bytes.data() + m->pos, n);
    m->pos += n;
    return tmsize_t(n);
}
tmsize_t OutWrite(thandle_t h, void* buf, tmsize_t size) {
    auto* m = static_cast<MemoryOut*>(h);
    if (m->pos + size_t(size) > m->bytes.size())
        m->bytes.resize(m->pos + size_t(size));
    std::memcpy(m->bytes.data() + m->pos, buf, size_t(size));
    m->pos += size_t(size);
    return size;
}
toff_t OutSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemoryOut*>(h);
    toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->bytes.size() : 0;
    m->pos = base + off;
    return m->pos;
}
int OutClose(thandle_t) {
    return 0;
}
toff_t OutSize(thandle_t h) {
    return static_cast<MemoryOut*>(h)->bytes.size();
}
int OutMap(thandle_t, void**, toff_t*) {
    return 0;
}
void OutUnmap(thandle_t, void*, toff_t) {}

class TiffWriter {
  public:
    explicit TiffWriter(const std::string& name) {
        tif_ = TIFFClientOpen(name.c_str(), "w", &out_, OutRead, OutWrite, OutSeek, OutClose,
                              OutSize, OutMap, OutUnmap);
        if (!tif_)
            throw Error(name + ": can't start the file");
    }
    ~TiffWriter() {
        if (tif_)
            TIFFClose(tif_);
    }
    TIFF* get() { return tif_; }
    std::vector<uint8_t> Close() {
        TIFF* t = tif_;
        tif_ = nullptr;
        TIFFClose(t);
        return std::move(out_.bytes);
    }

  private:
    MemoryOut out_;
    TIFF* tif_ = nullptr;
};

// The permission bits a new file of ours gets: the process's umask read without changing it
// (umask() itself sets it, which would race with other threads making files).
mode_t NewFileMode() {
    mode_t mask = 077;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[128];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "Umask:", 6) == 0) {
                mask = mode_t(std::strtoul(line + 6, nullptr, 8)) & 0777;
                break;
            }
        std::fclose(status);
    }
    return 0666 & ~mask;
}

void WriteTags(TIFF* tif, const DngSpec& spec, int sw, int sh, uint64_t exifOffset) {
    static const uint8_t kDngVersion[4] = {1, 4, 0, 0};
    static const uint16_t kRepeat[2] = {2, 2};
    static const uint8_t kRggb[4] = {0, 1, 1, 2};
    // XYZ (D65) to the sensor's linear RGB, so that LibRaw's sRGB output is the picture the
    // file was made from.
    const Matrix3 matrix = SensorOf(spec.model).colorMatrix;
    float xyzToCamera[9];
    for (int i = 0; i < 9; ++i) xyzToCamera[i] = static_cast<float>(matrix[i]);
    const double smallest = std::min({spec.balance.r, spec.balance.g, spec.balance.b});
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
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, xyzToCamera);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, illuminant);
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    std::vector<uint8_t> priv = PrivateData(spec.values);
    TIFFSetField(tif, TIFFTAG_DNGPRIVATEDATA, static_cast<uint32_t>(priv.size()), priv.data());
    if (spec.uniqueId != std::array<uint8_t, 16>{})
        TIFFSetField(tif, TIFFTAG_RAWDATAUNIQUEID, spec.uniqueId.data());

    if (exifOffset)
        TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset);
    if (spec.previewSide > 0) {
        toff_t sub[1] = {0};  // libtiff fills it in as it writes the preview after this one
        TIFFSetField(tif, TIFFTAG_SUBIFD, 1, sub);
    }
}

// The preview's directory, written as the raw directory's sub-directory.
void WritePreview(TIFF* tif, const std::string& name, const RgbView& picture, const DngSpec& spec) {
    int pw = 0, ph = 0;
    const std::vector<uint8_t> preview = Preview(picture, spec, spec.previewSide, &pw, &ph);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(pw));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(ph));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip: readers take a preview's pixels from its first strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(ph));
    for (int row = 0; row < ph; ++row)
        if (TIFFWriteScanline(tif, const_cast<uint8_t*>(preview.data()) + size_t(row) * pw * 3, row,
                              0) < 0)
            throw Error(name + ": writing failed");
    if (!TIFFWriteDirectory(tif))
        throw Error(name + ": writing failed");
}

// The capture values as an EXIF directory, written ahead of the main one (which points to it);
// 0 when there are none.
uint64_t WriteExif(TIFF* tif, const Values& v) {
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
    if (iso > 0 && iso < 65536) {
        uint16_t speed = static_cast<uint16_t>(iso);
        TIFFSetField(tif, EXIFTAG_ISOSPEEDRATINGS, 1, &speed);
    }
    if (focal > 0)
        TIFFSetField(tif, EXIFTAG_FOCALLENGTH, focal);
    uint64_t offset = 0;
    if (!TIFFWriteCustomDirectory(tif, &offset))
        offset = 0;
    TIFFFreeDirectory(tif);
    TIFFCreateDirectory(tif);
    return offset;
}

}  // namespace

std::array<uint8_t, 16> NewUniqueId() {
    std::array<uint8_t, 16> id{};
    if (::getrandom(id.data(), id.size(), 0) != ssize_t(id.size()))
        throw Error("no random bytes for a raw file's unique id");
    return id;
}

std::vector<uint8_t> DngBytes(const std::string& name, const RgbView& picture,
                              const DngSpec& spec) {
    CheckSpec(name, picture, spec);
    const bool turned = spec.orientation >= 5;
    const int sw = turned ? picture.height : picture.width;
    const int sh = turned ? picture.width : picture.height;
    std::vector<uint16_t> sites = Mosaic(picture, spec, sw, sh);

    TiffWriter writer(name);
    TIFF* tif = writer.get();
    uint64_t exif = WriteExif(tif, spec.values);
    WriteTags(tif, spec, sw, sh, exif);
    for (int row = 0; row < sh; ++row)
        if (TIFFWriteScanline(tif, sites.data() + static_cast<size_t>(row) * sw, row, 0) < 0)
            throw Error(name + ": writing failed");
    if (!TIFFWriteDirectory(tif))
        throw Error(name + ": writing failed");
    if (spec.previewSide > 0)
        WritePreview(tif, name, picture, spec);
    return writer.Close();
}

void WriteDng(const std::string& path, const RgbView& picture, const DngSpec& spec) {
    std::vector<uint8_t> bytes = DngBytes(path, picture, spec);
    // Written beside the target and renamed over it, so that a reader never sees half a file
    // and a failure leaves an earlier file as it was. The temporary name is unpredictable and
    // made exclusively (mode 0600), so a link planted beside the target is never written
    // through; the finished file gets the mode any new file of ours would.
    std::string temp = path + ".XXXXXX.part";
    const int fd = ::mkostemps(temp.data(), 5, O_CLOEXEC);
    if (fd < 0)
        throw Error(path + ": can't create the file (" + std::strerror(errno) + ")");
    auto fail = [&](const char* what) {
        const int e = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        throw Error(path + ": " + what + " (" + std::strerror(e) + ")");
    };
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            fail("writing failed");
        }
        done += size_t(n);
    }
    if (::fchmod(fd, NewFileMode()) != 0)
        fail("can't write the file");
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        throw Error(path + ": writing failed (" + std::strerror(e) + ")");
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        throw Error(path + ": can't write the file (" + std::strerror(e) + ")");
    }
}

}  // namespace rawkit
