/*
 * Builds small camera raw files in memory from one painted picture, so that a test knows what a
 * correct decoding shows. CameraRawFile turns the upright picture into the frame a camera would
 * store for the wanted orientation, and takes both the preview JPEG and the sensor sites from that
 * frame. Directories and data blocks are gathered in a Layout under part numbers; its Bytes then
 * writes them and fills in the offsets, so parts must be added first. For a RAF the Layout makes
 * only the EXIF part, which RafFile wraps into the preview.
 */
#include "support/camera_raws.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

#include "brx/jpeg.h"
#include "brx/snap.h"

namespace lumora::test {
namespace {

// One directory entry's values, little-endian.
struct Field {
    // The TIFF type number: 2 is text, 3 a 16-bit and 4 a 32-bit number, 5 and 10 are unsigned and
    // signed rationals.
    uint16_t type = 0;
    // Counts values, not bytes: one rational has count 1 and eight bytes.
    uint32_t count = 0;
    std::vector<uint8_t> bytes;
    int pointsTo = -1;  // a LONG offset filled in when the directory or block it names is laid out
};
using Directory = std::map<uint16_t, Field>;

void Put16(std::vector<uint8_t>& o, uint16_t v) {
    o.push_back(uint8_t(v));
    o.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& o, uint32_t v) {
    for (int i = 0; i < 4; ++i) o.push_back(uint8_t(v >> (8 * i)));
}
// Overwrites four bytes that must already be there; the vector is not grown.
void Set32(std::vector<uint8_t>& o, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) o[at + i] = uint8_t(v >> (8 * i));
}
Field Short(uint16_t v) {
    Field f{3, 1, {}};
    Put16(f.bytes, v);
    return f;
}
Field Long(uint32_t v) {
    Field f{4, 1, {}};
    Put32(f.bytes, v);
    return f;
}
Field Text(const std::string& s) {
    // The count includes the closing zero byte, as TIFF asks for text: "AB" has count 3.
    Field f{2, uint32_t(s.size() + 1), std::vector<uint8_t>(s.begin(), s.end())};
    f.bytes.push_back(0);
    return f;
}
Field Rationals(uint16_t type, std::vector<double> values) {
    Field f{type, uint32_t(values.size()), {}};
    for (double v : values) {
        // Each value becomes a fraction over 100000, cut towards zero: 0.000125 is stored as
        // 12/100000. The step through int32_t keeps negative matrix entries, so -1.5371385 becomes
        // -153713. Values must stay below about 21474 in size to fit.
        Put32(f.bytes, uint32_t(int32_t(v * 100000)));
        Put32(f.bytes, 100000);
    }
    return f;
}
Field Pointer(int block) {
    // The zero only holds the place; Layout::Bytes writes the real offset over it.
    Field f = Long(0);
    f.pointsTo = block;
    return f;
}

// A TIFF of directories and data blocks; a directory's Pointer fields name other parts by
// index (directories first, then blocks), SubIFDs (330) by a list of such indices.
class Layout {
  public:
    int AddDirectory(Directory d) {
        dirs_.push_back(std::move(d));
        return int(dirs_.size()) - 1;
    }
    int AddBlock(std::vector<uint8_t> b) {
        blocks_.push_back(std::move(b));
        // Block numbers start at kBlock, so they cannot meet directory numbers as long as there
        // are fewer than 1000 directories.
        return kBlock + int(blocks_.size()) - 1;
    }
    // The reference is good only until the next AddDirectory, which may move the vector's
    // elements.
    Directory& dir(int i) { return dirs_[size_t(i)]; }
    // The list needs at least one index, because Bytes reads its first element when the offsets
    // fit into the entry.
    void SubDirectories(int dir, std::vector<int> subs) { subs_[dir] = std::move(subs); }

