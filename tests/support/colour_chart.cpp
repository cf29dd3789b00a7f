/*
 * Paints the chart and measures how far two pictures of it lie apart. Both split the picture into
 * the same grid with integer arithmetic, and the margin around each averaged area keeps
 * neighbouring patches out of the mean. Means are taken on the encoded sRGB values and only then
 * converted to Lab.
 */
#include "support/colour_chart.h"

#include <lcms2.h>

namespace lumora::test {
namespace {

// Six patches make a chart row, although the lines here hold five; the last six run from white to
// black.
constexpr uint8_t kPatches[kChartRows * kChartColumns][3] = {
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157}, {87, 108, 67},   {133, 128, 177},
    {103, 189, 170}, {214, 126, 44},  {80, 91, 166},  {193, 90, 99},   {94, 60, 108},
    {157, 188, 64},  {224, 163, 46},  {56, 61, 150},  {70, 148, 73},   {175, 54, 60},
    {231, 199, 31},  {187, 86, 149},  {8, 133, 161},  {243, 243, 242}, {200, 200, 200},
    {160, 160, 160}, {122, 122, 121}, {85, 85, 85},   {52, 52, 52}};

// The patch's mean colour over its inner half, as floating-point sRGB 0..1.
void PatchMean(const uint8_t* px, int width, int height, int column, int row, double out[3]) {
    // Multiplying before dividing spreads the remainder over the cells: at width 100 the columns
    // start at 0, 16, 33, 50, 66 and 83.
    const int x0 = width * column / kChartColumns, x1 = width * (column + 1) / kChartColumns;
    const int y0 = height * row / kChartRows, y1 = height * (row + 1) / kChartRows;
    // A 16-pixel cell loses 4 pixels on each side; a cell under 4 pixels loses none.
    const int mx = (x1 - x0) / 4, my = (y1 - y0) / 4;
    double sum[3] = {0, 0, 0};
    long n = 0;
    for (int y = y0 + my; y < y1 - my; ++y)
        for (int x = x0 + mx; x < x1 - mx; ++x, ++n)
            for (int c = 0; c < 3; ++c) sum[c] += px[(size_t(y) * width + x) * 3 + c];
    // A picture less than 6 wide or 4 high has empty cells, which count as black instead of
    // dividing by zero.
    for (int c = 0; c < 3; ++c) out[c] = n ? sum[c] / n / 255.0 : 0;
}

}  // namespace

std::vector<uint8_t> ColourChart(int width, int height) {
    std::vector<uint8_t> px(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // At 96 x 64, pixel (40, 20) lies in row 1, column 2, so it takes entry 8, {193, 90,
            // 99}.
            const uint8_t* patch =
                kPatches[(y * kChartRows / height) * kChartColumns + x * kChartColumns / width];
            for (int c = 0; c < 3; ++c) px[(size_t(y) * width + x) * 3 + c] = patch[c];
        }
    return px;
}

double ChartDeltaE2000(const uint8_t* a, const uint8_t* b, int width, int height) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // The double formats take RGB as 0..1, hence the division by 255 in PatchMean, and fill a
    // cmsCIELab directly.
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    double sum = 0;
    for (int row = 0; row < kChartRows; ++row)
        for (int column = 0; column < kChartColumns; ++column) {
            double ca[3], cb[3];
            PatchMean(a, width, height, column, row, ca);
            PatchMean(b, width, height, column, row, cb);
            cmsCIELab la, lb;
            cmsDoTransform(toLab, ca, &la, 1);
            cmsDoTransform(toLab, cb, &lb, 1);
            sum += cmsCIE2000DeltaE(&la, &lb, 1, 1, 1);
        }
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return sum / (kChartRows * kChartColumns);
}

}  // namespace lumora::test
