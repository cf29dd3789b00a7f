// Comparing a developed or decoded picture with the picture it was made from.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumora::test {

// Peak signal-to-noise ratio in dB of two 8-bit sample runs of `count` samples; 99 when equal.
double Psnr(const uint8_t* a, const uint8_t* b, size_t count);

}  // namespace lumora::test
