// A studio test card: what a simulated camera sees when nobody gave it a picture.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "rawkit/rawkit.h"

namespace rawkit {
namespace {

// The 24 patches of the classic colour checker, sRGB.
constexpr uint8_t kPatches[24][3] = {
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157}, {87, 108, 67},   {133, 128, 177},
    {103, 189, 170}, {214, 126, 44},  {80, 91, 166},  {193, 90, 99},   {94, 60, 108},
    {157, 188, 64},  {224, 163, 46},  {56, 61, 150},  {70, 148, 73},   {175, 54, 60},
    {231, 199, 31},  {187, 86, 149},  {8, 133, 161},  {243, 243, 242}, {200, 200, 200},
    {160, 160, 160}, {122, 122, 121}, {85, 85, 85},   {52, 52, 52}};

uint8_t Mix(double a, double b, double t) {
    return static_cast<uint8_t>(std::clamp(std::lround(a + (b - a) * t), 0L, 255L));
}

// The card's colour at a point of the plane (pixel units), before antialiasing.
struct CardLayout {
    int width, height;
    double chartX, chartY, chartW, chartH, rampY, arrowX, arrowTop, arrowH;
    CardLayout(int w, int h)
        : width(w),
          height(h),
          chartX(w / 10.0),
          chartY(h / 6.0),
          chartW(w - w / 5.0),
          chartH(h * 0.6),
          rampY(h * 5.0 / 6.0),
          arrowX(w * 0.06),
          arrowTop(h * 0.03),
          arrowH(h * 0.12) {}

    void At(double x, double y, double* p) const {
        double t = std::clamp(y / height, 0.0, 1.0);
        p[0] = 150 + 55 * t, p[1] = 175 + 15 * t, p[2] = 215 - 55 * t;
        if (y >= rampY)
            p[0] = p[1] = p[2] = 255.0 * std::clamp(x / width, 0.0, 1.0);
        double cx = (x - chartX) * 6 / chartW, cy = (y - chartY) * 4 / chartH;
        if (cx >= 0 && cy >= 0 && cx < 6 && cy < 4) {
            int col = static_cast<int>(cx), row = static_cast<int>(cy);
            double fx = cx - col, fy = cy - row;
            // A dark border around each patch.
            bool border = fx < 0.06 || fx > 0.94 || fy < 0.06 || fy > 0.94;
            for (int k = 0; k < 3; ++k) p[k] = border ? 30 : kPatches[row * 6 + col][k];
        }
        double ay = y - arrowTop;
        if (ay >= 0 && ay < arrowH) {
            double half = ay < arrowH * 0.5 ? ay * 0.6 : arrowH * 0.12;
            if (std::fabs(x - arrowX) <= half)
                p[0] = p[1] = p[2] = 250;
        }
    }
};

}  // namespace

std::vector<uint8_t> TestCard(int width, int height) {
    if (width < 2 || height < 2)
        throw Error("a test card needs at least 2 x 2 pixels");
    // The simulated cameras shoot the same card at every capture: the last one drawn is kept,
    // as drawing it costs more than a camera's own time for a shot.
    static std::mutex lastLock;
    static int lastWidth = 0, lastHeight = 0;
    static std::vector<uint8_t> last;
    {
        std::lock_guard<std::mutex> hold(lastLock);
        if (lastWidth == width && lastHeight == height)
            return last;
    }
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * 3);
    // Each pixel averages 3 x 3 points, so that edges are soft as a lens makes them.
    CardLayout card(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double sum[3] = {0, 0, 0};
            for (int sy = 0; sy < 3; ++sy)
                for (int sx = 0; sx < 3; ++sx) {
                    double c[3];
                    card.At(x + (sx + 0.5) / 3, y + (sy + 0.5) / 3, c);
                    for (int k = 0; k < 3; ++k) sum[k] += c[k];
                }
            uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 3];
            for (int k = 0; k < 3; ++k) p[k] = Mix(0, sum[k] / 9, 1);
        }
    }
    std::lock_guard<std::mutex> hold(lastLock);
    last = px;
    lastWidth = width, lastHeight = height;
    return px;
}

}  // namespace rawkit
