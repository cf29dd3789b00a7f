// The simulated studio's view: a pinhole camera's picture of the box on the turntable, held
// against the geometry it must obey, because a reconstruction of a series is checked against it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "tools/series/studio_scene.h"

namespace lumora::series {
namespace {

constexpr double kW = StudioObject::kHalfWidthMm, kD = StudioObject::kHalfDepthMm;

// A camera level with the object's middle: the projection is plain, and the nearest face is
// the widest part of the silhouette at the middle row.
StudioCamera Level(double focal, double distance) {
    StudioCamera c;
    c.width = 640;
    c.height = 480;
    c.focalPixels = focal;
    c.distanceMm = distance;
    c.heightMm = StudioObject::kHeightMm / 2;
    return c;
}

int MaskWidth(const std::vector<uint8_t>& mask, const StudioCamera& c, int row) {
    int n = 0;
    for (int x = 0; x < c.width; ++x) n += mask[size_t(row) * c.width + x] != 0;
    return n;
}

TEST(StudioScene, SilhouetteWidthFollowsFocalLengthAndDistance) {
    struct Case {
        double focal, distance, degrees, halfWidth, nearSide;
    };
    // Square on, the nearest face spans the box's width at the distance less its half-depth;
    // turned a quarter, the other face.
    const Case cases[] = {{900, 700, 0, kW, kD},
                          {600, 500, 0, kW, kD},
                          {1500, 1400, 0, kW, kD},
                          {900, 700, 90, kD, kW},
                          {900, 700, -90, kD, kW}};
    for (const Case& c : cases) {
        SCOPED_TRACE("f " + std::to_string(c.focal) + " D " + std::to_string(c.distance) + " at " +
                     std::to_string(c.degrees));
        const StudioCamera cam = Level(c.focal, c.distance);
        std::vector<uint8_t> mask;
        RenderStudioScene(cam, c.degrees, &mask);
        const double expected = 2 * c.focal * c.halfWidth / (c.distance - c.nearSide);
        EXPECT_NEAR(MaskWidth(mask, cam, cam.height / 2), expected, 1.0);
    }
}

TEST(StudioScene, AWholeTurnGivesTheSamePicture) {
    const StudioCamera cam;
    const auto base = RenderStudioScene(cam, 37.5);
    EXPECT_EQ(RenderStudioScene(cam, 37.5 + 360), base);
    EXPECT_EQ(RenderStudioScene(cam, 37.5 - 720), base);
    // A half turn shows other faces.
    EXPECT_NE(RenderStudioScene(cam, 37.5 + 180), base);
}

struct Grey {
    const std::vector<uint8_t>& rgb;
    int width;
    int operator()(int x, int y) const {
        const size_t i = (size_t(y) * width + x) * 3;
        return rgb[i] + rgb[i + 1] + rgb[i + 2];
    }
};

TEST(StudioScene, APointOfTheTextureMovesAsTheTurnPredicts) {
    const StudioCamera cam = Level(900, 700);
    // A point of the front face (z = half-depth) in the object's frame.
    const double x = 30, y = 150, z = kD;
    auto project = [&](double degrees, double& u, double& v) {
        const double t = degrees * std::numbers::pi / 180;
        const double X = std::cos(t) * x + std::sin(t) * z, Z = -std::sin(t) * x + std::cos(t) * z;
        u = cam.width / 2.0 + cam.focalPixels * X / (cam.distanceMm - Z);
        v = cam.height / 2.0 - cam.focalPixels * (y - cam.heightMm) / (cam.distanceMm - Z);
    };
    struct Turn {
        double from, to;
    };
    for (const Turn turn : {Turn{0, 20}, Turn{-30, 0}, Turn{10, 30}}) {
        SCOPED_TRACE(std::to_string(turn.from) + " to " + std::to_string(turn.to));
        double u0, v0, u1, v1;
        project(turn.from, u0, v0);
        project(turn.to, u1, v1);
        ASSERT_GT(std::hypot(u1 - u0, v1 - v0), 15) << "the point must move";
        const auto a = RenderStudioScene(cam, turn.from), b = RenderStudioScene(cam, turn.to);
        const Grey ga{a, cam.width}, gb{b, cam.width};
        // The patch around the point in the first picture is found in the second where the
        // projection puts it: the best match within a few pixels is at the prediction. The
        // patches' means are taken out, as the face's lighting changes with the turn.
        const int ax = int(u0), ay = int(v0), bx = int(u1), by = int(v1);
        auto mean = [](const Grey& g, int cx, int cy) {
            long sum = 0;
            for (int py = -5; py <= 5; ++py)
                for (int px = -5; px <= 5; ++px) sum += g(cx + px, cy + py);
            return double(sum) / 121;
        };
        const double meanA = mean(ga, ax, ay);
        double best = -1;
        int bestDx = 99, bestDy = 99;
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx) {
                const double meanB = mean(gb, bx + dx, by + dy);
                double sad = 0;
                for (int py = -5; py <= 5; ++py)
                    for (int px = -5; px <= 5; ++px)
                        sad += std::fabs(ga(ax + px, ay + py) - meanA -
                                         (gb(bx + dx + px, by + dy + py) - meanB));
                if (best < 0 || sad < best) {
                    best = sad;
                    bestDx = dx;
                    bestDy = dy;
                }
            }
        EXPECT_LE(std::abs(bestDx), 1);
        EXPECT_LE(std::abs(bestDy), 1);
    }
}

TEST(StudioScene, NothingButTheObjectHasEdges) {
    // A matcher must find nothing that stays still while the object turns: away from the
    // object, neighbouring pixels differ by no more than a level or so.
    StudioCamera cam;
    cam.heightMm = 180;  // the floor and the backdrop both in view
    std::vector<uint8_t> mask;
    const auto rgb = RenderStudioScene(cam, 30, &mask);
    const Grey g{rgb, cam.width};
    int steepest = 0;
    for (int y = 2; y < cam.height - 2; ++y)
        for (int x = 2; x < cam.width - 2; ++x) {
            bool nearObject = false;
            for (int dy = -2; dy <= 2 && !nearObject; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    nearObject |= mask[size_t(y + dy) * cam.width + x + dx] != 0;
            if (!nearObject)
                steepest = std::max(
                    {steepest, std::abs(g(x + 1, y) - g(x, y)), std::abs(g(x, y + 1) - g(x, y))});
        }
    EXPECT_LE(steepest, 6);  // summed over three channels
    int object = 0;
    for (uint8_t m : mask) object += m != 0;
    EXPECT_GT(object, cam.width * cam.height / 20);
}

}  // namespace
}  // namespace lumora::series
