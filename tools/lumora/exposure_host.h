// The capture values a raw picture may carry (IExposureInfo, DCS315 raw pictures), as the
// host prints them.
#pragma once

#include <string>

#include <lumora/pictures/picture_interfaces.h>

namespace lumora::host {

// "exposure 0.008 s, f/5.6, program 2, ISO 200, bias -0.5 EV, focal length 50 mm" with "-"
// for each value the file lacks; empty when the picture has no capture values at all.
std::string ExposureText(IPicture* picture);

}  // namespace lumora::host
