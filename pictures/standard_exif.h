// The standard EXIF tags of an ordinary JPEG (what today's cameras and phones write): the
// camera's make and model, its serial number (the standard tags, else the maker note), the
// capture date, the orientation and the lens. The EXIF APP1 block may stand anywhere among
// the markers before the image data (after a JFIF APP0, say); Exiv2 decodes it, maker notes
// included. Reading is lenient: a damaged directory or entry only leaves its tag unknown,
// and a JPEG without EXIF gives nothing at all.
#pragma once

#include <cstdint>
#include <string_view>

#include "brx/cstring.h"
#include "pictures/byte_stream.h"

namespace lumora {

struct StandardExif {
    brx::cstring make;                // Make (271)
    brx::cstring model;               // Model (272)
    brx::cstring bodySerialNumber;    // BodySerialNumber (42033, EXIF directory)
    brx::cstring cameraSerialNumber;  // CameraSerialNumber (50735, IFD0)
    brx::cstring makerSerialNumber;   // the maker note's serial (Canon, Nikon, Panasonic, ...)
    brx::cstring lens;                // LensModel, else the maker note's lens name
    brx::cstring dateTimeOriginal;    // DateTimeOriginal (36867): "YYYY:MM:DD HH:MM:SS"
    uint32_t orientation = 1;         // Orientation (274): 1..8, 1 when absent or invalid

    // Model, with the maker's name as photographers know it in front and not repeated:
    // "SONY" + "ILCE-7M3" gives "Sony ILCE-7M3", "EASTMAN KODAK COMPANY" + "KODAK CX7530
    // ZOOM DIGITAL CAMERA" gives "Kodak CX7530 ZOOM DIGITAL CAMERA". Empty without a model.
    brx::cstring CameraModel() const;
    // BodySerialNumber, else CameraSerialNumber, else the maker note's, else empty.
    brx::cstring SerialNumber() const;
    // DateTimeOriginal as the camera wrote it, taken as local time (daylight saving by the
    // platform's rules for that date), in seconds since 1970; 0 when absent or not a date.
    uint32_t Date() const;
};

// Reads the tags from a JPEG's EXIF block; false (out unchanged) when the stream is no JPEG
// or holds no readable EXIF block.
bool ReadStandardExif(ByteStream& in, StandardExif& out);

// The maker's name as photographers and raw converters write it ("NIKON CORPORATION" gives
// "Nikon", "OLYMPUS IMAGING CORP." "Olympus"); an unknown make comes back trimmed.
brx::cstring MakerName(std::string_view make);

}  // namespace lumora
