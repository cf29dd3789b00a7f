/*
 * Stores each integer as a float value in the registry and catches brx::ErrorX in both directions,
 * so that store trouble doesn't reach the caller.
 */
#include "platform/profile.h"

#include <cmath>
#include <string>

#include "brx/error.h"
#include "brx/registry.h"

namespace lumora {

namespace {
std::string SectionPath(std::string_view section) {
    return "Software\\Lumora\\" + std::string(section);
}
}  // namespace

int32_t GetProfileInt(std::string_view section, std::string_view key, int32_t fallback) {
    try {
        brx::RegKey k;
        double value = 0;
        // The range is tested before the cast, since converting a double that int32_t can't hold
        // is undefined: 3e9 gives the fallback, 2.7 is cut to 2.
        if (!k.Open(brx::HKEY_CURRENT_USER, SectionPath(section), false) ||
            !k.GetFloat(key, value) || !std::isfinite(value) || value < INT32_MIN ||
            value > INT32_MAX)
            return fallback;
        return static_cast<int32_t>(value);
    } catch (const brx::ErrorX&) {
        return fallback;
    }
}

void WriteProfileInt(std::string_view section, std::string_view key, int32_t value) {
    try {
        brx::RegKey k(brx::HKEY_CURRENT_USER, SectionPath(section), true);
        k.SetFloat(key, value);
    } catch (const brx::ErrorX&) {
    }
}

}  // namespace lumora
