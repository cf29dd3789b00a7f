// What LibRaw takes from a TIFF-based raw file without checking, checked before it sees the
// file. LibRaw runs inside the host's process: a CFA pattern longer than its repeat says, or
// a strip that lies past the end of the file, would take the host down with it, and a black
// level at the white level develops to an all-black picture that looks like a success.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "byte_source.h"
#include "rawkit/rawkit.h"

namespace rawkit {
namespace {

constexpr uint16_t kWidth = 256, kHeight = 257, kBitsPerSample = 258, kCompression = 259,
                   kPhotometric = 262, kStripOffsets = 273, kSamplesPerPixel = 277,
                   kStripByteCounts = 279, kTileOffsets = 324, kTileByteCounts = 325,
                   kSubIfds = 330, kCfaRepeat = 33421, kCfaPattern = 33422, kBlackLevel = 50714,
                   kWhiteLevel = 50717;
constexpr uint16_t kPhotometricCfa = 32803, kPhotometricLinearRaw = 34892;
constexpr int kMaxCfaSide = 8;
constexpr int kMaxDirectories = 64;
constexpr int kMaxDepth = 4;
constexpr uint32_t kMaxSide = 65535;

// The file's numbers, read where they stand (zero where the file has none).
class Reader {
  public:
    Reader(ByteSource& file, bool little) : file_(file), little_(little) {}
    uint64_t size() const { return file_.Size(); }
    bool Has(uint64_t at, uint64_t n) const { return at <= size() && n <= size() - at; }
    uint16_t U16(uint64_t at) const {
        uint8_t b[2] = {};
        file_.Read(at, b, 2);
        return little_ ? uint16_t(b[0] | b[1] << 8) : uint16_t(b[0] << 8 | b[1]);
    }
    uint32_t U32(uint64_t at) const {
        return little_ ? uint32_t(U16(at)) | uint32_t(U16(at + 2)) << 16
                       : uint32_t(U16(at)) << 16 | uint32_t(U16(at + 2));
    }
    uint8_t U8(uint64_t at) const {
        uint8_t b = 0;
        file_.Read(at, &b, 1);
        return b;
    }

  private:
    ByteSource& file_;
    bool little_;
};

// The size of one value of a type as LibRaw takes it (types it does not know as 1 byte), so
// that values are looked for where LibRaw will read them.
size_t TypeSize(uint16_t type) {
    static constexpr uint8_t kSizes[14] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < 14 ? kSizes[type] : 1;
}

struct Entry {
    uint16_t type = 0;
    uint32_t count = 0;
    size_t at = 0;       // where the values are
    bool inFile = true;  // whether all of them lie within the file
};

class Screen {
  public:
    Screen(const std::string& name, ByteSource& file, bool little)
        : name_(name), r_(file, little) {}

    void Directory(uint32_t offset, int depth) {
        while (offset != 0 && depth <= kMaxDepth) {
            if (!seen_.insert(offset).second || int(seen_.size()) > kMaxDirectories)
                return;  // a loop, or more directories than any camera writes
            if (!r_.Has(offset, 2))
                return;  // LibRaw finds nothing there either
            // A directory cut by the end of the file: LibRaw still reads the entries that are
            // there.
            const uint16_t stated = r_.U16(offset);
            const uint16_t count =
                uint16_t(std::min<uint64_t>(stated, (r_.size() - offset - 2) / 12));
            const uint64_t end = uint64_t(offset) + 2 + 12ull * stated;
            std::vector<std::pair<uint16_t, Entry>> entries;
            for (uint16_t i = 0; i < count; ++i) {
                const size_t at = size_t(offset) + 2 + 12u * i;
                Entry e;
                e.type = r_.U16(at + 2);
                e.count = r_.U32(at + 4);
                const uint64_t bytes = uint64_t(TypeSize(e.type)) * e.count;
                e.at = bytes <= 4 ? at + 8 : r_.U32(at + 8);
                e.inFile = r_.Has(e.at, bytes);
                entries.emplace_back(r_.U16(at), e);
            }
            Check(entries);
            for (const auto& [tag, e] : entries)
                if (tag == kSubIfds && e.inFile)
                    for (uint32_t i = 0; i < std::min<uint32_t>(e.count, kMaxDirectories); ++i)
                        Directory(uint32_t(Value(e, i)), depth + 1);
            offset = r_.Has(end, 4) ? r_.U32(size_t(end)) : 0;
        }
    }

