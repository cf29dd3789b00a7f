// Photos as today's cameras write them, tagged through Exiv2: the standard tags and the
// maker notes Exiv2 can write (Canon's, Nikon's, Panasonic's, ... serial numbers), so that
// a reader is checked against tags it did not write itself.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lumora::test {

// Exiv2 keys ("Exif.Image.Make", "Exif.Canon.SerialNumber", ...) with their values. A value
// of the form "#N" is written as the number N (an unsigned LONG), "short:N" as an unsigned
// SHORT, "bytes:" followed by text as UNDEFINED bytes; anything else as ASCII.
using ExifValues = std::vector<std::pair<std::string, std::string>>;

// `jpeg` (a complete JPEG) with an EXIF block of those values.
std::string WithExiv2Tags(const std::string& jpeg, const ExifValues& values);

}  // namespace lumora::test
