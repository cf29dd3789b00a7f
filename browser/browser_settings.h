// What a browser model is set to when it is made: how many loader threads a scan runs and
// whether thumbnails go through the desktop's thumbnail cache.
//
// Each comes from the environment when set there (tools and benchmarks), else from the
// application profile (section "BrowserModel" under HKEY_CURRENT_USER\Software\Lumora), else
// the default:
//
// | setting | environment | profile value | default |
// |---|---|---|---|
// | loader threads (1 .. 64) | LUMORA_SCAN_THREADS | "loader_threads" (number or text) | the cores
// this process may use | | thumbnail cache | LUMORA_THUMBNAIL_CACHE ("off"/"on", "0"/"1", ...) |
// "thumbnail_cache" (bool, number or text) | on |
//
// A value that does not parse is ignored, with a line in the log. A registry store that does
// not exist yet is not created for this.
#pragma once

#include <optional>
#include <string_view>

namespace lumora {

struct BrowserSettings {
    int loaderThreads = 1;
    bool thumbnailCache = true;
};

inline constexpr int kMaxLoaderThreads = 64;

BrowserSettings ReadBrowserSettings();

// The cores this process may run on: its CPU affinity, bounded by a cgroup CPU quota where
// one is set; at least 1.
int AvailableCores();

// "4" -> 4 within 1 .. kMaxLoaderThreads; empty otherwise.
std::optional<int> ParseLoaderThreads(std::string_view text);
// "off", "no", "false", "0" -> false; "on", "yes", "true", "1" -> true (any case); empty
// otherwise.
std::optional<bool> ParseSwitch(std::string_view text);

}  // namespace lumora
