/*
 * Assembles camera-style JPEG files in memory, byte by byte, so that a chosen fault can be placed
 * exactly. Bytes() first settles the directory entries, then derives the offsets from their
 * number, fills those offsets in, and finally writes the blocks through Writer in the same order.
 * The offsets hold only while the layout arithmetic and the writing order agree. PlainJpeg
 * supplies the image that follows the APP1 block, and ThumbPixel gives the thumbnail's colours.
 */
#include "tools/samples/camera_jpeg_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "brx/jpeg.h"
#include "brx/snap.h"

namespace lumora::samples {
namespace {

// Appends integers to out in the byte order fixed at construction. U32 goes through U16, so both
// the halves and the bytes within them swap: 0x00F00000 becomes 00 F0 00 00 when big-endian and 00
// 00 F0 00 when little-endian.
class Writer {
  public:
    explicit Writer(bool big) : big_(big) {}
    void U8(uint8_t v) { out.push_back(char(v)); }
    void U16(uint32_t v) {
        if (big_) {
            U8(uint8_t(v >> 8));
            U8(uint8_t(v));
        } else {
            U8(uint8_t(v));
            U8(uint8_t(v >> 8));
        }
    }
    void U32(uint32_t v) {
        if (big_) {
            U16(v >> 16);
            U16(v & 0xFFFF);
        } else {
            U16(v & 0xFFFF);
            U16(v >> 16);
        }
    }
    // Writes exactly 12 bytes, the size the offset arithmetic in Bytes() counts on. A single
    // 16-bit value (type 3) sits in the first two bytes of the value field, followed by padding;
    // written as 32 bits, a big-endian 16 would be 00 00 00 10 and read back as 0.
    void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        U16(tag);
        U16(type);
        U32(count);
        if (type == 3 && count == 1) {
            U16(value);
            U16(0);
        } else {
            U32(value);
        }
    }
    std::string out;

  private:
    bool big_;
};

// Stores v high byte first whatever byte order the TIFF block uses. There is no bounds check: at +
// 4 must not exceed the string's size.
void PutBig32(std::string& s, size_t at, uint32_t v) {
    s[at] = char(v >> 24);
    s[at + 1] = char(v >> 16);
    s[at + 2] = char(v >> 8);
    s[at + 3] = char(v);
}

// One directory entry before serialisation; value holds either the datum itself or an offset from
// the start of the TIFF block.
struct Tag {
    uint16_t tag, type;
    uint32_t count, value;
};

}  // namespace

void ThumbPixel(int x, int y, int w, int h, uint8_t rgb[3]) {
    // Dividing by w - 1 makes the last column exactly 255: at w = 16, x = 1 gives 17 and x = 15
    // gives 255. A single column or row gives 0 instead of dividing by zero.
    rgb[0] = uint8_t(w > 1 ? x * 255 / (w - 1) : 0);  // red grows to the right
    rgb[1] = uint8_t(h > 1 ? y * 255 / (h - 1) : 0);  // green grows downwards
    rgb[2] = uint8_t(40 + (x + y) % 7);
}

std::string PlainJpeg(int width, int height) {
    brx::Snap snap(width, height, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = snap.row(y) + x * 3;
            p[0] = uint8_t(x * 255 / std::max(1, width - 1));
            p[1] = uint8_t(y * 255 / std::max(1, height - 1));
            // Blue alternates between 60 and 200 in 8 x 8 pixel squares.
            p[2] = uint8_t((x / 8 + y / 8) % 2 ? 200 : 60);
        }
    return brx::write_jpeg_memory(snap, 90);
}