  private:
    [[noreturn]] void Refuse(const std::string& why) const {
        throw Error(name_ + ": damaged raw file (" + why + ")");
    }

    // Value i of an integer or rational entry (a rational as its integer part); 0 past its end.
    double Value(const Entry& e, uint32_t i) const {
        if (i >= e.count || !e.inFile)
            return 0;
        const size_t at = e.at + TypeSize(e.type) * i;
        switch (e.type) {
            case 1:
            case 7:
                return r_.U8(at);
            case 6:
                return int8_t(r_.U8(at));
            case 3:
                return r_.U16(at);
            case 8:
                return int16_t(r_.U16(at));
            case 4:
            case 13:
                return r_.U32(at);
            case 9:
                return int32_t(r_.U32(at));
            case 5:
                return r_.U32(at + 4) ? double(r_.U32(at)) / r_.U32(at + 4) : 0;
            case 10:
                return int32_t(r_.U32(at + 4))
                           ? double(int32_t(r_.U32(at))) / int32_t(r_.U32(at + 4))
                           : 0;
            case 11: {
                uint32_t bits = r_.U32(at);
                float f;
                std::memcpy(&f, &bits, 4);
                return f;
            }
            default:
                return 0;
        }
    }

    // The last occurrence of a tag: LibRaw keeps the last value it reads.
    const Entry* Find(const std::vector<std::pair<uint16_t, Entry>>& entries, uint16_t tag) const {
        const Entry* found = nullptr;
        for (const auto& [t, e] : entries)
            if (t == tag)
                found = &e;
        return found;
    }

    // The values of an entry LibRaw will read, which must all be in the file.
    const Entry* Read(const std::vector<std::pair<uint16_t, Entry>>& entries, uint16_t tag,
                      const std::string& what) const {
        const Entry* e = Find(entries, tag);
        if (e && !e->inFile)
            Refuse(what + " lies outside the file");
        return e;
    }

    void Check(const std::vector<std::pair<uint16_t, Entry>>& entries) const {
        // The colour filter pattern, wherever it stands (LibRaw reads it in any directory, as
        // bytes whatever its type, and takes the tags in the order they stand: a pattern against
        // the repeat read before it).
        int rows = 2, cols = 2;
        for (const auto& [tag, e] : entries) {
            if (tag == kCfaRepeat) {
                if (!e.inFile)
                    Refuse("the CFA repeat pattern lies outside the file");
                rows = int(Value(e, 0)), cols = int(Value(e, 1));
                if (e.count != 2 || rows < 1 || cols < 1 || rows > kMaxCfaSide ||
                    cols > kMaxCfaSide)
                    Refuse("the CFA repeat pattern must be 1 x 1 to 8 x 8");
            }
            if (tag != kCfaPattern)
                continue;
            if (!e.inFile || !r_.Has(e.at, e.count))
                Refuse("the CFA pattern lies outside the file");
            if (e.count != uint32_t(rows * cols))
                Refuse("the CFA pattern holds " + std::to_string(e.count) + " colours for a " +
                       std::to_string(rows) + " x " + std::to_string(cols) + " repeat");
            for (uint32_t i = 0; i < e.count; ++i)
                if (r_.U8(e.at + i) > 3)
                    Refuse("a CFA pattern colour is not 0 to 3");
        }

        // The rest only where the raw data are.
        const Entry* photometric = Find(entries, kPhotometric);
        const double kind = photometric ? Value(*photometric, 0) : 0;
        if (kind != kPhotometricCfa && kind != kPhotometricLinearRaw)
            return;
        const Entry* w = Read(entries, kWidth, "the width");
        const Entry* h = Read(entries, kHeight, "the height");
        const double width = w ? Value(*w, 0) : 0, height = h ? Value(*h, 0) : 0;
        if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
            Refuse("the picture must be 1 to 65535 pixels on a side");
        const Entry* spp = Read(entries, kSamplesPerPixel, "the samples per pixel");
        const double samples = spp ? Value(*spp, 0) : 1;
        if (samples < 1 || samples > 4)
            Refuse("the samples per pixel must be 1 to 4");
        const Entry* bps = Read(entries, kBitsPerSample, "the bits per sample");
        double bits = 1;
        if (bps) {
            if (bps->count == 0)
                Refuse("no bits per sample");
            for (uint32_t i = 0; i < bps->count; ++i)
                if (Value(*bps, i) < 1 || Value(*bps, i) > 32)
                    Refuse("the bits per sample must be 1 to 32");
            bits = Value(*bps, 0);
        }
        Parts(entries, kStripOffsets, kStripByteCounts, "strip");
        Parts(entries, kTileOffsets, kTileByteCounts, "tile");
        const Entry* compression = Find(entries, kCompression);
        if ((!compression || Value(*compression, 0) == 1) &&
            width * height * samples * bits / 8 > double(r_.size()))
            Refuse("the uncompressed picture is larger than the file");

        // Black must stay below white, or every site develops to black.
        const double white = bits < 32 ? double((uint64_t(1) << int(bits)) - 1) : 4294967295.0;
        const Entry* whiteLevel = Read(entries, kWhiteLevel, "the white level");
        const Entry* blackLevel = Read(entries, kBlackLevel, "the black level");
        for (uint32_t s = 0; s < samples; ++s) {
            const double top = whiteLevel && whiteLevel->count
                                   ? Value(*whiteLevel, std::min(s, whiteLevel->count - 1))
                                   : white;
            const uint32_t blacks = blackLevel ? blackLevel->count : 0;
            for (uint32_t i = 0; i < std::max(blacks, 1u); ++i)
                if (!((blackLevel ? Value(*blackLevel, i) : 0) < top))
                    Refuse("the black level is not below the white level");
        }
    }

