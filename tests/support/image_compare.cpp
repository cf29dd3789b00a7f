/*
 * Scores the likeness of two sample runs from their mean squared error.
 */
#include "support/image_compare.h"

#include <cmath>

namespace lumora::test {

double Psnr(const uint8_t* a, const uint8_t* b, size_t count) {
    double sum = 0;
    for (size_t i = 0; i < count; ++i) {
        double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    // Keeps zero out of both divisions below.
    if (count == 0 || sum == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / count));
}

}  // namespace lumora::test
