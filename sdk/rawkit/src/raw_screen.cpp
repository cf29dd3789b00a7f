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

}  // namespace

void ScreenRawSource(const std::string& name, ByteSource& file) {
    uint8_t head[14] = {};
    const size_t got = file.Read(0, head, sizeof head);
    if (got < 8)
        return;  // LibRaw refuses it on its own
    // LibRaw parses every file that starts with a byte order mark as a TIFF (ORF, RW2 and the
    // like have magic numbers of their own), except Canon's CIFF.
    const bool little = head[0] == 'I' && head[1] == 'I';
    const bool big = head[0] == 'M' && head[1] == 'M';
    if ((!little && !big) || (got >= 14 && std::memcmp(head + 6, "HEAPCCDR", 8) == 0))
        return;
    Screen screen(name, file, little);
    Reader r(file, little);
    screen.Directory(r.U32(4), 0);
}

void ScreenRawFile(const std::string& name, std::span<const uint8_t> file) {
    SpanSource source(file);
    ScreenRawSource(name, source);
}

}  // namespace rawkit
