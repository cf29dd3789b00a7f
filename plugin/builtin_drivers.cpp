#include "plugin/builtin_drivers.h"

#include <array>
#include <mutex>

#include "drivers/dcs315/dcs315_driver.h"
#include "drivers/dcs315/dcs315_picture.h"
#include "drivers/dcspro/dcspro_driver.h"
#include "drivers/dcspro/dcspro_picture.h"
#include "drivers/gphoto2/gphoto2_driver.h"
#include "drivers/nikon/nikon_driver.h"
#include "raw/camera_raw_picture.h"

namespace lumora {

namespace {

// Each driver brings its start function (<vendor>_driver.h) and the picture formats it reads.
constexpr PictureFormatEntry kDcs315Pictures[] = {
    {".tif", dcs315::NewDcs315TiffFormat, dcs315::NewDcs315TiffFormat}};
constexpr PictureFormatEntry kDcsProPictures[] = {
    {".dcr", dcspro::NewDcsProDcrFormat, dcspro::NewDcsProDcrFormat}};

constexpr BuiltinDriverEntry kEntries[] = {
    {{"Kodak DCS315 Camera", dcs315::StartDriver}, kDcs315Pictures},
    {{"Nikon D1X Camera", nikon::StartDriver}, {}},
    {{"Kodak DCS7XX Camera", dcspro::StartDriver}, kDcsProPictures},
    // Today's cameras; what they deliver (JPEG, raws) the general picture kinds open.
    {{"gPhoto2 Camera", gphoto2::StartDriver}, {}},
};

constexpr auto kDrivers = [] {
    std::array<BuiltinDriver, std::size(kEntries)> drivers{};
    for (size_t i = 0; i < drivers.size(); ++i) drivers[i] = kEntries[i].driver;
    return drivers;
}();

}  // namespace

std::span<const BuiltinDriverEntry> BuiltinDriverEntries() {
    return kEntries;
}

std::span<const BuiltinDriver> BuiltinDrivers() {
    return kDrivers;
}

void InstallBuiltins() {
    static std::once_flag once;
    std::call_once(once, [] {
        InstallBuiltinDrivers(BuiltinDrivers());
        for (const BuiltinDriverEntry& e : BuiltinDriverEntries())
            for (const PictureFormatEntry& p : e.pictures) RegisterPictureFormat(p);
        // After the drivers' kinds, so that their extensions stay theirs.
        for (const PictureFormatEntry& p : CameraRawPictureFormats()) RegisterPictureFormat(p);
    });
}

}  // namespace lumora
