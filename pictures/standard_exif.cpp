#include "pictures/standard_exif.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <string_view>

#include <exiv2/exiv2.hpp>
#include <string>
#include <vector>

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

// A name, serial or date, up to its first NUL and at most kMaxText bytes, control characters
// made spaces (they would reach logs, files and the catalogue's keys) and trailing spaces
// removed.
brx::cstring Clean(std::string_view v) {
    v = v.substr(0, std::min(v.find('\0'), kMaxText));
    std::string s(v);
    for (char& c : s)
        if (uint8_t(c) < 0x20 || c == 0x7F)
            c = ' ';
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return brx::cstring(s);
}

// An ASCII tag's text, or the bytes of an UNDEFINED one that holds text (Panasonic's
// InternalSerialNumber); empty for any other type.
brx::cstring Text(const Exiv2::Exifdatum* d) {
    if (!d || d->count() == 0)
        return {};
    if (d->typeId() == Exiv2::asciiString)
        return Clean(d->toString());
    if (d->typeId() == Exiv2::undefined) {
        std::vector<Exiv2::byte> bytes(d->size());
        d->copy(bytes.data(), Exiv2::littleEndian);
        return Clean(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    return {};
}

// A serial a maker note keeps as a number (Canon's, Pentax's); empty for a text.
brx::cstring Number(const Exiv2::Exifdatum* d) {
    if (!d || d->count() != 1)
        return {};
    switch (d->typeId()) {
        case Exiv2::unsignedShort:
        case Exiv2::unsignedLong:
            return brx::cstring(std::to_string(d->toLong(0)));
        default:
            return {};
    }
}

}  // namespace

brx::cstring MakerName(std::string_view make) {
    // Prefixes of the makes cameras write (compared without case), as raw converters
    // normalise them; the first that matches wins, so the longer ones stand first.
    static constexpr struct {
        std::string_view prefix, name;
    } kMakers[] = {
        {"eastman kodak", "Kodak"},
        {"kodak", "Kodak"},
        {"nikon", "Nikon"},
        {"canon", "Canon"},
        {"sony", "Sony"},
        {"fujifilm", "Fujifilm"},
        {"fuji photo", "Fujifilm"},
        {"olympus", "Olympus"},
        {"om digital", "OM System"},
        {"pentax", "Pentax"},
        {"asahi", "Pentax"},
        {"ricoh", "Ricoh"},
        {"panasonic", "Panasonic"},
        {"leica", "Leica"},
        {"samsung", "Samsung"},
        {"konica minolta", "Konica Minolta"},
        {"minolta", "Minolta"},
        {"sigma", "Sigma"},
        {"hasselblad", "Hasselblad"},
        {"phase one", "Phase One"},
        {"mamiya", "Mamiya"},
        {"casio", "Casio"},
        {"hewlett-packard", "HP"},
        {"xiaomi", "Xiaomi"},
        {"huawei", "Huawei"},
        {"google", "Google"},
    };
    brx::cstring trimmed(make);
    trimmed.TrimLeft().TrimRight();
    brx::cstring lower(trimmed);
    lower.MakeLower();
    for (const auto& m : kMakers)
        if (lower.view().substr(0, m.prefix.size()) == m.prefix)
            return brx::cstring(m.name);
    return trimmed;
}

namespace {

bool StartsWithWord(std::string_view text, std::string_view word) {
    if (word.empty() || text.size() < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(uint8_t(text[i])) != std::tolower(uint8_t(word[i])))
            return false;
    return text.size() == word.size() || text[word.size()] == ' ' || text[word.size()] == '-' ||
           text[word.size()] == '_';
}

}  // namespace

brx::cstring StandardExif::CameraModel() const {
    if (model.empty())
        return {};
    const brx::cstring maker = MakerName(make.view());
    std::string_view rest = model.view();
    // The model often repeats the maker, in its own spelling ("KODAK CX7530" from "EASTMAN
    // KODAK COMPANY", "Canon EOS R5"): it is said once, in front.
    std::string_view m = make.view();
    const std::string_view makeWord = m.substr(0, m.find(' '));
    for (std::string_view word : {maker.view(), makeWord}) {
        if (StartsWithWord(rest, word)) {
            rest.remove_prefix(word.size());
            while (!rest.empty() &&
                   (rest.front() == ' ' || rest.front() == '-' || rest.front() == '_'))
                rest.remove_prefix(1);
            break;
        }
    }
    if (rest.empty())
        rest = model.view();
    if (maker.empty())
        return brx::cstring(rest);
    brx::cstring both(maker);
    both.Add(" ").Add(rest);
    return both;
}

brx::cstring StandardExif::SerialNumber() const {
    if (!bodySerialNumber.empty())
        return bodySerialNumber;
    return cameraSerialNumber.empty() ? makerSerialNumber : cameraSerialNumber;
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
    if (!FindExifBlock(in, start, size) || size < 8)
        return false;
    // The block is at most one marker segment (64 KiB): read whole, decoded in memory.
    std::vector<uint8_t> block(static_cast<size_t>(size));
    if (!in.ReadAt(start, block.data(), block.size()))
        return false;
    static const bool muted = [] {
        // Exiv2 writes its warnings about damaged tags to stderr; a damaged tag here only
        // stays unknown.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        return true;
    }();
    (void)muted;
    Exiv2::ExifData data;
    try {
        Exiv2::ExifParser::decode(data, block.data(), uint32_t(block.size()));
    } catch (const std::exception&) {
        return false;  // not even the TIFF header
    }

    StandardExif exif;
    auto find = [&](const char* key) -> const Exiv2::Exifdatum* {
        try {
            auto it = data.findKey(Exiv2::ExifKey(key));
            return it == data.end() ? nullptr : &*it;
        } catch (const std::exception&) {
            return nullptr;
        }
    };
    auto text = [&](const char* key) { return Text(find(key)); };
    exif.make = text("Exif.Image.Make");
    exif.model = text("Exif.Image.Model");
    exif.bodySerialNumber = text("Exif.Photo.BodySerialNumber");
    exif.cameraSerialNumber = text("Exif.Image.CameraSerialNumber");
    exif.dateTimeOriginal = text("Exif.Photo.DateTimeOriginal");
    // The maker notes Exiv2 decodes that carry the body's serial number.
    for (const char* key :
         {"Exif.Canon.SerialNumber", "Exif.Nikon3.SerialNumber", "Exif.Nikon3.SerialNO",
          "Exif.Panasonic.InternalSerialNumber", "Exif.Fujifilm.SerialNumber",
          "Exif.Olympus.SerialNumber2", "Exif.OlympusEq.SerialNumber", "Exif.Pentax.SerialNumber",
          "Exif.Sigma.SerialNumber"}) {
        exif.makerSerialNumber = Number(find(key));
        if (exif.makerSerialNumber.empty())
            exif.makerSerialNumber = text(key);
        if (!exif.makerSerialNumber.empty())
            break;
    }
    exif.lens = text("Exif.Photo.LensModel");
    if (exif.lens.empty()) {
        // Exiv2 knows where each maker keeps the lens, and the names of the lens numbers.
        try {
            auto it = Exiv2::lensName(data);
            if (it != data.end())
                exif.lens = Clean(it->print(&data));
        } catch (const std::exception&) {
        }
    }
    if (const Exiv2::Exifdatum* o = find("Exif.Image.Orientation")) {
        if (o->typeId() == Exiv2::unsignedShort && o->count() >= 1) {
            const long v = o->toLong(0);
            if (v >= 1 && v <= 8)
                exif.orientation = uint32_t(v);
        }
    }
    out = std::move(exif);
    return true;
}

}  // namespace lumora
