// Developing a raw picture file through the library's picture opener and its settings, shared
// by "lumora develop" and "lumora shoot --develop".
#pragma once

#include <string>

#include "tools/lumora/host.h"

namespace lumora::host {

struct DevelopRequest {
    std::string whiteBalance;  // a white-balance setting's value name ("Tungsten"); empty: as shot
    std::string imageType;     // an image-type value name ("Linear 8x8x3"); empty: production
};

// Opens raw, applies the settings by name (case and blanks ignored), develops the full image
// and writes it to png. Returns 0, or 1 after printing why to stderr; 2 for an unknown name.
int DevelopToPng(Library& lib, const std::string& raw, const std::string& png,
                 const DevelopRequest& request);

// Reads "--wb NAME" and "--type NAME" at args[i]; false when args[i] is neither.
bool TakeDevelopOption(const Args& args, size_t& i, DevelopRequest& request, bool& bad);

}  // namespace lumora::host
