#include "tools/series/studio_scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

namespace lumora::series {
namespace {

struct Vec {
    double x, y, z;
    Vec operator+(const Vec& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec operator-(const Vec& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec operator*(double s) const { return {x * s, y * s, z * s}; }
};

double Dot(const Vec& a, const Vec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec Cross(const Vec& a, const Vec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec Unit(const Vec& v) {
    return v * (1 / std::sqrt(Dot(v, v)));
}

// Turns about +y: counter-clockwise seen from above.
Vec TurnY(const Vec& v, double c, double s) {
    return {c * v.x + s * v.z, v.y, -s * v.x + c * v.z};
}

double Mix(double a, double b, double t) {
    return a + (b - a) * t;
}

double Smooth(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

uint32_t Hash(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

double Unit01(uint32_t h) {
    return (h & 0xffffff) / double(0x1000000);
}

// Value noise on a unit lattice, smoothly interpolated: 0..1.
double Noise(double u, double v, uint32_t seed) {
    const double fu = std::floor(u), fv = std::floor(v);
    const int32_t iu = int32_t(fu), iv = int32_t(fv);
    const double tu = Smooth(u - fu), tv = Smooth(v - fv);
    const double a = Unit01(Hash(iu, iv, seed)), b = Unit01(Hash(iu + 1, iv, seed));
    const double c = Unit01(Hash(iu, iv + 1, seed)), d = Unit01(Hash(iu + 1, iv + 1, seed));
    return Mix(Mix(a, b, tu), Mix(c, d, tu), tv);
}

struct Colour {
    double r, g, b;
};

// The ground of a face at (u, v) mm: octaves of noise from 80 mm to 2.5 mm for the tone and a
// slow one for the hue. Smooth at the pixel's scale, so one sample a pixel serves.
Colour Ground(int face, double u, double v) {
    const uint32_t seed = 1000u + uint32_t(face) * 7919u;
    double tone = 0, weight = 0, amp = 1;
    for (double wave = 80; wave >= 2.5; wave /= 2, amp *= 0.8) {
        tone += amp * Noise(u / wave, v / wave, seed + uint32_t(wave));
        weight += amp;
    }
    // Octaves average towards grey: stretched back, so the finest scales still show.
    tone = std::clamp(0.5 + 2.2 * (tone / weight - 0.5), 0.0, 1.0);
    const double hue = Noise(u / 120, v / 120, seed + 1);
    return {Mix(20, 255, tone) * Mix(0.75, 1.1, hue), Mix(15, 240, tone) * 0.95,
            Mix(10, 250, tone) * Mix(1.1, 0.7, hue)};
}

// The mark (a disc or a square, dark, light or purple) that covers (u, v) in some cells of a
// 10 mm grid, if any: sharp corners and edges give a feature matcher points to hold on to.
bool Mark(int face, double u, double v, Colour& ink) {
    constexpr double kCell = 10;
    const int32_t cu = int32_t(std::floor(u / kCell)), cv = int32_t(std::floor(v / kCell));
    const uint32_t h = Hash(cu, cv, 1077u + uint32_t(face) * 7919u);
    if ((h & 3) == 0)
        return false;
    const double size = 1.5 + 3.5 * Unit01(h >> 2 ^ h << 7);
    const double mu = (cu + 0.5) * kCell + (Unit01(h * 31u) - 0.5) * (kCell - 2 * size - 2);
    const double mv = (cv + 0.5) * kCell + (Unit01(h * 17u) - 0.5) * (kCell - 2 * size - 2);
    const double du = u - mu, dv = v - mv;
    const bool inside =
        (h & 4) ? du * du + dv * dv < size * size : std::fabs(du) < size && std::fabs(dv) < size;
    if (inside) {
        const double level = (h & 8) ? 25 : 245;
        ink = {level, level * ((h & 16) ? 0.4 : 1), level};
    }
    return inside;
}

// The world: y up, the table top at y = 0, the turntable's axis the y axis.
struct Scene {
    Vec centre, right, down, forward;  // the camera
    double cosT, sinT;                 // the object's turn
    Vec light;                         // towards the lamp, in the world
    double cx, cy, f, distance;
    int x0, y0, x1, y1;  // the pixels the box may cover; outside them the view is smooth
};

constexpr double kHalfW = StudioObject::kHalfWidthMm, kHalfD = StudioObject::kHalfDepthMm,
                 kTall = StudioObject::kHeightMm;

// The ray's first hit on the box, in the object's frame: the distance along it, or a negative
// number when it misses; face and (u, v) mm on that face.
double HitBox(const Vec& o, const Vec& d, int& face, double& u, double& v) {
    const double lo[3] = {-kHalfW, 0, -kHalfD}, hi[3] = {kHalfW, kTall, kHalfD};
    const double org[3] = {o.x, o.y, o.z}, dir[3] = {d.x, d.y, d.z};
    double near = -1e300, far = 1e300;
    int axis = -1;
    bool high = false;
    for (int a = 0; a < 3; ++a) {
        if (std::fabs(dir[a]) < 1e-12) {
            if (org[a] < lo[a] || org[a] > hi[a])
                return -1;
            continue;
        }
        double t0 = (lo[a] - org[a]) / dir[a], t1 = (hi[a] - org[a]) / dir[a];
        bool enteredHigh = false;
        if (t0 > t1) {
            std::swap(t0, t1);
            enteredHigh = true;
        }
        if (t0 > near) {
            near = t0;
            axis = a;
            high = enteredHigh;
        }
        far = std::min(far, t1);
    }
    if (axis < 0 || near > far || near <= 0)
        return -1;
    const Vec p = o + d * near;
    switch (axis * 2 + high) {
        case 0:  // -x
            face = 0, u = p.z, v = p.y;
            break;
        case 1:  // +x
            face = 1, u = -p.z, v = p.y;
            break;
        case 2:  // the bottom, never seen from above the table
            face = 2, u = p.x, v = p.z;
            break;
        case 3:  // the top
            face = 3, u = p.x, v = -p.z;
            break;
        case 4:  // -z
            face = 4, u = -p.x, v = p.y;
            break;
        default:  // +z
            face = 5, u = p.x, v = p.y;
            break;
    }
    return near;
}

Vec FaceNormal(int face) {
    static const Vec kNormals[6] = {{-1, 0, 0}, {1, 0, 0},  {0, -1, 0},
                                    {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};
    return kNormals[face];
}

uint8_t Byte(double v) {
    return uint8_t(std::clamp(v, 0.0, 255.0) + 0.5);
}

// Floor and backdrop: smooth in the direction and in the distance from the axis, meeting at
// the horizon in one colour, so that they hold no edge and no corner.
Colour Surroundings(const Scene& s, const Vec& d) {
    const Colour horizon{200, 200, 206};
    if (d.y < 0) {
        const Vec p = s.centre + d * (-s.centre.y / d.y);
        const double r = std::sqrt(p.x * p.x + p.z * p.z);
        const double t = Smooth(r / (3 * s.distance));
        return {Mix(128, horizon.r, t), Mix(124, horizon.g, t), Mix(120, horizon.b, t)};
    }
    const double t = Smooth(d.y / 0.6);
    return {Mix(horizon.r, 232, t), Mix(horizon.g, 234, t), Mix(horizon.b, 240, t)};
}

// Every `every`-th row from `first`.
void RenderRows(const Scene& s, int width, int height, int first, int every, uint8_t* rgb,
                uint8_t* mask) {
    // The camera centre in the object's frame, once.
    const Vec origin = TurnY(s.centre, s.cosT, -s.sinT);
    for (int y = first; y < height; y += every) {
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * width + x;
            if (x < s.x0 || x >= s.x1 || y < s.y0 || y >= s.y1) {
                const Vec d = Unit(s.right * ((x + 0.5 - s.cx) / s.f) +
                                   s.down * ((y + 0.5 - s.cy) / s.f) + s.forward);
                const Colour c = Surroundings(s, d);
                rgb[i * 3] = Byte(c.r);
                rgb[i * 3 + 1] = Byte(c.g);
                rgb[i * 3 + 2] = Byte(c.b);
                continue;
            }
            // Four rays a pixel: edges of the marks come out smooth, so that a feature's
            // position is found to a fraction of a pixel.
            Colour c{0, 0, 0};
            int hits = 0;
            int groundFace = -1;  // the face whose ground was last painted in this pixel
            Colour ground{};
            for (int k = 0; k < 4; ++k) {
                const double sx = x + 0.25 + 0.5 * (k & 1), sy = y + 0.25 + 0.5 * (k >> 1);
                const Vec d =
                    Unit(s.right * ((sx - s.cx) / s.f) + s.down * ((sy - s.cy) / s.f) + s.forward);
                int face = 0;
                double u = 0, v = 0;
                Colour sample;
                if (HitBox(origin, TurnY(d, s.cosT, -s.sinT), face, u, v) > 0) {
                    if (!Mark(face, u, v, sample)) {
                        if (face != groundFace) {
                            ground = Ground(face, u, v);
                            groundFace = face;
                        }
                        sample = ground;
                    }
                    const Vec n = TurnY(FaceNormal(face), s.cosT, s.sinT);
                    const double light = 0.55 + 0.45 * std::max(0.0, Dot(n, s.light));
                    sample = {sample.r * light, sample.g * light, sample.b * light};
                    ++hits;
                } else {
                    sample = Surroundings(s, d);
                }
                c = {c.r + sample.r / 4, c.g + sample.g / 4, c.b + sample.b / 4};
            }
            rgb[i * 3] = Byte(c.r);
            rgb[i * 3 + 1] = Byte(c.g);
            rgb[i * 3 + 2] = Byte(c.b);
            if (mask)
                mask[i] = hits >= 2 ? 255 : 0;
        }
    }
}

}  // namespace

double FramingDistanceMm(double focalPixels, int height) {
    return focalPixels * StudioObject::kHeightMm / (0.75 * std::max(height, 1));
}

std::vector<uint8_t> RenderStudioScene(const StudioCamera& camera, double degrees,
                                       std::vector<uint8_t>* objectMask) {
    const int width = std::max(camera.width, 0), height = std::max(camera.height, 0);
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    if (objectMask)
        objectMask->assign(size_t(width) * height, 0);
    if (rgb.empty() || !(camera.focalPixels > 0) || !(camera.distanceMm > 0))
        return rgb;

    Scene s;
    s.centre = {0, camera.heightMm, camera.distanceMm};
    s.forward = {0, 0, -1};
    s.right = Unit(Cross(s.forward, {0, 1, 0}));
    s.down = Cross(s.forward, s.right);
    // Reduced exactly first, so that a whole turn more gives the same picture.
    const double turn = std::fmod(degrees, 360.0) * std::numbers::pi / 180;
    s.cosT = std::cos(turn);
    s.sinT = std::sin(turn);
    s.light = Unit(Vec{-0.5, 0.8, 1});
    s.cx = width / 2.0;
    s.cy = height / 2.0;
    s.f = camera.focalPixels;
    s.distance = camera.distanceMm;
    // The box's corners in the picture bound the pixels that need more than one ray.
    s.x0 = width, s.y0 = height, s.x1 = 0, s.y1 = 0;
    for (int k = 0; k < 8; ++k) {
        const Vec corner{k & 1 ? kHalfW : -kHalfW, k & 2 ? kTall : 0, k & 4 ? kHalfD : -kHalfD};
        const Vec p = TurnY(corner, s.cosT, s.sinT) - s.centre;
        const double z = Dot(p, s.forward);
        if (z <= 1e-6) {  // a corner behind the camera: no bound
            s.x0 = s.y0 = 0, s.x1 = width, s.y1 = height;
            break;
        }
        const double u = std::clamp(s.cx + s.f * Dot(p, s.right) / z, -1e6, 1e6);
        const double v = std::clamp(s.cy + s.f * Dot(p, s.down) / z, -1e6, 1e6);
        s.x0 = std::min(s.x0, int(std::floor(u)) - 1), s.x1 = std::max(s.x1, int(std::ceil(u)) + 1);
        s.y0 = std::min(s.y0, int(std::floor(v)) - 1), s.y1 = std::max(s.y1, int(std::ceil(v)) + 1);
    }
    s.x0 = std::clamp(s.x0, 0, width), s.x1 = std::clamp(s.x1, 0, width);
    s.y0 = std::clamp(s.y0, 0, height), s.y1 = std::clamp(s.y1, 0, height);

    // Rows dealt out in turn to a few threads (the object's rows cost more than the floor's):
    // every pixel depends on its own position only.
    const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1,
                                   std::max(1, std::min(8, height / 32)));
    uint8_t* mask = objectMask ? objectMask->data() : nullptr;
    std::vector<std::jthread> workers;
    for (int k = 1; k < threads; ++k)
        workers.emplace_back(
            [&, k] { RenderRows(s, width, height, k, threads, rgb.data(), mask); });
    RenderRows(s, width, height, 0, threads, rgb.data(), mask);
    workers.clear();
    return rgb;
}

}  // namespace lumora::series
