// What the command line reports of a picture, read through the picture interfaces only:
// shared by "lumora info" and the rows of "lumora scan".
#pragma once

#include <cstdint>
#include <string>

#include <lumora/frame/com_ptr.h>
#include <lumora/pictures/picture_interfaces.h>
#include "tools/lumora/cli/json.h"

namespace lumora::host {

struct PictureFacts {
    std::string kind;
    uint32_t width = 0, height = 0, channels = 0;
    bool decoded = false;  // the geometry loaded: the picture's pixels can be read
    std::string model, serial, path;
    uint32_t date = 0;
};

// The facts a host reads; loads the thumbnail first, so that kinds that learn their size by
// decoding report it.
PictureFacts ReadFacts(IPicture* picture, const std::string& path);
// Date as local "YYYY-MM-DD HH:MM:SS", or "unknown".
std::string DateText(uint32_t date);
// {"path", "kind", "size": {"width", "height"}, "channels", "bytes", "model", "serial",
// "date" (local "YYYY-MM-DDTHH:MM:SS" or null), "timestamp" (seconds since 1970 UTC or null)}.
cli::Json FactsJson(const PictureFacts& f);
// Why a file cannot be read, in words ("No such file or directory", "the file is empty"),
// or "" when it can be.
std::string WhyUnreadable(const std::string& path);

}  // namespace lumora::host
