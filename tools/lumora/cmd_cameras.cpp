// lumora cameras: the camera hardware registry's drivers and cameras.
#include <cstdio>
#include <stdexcept>

#include <memory>

#include "brx/error.h"
#include "frame/int_array.h"
#include "frame/string_sink.h"
#include "hardware/registry_interfaces.h"
#include "tools/lumora/host.h"

namespace lumora::host {
namespace {

// Every property of a camera as the property interface gives it: its identifier, its text,
// and "*" for the short list (property set 1).
void ListProperties(ICamera* camera) {
    try {
        ICameraProperties* properties = camera->GetProperties();
        if (!properties)
            return;
        IntArray* all = nullptr;
        IntArray* shortList = nullptr;
        if (properties->GetPropertyIds(&all, 0) != S_OK || !all)
            return;
        std::unique_ptr<IntArray> holdAll(all);
        if (properties->GetPropertyIds(&shortList, 1) != S_OK)
            shortList = nullptr;
        std::unique_ptr<IntArray> holdShort(shortList);
        std::printf("     properties (* short list):\n");
        for (size_t i = 0; i < all->Count(); ++i) {
            uint32_t id = uint32_t((*all)[i]);
            brx::cstring text;
            try {
                properties->GetPropertyText(StringSink(text), id);
            } catch (const brx::ErrorX& e) {
                text = e.what();
            }
            bool marked = shortList && shortList->Find(int32_t(id)) >= 0;
            std::printf("     %c %3u  %s\n", marked ? '*' : ' ', id, text.c_str());
        }
    } catch (const brx::ErrorX& e) {
        std::printf("     properties: %s\n", e.what());
    }
}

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
            ListProperties(camera);
        } catch (const brx::ErrorX& e) {
            std::printf("  #%d %s\n", i + 1, e.what());
        }
    }
    return 0;
}

const Command cameras{"cameras", "",
                      "list the camera drivers, the cameras they see and their properties",
                      RunCameras};

}  // namespace
}  // namespace lumora::host
