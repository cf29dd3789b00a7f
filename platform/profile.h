// The application profile: small per-user preferences of the window classes, one section
// per class ("CBrowseModal", "SListCtrl"), kept in the registry store under
// HKEY_CURRENT_USER\Software\Lumora\<section>. Integers are stored as numbers.
//
// Reads never fail: a missing section, key or store answers the default. Writes that the
// store refuses are dropped (a preference is not worth an error box at window close).
#pragma once

#include <cstdint>
#include <string_view>

namespace lumora {

int32_t GetProfileInt(std::string_view section, std::string_view key, int32_t fallback);
void WriteProfileInt(std::string_view section, std::string_view key, int32_t value);

}  // namespace lumora
