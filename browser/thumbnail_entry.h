// One entry of the desktop's thumbnail cache (the freedesktop.org Thumbnail Managing
// Standard): a PNG named by the MD5 of the picture's URI, carrying in text chunks the URI
// (Thumb::URI) and the modification time (Thumb::MTime, seconds) of the file it shows, and
// optionally its size in bytes (Thumb::Size) and the picture's own width and height
// (Thumb::Image::Width, Thumb::Image::Height).
//
// An entry is outside input: another program or a damaged disk may have written anything
// there. The reader trusts nothing it has not checked against the file it expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "brx/snap.h"

namespace lumora {

// The largest side of any thumbnail size the standard knows (xx-large).
inline constexpr int kMaxEntrySide = 1024;
// An entry file larger than this is no thumbnail.
inline constexpr size_t kMaxEntryBytes = 8u << 20;

// What the entry must say to show the file as it is now.
struct EntryExpectation {
    std::string_view uri;
    int64_t mtime = 0;
    uint64_t size = 0;
    uint32_t minHeight = 0;  // enough rows for the thumbnail wanted
};

enum class EntryVerdict {
    Valid,     // shows the file as it is now, and is large enough
    TooSmall,  // valid, but fewer rows than wanted (and not the whole picture)
    Stale,     // the file changed since (modification time or size)
    Foreign,   // another file's entry (another URI), or no URI at all
    Damaged,   // not a PNG, a PNG we do not accept, or texts that do not parse
};

struct EntryRead {
    EntryVerdict verdict = EntryVerdict::Damaged;
    std::unique_ptr<brx::Snap> image;        // Valid and wantPixels: RGB, top row first
    uint32_t fullWidth = 0, fullHeight = 0;  // the picture's size, when the entry says it
};

// Checks the entry's texts and size, then (for a Valid entry, when wanted) decodes its pixels;
// an entry whose pixels do not decode is Damaged.
EntryRead ReadThumbnailEntry(const void* data, size_t size, const EntryExpectation& expect,
                             bool wantPixels = true);

// What an entry we write says of its file.
struct EntryFacts {
    std::string uri;
    int64_t mtime = 0;
    uint64_t size = 0;
    uint32_t fullWidth = 0, fullHeight = 0;  // 0: not known, not written
};

// The PNG bytes of an entry showing rgb (3 channels, top row first).
std::string EncodeThumbnailEntry(const brx::Snap& rgb, const EntryFacts& facts);

// Strict decimal integers, as the texts hold them: digits only (a leading '-' for
// ParseEntryInt), no spaces, no overflow.
bool ParseEntryInt(std::string_view text, int64_t& out);
bool ParseEntryUint(std::string_view text, uint64_t& out);

}  // namespace lumora
