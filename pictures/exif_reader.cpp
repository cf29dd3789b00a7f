#include "pictures/exif_reader.h"

#include <cstring>
#include <map>
#include <set>

namespace lumora {
namespace {

constexpr uint64_t kTiffStart = 12;  // the TIFF header follows the 12-byte APP1 header
constexpr uint16_t kTagExif = 34665;
constexpr uint16_t kTagInterop = 40965;
constexpr uint16_t kTagMakerNote = 37500;
constexpr uint16_t kTagStripOffsets = 273;
constexpr uint16_t kTagImageWidth = 256;
constexpr uint16_t kTagImageLength = 257;
constexpr uint16_t kTagStripByteCounts = 279;
constexpr uint16_t kTagSamplesPerPixel = 277;
// A hostile file could chain a great many distinct directories; real files have a handful.
constexpr size_t kMaxDirectories = 64;

// Sizes of the TIFF 6.0 field types 1..12.
constexpr uint32_t kTypeSize[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

struct Entry {
    uint16_t type;
    uint32_t count;
    uint8_t value[4];  // as stored: the value itself when it fits, else its offset
};

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

class DirectoryReader {
  public:
    DirectoryReader(ByteStream& in, brx::cstring* error) : in_(in), error_(error) {}

    bool Read(CameraData& out) {
        uint8_t head[20];
        if (!in_.ReadAt(0, head, sizeof head))
            return Fail("no EXIF header");
        if (std::memcmp(head + 6, "Exif", 4) != 0)
            return Fail("no EXIF header");
        if (head[12] == 'I' && head[13] == 'I') {
            little_ = true;
        } else if (head[12] == 'M' && head[13] == 'M') {
            little_ = false;
        } else {
            return Fail("bad TIFF byte order");
        }
        if (U16(head + 14) != 42)
            return Fail("bad TIFF header");
        if (!ReadChain(U32(head + 16)))
            return false;
        for (uint16_t pointer : {kTagExif, kTagInterop}) {
            auto it = table_.find(pointer);
            if (it != table_.end() && !ReadChain(Scalar(it->second)))
                return false;
        }
        for (uint16_t tag : {kTagMakerNote, kTagStripOffsets, kTagImageWidth, kTagImageLength,
                             kTagStripByteCounts, kTagSamplesPerPixel})
            if (!table_.count(tag))
                return Fail("required tag missing");

        if (!ReadTiff(Scalar(table_[kTagMakerNote]), out.makerNote, kMakerNoteSize))
            return Fail("maker note outside the file");
        out.thumbWidth = Scalar(table_[kTagImageWidth]);
        out.thumbHeight = Scalar(table_[kTagImageLength]);
        out.samplesPerPixel = Scalar(table_[kTagSamplesPerPixel]);
        uint32_t count = Scalar(table_[kTagStripByteCounts]);
        if (count > Remaining())
            return Fail("thumbnail outside the file");
        out.thumbnail.resize(count);
        if (!ReadTiff(Scalar(table_[kTagStripOffsets]), out.thumbnail.data(), count))
            return Fail("thumbnail outside the file");
        return true;
    }

  private:
    bool Fail(const char* why) {
        if (error_)
            error_->Set(why);
        return false;
    }
    uint16_t U16(const uint8_t* p) const {
        return little_ ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
    }
    uint32_t U32(const uint8_t* p) const {
        return little_ ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                             uint32_t(p[3]) << 24
                       : BigEndian32(p);
    }
    uint64_t Remaining() const {
        uint64_t size = in_.Size();
        return size > kTiffStart ? size - kTiffStart : 0;
    }
    // Reads n bytes at a TIFF offset; the stream checks the range.
    bool ReadTiff(uint64_t offset, void* dst, size_t n) {
        return in_.ReadAt(kTiffStart + offset, dst, n);
    }
    // A count-1 SHORT is stored in the first two bytes of the value field, LONG in all four;
    // offsets (and the other types) are read as LONG.
    uint32_t Scalar(const Entry& e) const {
        if (e.type == 3 || e.type == 8)
            return U16(e.value);
        if (e.type == 1 || e.type == 6)
            return e.value[0];
        return U32(e.value);
    }

    bool ReadChain(uint32_t offset) {
        while (offset != 0) {
            if (!visited_.insert(offset).second)
                return true;  // a loop: the chain ends here
            if (visited_.size() > kMaxDirectories)
                return Fail("too many directories");
            uint8_t countBytes[2];
            if (!ReadTiff(offset, countBytes, 2))
                return Fail("directory outside the file");
            uint32_t count = U16(countBytes);
            uint64_t entriesAt = uint64_t(offset) + 2;
            std::vector<uint8_t> raw(size_t(count) * 12 + 4);
            if (!ReadTiff(entriesAt, raw.data(), raw.size()))
                return Fail("directory outside the file");
            for (uint32_t i = 0; i < count; ++i)
                if (!AddEntry(raw.data() + size_t(i) * 12))
                    return false;
            offset = U32(raw.data() + size_t(count) * 12);
        }
        return true;
    }

    bool AddEntry(const uint8_t* p) {
        Entry e{};
        uint16_t tag = U16(p);
        e.type = U16(p + 2);
        e.count = U32(p + 4);
        std::memcpy(e.value, p + 8, 4);
        if (e.type == 0 || e.type > 12)
            return Fail("bad field type");
        // 64-bit product: a 32-bit count times 8 cannot overflow it.
        uint64_t bytes = uint64_t(e.count) * kTypeSize[e.type];
        if (bytes > 4 && uint64_t(U32(e.value)) + bytes > Remaining())
            return Fail("field value outside the file");
        // The first directory that names a tag decides it: IFD0 describes the thumbnail.
        table_.emplace(tag, e);
        return true;
    }

    ByteStream& in_;
    brx::cstring* error_;
    bool little_ = true;
    std::map<uint16_t, Entry> table_;
    std::set<uint32_t> visited_;
};

int Bcd(uint32_t byte) {
    return int((byte >> 4) & 0xF) * 10 + int(byte & 0xF);
}

}  // namespace

brx::cstring CameraData::Model() const {
    const char* text = reinterpret_cast<const char*>(makerNote + 40);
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

bool ReadCameraData(ByteStream& in, CameraData& out, brx::cstring* error) {
    return DirectoryReader(in, error).Read(out);
}

uint32_t DecodeCameraDate(uint32_t dateWord, uint32_t timeWord) {
    std::tm tm{};
    tm.tm_sec = Bcd(timeWord & 0xFF);
    tm.tm_min = Bcd((timeWord >> 8) & 0xFF);
    tm.tm_hour = Bcd((timeWord >> 16) & 0xFF);
    tm.tm_mday = Bcd((dateWord >> 8) & 0xFF);
    tm.tm_mon = Bcd((dateWord >> 16) & 0xFF) - 1;
    int year = Bcd(dateWord & 0xFF);
    tm.tm_year = year < 70 ? year + 100 : year;
    tm.tm_isdst = 0;
    std::time_t t = std::mktime(&tm);
    if (t < 0 || t > std::time_t(UINT32_MAX))
        return 0;
    return uint32_t(t);
}

}  // namespace lumora
