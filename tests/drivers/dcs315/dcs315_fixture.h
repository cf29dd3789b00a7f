// What the DCS315 suites share: the PDC SDK stand-in reached by the binding (found through
// LUMORA_LIBRARY_PATH), simulated cameras reset for each test, and DCS315 raw files written
// from the raw kit's test card.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pdc/sim.h"
#include "support/temp_dir.h"

namespace lumora::test {

// Sets an environment variable for the object's life, restoring what was there.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// The folder the built stand-ins are in.
std::string BuiltLibraryFolder();

// A folder holding links to the built PDC SDK stand-in and plug-in library only: with it as
// LUMORA_LIBRARY_PATH the DCS315 driver starts and the other vendors' stand-ins stay out.
// Without the plug-in the folder holds the vendor library alone, as a host's may.
class Dcs315Libraries {
  public:
    explicit Dcs315Libraries(bool withPlugin = true);
    std::string str() const { return dir_.str(); }

  private:
    TempDir dir_;
};

struct RawSpec {
    int width = 96;
    int height = 64;
    std::string model = "DCS315C";
    std::string serial = "K315-4711";
    std::string date = "2001:06:15 14:30:05";
    bool focal = true;  // write a focal length (50 mm)
};

// Writes a DCS315 raw file of the test card; answers the card's pixels (RGB, top row first).
std::vector<uint8_t> WriteRaw(const std::filesystem::path& path, const RawSpec& spec = {});

// Each test starts with the stand-in reset and the binding pointed at it.
class SimFixture : public testing::Test {
  protected:
    void SetUp() override { sim_reset(); }
    void TearDown() override { sim_reset(); }

    // A camera with short capture timings.
    int32_t AddCamera(const char* serial = "K315-1001");

    Dcs315Libraries folder_;
    ScopedEnv libraries_{"LUMORA_LIBRARY_PATH", folder_.str()};
    TempDir dir_;
};

}  // namespace lumora::test
