// The picture formats that drivers bring (the raw kinds), by extension. A driver's entry in
// the plug-in's wiring registers them when the library loads; the opener, the picture list
// and the scan look them up here, so that they need no driver to link. Lookup follows the
// order of registration: a kind registered later for the same extension is asked only after
// the earlier ones could not be made.
#pragma once

#include <memory>
#include <string_view>

#include <lumora/pictures/picture_interfaces.h>

namespace lumora {

class ThumbnailStore;

struct PictureFormatEntry {
    const char* extension;  // lower-case, with its dot: ".tif"
    // A new format with one reference, or null when it cannot work on this system.
    IPictureFormat* (*create)();
    // For a kind that decodes for its thumbnails: the same, keeping its thumbnails in `store`
    // (the browser's scan hands it the desktop's cache). Null: the kind keeps none.
    IPictureFormat* (*createWithStore)(std::shared_ptr<ThumbnailStore> store) = nullptr;
};

// Appends an entry (raises brx::ErrorX past a few dozen); safe beside lookups on other threads.
void RegisterPictureFormat(const PictureFormatEntry& entry);
// Whether any entry is registered for the lower-cased extension.
bool HasRegisteredFormat(std::string_view ext);
// A new format for the lower-cased extension, with one reference: the first registered entry
// for it that could be made, or null.
IPictureFormat* NewRegisteredFormat(std::string_view ext);
// The same, handing `store` (may be null) to a kind that keeps thumbnails.
IPictureFormat* NewRegisteredFormat(std::string_view ext, std::shared_ptr<ThumbnailStore> store);

}  // namespace lumora
