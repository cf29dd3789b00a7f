// The TIFF directories of an EXIF block, as both EXIF readers see them. The block is outside
// input: every directory, and the out-of-line value of every entry that is kept, is checked
// against the block before it is read, and only the tags a reader asks for are kept, so that
// a damaged entry nobody uses cannot spoil the rest.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>

#include "brx/cstring.h"
#include "pictures/byte_stream.h"

namespace lumora {

namespace tiff {
inline constexpr uint16_t kImageWidth = 256;
inline constexpr uint16_t kImageLength = 257;
inline constexpr uint16_t kMake = 271;
inline constexpr uint16_t kModel = 272;
inline constexpr uint16_t kStripOffsets = 273;
inline constexpr uint16_t kOrientation = 274;
inline constexpr uint16_t kSamplesPerPixel = 277;
inline constexpr uint16_t kStripByteCounts = 279;
inline constexpr uint16_t kExifDirectory = 34665;
inline constexpr uint16_t kDateTimeOriginal = 36867;
inline constexpr uint16_t kMakerNote = 37500;
inline constexpr uint16_t kInteropDirectory = 40965;
inline constexpr uint16_t kBodySerialNumber = 42033;
inline constexpr uint16_t kCameraSerialNumber = 50735;
}  // namespace tiff

class TiffDirectories {
  public:
    struct Entry {
        uint16_t type;
        uint32_t count;
        uint8_t value[4];  // as stored: the value itself when it fits, else its offset
    };
    // Strict: any damage fails the whole read (the camera kind then refuses the file): a
    // directory outside the block, an entry of type 0 or above 12 anywhere, a kept entry
    // whose value lies outside the block. Lenient: damaged directories and entries are
    // passed over and the rest is kept.
    enum class Mode { Strict, Lenient };

    // The TIFF header stands at `start` in the stream and the block holds `size` bytes;
    // offsets count from `start`.
    TiffDirectories(ByteStream& in, uint64_t start, uint64_t size, Mode mode,
                    brx::cstring* error = nullptr);

    // Reads the byte order and the number 42; `firstDirectory` gets the offset of IFD0.
    bool ReadHeader(uint32_t& firstDirectory);
    // Reads the directory at offset (and, with followChain, those its next-directory chain
    // leads to), keeping the entries whose tag is in `keep`. When a tag appears in more than
    // one directory the first one counts. False when strict and something is damaged.
    bool ReadDirectory(uint32_t offset, bool followChain, std::initializer_list<uint16_t> keep);

    const Entry* Find(uint16_t tag) const;
    // A count-1 SHORT from the first two bytes of the value field, BYTE from the first, LONG
    // (and every other type, offsets included) from all four.
    uint32_t Scalar(const Entry& e) const;
    // Reads n bytes at a block offset; false when they are not all inside the block.
    bool ReadAt(uint64_t offset, void* dst, size_t n);
    // The text of an ASCII entry, up to its first NUL and at most maxBytes, control
    // characters made spaces and trailing spaces removed; empty for any other type.
    brx::cstring Text(const Entry& e, size_t maxBytes);
    uint64_t size() const { return size_; }
    bool Fail(const char* why);

  private:
    uint16_t U16(const uint8_t* p) const;
    uint32_t U32(const uint8_t* p) const;
    bool AddEntry(const uint8_t* p, std::initializer_list<uint16_t> keep);

    ByteStream& in_;
    uint64_t start_;
    uint64_t size_;
    Mode mode_;
    brx::cstring* error_;
    bool little_ = true;
    std::map<uint16_t, Entry> table_;
    std::set<uint32_t> visited_;
};

}  // namespace lumora
