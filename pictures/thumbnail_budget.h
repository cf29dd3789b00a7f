// What making one thumbnail may cost. The size rule gives a panorama a few pixels high a
// thumbnail millions of pixels wide (a 30000 x 1 picture: 2880000 x 96); such a picture gets
// no thumbnail (the browser paints "No data") while its geometry and image stay available.
#pragma once

#include <cstdint>

namespace lumora {

// Bytes of the thumbnail's pixels plus the working memory of the filter that makes them.
inline constexpr uint64_t kThumbnailBudget = uint64_t(64) << 20;

}  // namespace lumora