    // `header` is the file's start, ending where the first directory goes: a TIFF header
    // whose first directory offset is filled in.
    std::vector<uint8_t> Bytes(std::vector<uint8_t> header = {'I', 'I', 42, 0, 0, 0, 0, 0}) {
        std::vector<uint8_t> out = std::move(header);
        // The first directory follows the header directly: an 8-byte header gives offset 8, a
        // 16-byte one 16. The header must be at least 8 bytes long, as bytes 4 to 7 are
        // overwritten.
        Set32(out, 4, uint32_t(out.size()));
        std::map<int, uint32_t> at;
        // Pairs of a place in out and the part whose offset belongs there. They are settled at the
        // end because a directory may name parts that are laid out after it.
        std::vector<std::pair<size_t, int>> fixups;
        for (size_t d = 0; d < dirs_.size(); ++d) {
            Directory& dir = dirs_[d];
            if (auto s = subs_.find(int(d)); s != subs_.end()) {
                // Added before anything is measured, as the entry counts towards the directory's
                // size. Its bytes are zeros until the offsets are known.
                Field f{4, uint32_t(s->second.size()), std::vector<uint8_t>(4 * s->second.size())};
                dir[330] = f;
            }
            at[int(d)] = uint32_t(out.size());
            // A directory takes 2 bytes for the count, 12 for each entry and 4 for the next
            // directory's offset. With three entries at offset 8 the longer values start at 8 + 2
            // + 36 + 4 = 50.
            const size_t valuesAt = out.size() + 2 + 12 * dir.size() + 4;
            std::vector<uint8_t> values;
            Put16(out, uint16_t(dir.size()));
            // The map hands out the tags in ascending order, which TIFF requires of a directory.
            for (auto& [tag, f] : dir) {
                Put16(out, tag);
                Put16(out, f.type);
                Put32(out, f.count);
                // A value of up to four bytes stands in the entry itself, padded with zeros.
                // out.size() is then the place of the value, which is what a fixup must record.
                if (f.bytes.size() <= 4) {
                    if (f.pointsTo >= 0)
                        fixups.emplace_back(out.size(), f.pointsTo);
                    if (tag == 330)
                        fixups.emplace_back(out.size(), subs_[int(d)][0]);
                    std::vector<uint8_t> v = f.bytes;
                    v.resize(4);
                    out.insert(out.end(), v.begin(), v.end());
                } else {
                    // Longer values go behind the directory and the entry holds their offset. With
                    // several subdirectories, each 4-byte slot there gets a fixup of its own.
                    const size_t where = valuesAt + values.size();
                    Put32(out, uint32_t(where));
                    if (tag == 330)
                        for (size_t i = 0; i < subs_[int(d)].size(); ++i)
                            fixups.emplace_back(where + 4 * i, subs_[int(d)][i]);
                    values.insert(values.end(), f.bytes.begin(), f.bytes.end());
                    // Keeps the next value at an even offset, as TIFF asks.
                    if (values.size() & 1)
                        values.push_back(0);
                }
            }
            // No next directory: the others are reached through pointer fields only.
            Put32(out, 0);
            out.insert(out.end(), values.begin(), values.end());
        }
        for (size_t b = 0; b < blocks_.size(); ++b) {
            if (out.size() & 1)
                out.push_back(0);
            at[kBlock + int(b)] = uint32_t(out.size());
            out.insert(out.end(), blocks_[b].begin(), blocks_[b].end());
        }
        // at() throws if a field names a part number that was never added, rather than writing a
        // wrong offset.
        for (auto [where, part] : fixups) Set32(out, where, at.at(part));
        return out;
    }

  private:
    static constexpr int kBlock = 1000;
    std::vector<Directory> dirs_;
    std::vector<std::vector<uint8_t>> blocks_;
    std::map<int, std::vector<int>> subs_;
};

// The upright picture turned into the stored frame of `orientation`.
std::vector<uint8_t> Stored(const std::vector<uint8_t>& up, int w, int h, int orientation, int& sw,
                            int& sh) {
    // A quarter turn swaps the sides: an upright 6 x 4 picture is stored as 4 x 6.
    const bool quarter = orientation == 6 || orientation == 8;
    sw = quarter ? h : w, sh = quarter ? w : h;
    std::vector<uint8_t> out(size_t(sw) * sh * 3);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            // For each stored pixel this finds the upright pixel it shows. With orientation 6 and
            // a 6 x 4 picture, stored (0, 0) comes from upright (5, 0), the top right corner.
            // Orientations other than 3, 6 and 8 are stored unturned.
            int ux = x, uy = y;
            if (orientation == 3)
                ux = w - 1 - x, uy = h - 1 - y;
            else if (orientation == 6)  // shown turned a quarter to the right
                ux = w - 1 - y, uy = x;
            else if (orientation == 8)  // a quarter to the left
                ux = y, uy = h - 1 - x;
            std::memcpy(&out[(size_t(y) * sw + x) * 3], &up[(size_t(uy) * w + ux) * 3], 3);
        }
    return out;
}

