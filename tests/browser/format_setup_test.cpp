// Each picture format is set up when the scan meets its first file: a folder of photos loads
// no raw kind's vendor library, and the first raws that arrive in a watched folder set their
// kinds up from the watch's own scan and get their rows.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "browser/browser_model.h"
#include "brx/jpeg.h"
#include "hardware/hardware_globals.h"
#include "plugin/builtin_drivers.h"
#include "rawkit/rawkit.h"
#include "support/camera_raws.h"
#include "support/loaded_module.h"
#include "support/model_wait.h"
#include "support/temp_dir.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using test::Eventually;

// Whether a library of that file name is mapped into this process.
bool Mapped(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.ends_with("/" + name))
            return true;
    return false;
}

void WriteRaw(const fs::path& path, const char* model) {
    const std::vector<uint8_t> px = test::UprightPicture(96, 64);
    rawkit::DngSpec spec;
    spec.model = model;
    spec.dateTime = "2002:03:15 10:04:59";
    rawkit::WriteDng(path.string(), {px.data(), 96, 64, 3 * 96}, spec);
}

TEST(FormatSetup, AFormatIsSetUpWhenItsFirstFileIsMetAlsoByTheWatchsScan) {
    ::setenv("LUMORA_LIBRARY_PATH", test::BuiltLibrary("libPDC_SDK.so").parent_path().c_str(), 1);
    InstallBuiltins();
    ASSERT_FALSE(Mapped("libPDC_SDK.so"));
    ASSERT_FALSE(Mapped("libDCSPro3SLR.so"));
    test::TempDir dir;
    {
        brx::Snap snap(64, 48, 3);
        const std::string jpeg = brx::write_jpeg_memory(snap, 90);
        std::ofstream(dir / "photo.jpg", std::ios::binary) << jpeg;
    }
    BrowserModel m;
    m.SetLoaderThreads(4);
    m.SetThumbnailCache(false);
    m.SetDirectory(dir.str());
    m.Refresh(true);
    m.WaitForScan();
    ASSERT_EQ(m.ItemCount(), 1);
    EXPECT_EQ(m.WatchingCount(), 1);
    EXPECT_FALSE(Mapped("libPDC_SDK.so"));
    EXPECT_FALSE(Mapped("libDCSPro3SLR.so"));

    // Written under a temporary name and renamed, as cameras and copies deliver files.
    WriteRaw(dir / "shot.tif", "DCS315");
    WriteRaw(dir / "shot.dcr", "DCS 760");
    ASSERT_TRUE(Eventually(m, [&] { return m.ItemCount() == 3; }));
    for (int r = 0; r < 3; ++r) EXPECT_EQ(m.ItemState(r, kStateThumbnailLoaded), 1) << r;
    EXPECT_TRUE(Mapped("libPDC_SDK.so"));
    EXPECT_TRUE(Mapped("libDCSPro3SLR.so"));
    m.ReleaseScanThread();
    ShutdownHardwareGlobals();
}

}  // namespace
}  // namespace lumora
