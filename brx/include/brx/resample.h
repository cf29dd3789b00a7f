// Smooth resizing of a Snap, for the places where a picture is stretched to a new size.
#pragma once

#include <memory>

#include "brx/api.h"
#include "brx/snap.h"

namespace brx {

// Resizes `src` to width x height with the same channel count and component order, keeping
// its row order. Shrinking averages the source area that each target pixel covers (exact
// box coverage, fractional at the box edges); enlarging interpolates linearly between pixel
// centres, clamping at the borders. A constant image stays constant. Raises ErrorX for an
// empty source or a negative size. `align` rounds each target row up to that many bytes (4 gives
// DIB rows).
BRX_API std::unique_ptr<Snap> ResampleSnap(const Snap& src, int width, int height, int align = 1);
// Into an existing Snap whose size says the target size; channel counts must match.
BRX_API void ResampleSnap(const Snap& src, Snap& dst);

}  // namespace brx
