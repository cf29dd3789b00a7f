// The files a capture stores: a JPEG with the EXIF a camera writes (make, model, serial number,
// date, exposure) and, for raw, a DNG made by the raw kit. Each capture's picture differs from
// the one before (a band of its number in the corner), so that tests can tell them apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ptpip {

struct Shot {
    std::string make, model, serial;
    int width = 0, height = 0;
    uint32_t number = 0;  // captures so far, this one counted
    double exposureSeconds = 0, fNumber = 0;
    int iso = 0;
    int64_t time = 0;  // seconds since 1970
};

// Raise std::exception with the reason when the picture cannot be made.
std::vector<uint8_t> MakeJpeg(const Shot& shot);
std::vector<uint8_t> MakeDng(const Shot& shot);

}  // namespace ptpip
