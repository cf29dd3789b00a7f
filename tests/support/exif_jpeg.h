// JPEGs as today's cameras and phones write them: an EXIF APP1 block with the standard tags
// (make, model, orientation, serial numbers, capture date) in front of an ordinary image.
#pragma once

#include <cstdint>
#include <string>

namespace lumora::test {

struct ExifTags {
    bool bigEndian = false;  // TIFF byte order ("MM" when true)
    bool afterJfif = false;  // the APP1 block follows a JFIF APP0 instead of the SOI marker
    std::string make;        // each text is left out when empty
    std::string model;
    std::string bodySerialNumber;    // EXIF directory
    std::string cameraSerialNumber;  // IFD0
    std::string dateTimeOriginal;    // "YYYY:MM:DD HH:MM:SS"
    int orientation = 0;             // 0: no Orientation tag
};

// `jpeg` (a complete JPEG with a JFIF APP0, as brx::write_jpeg_memory makes) with the tags'
// EXIF block put in.
std::string WithExif(const std::string& jpeg, const ExifTags& tags);

// A w x h picture whose four quadrants differ, so that a turned or mirrored copy shows
// which way it went: top left red, top right green, bottom left blue, bottom right white.
std::string QuadrantJpeg(int w, int h);

}  // namespace lumora::test