// Repeats each pixel f times across and down, without blending: at f = 2, column 3 of the result
// comes from column 1.
std::vector<uint8_t> Scaled(const std::vector<uint8_t>& rgb, int w, int h, int f) {
    std::vector<uint8_t> out(size_t(w) * f * h * f * 3);
    for (int y = 0; y < h * f; ++y)
        for (int x = 0; x < w * f; ++x)
            std::memcpy(&out[(size_t(y) * w * f + x) * 3], &rgb[(size_t(y / f) * w + x / f) * 3],
                        3);
    return out;
}

void PutBe16(std::vector<uint8_t>& o, uint16_t v) {
    o.push_back(uint8_t(v >> 8));
    o.push_back(uint8_t(v));
}
void PutBe32(std::vector<uint8_t>& o, uint32_t v) {
    for (int i = 3; i >= 0; --i) o.push_back(uint8_t(v >> (8 * i)));
}
void SetBe32(std::vector<uint8_t>& o, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) o[at + i] = uint8_t(v >> (8 * (3 - i)));
}

// The stored picture, `f` times its size, as a JPEG.
std::vector<uint8_t> PreviewJpeg(const std::vector<uint8_t>& stored, int sw, int sh, int f) {
    brx::Snap snap(sw * f, sh * f, 3);
    const std::vector<uint8_t> big = Scaled(stored, sw, sh, f);
    // Copied row by row through row(), so that the snap decides where its rows start.
    for (int y = 0; y < sh * f; ++y)
        std::memcpy(snap.row(y), &big[size_t(y) * sw * f * 3], size_t(sw) * f * 3);
    const std::string jpeg = brx::write_jpeg_memory(snap, 90);
    return std::vector<uint8_t>(jpeg.begin(), jpeg.end());
}

// RGGB sites of the stored picture, 16 bits little-endian, within 14 bits as cameras record
// them.
std::vector<uint8_t> Sites(const std::vector<uint8_t>& stored, int sw, int sh) {
    std::vector<uint8_t> sites;
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            // The index of the one colour kept at this site: even rows give red, green and odd
            // rows green, blue. The CFA pattern written by CameraRawFile must say the same.
            const int c = (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
            const double v = stored[(size_t(y) * sw + x) * 3 + c] / 255.0;
            // The inverse of the sRGB curve, so that the development gives the picture back.
            const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            // Full scale is 16383, the largest 14-bit number: 255 gives 16383 and 128 about 0.2159
            // of it, 3536.
            Put16(sites, uint16_t(linear * 16383));
        }
    return sites;
}

