// Where a raw file's thumbnail comes from, as raw browsers find it: the thumbnail store's kept
// picture of the file as it is now, else the camera's embedded preview (decoded at reduced
// size), else, where the kind wants one, the half-size development. Shared by the raw kinds
// (the camera raw kind, the DCS Pro and DCS315 kinds), so that each reads previews and uses
// the store the same way.
//
// Threads: one source serves one load; sources of different files may work at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brx/error.h"
#include "brx/snap.h"
#include "pictures/thumbnail_store.h"
#include "rawkit/rawkit.h"

namespace lumora {

// Runs a raw kit call: LibRaw's failures come as rawkit::Error, the picture kinds raise
// brx::ErrorX.
template <class Call>
auto RawKitCall(Call&& call) {
    try {
        return call();
    } catch (const rawkit::Error& e) {
        brx::ThrowError(e.what());
    } catch (const std::bad_alloc&) {
        brx::ThrowError("out of memory reading the raw file");
    }
}

class RawThumbnailSource {
  public:
    // Looks the file up in the store (none: null) for a thumbnail of `height` rows; raises
    // brx::ErrorX when the store remembers that the file, unchanged since, failed before.
    RawThumbnailSource(ThumbnailStore* store, const std::string& path, uint32_t height);

    // The store's upright picture of the file, when it had one: nothing was read.
    bool Stored() const { return stored_; }
    // Reads the file's embedded preview; without one, develops the file at half size when
    // `develop`, else answers false. `flip` is LibRaw's orientation of the raw, for a preview
    // that does not say. Raises brx::ErrorX (remembered by the store) for a file that cannot
    // be read or whose preview does not decode.
    bool Read(int flip, bool develop);

    // The picture (RGB, top row first) and how it is turned: 1 (upright) for a stored one.
    const brx::Snap& image() const { return *image_; }
    uint32_t orientation() const { return orientation_; }
    // How the picture stands once turned upright.
    uint32_t uprightWidth() const;
    uint32_t uprightHeight() const;

    // Offers what Read found to the store when it stands upright as read (the store keeps
    // upright pictures only), with the picture's own size.
    void Keep(uint32_t fullWidth, uint32_t fullHeight);

  private:
    ThumbnailStore* store_;
    std::string path_;
    ThumbnailStore::Lookup lookup_;
    bool stored_ = false;
    std::unique_ptr<brx::Snap> image_;
    uint32_t orientation_ = 1;
};

// A thumbnail of W x H pixels as it is shown (bottom-up blue-green-red rows of DibStride(W)
// bytes) made from the store's picture of the file or from its embedded preview, for the kinds
// whose thumbnails have a size of their own; the preview read is offered to the store with the
// picture's own size. Empty when there is neither, when the preview stands otherwise than
// W x H (upright where W x H lies, or the other way), or when it cannot be had (the reason
// logged after `context`): the kind then makes its thumbnail its own way.
std::vector<uint8_t> PreviewThumbnail(const char* context, ThumbnailStore* store,
                                      const std::string& path, uint32_t W, uint32_t H,
                                      uint32_t fullWidth, uint32_t fullHeight);

// Counts every raw file a source reads (its previews and developments), for tests that check
// what the store saved.
uint64_t RawThumbnailReads();

}  // namespace lumora
