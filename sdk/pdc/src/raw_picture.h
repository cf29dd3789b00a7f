// The raw pictures the stand-in stores and develops: DNG files made by the project's raw
// generator (or real camera raws LibRaw reads), with the camera data and capture values the
// SDK reports.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rawkit/rawkit.h"

namespace pdc {

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

struct RawInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    std::string model;
    std::string serialNumber;
    std::tm captured{};  // local standard time (no summer time), as the date fields hold it
    std::optional<double> exposureTime, aperture, exposureBias, focalLength;
    std::optional<uint32_t> exposureProgram, iso;
    float asShot[3] = {1, 1, 1};  // multipliers that make the camera's neutral neutral
};

// Reads a raw file's size, camera data and capture values; false when it is not one. From an
// open file only its directories and tags are read.
bool ReadRawInfo(const std::vector<uint8_t>& bytes, RawInfo& info);
bool ReadRawInfo(rawkit::RawFile& file, RawInfo& info);

// An open image's raw file: its bytes already in memory (a camera's store), or a file of a
// folder opened for its facts, whose bytes are read whole when a development first needs them,
// once, under this lock. Copies of the image record share it.
class ImageRaw {
  public:
    explicit ImageRaw(Bytes bytes) : bytes_(std::move(bytes)) {}
    explicit ImageRaw(rawkit::RawFile file) : file_(std::move(file)) {}
    // The whole file; null when it cannot be read whole any more (cut since it was opened).
    Bytes Get();

  private:
    std::mutex lock_;
    std::optional<rawkit::RawFile> file_;  // until read
    Bytes bytes_;
};

struct DevelopRequest {
    bool sixteenBits = false;
    bool linear = false;
    bool halfSize = false;
    float multipliers[3] = {1, 1, 1};  // applied to the camera's channels (red, green, blue)
};

// A developed picture: red, green, blue, top row first, 1 or 2 bytes a component.
struct Developed {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerComponent = 1;
    std::vector<uint8_t> pixels;
};

// Develops a raw file; false when it cannot be developed.
bool DevelopRaw(const std::vector<uint8_t>& bytes, const DevelopRequest& request, Developed& out);

// A raw file of a scene (width x height red-green-blue pixels; empty: the test scene) as a
// camera of that model and size takes it now.
std::vector<uint8_t> MakeSceneRaw(uint32_t width, uint32_t height, const std::string& model,
                                  const std::string& serialNumber,
                                  const std::vector<uint8_t>& scene = {});

}  // namespace pdc