    // Strips or tiles: as many byte counts as offsets, each part within the file.
    void Parts(const std::vector<std::pair<uint16_t, Entry>>& entries, uint16_t offsetsTag,
               uint16_t countsTag, const std::string& what) const {
        const Entry* offsets = Read(entries, offsetsTag, "the " + what + " offsets");
        const Entry* counts = Read(entries, countsTag, "the " + what + " byte counts");
        if (!offsets && !counts)
            return;
        if (!offsets || !counts || offsets->count != counts->count)
            Refuse("the " + what + " offsets and byte counts do not match");
        for (uint32_t i = 0; i < offsets->count; ++i) {
            const double at = Value(*offsets, i), n = Value(*counts, i);
            if (at < 0 || n < 0 || at + n > double(r_.size()))
                Refuse(what + " " + std::to_string(i) + " lies outside the file");
        }
    }

    std::string name_;
    Reader r_;
    std::set<uint32_t> seen_;
};

// A part of a source from `base` on: a TIFF inside another container, whose offsets count
// from its own start.
class SubSource final : public ByteSource {
  public:
    SubSource(ByteSource& file, uint64_t base) : file_(file), base_(base) {}
    uint64_t Size() const override { return file_.Size() > base_ ? file_.Size() - base_ : 0; }
    size_t Read(uint64_t at, void* dst, size_t n) override {
        return at > UINT64_MAX - base_ ? 0 : file_.Read(base_ + at, dst, n);
    }
    bool Shrunk() const override { return file_.Shrunk(); }
    uint64_t BytesRead() const override { return file_.BytesRead(); }

