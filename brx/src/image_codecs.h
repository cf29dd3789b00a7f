// The per-format decoders behind ReadImage. Each decodes bytes in memory into a 3-channel
// RGB top-down Snap, checks the header against the limits before allocating, and answers
// null with a reason in `error` on failure. None of them raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "brx/cstring.h"
#include "brx/image.h"
#include "brx/snap.h"

namespace brx::detail {

using Decoder = std::unique_ptr<Snap> (*)(const uint8_t* data, size_t size,
                                          const ImageLimits& limits, cstring& error);

std::unique_ptr<Snap> DecodeJpegImage(const uint8_t* data, size_t size, const ImageLimits& limits,
                                      cstring& error);
std::unique_ptr<Snap> DecodePngImage(const uint8_t* data, size_t size, const ImageLimits& limits,
                                     cstring& error);
std::unique_ptr<Snap> DecodeTiffImage(const uint8_t* data, size_t size, const ImageLimits& limits,
                                      cstring& error);
// BMP and TGA.
std::unique_ptr<Snap> DecodeStbImage(const uint8_t* data, size_t size, const ImageLimits& limits,
                                     cstring& error);

// Writes `bytes` as the whole file at `path`, raising ErrorX naming the path; a file that could
// not be written in full is removed.
void WriteWholeFile(const char* path, std::string_view bytes);

// Makes a Snap without raising: null with the reason in `error` when it cannot be had.
std::unique_ptr<Snap> NewSnap(int width, int height, int channels, cstring& error);

}  // namespace brx::detail
