// A small bitmap font for the contact sheet's labels: digits, the decimal point, the minus
// sign and the degree sign, enough for an angle. Anything else draws as a blank.
#pragma once

#include <cstdint>
#include <string_view>

#include "brx/snap.h"

namespace lumora::series {

inline constexpr int kGlyphWidth = 5, kGlyphHeight = 7;

// Width in pixels of text drawn at scale.
int LabelWidth(std::string_view text, int scale);

// Draws UTF-8 text with its top left corner at (x, y) of a three-channel top-down Snap,
// each font pixel a scale x scale square of colour rgb; clipped to the Snap.
void DrawLabel(brx::Snap& snap, int x, int y, std::string_view text, int scale,
               const uint8_t rgb[3]);

}  // namespace lumora::series