  private:
    ByteSource& file_;
    uint64_t base_;
};

[[noreturn]] void Refuse(const std::string& name, const std::string& why) {
    throw Error(name + ": damaged raw file (" + why + ")");
}

uint32_t Be32(ByteSource& file, uint64_t at) {
    uint8_t b[4] = {};
    file.Read(at, b, 4);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

bool Within(uint64_t at, uint64_t n, uint64_t end) {
    return at <= end && n <= end - at;
}

// A TIFF at `base` (its byte order mark first), as LibRaw parses those inside other formats.
void ScreenTiffAt(const std::string& name, ByteSource& file, uint64_t base) {
    SubSource tiff(file, base);
    uint8_t order[2] = {};
    if (tiff.Read(0, order, 2) != 2 || order[0] != order[1] || (order[0] != 'I' && order[0] != 'M'))
        return;  // not a TIFF: LibRaw skips it too
    Reader r(tiff, order[0] == 'I');
    Screen(name, tiff, order[0] == 'I').Directory(r.U32(4), 0);
}

// Fujifilm's RAF: a header of big-endian offsets and lengths (the preview, the sensor
// records, the sensor data), which LibRaw follows without asking whether they are in the file.
void ScreenRaf(const std::string& name, ByteSource& file) {
    const uint64_t size = file.Size();
    if (size < 108)
        Refuse(name, "the RAF header is cut");
    const uint32_t previewAt = Be32(file, 84), previewLength = Be32(file, 88);
    const uint32_t recordsAt = Be32(file, 92), recordsLength = Be32(file, 96);
    const uint32_t dataAt = Be32(file, 100), dataLength = Be32(file, 104);
    if (!Within(previewAt, previewLength, size))
        Refuse(name, "the RAF preview lies outside the file");
    if (!Within(recordsAt, recordsLength, size))
        Refuse(name, "the RAF sensor records lie outside the file");
    if (!Within(dataAt, dataLength, size))
        Refuse(name, "the RAF sensor data lie outside the file");
    // The records: a count, then tag, length and value each. (A second set, for the second
    // exposure of dual sensors, is read only when a host asks for that shot; none here does.)
    const uint32_t count = Be32(file, recordsAt);
    if (count <= 255) {  // LibRaw reads none of more
        uint64_t record = uint64_t(recordsAt) + 4;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t head[4] = {};
            file.Read(record, head, 4);
            const uint32_t length = uint32_t(head[2]) << 8 | head[3];
            if (!Within(record, 4 + uint64_t(length), size))
                Refuse(name, "a RAF sensor record lies outside the file");
            record += 4 + length;
        }
    }
    // LibRaw parses the sensor data and the preview's EXIF as TIFFs.
    ScreenTiffAt(name, file, dataAt);
    ScreenTiffAt(name, file, uint64_t(previewAt) + 12);
}

// Canon's CIFF (CRW): heaps of records, each heap's table at the offset its last four bytes
// give, a record's data at an offset within its heap, sub-heaps nested.
void ScreenHeap(const std::string& name, ByteSource& file, bool little, uint64_t at,
                uint64_t length, int depth) {
    Reader r(file, little);
    if (length < 4 || !Within(at, length, file.Size()))
        Refuse(name, "a CIFF heap lies outside the file");
    const uint64_t table = at + r.U32(at + length - 4);
    if (!Within(table, 2, at + length))
        Refuse(name, "a CIFF table lies outside its heap");
    const uint16_t records = r.U16(table);
    if (records < 1 || (records | depth) > 127)
        return;  // LibRaw reads no further
    if (!Within(table + 2, 10ull * records, at + length))
        Refuse(name, "a CIFF table lies outside its heap");
    for (uint16_t i = 0; i < records; ++i) {
        const uint64_t entry = table + 2 + 10ull * i;
        const uint16_t type = r.U16(entry);
        const uint32_t size = r.U32(entry + 2), offset = r.U32(entry + 6);
        const bool subHeap = ((((type >> 8) + 8) | 8) == 0x38);
        if ((type & 0xC000) != 0 && !subHeap)
            continue;  // the value stands in the entry itself
        if (!Within(at + offset, size, at + length))
            Refuse(name, "a CIFF record lies outside its heap");
        if (subHeap)
            ScreenHeap(name, file, little, at + offset, size, depth + 1);
    }
}

void ScreenCiff(const std::string& name, ByteSource& file, bool little) {
    Reader r(file, little);
    const uint32_t header = r.U32(2);
    if (header < 14 || header >= file.Size())
        Refuse(name, "the CIFF header points outside the file");
    ScreenHeap(name, file, little, header, file.Size() - header, 0);
}

// Sigma's X3F: a section directory at the offset the file's last four bytes give, each
// section an offset and a length (little-endian).
void ScreenX3f(const std::string& name, ByteSource& file) {
    const uint64_t size = file.Size();
    Reader r(file, true);
    if (size < 16)
        Refuse(name, "the X3F header is cut");
    const uint32_t directory = r.U32(size - 4);
    if (!Within(directory, 12, size - 4))
        Refuse(name, "the X3F section directory lies outside the file");
    uint8_t mark[4] = {};
    file.Read(directory, mark, 4);
    if (std::memcmp(mark, "SECd", 4) != 0)
        Refuse(name, "the X3F section directory is missing");
    const uint32_t sections = r.U32(directory + 8);
    if (!Within(directory + 12, 12ull * sections, size))
        Refuse(name, "the X3F section directory lies outside the file");
    for (uint32_t i = 0; i < sections; ++i) {
        const uint64_t entry = directory + 12 + 12ull * i;
        if (!Within(r.U32(entry), r.U32(entry + 4), size))
            Refuse(name, "an X3F section lies outside the file");
    }
}

// ISO base media files (Canon's CR3): boxes nested within their parents, the TIFFs of
// Canon's metadata boxes (CMT1 to CMT4) as the TIFF-based raws are, and the tracks' chunk
// offsets within the file.
class Boxes {
  public:
    Boxes(const std::string& name, ByteSource& file) : name_(name), file_(file) {}

