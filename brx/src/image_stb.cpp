// BMP and TGA reading through stb_image, compiled here alone with only those two formats and
// with its functions private to this file.
#include <cstdint>
#include <cstring>

#include "brx/image.h"
#include "image_codecs.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_FAILURE_USERMSG
// Above any side we accept; our own limits are checked against the header before decoding.
#define STBI_MAX_DIMENSIONS 30000
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace brx::detail {

std::unique_ptr<Snap> DecodeStbImage(const uint8_t* data, size_t size, const ImageLimits& limits,
                                     cstring& error) {
    if (size > INT32_MAX) {
        error = "the file is too large";
        return nullptr;
    }
    const int length = static_cast<int>(size);
    int width = 0, height = 0, components = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &components)) {
        const char* reason = stbi_failure_reason();
        error = reason ? reason : "damaged image";
        return nullptr;
    }
    // A top-down BMP reports its height negative here.
    if (height < 0 && height != INT32_MIN)
        height = -height;
    // stb_image keeps a second buffer of the decoded size while it converts.
    if (!ImageFitsLimits(width, height, 3, limits, &error))
        return nullptr;
    if (uint64_t(width) * uint64_t(height) * 7 > limits.maxBytes) {
        error.Format("image size %d x %d needs more than the limit of %llu bytes to decode", width,
                     height, static_cast<unsigned long long>(limits.maxBytes));
        return nullptr;
    }
    stbi_uc* pixels = stbi_load_from_memory(data, length, &width, &height, &components, 3);
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        error = reason ? reason : "damaged image";
        return nullptr;
    }
    auto snap = NewSnap(width, height, 3, error);
    if (snap)
        std::memcpy(snap->data(), pixels, snap->size());
    stbi_image_free(pixels);
    return snap;
}

}  // namespace brx::detail
