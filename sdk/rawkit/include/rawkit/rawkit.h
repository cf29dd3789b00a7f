// rawkit: the raw-file pieces shared by the camera SDK stand-ins and their tools.
//
// Our simulated cameras produce DNG files (the open TIFF-based raw format) under whatever
// extension their maker used (".dcr", ".tif"). WriteDng makes such a file from an ordinary 8-bit
// RGB picture: a 16-bit RGGB colour filter array, mosaicked with the inverse of a white balance,
// so that developing at that balance gives the picture back. Develop runs LibRaw over such files
// and over real camera raws. What DNG has no tag for travels as a small key/value set in the
// DNGPrivateData tag (50740): the bytes "Lumora\0" followed by "key=value\n" lines. Keys in use:
//
//   serial                  camera serial number
//   wb.capture              the camera's own white-balance code at capture (an integer)
//   wb.daylight, wb.tungsten, wb.fluorescent, wb.flash, wb.auto
//                           preset multipliers "r,g,b"
//   exposure                exposure time in seconds ("0.008")
//   aperture                f-number ("5.6")
//   iso                     ISO speed ("200")
//   focal                   focal length in millimetres ("50")
//
// Exposure, aperture, ISO and focal length are also written as the standard tags of an EXIF
// directory, and the capture date as DateTime, so that any raw tool shows them.
// Every failure raises rawkit::Error with a message that names the file and the reason.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace rawkit {

class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// White-balance multipliers: developing multiplies the red, green and blue sites by these.
struct Multipliers {
    double r = 1.0, g = 1.0, b = 1.0;
};

// The private key/value set (keys above; a key is [a-z0-9._-]+, a value has no line break).
using Values = std::map<std::string, std::string>;
std::string FormatMultipliers(const Multipliers& m);  // "r,g,b"
std::optional<Multipliers> ParseMultipliers(const std::string& text);

