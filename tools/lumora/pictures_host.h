// What the host's picture commands share: opening through the library's picture opener,
// naming the kind a picture shows itself as, and writing a thumbnail as PNG. Everything goes
// through the picture interfaces.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "brx/snap.h"
#include "pictures/picture_interfaces.h"
#include "tools/lumora/host.h"

namespace lumora::host {

// Holds one reference.
template <class I>
struct Held {
    I* p = nullptr;
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (p)
            p->Release();
    }
    I* operator->() const { return p; }
};

struct PictureFacts {
    std::string kind;
    uint32_t width = 0, height = 0, channels = 0;
    std::string model, serial, path;
    uint32_t date = 0;
};

// Opens path through the library's opener; the result code on failure.
HRESULT OpenPicture(Library& lib, const std::string& path, Held<IPicture>& out);
// The facts a host reads; loads the thumbnail first, so that kinds that learn their size by
// decoding report it.
PictureFacts ReadFacts(IPicture* picture, const std::string& path);
// Date as local "YYYY-MM-DD HH:MM:SS", or "unknown".
std::string DateText(uint32_t date);
// The picture's thumbnail, upright red-green-blue, or null with hr set.
std::unique_ptr<brx::Snap> Thumbnail(IPicture* picture, HRESULT& hr);
// The picture's full image as the kind hands it over (blue-green-red, bottom row first), or
// null with hr set.
std::unique_ptr<brx::Snap> FullImage(IPicture* picture, HRESULT& hr);

}  // namespace lumora::host
