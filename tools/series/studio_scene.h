// What the simulated studio's camera sees: a textured box standing on the turntable's axis,
// seen through a pinhole camera and turned by the angle the table reports, so that a simulated
// series shows the object turning and a reconstruction of it has a known truth to meet.
#pragma once

#include <cstdint>
#include <vector>

namespace lumora::series {

// The object, in millimetres: a box on the table top, centred on the axis. Its sides differ in
// width so that no turn short of a whole one looks the same.
struct StudioObject {
    static constexpr double kHalfWidthMm = 90;  // along x at 0 degrees
    static constexpr double kHalfDepthMm = 60;  // along z, towards the camera at 0 degrees
    static constexpr double kHeightMm = 220;
};

// The camera: a pinhole with its principal point at the picture's centre, its centre at a
// distance from the table's axis and a height above the table top, looking level at the axis
// (the series export's poses say the same). The table turns the object counter-clockwise seen
// from above.
struct StudioCamera {
    int width = 800, height = 600;
    double focalPixels = 900;
    double distanceMm = 700;
    double heightMm = StudioObject::kHeightMm / 2;  // level with the object's middle
};

// The distance at which the object's height fills about three quarters of the picture's height.
double FramingDistanceMm(double focalPixels, int height);

// width x height red-green-blue pixels, top row first, rows unpadded, with the object turned by
// `degrees`. The texture has detail from 80 mm down to 2.5 mm and sharp marks; the floor and
// backdrop are smooth gradients, so nothing in the picture holds still while the object turns.
// objectMask, when given, receives one byte a pixel: 255 where the object is seen, else 0.
// Deterministic: the same arguments give the same bytes, on any number of threads.
std::vector<uint8_t> RenderStudioScene(const StudioCamera& camera, double degrees,
                                       std::vector<uint8_t>* objectMask = nullptr);

}  // namespace lumora::series
