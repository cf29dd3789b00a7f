// The standard EXIF tags of an ordinary JPEG (what today's cameras and phones write): the
// camera's make and model, its serial number, the capture date and the orientation. The
// EXIF APP1 block may stand anywhere among the markers before the image data (after a JFIF
// APP0, say). Reading is lenient: a damaged directory or entry only leaves its tag unknown,
// and a JPEG without EXIF gives nothing at all.
#pragma once

#include <cstdint>

#include "brx/cstring.h"
#include "pictures/byte_stream.h"

namespace lumora {

struct StandardExif {
    brx::cstring make;                // Make (271)
    brx::cstring model;               // Model (272)
    brx::cstring bodySerialNumber;    // BodySerialNumber (42033, EXIF directory)
    brx::cstring cameraSerialNumber;  // CameraSerialNumber (50735, IFD0)
    brx::cstring dateTimeOriginal;    // DateTimeOriginal (36867): "YYYY:MM:DD HH:MM:SS"
    uint32_t orientation = 1;         // Orientation (274): 1..8, 1 when absent or invalid

    // Model, with the make put in front where the model does not name it already (the
    // make's first word, in any case): "SONY" + "ILCE-7M3" gives "SONY ILCE-7M3", "Canon" +
    // "Canon EOS R5" stays "Canon EOS R5". Empty without a model.
    brx::cstring CameraModel() const;
    // BodySerialNumber, else CameraSerialNumber, else empty.
    brx::cstring SerialNumber() const;
    // DateTimeOriginal as the camera wrote it, taken as local time (daylight saving by the
    // platform's rules for that date), in seconds since 1970; 0 when absent or not a date.
    uint32_t Date() const;
};

// Reads the tags from a JPEG's EXIF block; false (out unchanged) when the stream is no JPEG
// or holds no readable EXIF block.
bool ReadStandardExif(ByteStream& in, StandardExif& out);

}  // namespace lumora
