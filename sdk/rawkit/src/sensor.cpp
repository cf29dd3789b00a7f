// The simulated sensors' colour: each camera model whose profiles ship sees through dyes of its
// own, so that its raw files hold camera colour that only its matrix (or its profiles) turns
// into sRGB, as a real camera's do.
#include <algorithm>
#include <iterator>

#include "rawkit/rawkit.h"

namespace rawkit {
namespace {

// Linear sRGB (D65) to XYZ and back, as the sRGB standard gives them.
constexpr Matrix3 kSrgbToXyz = {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                                0.0721750, 0.0193339, 0.1191920, 0.9503041};
constexpr Matrix3 kXyzToSrgb = {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108,
                                0.0415560, 0.0556434,  -0.2040259, 1.0572252};
constexpr Matrix3 kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

struct ModelCrosstalk {
    const char* model;
    Matrix3 crosstalk;
};
// Each row says how much of linear sRGB red, green and blue one kind of site sees. Rows sum
// to 1: a neutral stays neutral, so the white-balance presets of the files are unchanged, and
// no colour of the sRGB gamut leaves the sensor's range.
constexpr ModelCrosstalk kSensors[] = {
    {"DCS 720x", {0.80, 0.16, 0.04, 0.09, 0.79, 0.12, 0.03, 0.17, 0.80}},
    {"DCS 760", {0.76, 0.19, 0.05, 0.11, 0.76, 0.13, 0.04, 0.21, 0.75}},
    {"DCS 760M", {0.74, 0.20, 0.06, 0.12, 0.74, 0.14, 0.05, 0.22, 0.73}},
    {"DCS Pro 14n", {0.78, 0.17, 0.05, 0.10, 0.77, 0.13, 0.03, 0.19, 0.78}},
};

}  // namespace

Matrix3 Multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) out[r * 3 + c] += a[r * 3 + k] * b[k * 3 + c];
    return out;
}

Matrix3 SrgbToXyz() {
    return kSrgbToXyz;
}

SensorColour SensorOf(const std::string& model) {
    const auto* found = std::find_if(std::begin(kSensors), std::end(kSensors),
                                     [&](const ModelCrosstalk& s) { return model == s.model; });
    SensorColour sensor;
    sensor.crosstalk = found != std::end(kSensors) ? found->crosstalk : kIdentity;
    sensor.colorMatrix = Multiply(sensor.crosstalk, kXyzToSrgb);
    return sensor;
}

}  // namespace rawkit
