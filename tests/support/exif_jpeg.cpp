/*
 * Lays out an EXIF block byte by byte and splices it into a finished JPEG. WithExif sorts the
 * requested tags into two field lists, Tiff::Directory turns each list into a directory followed
 * by its data, and the result is wrapped in an APP1 segment. Offsets inside the block count from
 * its TIFF header, so they hold wherever the segment is inserted. Fields are added in ascending
 * tag order, as TIFF requires, and a new one must keep to that. QuadrantJpeg draws a picture to
 * put such a block into.
 */
#include "support/exif_jpeg.h"

#include <stdexcept>
#include <vector>

#include "brx/jpeg.h"
#include "brx/snap.h"

namespace lumora::test {
namespace {

struct Field {
    uint16_t tag;
    uint16_t type;  // 2 ASCII, 3 SHORT, else one 4-byte value
    std::string text;
    uint32_t value = 0;
};

class Tiff {
  public:
    explicit Tiff(bool big) : big_(big) {}
    // The cast to char keeps the low eight bits: 274 (0x0112) is written 01 12 in big-endian order
    // and 12 01 in little-endian.
    void U16(std::string& s, uint32_t v) const {
        s += char(big_ ? v >> 8 : v);
        s += char(big_ ? v : v >> 8);
    }
    void U32(std::string& s, uint32_t v) const {
        U16(s, big_ ? v >> 16 : v & 0xFFFF);
        U16(s, big_ ? v & 0xFFFF : v >> 16);
    }
    // A directory at `at` with its values after it (texts longer than 4 bytes, NUL included);
    // answers the directory with its data.
    std::string Directory(uint32_t at, const std::vector<Field>& fields) const {
        std::string dir, data;
        // Values start after the 2-byte count, the 12-byte entries and the 4-byte link to the next
        // directory: three fields at 8 put them at 8 + 2 + 36 + 4 = 50.
        const uint32_t dataAt = at + 2 + 12 * uint32_t(fields.size()) + 4;
        U16(dir, uint32_t(fields.size()));
        for (const Field& f : fields) {
            U16(dir, f.tag);
            U16(dir, f.type);
            if (f.type == 2) {
                std::string text = f.text + '\0';
                U32(dir, uint32_t(text.size()));
                // A value of up to four bytes stands in the entry itself, where a longer one has
                // its offset: "abc" with its NUL just fits.
                if (text.size() <= 4) {
                    text.resize(4, '\0');
                    dir += text;
                } else {
                    U32(dir, dataAt + uint32_t(data.size()));
                    data += text;
                    // Keeps the next value, and a directory placed after this data, on an even
                    // offset. The padding is not part of the count written above.
                    if (data.size() % 2)
                        data += '\0';
                }
            } else if (f.type == 3) {
                // A SHORT fills the first two bytes of the value field in either byte order;
                // writing it with U32 would put it in the last two in a big-endian file.
                U32(dir, 1);
                U16(dir, f.value);
                U16(dir, 0);
            } else {
                U32(dir, 1);
                U32(dir, f.value);
            }
        }
        U32(dir, 0);  // no next directory
        return dir + data;
    }

  private:
    bool big_;
};

}  // namespace

std::string WithExif(const std::string& jpeg, const ExifTags& tags) {
    if (jpeg.size() < 4 || uint8_t(jpeg[0]) != 0xFF || uint8_t(jpeg[1]) != 0xD8)
        throw std::runtime_error("EXIF fixture: not a JPEG");
    const Tiff t(tags.bigEndian);
    std::vector<Field> exif;
    if (!tags.dateTimeOriginal.empty())
        exif.push_back({36867, 2, tags.dateTimeOriginal});
    exif.push_back({41729, 7, "", 1});  // SceneType, as cameras write it; nobody reads it
    if (!tags.bodySerialNumber.empty())
        exif.push_back({42033, 2, tags.bodySerialNumber});

    std::vector<Field> ifd0;
    if (!tags.make.empty())
        ifd0.push_back({271, 2, tags.make});
    if (!tags.model.empty())
        ifd0.push_back({272, 2, tags.model});
    if (tags.orientation)
        ifd0.push_back({274, 3, "", uint32_t(tags.orientation)});
    // The offset of the EXIF directory is not known yet; 0 holds its place until IFD0 has been
    // measured.
    ifd0.push_back({34665, 4, "", 0});
    if (!tags.cameraSerialNumber.empty())
        ifd0.push_back({50735, 2, tags.cameraSerialNumber});

    // IFD0 at 8; the EXIF directory right after IFD0 and its data.
    const uint32_t ifd0At = 8;
    // Built once just for its size, which does not depend on the placeholder's value. With only an
    // orientation set, IFD0 has two entries and takes 2 + 24 + 4 = 30 bytes, so the EXIF directory
    // goes to 38.
    const uint32_t exifAt = uint32_t(ifd0At + t.Directory(ifd0At, ifd0).size());
    for (Field& f : ifd0)
        if (f.tag == 34665)
            f.value = exifAt;
    std::string tiff = tags.bigEndian ? "MM" : "II";
    t.U16(tiff, 42);
    t.U32(tiff, ifd0At);
    tiff += t.Directory(ifd0At, ifd0);
    tiff += t.Directory(exifAt, exif);

    // The segment length counts its own two bytes and the six of the "Exif" identifier but not the
    // FF E1 marker. It must fit 16 bits, which leaves 65527 bytes for the TIFF data.
    const size_t length = 2 + 6 + tiff.size();
    if (length > 0xFFFF)
        throw std::runtime_error("EXIF fixture: block too large");
    std::string app1 = "\xFF\xE1";
    app1 += char(length >> 8);
    app1 += char(length & 0xFF);
    // The explicit 6 keeps the two NULs, at which the string would otherwise end.
    app1 += std::string("Exif\0\0", 6) + tiff;

    size_t at = 2;  // after SOI
    // The APP0 length leaves out its two marker bytes, hence the extra 2: a length of 16 moves the
    // insertion point from 2 to 20.
    if (tags.afterJfif && uint8_t(jpeg[2]) == 0xFF && uint8_t(jpeg[3]) == 0xE0)
        at += 2 + (size_t(uint8_t(jpeg[4])) << 8 | uint8_t(jpeg[5]));
    return jpeg.substr(0, at) + app1 + jpeg.substr(at);
}

std::string QuadrantJpeg(int w, int h) {
    brx::Snap snap(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // With an odd size the right and bottom halves get the extra column or row: of 5
            // columns, 2 are left and 3 right.
            const bool right = x >= w / 2, bottom = y >= h / 2;
            uint8_t* p = snap.row(y) + x * 3;
            const uint8_t rgb[4][3] = {
                {230, 20, 20}, {20, 200, 20}, {20, 20, 230}, {240, 240, 240}};
            const uint8_t* c = rgb[(bottom ? 2 : 0) + (right ? 1 : 0)];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
        }
    return brx::write_jpeg_memory(snap, 90);
}

}  // namespace lumora::test