// A RAF: the 160-byte header (the preview's and the sensor records' offsets and lengths,
// big-endian), the preview JPEG whose EXIF segment holds `exif` (a TIFF: the camera's
// directories), the sensor records (sizes) and the sites.
std::vector<uint8_t> RafFile(const std::string& model, const std::vector<uint8_t>& exif,
                             const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& sites,
                             int sw, int sh) {
    std::vector<uint8_t> out;
    const std::string magic = "FUJIFILMCCD-RAW 0201FF383501";
    out.insert(out.end(), magic.begin(), magic.end());
    // At most 31 characters are kept, so the 32-byte field always ends in a zero.
    std::string name = model.substr(0, 31);
    name.resize(32, '\0');
    out.insert(out.end(), name.begin(), name.end());
    const std::string version = "0100";
    out.insert(out.end(), version.begin(), version.end());
    out.resize(160, 0);

    // The preview: start of image, the EXIF segment, then the rest of the JPEG.
    const uint32_t previewAt = uint32_t(out.size());
    // The first two bytes are the start-of-image marker, which must come before the EXIF segment.
    // The JPEG may not be empty, so a RAF needs spec.preview.
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + 2);
    out.push_back(0xFF), out.push_back(0xE1);
    // The segment's length counts its own two bytes, the six of the mark and the TIFF: 400 bytes
    // of EXIF give 408. It has 16 bits, so the TIFF may take at most 65527 bytes.
    PutBe16(out, uint16_t(2 + 6 + exif.size()));
    // The length is given because the mark ends in two zero bytes, at which a plain string literal
    // would be cut.
    const std::string exifMark("Exif\0\0", 6);
    out.insert(out.end(), exifMark.begin(), exifMark.end());
    out.insert(out.end(), exif.begin(), exif.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    // Taken before the padding byte, which is not part of the preview.
    const uint32_t previewLength = uint32_t(out.size()) - previewAt;
    if (out.size() & 1)
        out.push_back(0);

    const uint32_t recordsAt = uint32_t(out.size());
    PutBe32(out, 2);
    for (uint16_t tag : {0x100, 0x121}) {  // the sensor's size, then the picture's
        PutBe16(out, tag);
        PutBe16(out, 4);
        // The height comes before the width in these records.
        PutBe16(out, uint16_t(sh));
        PutBe16(out, uint16_t(sw));
    }
    const uint32_t recordsLength = uint32_t(out.size()) - recordsAt;
    const uint32_t sitesAt = uint32_t(out.size());
    out.insert(out.end(), sites.begin(), sites.end());

    // The offsets are known only now, so they are written into the zeros left in the 160-byte
    // header.
    SetBe32(out, 84, previewAt);
    SetBe32(out, 88, previewLength);
    SetBe32(out, 92, recordsAt);
    SetBe32(out, 96, recordsLength);
    SetBe32(out, 100, sitesAt);
    SetBe32(out, 104, uint32_t(sites.size()));
    return out;
}

}  // namespace

// The picture is lopsided on purpose of checking turns: grey, with a red band on top, a blue one
// at the bottom and a green patch at the left under the red. At 64 x 48 the red fills rows 0 to
// 11, the blue 36 to 47 and the green columns 0 to 15 of rows 12 to 23. Any wrong turn or
// mirroring moves a colour.
std::vector<uint8_t> UprightPicture(int width, int height) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = p[1] = p[2] = 128;
            if (y < height / 4)
                p[0] = 220, p[1] = 40, p[2] = 40;
            else if (y >= height - height / 4)
                p[0] = 40, p[1] = 40, p[2] = 220;
            if (x < width / 4 && y >= height / 4 && y < height / 2)
                p[0] = 40, p[1] = 200, p[2] = 40;
        }
    return rgb;
}

