// Camera JPEG fixtures: a JPEG that begins with an EXIF APP1 block whose TIFF directories
// point at a 1024-byte maker note (model, serial number, image size, colour flag, date and
// time) and at an uncompressed red-green-blue thumbnail, as the studio cameras write them;
// plus damaged variants for the reader's failure paths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumora::samples {

// A gradient picture of width x height as a baseline JPEG (quality 90).
std::string PlainJpeg(int width, int height);

// The thumbnail's pixel (x, y) of a w x h thumbnail, top row first, red-green-blue. Tests
// use it to check orientation and colour order.
void ThumbPixel(int x, int y, int w, int h, uint8_t rgb[3]);

enum class CameraDamage {
    None,
    Truncated,            // cut in the middle of the maker note
    MakerNoteOutside,     // maker note offset past the end of the file
    ThumbnailOutside,     // strip offset past the end of the file
    DirectoryLoop,        // IFD0's next-directory offset points back at IFD0
    ExifPointsBack,       // the EXIF directory chains back into IFD0
    ZeroType,             // one entry of type 0
    TypeTooLarge,         // one entry of type 13
    CountOverflow,        // an entry whose count x type size wraps 32 bits
    MissingMakerNote,     // no tag 37500
    MissingStripOffsets,  // no tag 273
    NoExifHeader,         // APP1 without "Exif"
    BadByteOrder,         // neither "II" nor "MM"
    DirectoryOutside,     // first directory offset past the end
};

struct CameraJpeg {
    bool bigEndian = false;  // TIFF byte order ("MM" when true)
    bool interop = false;    // add an interoperability directory (tag 40965)
    std::string model = "DCS620x";
    int32_t serial = 123456;
    uint32_t width = 64;  // image size recorded in the maker note
    uint32_t height = 48;
    uint32_t colorFlag = 1;
    uint32_t date = 0x00061205;  // BCD month, day, year
    uint32_t time = 0x00142530;  // BCD hour, minute, second
    int thumbWidth = 16;
    int thumbHeight = 12;
    int samplesPerPixel = 3;
    // Size of the JPEG image behind the block; 0 = width x height above.
    int jpegWidth = 0;
    int jpegHeight = 0;
    CameraDamage damage = CameraDamage::None;

    std::string Bytes() const;
};

}  // namespace lumora::samples
