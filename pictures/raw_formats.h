// The raw picture formats, which need a camera library: the Kodak DCS315 TIFF format (over
// the DCS315 driver's SDK interface) and the Kodak DCS Pro DCR format (over the DCS Pro SDK).
// Each creation function answers a new format with one reference, or null when the format
// cannot work on this system; callers then treat such files as generic pictures.
#pragma once

#include <lumora/pictures/picture_interfaces.h>

namespace lumora {

// Null when the "Kodak DCS315 Camera" driver did not start (no PDC SDK).
IPictureFormat* NewDcs315TiffFormat();
// Null while the DCS Pro SDK is not usable (pictures/dcr_picture.cpp).
IPictureFormat* NewDcsProDcrFormat();

}  // namespace lumora
