// Small camera raw files for the camera raw kind, written the way cameras lay them out: a TIFF
// whose first directory holds the camera's make, model, orientation, date and serial number and
// points to an EXIF directory (exposure, f-number, ISO, focal length) and to two sub-directories,
// the embedded JPEG preview and the colour filter array (16-bit RGGB, uncompressed). With `dng`
// the file carries the DNG tags (version, colour matrix, white level); without, it is the
// TIFF-based layout of NEF, PEF or ARW files, which LibRaw tells apart by the make. The
// container gives the same directories the header of a CR2 ("CR" after the TIFF header), an ORF
// (magic "RO") or an RW2 (magic "U"), or wraps them as a RAF: Fujifilm's header, then the
// preview JPEG carrying the directories as its EXIF, then the colour filter array as a TIFF.
//
// The picture is given upright; the sensor data and the preview are stored turned so that
// `orientation` (1, 3, 6 or 8) shows them upright again, as a camera held on its side writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumora::test {

enum class RawContainer { tiff, cr2, orf, rw2, raf };

struct CameraRawSpec {
    std::string make = "NIKON CORPORATION";
    std::string model = "NIKON D850";
    std::string serial = "6001234";
    std::string dateTime = "2026:05:04 10:20:30";
    bool dng = false;
    RawContainer container = RawContainer::tiff;
    int orientation = 1;
    int width = 96, height = 64;  // upright picture, even sizes
    bool preview = true;          // embed a JPEG preview
    int previewScale = 2;         // the preview's size in multiples of the picture's
    double exposure = 0.008, fNumber = 5.6, focal = 50;
    int iso = 200;
};

// An upright RGB picture (top row first) that shows which way is up: a red band along the top,
// a green square in the upper left corner on a grey ground, a blue band along the bottom.
std::vector<uint8_t> UprightPicture(int width, int height);
// The file's bytes.
std::vector<uint8_t> CameraRawFile(const CameraRawSpec& spec);
// Writes it to `path`.
void WriteCameraRaw(const std::string& path, const CameraRawSpec& spec);

}  // namespace lumora::test
