/*
 * Takes the camera's data out of the EXIF block that opens a JPEG. ReadCameraData checks the
 * 12-byte head, walks the TIFF directories while collecting a short list of tags, then copies the
 * maker note and the thumbnail into the caller's CameraData. The CameraData accessors decode fixed
 * offsets of that copied note on each call, so they mean something only after a successful read.
 * DecodeCameraDate turns the raw date and time words that two of them return into seconds.
 */
#include "pictures/exif_reader.h"

#include <cstring>

#include "pictures/tiff_directory.h"

namespace lumora {
namespace {

constexpr uint64_t kTiffStart = 12;  // the TIFF header follows the 12-byte APP1 header

uint32_t BigEndian32(const uint8_t* p) {
    // Widened before shifting: a promoted int would overflow into its sign bit for a first byte of
    // 0x80 or more.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

bool ReadCameraData(ByteStream& in, CameraData& out, brx::cstring* error) {
    auto fail = [&](const char* why) {
        if (error)
            error->Set(why);
        return false;
    };
    uint8_t head[12];
    // Two bytes of start marker, two of APP1 marker and two of length come before "Exif", hence
    // offset 6.
    if (!in.ReadAt(0, head, sizeof head) || std::memcmp(head + 6, "Exif", 4) != 0)
        return fail("no EXIF header");
    // Cannot wrap below zero, since the 12-byte read above succeeded.
    const uint64_t size = in.Size() - kTiffStart;
    TiffDirectories tiff(in, kTiffStart, size, TiffDirectories::Mode::Strict, error);
    uint32_t first = 0;
    if (!tiff.ReadHeader(first))
        return false;
    // IFD0's chain holds the thumbnail's directory; the EXIF and interoperability
    // directories are read alone, without the directories their next offsets name.
    const auto keep = {tiff::kExifDirectory,   tiff::kInteropDirectory, tiff::kMakerNote,
                       tiff::kStripOffsets,    tiff::kImageWidth,       tiff::kImageLength,
                       tiff::kStripByteCounts, tiff::kSamplesPerPixel};
    if (!tiff.ReadDirectory(first, true, keep))
        return false;
    // The order matters: the interoperability pointer normally stands inside the EXIF directory,
    // so it can be found only once that one is read.
    for (uint16_t pointer : {tiff::kExifDirectory, tiff::kInteropDirectory}) {
        const TiffDirectories::Entry* e = tiff.Find(pointer);
        if (e && !tiff.ReadDirectory(tiff.Scalar(*e), false, keep))
            return false;
    }
    const TiffDirectories::Entry *note = tiff.Find(tiff::kMakerNote),
                                 *strip = tiff.Find(tiff::kStripOffsets),
                                 *width = tiff.Find(tiff::kImageWidth),
                                 *length = tiff.Find(tiff::kImageLength),
                                 *bytes = tiff.Find(tiff::kStripByteCounts),
                                 *samples = tiff.Find(tiff::kSamplesPerPixel);
    if (!note || !strip || !width || !length || !bytes || !samples)
        return fail("required tag missing");

    if (!tiff.ReadAt(tiff.Scalar(*note), out.makerNote, kMakerNoteSize))
        return fail("maker note outside the file");
    out.thumbWidth = tiff.Scalar(*width);
    out.thumbHeight = tiff.Scalar(*length);
    out.samplesPerPixel = tiff.Scalar(*samples);
    uint32_t count = tiff.Scalar(*bytes);
    // Checked before the resize, so that a false count cannot demand up to 4 GB of memory.
    if (count > size)
        return fail("thumbnail outside the file");
    out.thumbnail.resize(count);
    if (!tiff.ReadAt(tiff.Scalar(*strip), out.thumbnail.data(), count))
        return fail("thumbnail outside the file");
    return true;
}

namespace {

// One decimal digit per nibble: 0x59 gives 5 * 10 + 9 = 59.
int Bcd(uint32_t byte) {
    return int((byte >> 4) & 0xF) * 10 + int(byte & 0xF);
}

}  // namespace

brx::cstring CameraData::Model() const {
    const char* text = reinterpret_cast<const char*>(makerNote + 40);
    // The length is capped at the 984 bytes left in the note, as the text may lack a terminator.
    return brx::cstring(text, strnlen(text, kMakerNoteSize - 40));
}
brx::cstring CameraData::SerialNumber() const {
    brx::cstring s;
    s.Format("%d", int32_t(BigEndian32(makerNote + 72)));
    return s;
}
uint32_t CameraData::ImageWidth() const {
    return BigEndian32(makerNote + 108);
}
uint32_t CameraData::ImageHeight() const {
    return BigEndian32(makerNote + 112);
}
uint32_t CameraData::ColorFlag() const {
    return BigEndian32(makerNote + 124);
}
uint32_t CameraData::DateWord() const {
    return BigEndian32(makerNote + 172);
}
uint32_t CameraData::TimeWord() const {
    return BigEndian32(makerNote + 176);
}

// Example: date 0x00123199 with time 0x00235958 is 31 December 1999, 23:59:58; the top byte of
// both words is ignored.
uint32_t DecodeCameraDate(uint32_t dateWord, uint32_t timeWord) {
    std::tm tm{};
    tm.tm_sec = Bcd(timeWord & 0xFF);
    tm.tm_min = Bcd((timeWord >> 8) & 0xFF);
    tm.tm_hour = Bcd((timeWord >> 16) & 0xFF);
    tm.tm_mday = Bcd((dateWord >> 8) & 0xFF);
    tm.tm_mon = Bcd((dateWord >> 16) & 0xFF) - 1;
    int year = Bcd(dateWord & 0xFF);
    // tm_year counts from 1900: 05 becomes 105, which is 2005, while 70 to 99 stay in the 1900s.
    tm.tm_year = year < 70 ? year + 100 : year;
    tm.tm_isdst = 0;
    std::time_t t = std::mktime(&tm);
    // mktime reports failure as -1, which the first test catches along with times before 1970.
    if (t < 0 || t > std::time_t(UINT32_MAX))
        return 0;
    return uint32_t(t);
}

}  // namespace lumora
