#include "tools/series/studio_scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumora::series {
namespace {

struct Colour {
    double r, g, b;
};

// The paint of the cylinder's side at an angle around it, in degrees.
Colour Paint(double around) {
    around = std::fmod(around, 360.0);
    if (around < 0)
        around += 360.0;
    if (around < 6 || around > 354)
        return {250, 250, 250};  // the band at 0 degrees
    static constexpr Colour kQuarters[4] = {
        {210, 40, 40}, {40, 170, 60}, {40, 70, 210}, {230, 200, 40}};
    const Colour c = kQuarters[int(around / 90.0) % 4];
    // A dark seam between the quarters.
    const double seam = std::fmod(around, 90.0);
    return seam < 2 || seam > 88 ? Colour{30, 30, 30} : c;
}

uint8_t Byte(double v) {
    return uint8_t(std::clamp(v, 0.0, 255.0) + 0.5);
}

}  // namespace

std::vector<uint8_t> TurntableScene(int width, int height, double degrees) {
    std::vector<uint8_t> rgb(size_t(std::max(width, 0)) * std::max(height, 0) * 3);
    const double cx = width / 2.0, radius = width * 0.22;
    const double top = height * 0.18, bottom = height * 0.78;
    const double floorY = height * 0.70;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Colour c = y < floorY ? Colour{225, 225, 232} : Colour{120, 118, 115};
            const double dx = (x + 0.5 - cx) / radius;
            if (std::fabs(dx) < 1 && y >= top && y < bottom) {
                // The point of the side that faces this column, and how squarely it faces us.
                const double facing = std::sqrt(1 - dx * dx);
                const double around = std::asin(dx) * 180.0 / std::numbers::pi + degrees;
                const Colour p = Paint(around);
                const double light = 0.35 + 0.65 * facing;
                c = {p.r * light, p.g * light, p.b * light};
            }
            uint8_t* px = &rgb[(size_t(y) * width + x) * 3];
            px[0] = Byte(c.r);
            px[1] = Byte(c.g);
            px[2] = Byte(c.b);
        }
    }
    return rgb;
}

}  // namespace lumora::series
