// The desktop's thumbnail cache (the freedesktop.org Thumbnail Managing Standard) as the
// browser's thumbnail store: file managers and image viewers share it, so a folder one of them
// has shown costs no decode here, and a folder shown here costs none there.
//
// Layout under the root ($XDG_CACHE_HOME/thumbnails, else ~/.cache/thumbnails):
//   normal/ large/ x-large/ xx-large/   thumbnails fitting 128, 256, 512, 1024 pixels square
//   fail/lumora-<version>/              files that did not decode, so that they are not tried
//                                       again while unchanged
// each entry named by the MD5 (hex) of the file's URI, with ".png" (see thumbnail_entry.h).
//
// Find takes the smallest entry with enough rows that shows the file as it is now (same URI,
// modification time and, when the entry says it, size); damaged, foreign and stale entries
// are ignored and replaced by the next Keep. Keep writes the smallest size with enough rows,
// atomically (a temporary file in the same folder, renamed over the entry), files 0600 and
// folders made 0700, as the standard requires. Files inside the cache and files this user
// cannot read are never cached. A cache that cannot be written (read-only, full) only costs
// the decode next time.
#pragma once

#include <string>
#include <string_view>

#include "pictures/thumbnail_store.h"

namespace lumora {

class ThumbnailCache final : public ThumbnailStore {
  public:
    // root: the folder holding normal/, large/, ...; it need not exist.
    explicit ThumbnailCache(std::string root);

    // $XDG_CACHE_HOME/thumbnails when that is an absolute path, else $HOME/.cache/thumbnails;
    // empty when neither is known.
    static std::string DefaultRoot();

    Lookup Find(const char* path, uint32_t height) override;
    void Keep(const Lookup& lookup, const brx::Snap& preview, uint32_t fullWidth,
              uint32_t fullHeight) override;
    void KeepFailure(const Lookup& lookup) override;

    const std::string& root() const { return root_; }
    // Where the entry of uri lives in size folder `folder` ("normal", "large", ...).
    std::string EntryPath(std::string_view folder, std::string_view uri) const;
    // The folder of this program's failure entries, relative to the root.
    static std::string FailFolder();

  private:
    // Writes an entry of `folder` at path, making the folders when missing.
    bool Store(std::string_view folder, const std::string& path, const std::string& bytes) const;

    std::string root_;
};

// The file's URI as the standard and the desktop make it: "file://" and the absolute path with
// every byte outside A-Z a-z 0-9 and !$&'()*+,-./:=@_~ written as %XX (upper-case hex).
std::string FileUri(std::string_view absolutePath);
// The MD5 of text as 32 lower-case hex digits.
std::string Md5Hex(std::string_view text);

}  // namespace lumora