std::vector<uint8_t> CameraRawFile(const CameraRawSpec& spec) {
    const std::vector<uint8_t> up = UprightPicture(spec.width, spec.height);
    int sw = 0, sh = 0;
    const std::vector<uint8_t> stored =
        Stored(up, spec.width, spec.height, spec.orientation, sw, sh);

    Layout tiff;
    Directory ifd0;
    // Marks this directory as a reduced image; the full one is the raw subdirectory, whose field
    // 254 is 0.
    ifd0[254] = Long(1);
    ifd0[271] = Text(spec.make);
    ifd0[272] = Text(spec.model);
    ifd0[274] = Short(uint16_t(spec.orientation));
    ifd0[306] = Text(spec.dateTime);
    ifd0[50735] = Text(spec.serial);
    if (spec.dng) {
        ifd0[50706] = Field{1, 4, {1, 4, 0, 0}};
        ifd0[50708] = Text(spec.make + " " + spec.model);
        // XYZ to camera: the sRGB primaries, so that developing gives the picture back.
        ifd0[50721] = Rationals(10, {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108,
                                     0.0415560, 0.0556434, -0.2040259, 1.0572252});
        // A neutral of three ones leaves the channels unscaled by white balance.
        ifd0[50728] = Rationals(5, {1.0, 1.0, 1.0});
        ifd0[50778] = Short(21);
    }
    // The root must be added first: Bytes lays out directories in order, and the header points to
    // the one right behind it.
    const int root = tiff.AddDirectory(ifd0);

    Directory exif;
    exif[33434] = Rationals(5, {spec.exposure});
    exif[33437] = Rationals(5, {spec.fNumber});
    exif[34855] = Short(uint16_t(spec.iso));
    exif[36867] = Text(spec.dateTime);
    exif[37386] = Rationals(5, {spec.focal});
    // The right side of an assignment is evaluated first, so AddDirectory has finished before
    // dir(root) takes its reference. Taking the reference earlier could leave it dangling.
    tiff.dir(root)[34665] = Pointer(tiff.AddDirectory(exif));

    const std::vector<uint8_t> jpeg =
        spec.preview ? PreviewJpeg(stored, sw, sh, spec.previewScale) : std::vector<uint8_t>();
    std::vector<uint8_t> sites = Sites(stored, sw, sh);
    // A RAF leaves here with only the root and EXIF directories in the layout; its preview and
    // sites are stored outside the TIFF.
    if (spec.container == RawContainer::raf)
        return RafFile(spec.model, tiff.Bytes(), jpeg, sites, sw, sh);

    std::vector<int> subs;
    if (spec.preview) {
        const int f = spec.previewScale;
        const uint32_t jpegBytes = uint32_t(jpeg.size());
        const int block = tiff.AddBlock(jpeg);
        Directory preview;
        preview[254] = Long(1);
        preview[256] = Long(uint32_t(sw * f));
        preview[257] = Long(uint32_t(sh * f));
        preview[258] = Field{3, 3, {8, 0, 8, 0, 8, 0}};
        preview[262] = Short(6);
        preview[277] = Short(3);
        if (spec.dng) {
            // A DNG's preview is a strip of JPEG.
            preview[259] = Short(7);
            preview[273] = Pointer(block);
            preview[278] = Long(uint32_t(sh * f));
            preview[279] = Long(jpegBytes);
        } else {
            // Cameras' own formats point to the JPEG as an interchange-format stream.
            preview[259] = Short(6);
            preview[513] = Pointer(block);
            preview[514] = Long(jpegBytes);
        }
        subs.push_back(tiff.AddDirectory(preview));
    }

    // Must be read before the next line moves the sites away.
    const uint32_t siteBytes = uint32_t(sites.size());
    const int siteBlock = tiff.AddBlock(std::move(sites));
    Directory raw;
    raw[254] = Long(0);
    raw[256] = Long(uint32_t(sw));
    raw[257] = Long(uint32_t(sh));
    raw[258] = Short(16);
    raw[259] = Short(1);
    raw[262] = Short(32803);
    raw[273] = Pointer(siteBlock);
    raw[277] = Short(1);
    raw[278] = Long(uint32_t(sh));
    raw[279] = Long(siteBytes);
    raw[33421] = Field{3, 2, {2, 0, 2, 0}};
    // Red, green, green, blue over the 2 x 2 cell, matching the channel choice in Sites.
    raw[33422] = Field{1, 4, {0, 1, 1, 2}};
    // The white level equals the full scale used in Sites, so the brightest site develops to
    // white.
    if (spec.dng)
        raw[50717] = Long(16383);
    subs.push_back(tiff.AddDirectory(raw));

    // The raw directory is always in the list, so it is never empty, as SubDirectories needs.
    tiff.SubDirectories(root, subs);
    switch (spec.container) {
        case RawContainer::cr2:  // the TIFF header, then "CR", version 2.0, the raw directory
            // This header is 16 bytes long, so the first directory starts at 16 instead of 8.
            return tiff.Bytes({'I', 'I', 42, 0, 0, 0, 0, 0, 'C', 'R', 2, 0, 0, 0, 0, 0});
        case RawContainer::orf:
            // Here and for rw2 only the bytes after "II" differ from a plain TIFF; the directories
            // are the same.
            return tiff.Bytes({'I', 'I', 'R', 'O', 0, 0, 0, 0});
        case RawContainer::rw2:
            return tiff.Bytes({'I', 'I', 'U', 0, 0, 0, 0, 0});
        default:
            return tiff.Bytes();
    }
}

void WriteCameraRaw(const std::string& path, const CameraRawSpec& spec) {
    const std::vector<uint8_t> bytes = CameraRawFile(spec);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed opening or write leaves the stream in a failed state, and flush brings out errors
    // still held back by buffering, so this one check covers all three.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

}  // namespace lumora::test
