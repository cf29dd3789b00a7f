// Parses arbitrary answer lines as the turntable's position and motion answers. A number read
// must be the one the digits spell, within 32 bits; nothing may crash or overflow.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "turntable/turntable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The line buffer is zero-terminated and at most a line long.
    const std::string line(reinterpret_cast<const char*>(data), size < 1023 ? size : 1023);
    for (char tag : {'Z', '^'}) {
        int32_t value = 0;
        if (!lumora::ParseTurntableAnswer(line.c_str(), tag, &value))
            continue;
        if (line.empty() || line[0] != tag)
            std::abort();
        // The same number written plainly reads as itself.
        const std::string plain = std::string(1, tag) + " " + std::to_string(value);
        int32_t again = 1;
        if (!lumora::ParseTurntableAnswer(plain.c_str(), tag, &again) || again != value)
            std::abort();
        // And it is what strtoll makes of the text after the tag.
        const long long reference = std::strtoll(line.c_str() + 1, nullptr, 10);
        if (reference != value)
            std::abort();
    }
    return 0;
}
