// lumora cameras: the camera hardware registry's drivers and cameras.
#include <cstdio>
#include <stdexcept>

#include "brx/error.h"
#include "hardware/registry_interfaces.h"
#include "tools/lumora/host.h"

namespace lumora::host {
namespace {

// The drivers built into the library, by the names they are registered under.
constexpr const char* kBuiltinDrivers[] = {"Kodak DCS315 Camera", "Nikon D1X Camera",
                                           "Kodak DCS7XX Camera"};

int RunCameras(Library& lib, const Args& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "usage: lumora cameras\n");
        return 2;
    }
    auto* drivers = static_cast<IDriverRegistry*>(lib.Static(IDriverRegistry::IID));
    auto* cameras = static_cast<ICameraRegistry*>(lib.Static(ICameraRegistry::IID));
    if (!drivers || !cameras)
        throw std::runtime_error("the library has no camera registry");

    std::printf("drivers:\n");
    for (const char* name : kBuiltinDrivers) {
        const char* state = "started";
        try {
            if (!drivers->GetDriver(name))
                state = "not started (its vendor library is missing)";
        } catch (const brx::ErrorX& e) {
            state = e.what();
        }
        std::printf("  %-22s %s\n", name, state);
    }

    int32_t count = cameras->GetCameraCount();
    std::printf("cameras: %d\n", count);
    for (int32_t i = 0; i < count; ++i) {
        try {
            ICamera* camera = cameras->GetCamera(i);
            const char* name = "?";
            const char* serial = "?";
            camera->GetName(&name);
            camera->GetSerialNumber(&serial);
            std::printf("  #%d %s, serial %s, pictures %s\n", i + 1, name, serial,
                        camera->GetFileExtension());
        } catch (const brx::ErrorX& e) {
            std::printf("  #%d %s\n", i + 1, e.what());
        }
    }
    return 0;
}

const Command cameras{"cameras", "", "list the camera drivers and the cameras they see",
                      RunCameras};

}  // namespace
}  // namespace lumora::host
