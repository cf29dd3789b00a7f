// A colour chart for checking developments: the 24 patches of the classic colour checker (6 x
// 4, as sRGB gives them) and the mean CIEDE2000 difference of two pictures of it.
#pragma once

#include <cstdint>
#include <vector>

namespace lumora::test {

inline constexpr int kChartColumns = 6, kChartRows = 4;

// width x height RGB pixels, rows unpadded, top row first: the patches edge to edge.
std::vector<uint8_t> ColourChart(int width, int height);

// The mean over the patches of the CIEDE2000 difference between two sRGB pictures of the
// chart (width x height, rows unpadded), each patch taken as the mean of its inner half, so
// that demosaic fringes at the edges do not count.
double ChartDeltaE2000(const uint8_t* a, const uint8_t* b, int width, int height);

}  // namespace lumora::test
