// Developing a raw picture file through the library's picture opener and its settings, shared
// by "lumora develop" and "lumora shoot --develop".
#pragma once

#include <memory>
#include <string>

#include "brx/snap.h"

#include "tools/lumora/host.h"

namespace lumora::host {

struct DevelopRequest {
    std::string whiteBalance;  // a white-balance setting's value name ("Tungsten"); empty: as shot
    std::string imageType;     // an image-type value name ("Linear 8x8x3"); empty: production
    bool upright = false;      // turned by the picture's EXIF orientation, top row first
};

// Opens raw, applies the settings by name (case and blanks ignored) and develops the full
// image: blue-green-red, bottom row first unless request.upright. Null after printing why to
// stderr, with status 1, or 2 for an unknown name.
std::unique_ptr<brx::Snap> Develop(Library& lib, const std::string& raw,
                                   const DevelopRequest& request, int& status);

// Develop, written to png. Returns 0, or 1 after printing why to stderr; 2 for an unknown name.
int DevelopToPng(Library& lib, const std::string& raw, const std::string& png,
                 const DevelopRequest& request);

// The names --wb and --type take, for the commands' help: the raw kinds' white balances and
// image types.
inline constexpr char kDevelopOptionsHelp[] =
    "--wb NAME sets the white balance: Day light, Tungsten, Fluorescent, Flash, Auto, None\n"
    "or Calculate (case and blanks do not matter; without it, as shot). --type NAME sets\n"
    "the image type: Linear 8x8x3 or Production 8x8x3 (the default; the 16-bit types do not\n"
    "develop to PNG). A name the picture does not offer is refused with the names it does.";

// Reads "--wb NAME" and "--type NAME" at args[i]; false when args[i] is neither.
bool TakeDevelopOption(const Args& args, size_t& i, DevelopRequest& request, bool& bad);

}  // namespace lumora::host
