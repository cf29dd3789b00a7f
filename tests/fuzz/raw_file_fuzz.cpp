// Raw files as the camera stand-ins read them: the private values of our DNGs (libtiff) and
// identification and half-size development (LibRaw), from memory.
#include <cstddef>
#include <cstdint>
#include <span>

#include "rawkit/rawkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> file(data, size);
    try {
        rawkit::ReadValues(file);
    } catch (const rawkit::Error&) {
    }
    try {
        rawkit::RawInfo info = rawkit::Identify(file);
        // Development only for pictures of a sane size, as the fuzzer's memory limit wants.
        if (info.width > 0 && info.height > 0 && int64_t(info.width) * info.height <= 4'000'000) {
            rawkit::DevelopOptions options;
            options.halfSize = true;
            rawkit::Develop(file, options);
        }
    } catch (const rawkit::Error&) {
    }
    return 0;
}
