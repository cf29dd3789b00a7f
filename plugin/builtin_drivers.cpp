#include "plugin/builtin_drivers.h"

#include <array>
#include <mutex>

#include "drivers/dcs315/camera_dll.h"
#include "drivers/dcs315/dcs315_picture.h"
#include "drivers/dcspro/dcr_picture.h"
#include "drivers/dcspro/dcspro_driver.h"
#include "drivers/gphoto2/gphoto2_driver.h"
#include "drivers/nikon/nikon_driver.h"

namespace lumora {

// The Nikon and DCS Pro start functions live with their drivers (drivers/nikon,
// drivers/dcspro); the DCS315's hands over to its binding.
ICameraDriver* StartDcs315Driver() {
    return dcs315::StartCameraDll();
}

namespace {

constexpr PictureFormatEntry kDcs315Pictures[] = {{".tif", NewDcs315TiffFormat}};
constexpr PictureFormatEntry kDcsProPictures[] = {{".dcr", NewDcsProDcrFormat}};

constexpr BuiltinDriverEntry kEntries[] = {
    {{"Kodak DCS315 Camera", StartDcs315Driver}, kDcs315Pictures},
    {{"Nikon D1X Camera", StartNikonD1xDriver}, {}},
    {{"Kodak DCS7XX Camera", StartDcsProDriver}, kDcsProPictures},
    // Today's cameras; what they deliver (JPEG, raws) the general picture kinds open.
    {{"gPhoto2 Camera", StartGphoto2Driver}, {}},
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
    });
}

}  // namespace lumora
