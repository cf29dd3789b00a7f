// Which pictures a browse shows by kind: all of them, the JPEG files, or the raw files. Raw
// extensions are those the drivers' kinds registered in the format table
// (pictures/picture_format_table.h), so that a kind added there is filtered with no change here.
#pragma once

#include <cstdint>
#include <string_view>

namespace lumora {

enum class KindFilter : int32_t {
    All = 0,
    Jpeg = 1,
    Raw = 2,
};
inline constexpr int32_t kKindFilterCount = 3;

// "All pictures", "JPEG", "Raw".
const char* KindFilterName(KindFilter filter);
// Whether a file of the lower-cased extension (with its dot: ".nef") shows under the filter.
bool KindShownQ(KindFilter filter, std::string_view ext);

}  // namespace lumora
