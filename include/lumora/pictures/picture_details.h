// What a load learnt about a picture beyond its pixels: how the camera was held and what
// the decoder had to pass over. Every picture kind answers it; like GetGeometry it tells
// what the last load learnt, so load the thumbnail or the image first.
#pragma once

#include <cstdint>

#include <lumora/frame/com.h>

struct IPictureDetails : IUnknown {
    static constexpr GUID IID = MakeGuid("5e0b7c2a-3f41-4d8e-9a6b-2c7d1e4f8a90");
    // The EXIF orientation, 1..8 (1: stored upright, also when the file says nothing; 6: to
    // be turned a quarter clockwise, 8: anticlockwise; 2, 4, 5, 7 mirrored). Thumbnails come
    // turned upright already; GetImage and GetGeometry give the picture as stored.
    virtual HRESULT GetOrientation(uint32_t* out) = 0;
    // The decoder's warnings of the last load, one a line ("damaged: the data ends early");
    // empty when it had none. A picture with warnings still gives what could be decoded.
    virtual HRESULT GetWarnings(IStringSink* sink) = 0;

  protected:
    ~IPictureDetails() = default;
};
