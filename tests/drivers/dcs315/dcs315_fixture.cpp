/*
 * Gives the DCS315 suites their libraries, raw files and simulated cameras. Dcs315Libraries links
 * the built libraries into a temporary folder, and ScopedEnv makes that folder the library path
 * until its destructor restores the old one. WriteRaw returns the pixels it wrote, for later
 * comparison with a developed picture.
 */
#include "drivers/dcs315/dcs315_fixture.h"

#include <cstdlib>
#include <string_view>

#include "rawkit/rawkit.h"
#include "support/loaded_module.h"

namespace lumora::test {

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // Left empty when the variable was not set, so the destructor removes it instead of leaving it
    // as an empty text.
    if (const char* old = std::getenv(name))
        old_ = old;
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

std::string BuiltLibraryFolder() {
    return BuiltLibrary("libPDC_SDK.so").parent_path().string();
}

Dcs315Libraries::Dcs315Libraries(bool withPlugin) {
    std::filesystem::path built = BuiltLibraryFolder();
    // A library that was not built is passed over without an error, so its link is simply absent.
    for (const char* name : {"libPDC_SDK.so", "libLumora.so"})
        if ((withPlugin || name != std::string_view("libLumora.so")) &&
            std::filesystem::exists(built / name))
            std::filesystem::create_symlink(built / name, dir_ / name);
}

std::vector<uint8_t> WriteRaw(const std::filesystem::path& path, const RawSpec& spec) {
    std::vector<uint8_t> card = rawkit::TestCard(spec.width, spec.height);
    rawkit::DngSpec dng;
    dng.model = spec.model;
    dng.dateTime = spec.date;
    dng.balance = {1.9, 1.0, 1.4};
    dng.values = {{"serial", spec.serial}, {"exposure", "0.008"}, {"aperture", "5.6"},
                  {"iso", "200"},          {"program", "2"},      {"bias", "-0.5"}};
    if (spec.focal)
        dng.values["focal"] = "50";
    // The fourth value is the row length in bytes, three for each pixel and no padding.
    rawkit::WriteDng(path.string(), {card.data(), spec.width, spec.height, spec.width * 3}, dng);
    return card;
}

int32_t SimFixture::AddCamera(const char* serial) {
    int32_t c = sim_add_camera("DCS315C", serial);
    sim_set_sensor(c, 64, 48);
    sim_set_capture_timing(c, 10, 40);
    sim_set_delete_timing(c, 20);
    return c;
}

}  // namespace lumora::test