    void Walk(uint64_t at, uint64_t end, int depth) {
        if (depth > 16)
            Refuse(name_, "the boxes nest too deep");
        while (at < end) {
            if (!Within(at, 8, end))
                Refuse(name_, "a box lies outside its parent");
            if (++boxes_ > 10000)
                Refuse(name_, "more boxes than any camera writes");
            uint64_t size = Be32(file_, at), header = 8;
            char type[5] = {};
            file_.Read(at + 4, type, 4);
            if (size == 1) {
                if (!Within(at, 16, end))
                    Refuse(name_, "a box lies outside its parent");
                size = uint64_t(Be32(file_, at + 8)) << 32 | Be32(file_, at + 12);
                header = 16;
            } else if (size == 0) {
                size = end - at;
            }
            if (size < header || !Within(at, size, end))
                Refuse(name_,
                       std::string("the box ") + Printable(type) + " lies outside its parent");
            Box(type, at + header, at + size, depth);
            at += size;
        }
    }

  private:
    static std::string Printable(const char* type) {
        std::string out;
        for (int i = 0; i < 4; ++i) out += (type[i] >= 32 && type[i] < 127) ? type[i] : '?';
        return "\"" + out + "\"";
    }

    void Box(const char* type, uint64_t at, uint64_t end, int depth) {
        static constexpr uint8_t kCanonUuid[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                                   0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
        const std::string t(type, 4);
        if (t == "moov" || t == "trak" || t == "mdia" || t == "minf" || t == "stbl" ||
            t == "dinf" || t == "edts") {
            Walk(at, end, depth + 1);
        } else if (t == "uuid") {
            uint8_t id[16] = {};
            if (file_.Read(at, id, 16) == 16 && std::memcmp(id, kCanonUuid, 16) == 0)
                Walk(at + 16, end, depth + 1);
        } else if (t == "CMT1" || t == "CMT2" || t == "CMT3" || t == "CMT4") {
            ScreenTiffAt(name_, file_, at);
        } else if (t == "stco" || t == "co64") {
            // Version and flags, the count, then 32- or 64-bit offsets.
            const uint64_t wide = t == "co64" ? 8 : 4;
            const uint32_t count = Be32(file_, at + 4);
            if (!Within(at + 8, wide * count, end))
                Refuse(name_, "the chunk offsets lie outside their box");
            for (uint32_t i = 0; i < count; ++i) {
                const uint64_t entry = at + 8 + wide * i;
                const uint64_t offset =
                    wide == 8 ? uint64_t(Be32(file_, entry)) << 32 | Be32(file_, entry + 4)
                              : Be32(file_, entry);
                if (offset >= file_.Size())
                    Refuse(name_, "a chunk lies outside the file");
            }
        }
    }

    const std::string& name_;
    ByteSource& file_;
    int boxes_ = 0;
};

}  // namespace

void ScreenRawSource(const std::string& name, ByteSource& file) {
    uint8_t head[14] = {};
    const size_t got = file.Read(0, head, sizeof head);
    if (got < 8)
        return;  // LibRaw refuses it on its own
    if (std::memcmp(head, "FUJIFILM", 8) == 0)
        return ScreenRaf(name, file);
    if (std::memcmp(head, "FOVb", 4) == 0)
        return ScreenX3f(name, file);
    if (std::memcmp(head + 4, "ftyp", 4) == 0) {
        Boxes boxes(name, file);
        return boxes.Walk(0, file.Size(), 0);
    }
    // LibRaw parses every file that starts with a byte order mark as a TIFF (ORF, RW2 and the
    // like have magic numbers of their own), except Canon's CIFF.
    const bool little = head[0] == 'I' && head[1] == 'I';
    const bool big = head[0] == 'M' && head[1] == 'M';
    if (!little && !big)
        return;
    if (got >= 14 && std::memcmp(head + 6, "HEAPCCDR", 8) == 0)
        return ScreenCiff(name, file, little);
    Screen screen(name, file, little);
    Reader r(file, little);
    screen.Directory(r.U32(4), 0);
}

void ScreenRawFile(const std::string& name, std::span<const uint8_t> file) {
    SpanSource source(file);
    ScreenRawSource(name, source);
}

}  // namespace rawkit
