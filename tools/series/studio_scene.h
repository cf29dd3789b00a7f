// What the simulated studio's camera sees: an object standing on the turntable, drawn at the
// angle the table stands at, so that a simulated series shows the object turning.
#pragma once

#include <cstdint>
#include <vector>

namespace lumora::series {

// width x height red-green-blue pixels, top row first, rows unpadded: a painted cylinder on a
// grey floor before a light backdrop, its side in four coloured quarters (red, green, blue,
// yellow from 0 degrees on) with a white band marking 0 degrees, turned by `degrees`.
std::vector<uint8_t> TurntableScene(int width, int height, double degrees);

}  // namespace lumora::series
