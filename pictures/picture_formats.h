// Creation of the picture formats built into the library. Each answers a new format object
// with one reference; the caller releases it. The raw formats, which depend on camera
// libraries, are in raw_formats.h.
#pragma once

#include "pictures/picture_interfaces.h"

namespace lumora {

IPictureFormat* NewGenericFormat();     // ".*": any file the core image reader decodes
IPictureFormat* NewPlainJpegFormat();   // ".jpg": any JPEG, decoded for its thumbnail
IPictureFormat* NewCameraJpegFormat();  // ".jpg": JPEGs with the camera's EXIF maker note

// The height of every thumbnail made by decoding and shrinking (generic and plain JPEG).
inline constexpr uint32_t kThumbHeight = 96;

}  // namespace lumora
