// What the host's picture commands share: opening through the library's picture opener,
// naming the kind a picture shows itself as, and writing a thumbnail as PNG. Everything goes
// through the picture interfaces.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <lumora/pictures/picture_interfaces.h>
#include "brx/snap.h"
#include "tools/lumora/cli/picture_facts.h"
#include "tools/lumora/host.h"

namespace lumora::host {

// Opens path through the library's opener; the result code on failure.
HRESULT OpenPicture(Library& lib, const std::string& path, ComPtr<IPicture>& out);
// The picture's thumbnail as the picture hands it over (blue-green-red, bottom row first),
// or null with hr set.
std::unique_ptr<brx::Snap> Thumbnail(IPicture* picture, HRESULT& hr);
// The picture's full image as the kind hands it over (blue-green-red, bottom row first), or
// null with hr set.
std::unique_ptr<brx::Snap> FullImage(IPicture* picture, HRESULT& hr);
// The picture's EXIF orientation (1..8; 1 when it has none).
uint32_t Orientation(IPicture* picture);
// A top-down image as stored, turned upright by the EXIF orientation.
std::unique_ptr<brx::Snap> Upright(const brx::Snap& in, uint32_t orientation);
// Bottom-up rows, as pictures hand them over, made top-down.
std::unique_ptr<brx::Snap> TopDown(const brx::Snap& in);

}  // namespace lumora::host