// An 8-bit RGB picture, top row first, `stride` bytes from one row to the next.
struct RgbView {
    const uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

struct DngSpec {
    std::string make = "Kodak";
    std::string model;       // Model and UniqueCameraModel; required
    std::string dateTime;    // "YYYY:MM:DD HH:MM:SS"; empty writes none
    int orientation = 1;     // TIFF orientation 1..8 of the stored sensor picture
    Multipliers balance;     // the light of the scene: each site is divided by its multiplier
    int whiteLevel = 65535;  // 256..65535
    Values values;           // the private set
    // RawDataUniqueID: a camera gives every picture one of its own, so that two shots of the
    // same scene in the same second are still two files. All zeros writes none.
    std::array<uint8_t, 16> uniqueId{};
    // The embedded preview's longest side at least (below twice that; the picture's own when
    // smaller): an 8-bit RGB sub-directory stored in the sensor's frame as cameras store
    // theirs, which browsers show without developing. 0 writes none.
    int previewSide = kDefaultPreviewSide;
    static constexpr int kDefaultPreviewSide = 256;
};

// A 3 x 3 matrix, row by row.
using Matrix3 = std::array<double, 9>;
Matrix3 Multiply(const Matrix3& a, const Matrix3& b);
// Linear sRGB (D65) to CIE XYZ.
Matrix3 SrgbToXyz();

// The colour of a simulated camera model's sensor. The models whose profiles ship (the DCS Pro
// cameras) see through dyes of their own; any other model sees with the sRGB primaries.
// WriteDng mosaics through the crosstalk and writes the colour matrix as ColorMatrix1, with D65
// as CalibrationIlluminant1: the sensor is linear, so one matrix serves every light.
struct SensorColour {
    Matrix3 crosstalk;    // linear sRGB -> linear camera RGB; rows sum to 1
    Matrix3 colorMatrix;  // XYZ (D65) -> linear camera RGB: DNG's ColorMatrix1
};
SensorColour SensorOf(const std::string& model);

// A fresh RawDataUniqueID for one shot.
std::array<uint8_t, 16> NewUniqueId();

// Writes `picture` (as it is to be seen: the sensor data are stored turned so that `orientation`
// shows them upright) as an uncompressed DNG with its preview. The file appears complete or not at
// all.
void WriteDng(const std::string& path, const RgbView& picture, const DngSpec& spec);
// The same file's bytes, made in memory (`name` names it in errors).
std::vector<uint8_t> DngBytes(const std::string& name, const RgbView& picture, const DngSpec& spec);

// A studio test card of width x height RGB pixels (rows unpadded): colour patches, a grey ramp
// and an arrow in the upper left corner pointing up. Simulated cameras shoot it by default.
std::vector<uint8_t> TestCard(int width, int height);

// The private set of a file WriteDng made; empty for any other TIFF or raw file. Raises only
// when the file cannot be read at all. By path only the directories and tags are read.
Values ReadValues(const std::string& path);
Values ReadValues(std::span<const uint8_t> file);

// The largest raw file read whole, as the picture kinds' own limit.
constexpr uint64_t kMaxRawFileBytes = 100'000'000;

// The whole of a raw file, opened as a regular file only (a FIFO or a device is refused at
// once) and at most kMaxRawFileBytes long. Raises Error naming the file and the reason.
std::vector<uint8_t> ReadRawFile(const std::string& path);

// Refuses (Error: "<name>: damaged raw file (...)") a TIFF-based raw whose directories hold
// what LibRaw would trust to its harm: a CFA pattern whose count is not rows x columns of its
// repeat, colours beyond 0..3, a repeat beyond 8 x 8, raw data of no size, of 0 or more than 32
// bits per sample, or with strips or tiles outside the file, a black level not below white.
// Identify and Develop run it on every file before LibRaw sees it; other formats pass.
void ScreenRawFile(const std::string& name, std::span<const uint8_t> file);

// What LibRaw tells of a raw file without developing it.
struct RawInfo {
    std::string make, model;
    std::string serial;         // the body's serial number where the file records one
    int width = 0, height = 0;  // the developed picture before orientation (sensor order)
    int flip = 0;               // LibRaw's flip: 0 none, 3 half turn, 5 quarter left, 6 right
    double iso = 0, shutter = 0, aperture = 0, focal = 0;
    int64_t timestamp = 0;  // capture time as the file records it, seconds since 1970
    Multipliers asShot;     // the camera's multipliers, green 1
};
RawInfo Identify(const std::string& path);
RawInfo Identify(std::span<const uint8_t> file);

// How development balances white when no multipliers are given.
enum class Balance {
    asShot,     // the camera's own multipliers (the daylight ones where the file has none)
    daylight,   // the sensor's daylight multipliers, from its colour matrix
    automatic,  // grey world over the picture
};

struct DevelopOptions {
    std::optional<Multipliers> balance;  // none: `preset` decides
    Balance preset = Balance::asShot;
    bool halfSize = false;      // one pixel per 2x2 sites: no demosaic, a quarter size
    bool linear = false;        // linear samples; else the sRGB tone curve
    bool cameraColour = false;  // leave the camera's colour space; else sRGB primaries
    int bits = 8;               // 8 or 16 bits per sample
    bool orient = true;         // turn the picture by the file's orientation
};

// Packed RGB rows of width * 3 samples, top row first; 16-bit samples in host byte order.
struct Developed {
    int width = 0, height = 0, bits = 8;
    std::vector<uint8_t> bytes;
    const uint16_t* samples16() const { return reinterpret_cast<const uint16_t*>(bytes.data()); }
};
Developed Develop(const std::string& path, const DevelopOptions& options);
Developed Develop(std::span<const uint8_t> file, const DevelopOptions& options);
// Where DevelopInto puts the picture: its top row, the bytes from one row to the next (at least
// width * 3 samples), and whether samples go blue-green-red.
struct Rows {
    uint8_t* top = nullptr;
    size_t stride = 0;
    bool bgr = false;
};
using RowsFor = std::function<Rows(int width, int height)>;
// Develops straight into the caller's memory, which `into` gives for the developed size (a null
// top refuses it), so that a large picture is held once.
void DevelopInto(std::span<const uint8_t> file, const DevelopOptions& options, const RowsFor& into);

// The preview a camera embeds in its raw file, as LibRaw unpacks it: a JPEG (bytes as
// stored) or a bitmap (width x height x 3 samples of 8 bits, top row first).
struct Preview {
    bool jpeg = false;
    int width = 0, height = 0;  // as the file's directories say; a JPEG's own header decides
    int flip = 0;               // the raw's orientation (RawInfo::flip): previews share it
    std::vector<uint8_t> bytes;
};
// The largest preview unpacked (a camera's full-size JPEG is a few megabytes).
constexpr uint64_t kMaxPreviewBytes = 64'000'000;
// The file's preview; none when it has none LibRaw can unpack. Raises Error for a file LibRaw
// cannot open or that fails the screening.
std::optional<Preview> ExtractPreview(std::span<const uint8_t> file, const std::string& name);
// The same for a file by path, opened as ReadRawFile opens it. Only what the screening and
// LibRaw look at is read (the directories and the preview), not the whole file; Identify and
// Develop by path read the same way.
std::optional<Preview> ExtractPreview(const std::string& path);

class ByteSource;

// A raw file opened once and asked for what it holds, each answer reading only what it needs:
// its facts (Identify, ReadValues) cost its directories and tags, its preview those and the
// preview's bytes; only a development reads the picture. Opened as ReadRawFile opens files (a
// regular file only, at most kMaxRawFileBytes), by path or through a descriptor the caller
// keeps (the file is opened again through /proc, so that the caller's descriptor, its mode and
// position stay the caller's), or over bytes in memory that must outlive it. A file cut after
// opening gives Error "<name>: the file ends before the data it points to (cut or damaged)"
// from whichever answer meets the cut. One caller at a time: calls on one RawFile are not
// synchronised.
class RawFile {
  public:
    // Raises Error "<path>: can't read the file (<reason>)".
    explicit RawFile(const std::string& path);
    // `name` stands for the file in errors.
    RawFile(int fd, const std::string& name);
    explicit RawFile(std::span<const uint8_t> bytes, const std::string& name = "raw data");
    RawFile(RawFile&&) noexcept;
    RawFile& operator=(RawFile&&) noexcept;
    ~RawFile();

    const std::string& Name() const { return name_; }
    // The size when opened.
    uint64_t Size() const;
    // The bytes read so far, by every answer together.
    uint64_t BytesRead() const;

    RawInfo Identify();
    Values ReadValues();
    std::optional<Preview> ExtractPreview();
    Developed Develop(const DevelopOptions& options);
    void DevelopInto(const DevelopOptions& options, const RowsFor& into);
    // The whole file, read from the file as it is now (Error when it is shorter than when it
    // was opened).
    std::vector<uint8_t> ReadAll();

  private:
    std::unique_ptr<ByteSource> source_;
    std::string name_;
};

// The C library's time zone is set up again by every local-time conversion while TZ is unset,
// under a lock of its own that the thread checker cannot see; the kit's conversions (LibRaw's
// reading of capture times among them) take this lock instead, and so should a stand-in's.
std::mutex& ClockLock();
// "YYYY:MM:DD HH:MM:SS" in local time, under the clock lock.
std::string LocalTimeText(int64_t seconds);

}  // namespace rawkit