std::string CameraJpeg::Bytes() const {
    const int jw = jpegWidth ? jpegWidth : int(width);
    const int jh = jpegHeight ? jpegHeight : int(height);
    const uint32_t thumbBytes = uint32_t(thumbWidth * thumbHeight * samplesPerPixel);

    // Layout inside the TIFF block: header, IFD0, EXIF IFD, [interop IFD], maker note, thumb.
    std::vector<Tag> ifd0 = {
        {256, 3, 1, uint32_t(thumbWidth)},
        {257, 3, 1, uint32_t(thumbHeight)},
        {273, 4, 1, 0},
        {277, 3, 1, uint32_t(samplesPerPixel)},
        {279, 4, 1, thumbBytes},
        {34665, 4, 1, 0},
    };
    // The erase goes by position: tag 273 must stay third in the list above, and this must run
    // before the offsets are computed from ifd0.size().
    if (damage == CameraDamage::MissingStripOffsets)
        ifd0.erase(ifd0.begin() + 2);
    if (damage == CameraDamage::ZeroType)
        ifd0.push_back({305, 0, 1, 0});
    if (damage == CameraDamage::TypeTooLarge)
        ifd0.push_back({305, 13, 1, 0});
    // Type 12 takes 8 bytes per value, so 0x20000001 values need 0x100000008 bytes, which wraps to
    // 8 in 32-bit arithmetic.
    if (damage == CameraDamage::CountOverflow)
        ifd0.push_back({305, 12, 0x20000001u, 8});
    if (interop)
        ifd0.push_back({40965, 4, 1, 0});
    std::vector<Tag> exif;
    if (damage != CameraDamage::MissingMakerNote)
        exif.push_back({37500, 7, 1024, 0});
    exif.push_back({36867, 2, 4, 0x00313032});  // a short inline text, as real files carry

    const uint32_t ifd0At = 8;
    // A directory takes a 2-byte count, 12 bytes per entry and a 4-byte next offset. With the six
    // basic entries, exifAt is 8 + 2 + 72 + 4 = 86; two EXIF entries and no interop directory then
    // put the note at 116 and the thumbnail at 1140.
    const uint32_t exifAt = ifd0At + 2 + 12 * uint32_t(ifd0.size()) + 4;
    const uint32_t interopAt = exifAt + 2 + 12 * uint32_t(exif.size()) + 4;
    const uint32_t noteAt = interopAt + (interop ? 2 + 12 + 4 : 0);
    const uint32_t thumbAt = noteAt + 1024;
    // The entries were created with zero offsets because the positions depend on how many entries
    // there are. Matching by tag rather than index copes with entries that the damage removed.
    for (Tag& t : ifd0) {
        if (t.tag == 273)
            t.value = thumbAt;
        if (t.tag == 34665)
            t.value = exifAt;
        if (t.tag == 40965)
            t.value = interopAt;
    }
    for (Tag& t : exif)
        if (t.tag == 37500)
            t.value = noteAt;

    Writer w(bigEndian);
    // The wrong mark is also two bytes long, so the offsets after it still hold.
    if (damage == CameraDamage::BadByteOrder) {
        w.out += "XX";
    } else {
        w.out += bigEndian ? "MM" : "II";
    }
    w.U16(42);
    w.U32(damage == CameraDamage::DirectoryOutside ? 0x7FFFFF00u : ifd0At);
    auto directory = [&](const std::vector<Tag>& tags, uint32_t next) {
        w.U16(uint16_t(tags.size()));
        for (const Tag& t : tags) w.Entry(t.tag, t.type, t.count, t.value);
        w.U32(next);
    };
    directory(ifd0, damage == CameraDamage::DirectoryLoop ? ifd0At : 0);
    // Changed after the offsets were settled and before the EXIF directory is written, so the
    // note's bytes keep their place and just the pointer is wrong.
    if (damage == CameraDamage::MakerNoteOutside)
        for (Tag& t : exif)
            if (t.tag == 37500)
                t.value = 0x00F00000;
    directory(exif, damage == CameraDamage::ExifPointsBack ? ifd0At : 0);
    if (interop)
        directory({{1, 2, 4, 0x00383952}}, 0);  // "R98"

    std::string note(1024, '\0');
    // At most 31 characters are copied, so byte 71 stays zero and ends the name before the serial
    // number at 72.
    std::memcpy(note.data() + 40, model.data(), std::min<size_t>(model.size(), 31));
    PutBig32(note, 72, uint32_t(serial));
    PutBig32(note, 108, width);
    PutBig32(note, 112, height);
    PutBig32(note, 124, colorFlag);
    PutBig32(note, 172, date);
    PutBig32(note, 176, time);
    w.out += note;

    std::string thumb(thumbBytes, '\0');
    for (int y = 0; y < thumbHeight; ++y)
        for (int x = 0; x < thumbWidth; ++x) {
            uint8_t rgb[3];
            ThumbPixel(x, y, thumbWidth, thumbHeight, rgb);
            size_t at = size_t(y * thumbWidth + x) * size_t(samplesPerPixel);
            // With fewer than three samples the remaining colours are dropped; with more, the
            // extra samples stay zero.
            for (int k = 0; k < std::min(3, samplesPerPixel); ++k)
                thumb[at + size_t(k)] = char(rgb[k]);
        }
    w.out += thumb;
    if (damage == CameraDamage::ThumbnailOutside) {
        // Point the strip past the end by rewriting IFD0's StripOffsets value.
        for (size_t i = 0; i < ifd0.size(); ++i)
            if (ifd0[i].tag == 273) {
                Writer v(bigEndian);
                v.U32(0x00F00000);
                // Entry i starts at ifd0At + 2 + 12 * i and its value field lies 8 bytes in, so
                // index 2 gives position 42. Four bytes replace four, and nothing moves.
                w.out.replace(ifd0At + 2 + 12 * i + 8, 4, v.out);
            }
    }

    // The JPEG segment length counts its own two bytes and the 6-byte header but not the marker.
    // The default 1716-byte block gives 1724, stored high byte first as 06 BC. The field has 16
    // bits, hence the limit, which in practice bounds the thumbnail's size.
    const size_t segment = 2 + 6 + w.out.size();
    if (segment > 0xFFFF)
        throw std::runtime_error("camera JPEG fixture: APP1 block too large");
    std::string file = "\xFF\xD8\xFF\xE1";
    file += char(segment >> 8);
    file += char(segment & 0xFF);
    // The explicit length keeps the two zero bytes, where a plain C string would end.
    file += damage == CameraDamage::NoExifHeader ? std::string("Abcd\0\0", 6)
                                                 : std::string("Exif\0\0", 6);
    file += w.out;
    // 12 is the two markers, the length field and the header, so the cut falls 500 bytes into the
    // note while the segment length still announces the whole block.
    if (damage == CameraDamage::Truncated)
        return file.substr(0, 12 + noteAt + 500);
    file += PlainJpeg(jw, jh).substr(2);  // the image, without its own start marker
    return file;
}

}  // namespace lumora::samples
