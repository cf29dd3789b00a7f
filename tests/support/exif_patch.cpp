/*
 * Overwrites single fields of a JPEG's EXIF block in place. A Block walks the JPEG's segments to
 * the TIFF header and notes its byte order; Directory and EntryOf then follow offsets from that
 * header to the field, and Put16 and Put32 write it. The file never changes length, so the other
 * offsets in it stay valid. Reads and writes are bounds-checked through At, so a broken offset
 * raises an exception.
 */
#include "support/exif_patch.h"

#include <stdexcept>

namespace lumora::test {
namespace {

// Answers an unsigned byte, so that the shifts and ORs built on it are not spoiled by sign
// extension.
uint8_t At(const std::string& s, size_t i) {
    if (i >= s.size())
        throw std::runtime_error("EXIF patch: offset outside the file");
    return uint8_t(s[i]);
}

// The file's EXIF block: where its TIFF header stands and in which byte order.
struct Block {
    // The caller's own string, not a copy: the Put methods change it directly.
    std::string& bytes;
    size_t tiff = 0;
    bool little = true;

    explicit Block(std::string& jpeg) : bytes(jpeg) {
        size_t at = 2;  // after the start-of-image marker
        while (at + 4 <= bytes.size() && At(bytes, at) == 0xFF) {
            const size_t length = size_t(At(bytes, at + 2)) << 8 | At(bytes, at + 3);
            if (At(bytes, at + 1) == 0xE1 &&
                bytes.compare(at + 4, 6, std::string("Exif\0\0", 6)) == 0) {
                // Skips the marker (2), the length (2) and the "Exif" identifier (6).
                tiff = at + 10;
                little = At(bytes, tiff) == 'I';
                return;
            }
            // The length counts its own two bytes but not the marker: a segment at 2 with length
            // 16 is followed by one at 20.
            at += 2 + length;
        }
        throw std::runtime_error("EXIF patch: no EXIF block");
    }
    uint32_t U16(size_t off) const {
        const size_t p = tiff + off;
        return little ? At(bytes, p) | At(bytes, p + 1) << 8 : At(bytes, p) << 8 | At(bytes, p + 1);
    }
    uint32_t U32(size_t off) const {
        return little ? U16(off) | U16(off + 2) << 16 : U16(off) << 16 | U16(off + 2);
    }
    void Put16(size_t off, uint32_t v) {
        const size_t p = tiff + off;
        // Called only for its bounds check: p + 1 is the higher of the two offsets, so nothing is
        // written unless both bytes lie in the file.
        At(bytes, p + 1);
        bytes[p] = char(little ? v : v >> 8);
        bytes[p + 1] = char(little ? v >> 8 : v);
    }
    void Put32(size_t off, uint32_t v) {
        // The low half goes first in little-endian order and second in big-endian.
        Put16(off + (little ? 0 : 2), v & 0xFFFF);
        Put16(off + (little ? 2 : 0), v >> 16);
    }
    // The offset of the entry for tag in the directory at `dir`, or 0.
    size_t EntryOf(uint32_t dir, uint16_t tag) const {
        const uint32_t count = U16(dir);
        for (uint32_t i = 0; i < count; ++i)
            if (U16(dir + 2 + 12 * i) == tag)
                return dir + 2 + 12 * i;
        // 0 cannot be mistaken for a find, since an entry starts at least two bytes past its
        // directory.
        return 0;
    }
    uint32_t Directory(ExifDirectory which) const {
        // Bytes 4 to 7 of the TIFF header hold the offset of IFD0.
        const uint32_t ifd0 = U32(4);
        if (which == ExifDirectory::Ifd0)
            return ifd0;
        const size_t exif = EntryOf(ifd0, 34665);
        if (!exif)
            throw std::runtime_error("EXIF patch: no EXIF directory");
        const uint32_t exifAt = U32(exif + 8);
        if (which == ExifDirectory::Exif)
            return exifAt;
        // The pointer to the interoperability directory is accepted in IFD0 or, failing that, in
        // the EXIF directory.
        size_t interop = EntryOf(ifd0, 40965);
        if (!interop)
            interop = EntryOf(exifAt, 40965);
        if (!interop)
            throw std::runtime_error("EXIF patch: no interoperability directory");
        return U32(interop + 8);
    }
};

}  // namespace

// The value is written as a full 32-bit number whatever the type. To give a SHORT of 6 in a
// big-endian file, pass 0x00060000, because a SHORT is read from the first two bytes. The lookups
// come before the first write, so a missing directory or tag leaves the JPEG unchanged.
void PatchExifEntry(std::string& jpeg, ExifDirectory dir, uint16_t tag, uint16_t type,
                    uint32_t count, uint32_t value) {
    Block block(jpeg);
    const size_t entry = block.EntryOf(block.Directory(dir), tag);
    if (!entry)
        throw std::runtime_error("EXIF patch: no such tag");
    block.Put16(entry + 2, type);
    block.Put32(entry + 4, count);
    block.Put32(entry + 8, value);
}

void PatchNextDirectory(std::string& jpeg, ExifDirectory dir, uint32_t next) {
    Block block(jpeg);
    const uint32_t at = block.Directory(dir);
    // The link stands right after the last entry: for five entries at 8 that is 8 + 2 + 60 = 70.
    block.Put32(at + 2 + 12 * block.U16(at), next);
}

}  // namespace lumora::test
