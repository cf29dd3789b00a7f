#include "pictures/standard_exif.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string_view>

#include "pictures/tiff_directory.h"

namespace lumora {
namespace {

// Texts longer than this are no camera names or dates; only their start is read.
constexpr size_t kMaxText = 128;
// Markers before the image data are few; a hostile file must not make us walk millions.
constexpr int kMaxMarkers = 64;

// Finds the EXIF APP1 segment among the markers before the first scan: the TIFF block's
// start and size in the stream.
bool FindExifBlock(ByteStream& in, uint64_t& start, uint64_t& size) {
    uint8_t soi[2];
    if (!in.ReadAt(0, soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8)
        return false;
    uint64_t at = 2;
    for (int n = 0; n < kMaxMarkers; ++n) {
        uint8_t head[4];
        if (!in.ReadAt(at, head, 4) || head[0] != 0xFF)
            return false;
        const uint8_t marker = head[1];
        if (marker == 0xDA || marker == 0xD9)
            return false;  // image data (or the end) before any EXIF block
        const uint32_t length = uint32_t(head[2]) << 8 | head[3];
        if (length < 2)
            return false;
        uint8_t id[6];
        if (marker == 0xE1 && length >= 2 + 6 + 8 && in.ReadAt(at + 4, id, 6) &&
            std::memcmp(id, "Exif\0\0", 6) == 0) {
            // A segment cut short by the end of the file keeps what is there.
            start = at + 10;
            size = std::min<uint64_t>(length - 8, in.Size() - start);
            return true;
        }
        at += 2 + uint64_t(length);
    }
    return false;
}

// Two or four decimal digits at p; -1 when they are not all digits.
int Digits(const char* p, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

}  // namespace

brx::cstring StandardExif::CameraModel() const {
    if (model.empty())
        return {};
    std::string_view k = make.view();
    brx::cstring firstWord(k.substr(0, k.find(' '))), lowerModel(model);
    firstWord.MakeLower();
    lowerModel.MakeLower();
    if (firstWord.empty() || lowerModel.view().find(firstWord.view()) != std::string_view::npos)
        return model;
    brx::cstring both(make);
    both.Add(" ").Add(model.view());
    return both;
}

brx::cstring StandardExif::SerialNumber() const {
    return bodySerialNumber.empty() ? cameraSerialNumber : bodySerialNumber;
}

uint32_t StandardExif::Date() const {
    // "YYYY:MM:DD HH:MM:SS"; unknown fields are written as spaces or zeros.
    std::string_view s = dateTimeOriginal.view();
    if (s.size() < 19 || s[4] != ':' || s[7] != ':' || s[10] != ' ' || s[13] != ':' || s[16] != ':')
        return 0;
    const char* p = s.data();
    const int year = Digits(p, 4), month = Digits(p + 5, 2), day = Digits(p + 8, 2),
              hour = Digits(p + 11, 2), minute = Digits(p + 14, 2), second = Digits(p + 17, 2);
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60)
        return 0;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t <= 0 || t > std::time_t(UINT32_MAX))
        return 0;
    return uint32_t(t);
}

bool ReadStandardExif(ByteStream& in, StandardExif& out) {
    uint64_t start = 0, size = 0;
    if (!FindExifBlock(in, start, size))
        return false;
    TiffDirectories tiff(in, start, size, TiffDirectories::Mode::Lenient);
    uint32_t first = 0;
    if (!tiff.ReadHeader(first))
        return false;
    // IFD0 describes the picture (IFD1, which follows it, the embedded thumbnail); the EXIF
    // directory is read alone.
    const auto keep = {tiff::kMake,
                       tiff::kModel,
                       tiff::kOrientation,
                       tiff::kExifDirectory,
                       tiff::kCameraSerialNumber,
                       tiff::kDateTimeOriginal,
                       tiff::kBodySerialNumber};
    tiff.ReadDirectory(first, false, keep);
    if (const TiffDirectories::Entry* e = tiff.Find(tiff::kExifDirectory))
        tiff.ReadDirectory(tiff.Scalar(*e), false, keep);

    StandardExif exif;
    auto text = [&](uint16_t tag) {
        const TiffDirectories::Entry* e = tiff.Find(tag);
        return e ? tiff.Text(*e, kMaxText) : brx::cstring();
    };
    exif.make = text(tiff::kMake);
    exif.model = text(tiff::kModel);
    exif.bodySerialNumber = text(tiff::kBodySerialNumber);
    exif.cameraSerialNumber = text(tiff::kCameraSerialNumber);
    exif.dateTimeOriginal = text(tiff::kDateTimeOriginal);
    if (const TiffDirectories::Entry* e = tiff.Find(tiff::kOrientation)) {
        const uint32_t v = tiff.Scalar(*e);
        if (e->type == 3 && v >= 1 && v <= 8)
            exif.orientation = v;
    }
    out = std::move(exif);
    return true;
}

}  // namespace lumora
