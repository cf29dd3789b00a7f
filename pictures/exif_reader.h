// Reading the camera data of a camera JPEG: the EXIF APP1 block at the start of the file,
// its TIFF directories, the fixed 1024-byte maker note and the uncompressed thumbnail.
//
// The file is outside input. Every offset, count and size of the tags the camera kind uses
// is checked against the stream before it is used, entries of other tags are passed over,
// IFD0's chain ends where it comes back to a directory already read, the EXIF and
// interoperability directories are read without their chains, and any inconsistency in what
// is used fails the whole read: the caller then treats the file as a plain JPEG.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "brx/cstring.h"
#include "pictures/byte_stream.h"

namespace lumora {

inline constexpr size_t kMakerNoteSize = 1024;

// What the camera wrote, as the maker note and the thumbnail directory give it.
struct CameraData {
    uint8_t makerNote[kMakerNoteSize] = {};
    uint32_t thumbWidth = 0;         // ImageWidth
    uint32_t thumbHeight = 0;        // ImageLength
    uint32_t samplesPerPixel = 0;    // SamplesPerPixel
    std::vector<uint8_t> thumbnail;  // StripByteCounts bytes at StripOffsets: RGB, top row first

    // Maker note fields (big-endian whatever the TIFF byte order).
    brx::cstring Model() const;
    brx::cstring SerialNumber() const;  // decimal, as "%d" shows it
    uint32_t ImageWidth() const;
    uint32_t ImageHeight() const;
    uint32_t ColorFlag() const;
    uint32_t DateWord() const;
    uint32_t TimeWord() const;
};

// Reads the camera data from the stream; false when the stream holds no complete, consistent
// set (no "Exif" APP1 header, a bad TIFF header, a directory or a used value outside the
// stream, an entry of type 0 or above 12, a required tag missing, a short maker note or
// thumbnail).
// `error` gets the reason.
bool ReadCameraData(ByteStream& in, CameraData& out, brx::cstring* error = nullptr);

// The maker note's binary-coded-decimal date and time words as seconds since 1970, taken as
// local time with daylight saving off; 0 when the calendar time cannot be represented.
uint32_t DecodeCameraDate(uint32_t dateWord, uint32_t timeWord);

}  // namespace lumora
