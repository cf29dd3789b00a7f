// What a browser model is set to when it is made: how many loader threads a scan runs,
// whether thumbnails go through the desktop's thumbnail cache, and how many rows keep theirs.
//
// Each comes from the environment when set there (tools and benchmarks), else from the
// application profile (section "BrowserModel" under HKEY_CURRENT_USER\Software\Lumora), else
// the default:
//
// - loader threads (1 .. 64): LUMORA_SCAN_THREADS, profile "loader_threads" (number or text),
//   default the cores this process may use;
// - thumbnail cache: LUMORA_THUMBNAIL_CACHE ("off"/"on", "0"/"1", ...), profile
//   "thumbnail_cache" (bool, number or text), default on;
// - rows that keep their thumbnails in memory (1 .. 2^24): LUMORA_THUMBNAIL_ROWS, profile
//   "thumbnail_rows" (number or text), default kDefaultThumbnailRows (2048).
//
// A value that does not parse is ignored, with a line in the log. A registry store that does
// not exist yet is not created for this.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "browser/thumbnail_budget.h"

namespace lumora {

struct BrowserSettings {
    int loaderThreads = 1;
    bool thumbnailCache = true;
    size_t thumbnailRows = kDefaultThumbnailRows;
};

inline constexpr int kMaxLoaderThreads = 64;

BrowserSettings ReadBrowserSettings();

// The cores this process may run on: its CPU affinity, bounded by a cgroup CPU quota where
// one is set; at least 1.
int AvailableCores();

// "4" -> 4 within 1 .. kMaxLoaderThreads; empty otherwise.
std::optional<int> ParseLoaderThreads(std::string_view text);
// "1000" -> 1000 within 1 .. 2^24; empty otherwise.
std::optional<size_t> ParseThumbnailRows(std::string_view text);
// "off", "no", "false", "0" -> false; "on", "yes", "true", "1" -> true (any case); empty
// otherwise.
std::optional<bool> ParseSwitch(std::string_view text);

}  // namespace lumora
