// The string hashes of the typed sets and maps: h = h * 33 + byte over the key's bytes taken
// as signed characters, wrapping at 32 bits. The case-insensitive form maps 'A'..'Z' to
// 'a'..'z' first (only those: other bytes hash as they are).
#pragma once

#include <cstdint>

#include <string_view>

namespace lumora {

inline uint32_t HashExact(std::string_view key) {
    uint32_t h = 0;
    for (size_t i = 0; i < key.size(); ++i)
        h = h * 33u + uint32_t(int32_t(static_cast<signed char>(key[i])));
    return h;
}

inline uint32_t HashNoCase(std::string_view key) {
    uint32_t h = 0;
    for (size_t i = 0; i < key.size(); ++i) {
        char c = key[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        h = h * 33u + uint32_t(int32_t(static_cast<signed char>(c)));
    }
    return h;
}

}  // namespace lumora
