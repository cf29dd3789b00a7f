// Creation of the picture formats built into the library. Each answers a new format object
// with one reference; the caller releases it. The raw formats, which depend on camera
// libraries, come with their drivers (pictures/picture_format_table.h).
#pragma once

#include <memory>

#include <lumora/pictures/picture_interfaces.h>

namespace lumora {

class ThumbnailStore;

IPictureFormat* NewGenericFormat();  // ".*": any file the core image reader decodes
// The same, its pictures looking for their thumbnails in `store` before decoding and
// offering what they decoded to it (pictures/thumbnail_store.h); null: no store.
IPictureFormat* NewGenericFormat(std::shared_ptr<ThumbnailStore> store);
IPictureFormat* NewPlainJpegFormat();   // ".jpg": any JPEG, decoded for its thumbnail
IPictureFormat* NewCameraJpegFormat();  // ".jpg": JPEGs with the camera's EXIF maker note

// The height of every thumbnail made by decoding and shrinking (generic and plain JPEG).
inline constexpr uint32_t kThumbHeight = 96;

}  // namespace lumora
