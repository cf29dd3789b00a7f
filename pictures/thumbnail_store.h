// A store of thumbnails kept outside the picture files, such as the desktop's thumbnail
// cache. A picture kind whose thumbnail is made by decoding (the generic kind, the raw kinds'
// previews) looks there before decoding and offers what it decoded afterwards; the camera JPEG
// kind, which takes its thumbnail from the file itself, never uses one.
//
// Threads: called on the loader threads of a browser scan, for different files at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "brx/snap.h"

namespace lumora {

class ThumbnailStore {
  public:
    // What the store knows of one file, taken before the file is read (so that a change made
    // while it decodes makes what is kept stale rather than wrong). Hand it back to Keep or
    // KeepFailure.
    struct Lookup {
        bool usable = false;                     // the store may keep a thumbnail of this file
        bool failed = false;                     // decoding the file, as it is now, failed before
        std::unique_ptr<brx::Snap> image;        // the stored picture: RGB, top row first
        uint32_t fullWidth = 0, fullHeight = 0;  // the picture's own size, when known
        // The store's own record of the file.
        std::string uri;
        int64_t mtime = 0;
        uint64_t size = 0;
        uint32_t height = 0;   // the rows asked for
        uint32_t rewrite = 0;  // the store's places holding entries to replace
    };

    virtual ~ThumbnailStore() = default;
    // A stored picture of the file with at least `height` rows, or the whole picture when it
    // has fewer; without image when there is none.
    virtual Lookup Find(const char* path, uint32_t height) = 0;
    // The decoded picture (RGB, top row first, at least as large as the thumbnail made from
    // it) and the picture's own size, for the store to keep.
    virtual void Keep(const Lookup& lookup, const brx::Snap& preview, uint32_t fullWidth,
                      uint32_t fullHeight) = 0;
    // The file could not be decoded.
    virtual void KeepFailure(const Lookup& lookup) = 0;
};

}  // namespace lumora
