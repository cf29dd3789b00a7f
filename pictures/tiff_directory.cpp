/*
 * Reads the directories of a TIFF block into one table from tag to entry. ReadHeader must come
 * first: it sets the byte order that the later numbers depend on and gives the offset of the first
 * directory. ReadDirectory may then be called several times, and the calls share the table and the
 * set of visited offsets. Entries keep their raw value bytes, which Scalar and Text decode on
 * request.
 */
#include "pictures/tiff_directory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace lumora {
namespace {

// A hostile file could chain a great many distinct directories; real files have a handful.
constexpr size_t kMaxDirectories = 64;

// Sizes of the TIFF 6.0 field types 1..12.
constexpr uint32_t kTypeSize[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

}  // namespace

TiffDirectories::TiffDirectories(ByteStream& in, uint64_t start, uint64_t size, Mode mode,
                                 brx::cstring* error)
    : in_(in), start_(start), size_(size), mode_(mode), error_(error) {}

// Answers false in both modes so that a check can end with "return Fail(...)". A later failure
// replaces the earlier text, and in lenient mode a text may be set although reading went on.
bool TiffDirectories::Fail(const char* why) {
    if (error_)
        error_->Set(why);
    return false;
}

uint16_t TiffDirectories::U16(const uint8_t* p) const {
    return little_ ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
}

uint32_t TiffDirectories::U32(const uint8_t* p) const {
    return little_
               ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
               : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool TiffDirectories::ReadAt(uint64_t offset, void* dst, size_t n) {
    // Subtracting after the first test avoids the overflow that offset + n could have. In a block
    // of 100 bytes, offset 96 leaves 4: n = 4 passes, n = 8 does not.
    if (offset > size_ || n > size_ - offset)
        return false;
    return in_.ReadAt(start_ + offset, dst, n);
}

bool TiffDirectories::ReadHeader(uint32_t& firstDirectory) {
    uint8_t head[8];
    if (!ReadAt(0, head, sizeof head))
        return Fail("no TIFF header");
    if (head[0] == 'I' && head[1] == 'I') {
        little_ = true;
    } else if (head[0] == 'M' && head[1] == 'M') {
        little_ = false;
    } else {
        return Fail("bad TIFF byte order");
    }
    if (U16(head + 2) != 42)
        return Fail("bad TIFF header");
    firstDirectory = U32(head + 4);
    return true;
}

bool TiffDirectories::ReadDirectory(uint32_t offset, bool followChain,
                                    std::initializer_list<uint16_t> keep) {
    while (offset != 0) {
        // The set lasts across calls, so an offset read by an earlier call is not read again, and
        // the limit below counts the directories of all calls together.
        if (!visited_.insert(offset).second)
            return true;  // a loop: the chain ends here
        if (visited_.size() > kMaxDirectories)
            return Fail("too many directories");
        uint8_t countBytes[2];
        if (!ReadAt(offset, countBytes, 2))
            return Fail("directory outside the file");
        uint32_t count = U16(countBytes);
        // Twelve bytes for each entry, then four for the next directory's offset: 3 entries take
        // 40 bytes, with that offset at byte 36. The count has 16 bits, which keeps the buffer
        // under 1 MB.
        std::vector<uint8_t> raw(size_t(count) * 12 + 4);
        if (!ReadAt(uint64_t(offset) + 2, raw.data(), raw.size()))
            return Fail("directory outside the file");
        // In lenient mode a refused entry is merely left out and the loop goes on.
        for (uint32_t i = 0; i < count; ++i)
            if (!AddEntry(raw.data() + size_t(i) * 12, keep) && mode_ == Mode::Strict)
                return false;
        if (!followChain)
            return true;
        offset = U32(raw.data() + size_t(count) * 12);
    }
    return true;
}

bool TiffDirectories::AddEntry(const uint8_t* p, std::initializer_list<uint16_t> keep) {
    Entry e{};
    uint16_t tag = U16(p);
    e.type = U16(p + 2);
    e.count = U32(p + 4);
    std::memcpy(e.value, p + 8, 4);
    // Comes before the tag filter, so it applies to unused tags too, and it keeps the index into
    // kTypeSize in range.
    if (e.type == 0 || e.type > 12)
        return Fail("bad field type");
    if (std::find(keep.begin(), keep.end(), tag) == keep.end())
        return true;  // not used: its value is never read, whatever it holds
    // 64-bit product: a 32-bit count times 8 cannot overflow it.
    uint64_t bytes = uint64_t(e.count) * kTypeSize[e.type];
    // Up to 4 bytes sit in the entry itself: two SHORTs do, five (10 bytes) do not. In a block of
    // 100 bytes those five may start at offset 90 but not at 91.
    if (bytes > 4 && uint64_t(U32(e.value)) + bytes > size_)
        return Fail("field value outside the file");
    // emplace leaves an existing entry alone, which is how the first directory wins for a repeated
    // tag.
    table_.emplace(tag, e);
    return true;
}

// The pointer stays good while further directories are read, since map nodes do not move and
// entries are not removed.
const TiffDirectories::Entry* TiffDirectories::Find(uint16_t tag) const {
    auto it = table_.find(tag);
    return it == table_.end() ? nullptr : &it->second;
}

// The width matters in big-endian blocks: a SHORT 6 is stored as 00 06 00 00, which read as four
// bytes would give 393216.
uint32_t TiffDirectories::Scalar(const Entry& e) const {
    if (e.type == 3 || e.type == 8)
        return U16(e.value);
    if (e.type == 1 || e.type == 6)
        return e.value[0];
    return U32(e.value);
}

brx::cstring TiffDirectories::Text(const Entry& e, size_t maxBytes) {
    size_t n = std::min<size_t>(e.count, maxBytes);
    if (e.type != 2 || n == 0)
        return {};
    std::vector<char> bytes(n);
    // The full count decides where the text lies, not the shortened n: a 10-byte text read with
    // maxBytes 3 is still out of line.
    if (e.count <= 4) {
        std::memcpy(bytes.data(), e.value, n);
    } else if (!ReadAt(U32(e.value), bytes.data(), n)) {
        return {};
    }
    // Without a NUL all n bytes count. Trimming comes after the replacement, so a trailing line
    // break goes too: "AB\n" gives "AB".
    size_t len = size_t(std::find(bytes.begin(), bytes.end(), '\0') - bytes.begin());
    // Control characters have no place in a name or a date, and would reach logs, files and
    // the catalogue's keys: they become spaces.
    for (size_t i = 0; i < len; ++i)
        if (uint8_t(bytes[i]) < 0x20 || bytes[i] == 0x7F)
            bytes[i] = ' ';
    while (len > 0 && bytes[len - 1] == ' ') --len;
    return brx::cstring(bytes.data(), len);
}

}  // namespace lumora
