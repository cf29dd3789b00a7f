// What the DCS Pro suites share: raw files made from the test card, the stand-in reset around
// each test, the library search pointed at an empty folder, and pictures kept for a look.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "brx/image.h"
#include "dcspro/api.h"
#include "dcspro/sim.h"
#include "rawkit/rawkit.h"
#include "sprof/api.h"
#include "sprof/sim.h"
#include "support/temp_dir.h"

namespace lumora::test {

struct RawCard {
    int width = 480, height = 320;
    std::vector<uint8_t> px;
    std::string captureBalance = "1";  // attribute 1840: 0 day light ... 4 custom, 5 auto
    RawCard(int w = 480, int h = 320) : width(w), height(h), px(rawkit::TestCard(w, h)) {}

    // Writes the card as a DCS Pro raw file shot under `balance`.
    std::string Write(const TempDir& dir, const std::string& name, rawkit::Multipliers balance,
                      int orientation = 1, const std::string& model = "DCS 760") const {
        std::string path = (dir / name).string();
        rawkit::DngSpec spec;
        spec.model = model;
        spec.balance = balance;
        spec.orientation = orientation;
        spec.dateTime = "2002:03:15 10:04:59";
        spec.values = {{"serial", "K760-04242"},
                       {"wb.capture", captureBalance},
                       {"wb.daylight", rawkit::FormatMultipliers(kDaylight)},
                       {"wb.tungsten", rawkit::FormatMultipliers(kTungsten)},
                       {"wb.fluorescent", "1.7,1,2.1"},
                       {"wb.flash", "2.1,1,1.4"},
                       {"wb.auto", rawkit::FormatMultipliers(kDaylight)}};
        rawkit::WriteDng(path, {px.data(), width, height, 3 * width}, spec);
        return path;
    }
    static constexpr rawkit::Multipliers kDaylight{2.0, 1.0, 1.5};
    static constexpr rawkit::Multipliers kTungsten{1.25, 1.0, 2.9};
};

// A DIB (blue-green-red rows, bottom row first, padded to 4) as top-down RGB.
inline std::vector<uint8_t> FromDib(const uint8_t* dib, int width, int height) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    const int stride = (3 * width + 3) & ~3;
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = dib + size_t(height - 1 - y) * stride;
        uint8_t* out = rgb.data() + size_t(y) * width * 3;
        for (int x = 0; x < width; ++x)
            out[3 * x] = in[3 * x + 2], out[3 * x + 1] = in[3 * x + 1], out[3 * x + 2] = in[3 * x];
    }
    return rgb;
}

// Set LUMORA_KEEP_PICTURES to a folder to look at what the tests developed.
inline void Keep(const std::vector<uint8_t>& rgb, int width, int height, const std::string& name) {
    const char* folder = std::getenv("LUMORA_KEEP_PICTURES");
    if (!folder)
        return;
    brx::Snap snap(width, height, 3);
    std::copy(rgb.begin(), rgb.end(), snap.data());
    brx::write_png_snap((std::filesystem::path(folder) / name).c_str(), snap);
}

// The library search limited to one folder while it lives.
class LibraryPath {
  public:
    explicit LibraryPath(const std::string& folder) {
        ::setenv("LUMORA_LIBRARY_PATH", folder.c_str(), 1);
    }
    ~LibraryPath() { ::unsetenv("LUMORA_LIBRARY_PATH"); }
};

class DcsProTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim_dcspro_reset();
        sim_dcspro_set_capture_delay_ms(20);
        sim_sprof_reset();
    }
    void TearDown() override {
        EXPECT_EQ(sim_dcspro_wait_idle(30000), 1);
        sim_dcspro_reset();
    }
    TempDir dir_;
};

}  // namespace lumora::test
