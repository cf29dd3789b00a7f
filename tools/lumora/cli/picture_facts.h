// What the command line reports of a picture, read through the picture interfaces only:
// shared by "lumora info" and the rows of "lumora scan".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <lumora/frame/com_ptr.h>
#include <lumora/pictures/picture_interfaces.h>
#include "tools/lumora/cli/json.h"

namespace lumora::host {

struct PictureFacts {
    std::string kind;
    uint32_t width = 0, height = 0, channels = 0;
    bool decoded = false;  // the geometry loaded: the picture's pixels can be read
    std::string model, serial, path;
    uint32_t date = 0;
    uint32_t orientation = 1;           // EXIF 1..8: how the picture is to be turned
    std::vector<std::string> warnings;  // the decoder's, over damaged data
    // The size shown upright: a quarter turn (orientations 5 to 8) swaps the sides.
    uint32_t uprightWidth() const { return orientation >= 5 ? height : width; }
    uint32_t uprightHeight() const { return orientation >= 5 ? width : height; }
    // The capture values of a raw picture (IExposureInfo); 0 where it records none.
    bool capture = false;
    double exposure = 0, fNumber = 0, focal = 0;
    uint32_t iso = 0;
};

// The orientation in words: "upright", "turned a quarter clockwise", ...
std::string OrientationText(uint32_t orientation);

// The facts a host reads; loads the thumbnail first, so that kinds that learn their size by
// decoding report it.
PictureFacts ReadFacts(IPicture* picture, const std::string& path);
// Date as local "YYYY-MM-DD HH:MM:SS", or "unknown".
std::string DateText(uint32_t date);
// {"path", "kind", "size": {"width", "height"}, "channels", "bytes", "model", "serial",
// "date" (local "YYYY-MM-DDTHH:MM:SS" or null), "timestamp" (seconds since 1970 UTC or null),
// "orientation" (1..8), "upright" {"width", "height"}, "warnings" [text...]}, and for raw
// pictures "capture": {"exposure_s", "f_number", "iso", "focal_mm"} (each null when unknown).
cli::Json FactsJson(const PictureFacts& f);
// Why a file cannot be read, in words ("No such file or directory", "the file is empty"),
// or "" when it can be.
std::string WhyUnreadable(const std::string& path);

}  // namespace lumora::host
