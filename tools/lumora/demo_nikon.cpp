// Demo step: a simulated Nikon D1X on the D1 module stand-in. The camera's settings are
// read, a picture is taken (the camera delivers NEF), downloaded and saved as a JPEG.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <lumora/frame/com_ptr.h>
#include <lumora/frame/string_sink.h>
#include <lumora/hardware/registry_interfaces.h>
#include "brx/cstring.h"
#include "brx/error.h"
#include "hardware/camera_property.h"
#include "maid/sim.h"
#include "tools/lumora/host.h"

namespace lumora::host {
namespace {

// This text is the key GetDriver looks up, so it must match the driver's name exactly.
constexpr const char* kDriver = "Nikon D1X Camera";

// The stand-in's control calls, from the copy the library loaded.
struct MaidControl {
    // Null until Find succeeds in opening the module; the destructor closes only what was opened.
    void* handle = nullptr;
    decltype(&sim_maid_set_capture) setCapture = nullptr;
    decltype(&sim_maid_picture_count) pictureCount = nullptr;

    bool Find() {
        // RTLD_NOLOAD opens the module only if it is already in the process, so Find must come
        // after the driver has been fetched. It still counts as a reference, which the
        // destructor's dlclose gives back.
        handle = ::dlopen("libD1_Mod.so", RTLD_NOW | RTLD_NOLOAD);
        if (!handle)
            return false;
        // The pointer types come from the declarations in maid/sim.h, so a changed signature there
        // carries over to the calls made here.
        setCapture =
            reinterpret_cast<decltype(setCapture)>(::dlsym(handle, "sim_maid_set_capture"));
        pictureCount =
            reinterpret_cast<decltype(pictureCount)>(::dlsym(handle, "sim_maid_picture_count"));
        return setCapture && pictureCount;
    }
    ~MaidControl() {
        if (handle)
            ::dlclose(handle);
    }
};

// The four common settings (shutter, aperture, ISO, exposure mode) with their current values.
void PrintProperties(ICameraProperties& props) {
    for (int32_t common = 0; common < 4; ++common) {
        uint32_t id = props.PropertyId(common);
        ComPtr<IUnknown> unknown;
        // A setting the camera does not offer leaves unknown empty and is passed over.
        props.GetProperty(unknown.Out(), id);
        if (!unknown)
            continue;
        // p borrows the reference that unknown holds, so it is valid for this round only.
        auto* p = static_cast<ICameraProperty*>(unknown.get());
        brx::cstring name, value;
        p->GetName(StringSink(name));
        int32_t current = props.GetPropertyCurrent(id);
        // An index outside the value list leaves value empty and prints as "-": with three values,
        // 0 to 2 are named, while -1 and 3 are not.
        if (current >= 0 && uint32_t(current) < p->GetValueCount())
            p->GetValueName(StringSink(value), uint32_t(current));
        std::printf("  %-20s %s\n", name.c_str(), value.empty() ? "-" : value.c_str());
    }
}

int RunNikonDemo(Library& lib, const std::filesystem::path& work) {
    auto* drivers = static_cast<IDriverRegistry*>(lib.Static(IDriverRegistry::IID));
    ICameraDriver* driver = drivers ? drivers->GetDriver(kDriver) : nullptr;
    // Declared before camera, so the camera is released before the module handle is closed.
    MaidControl sim;
    // The order matters: Find is called only when there is a driver, and by then the module is
    // loaded.
    if (!driver || !sim.Find()) {
        std::fprintf(stderr, "the %s driver did not start (is libD1_Mod.so installed?)\n", kDriver);
        return 1;
    }
    ComPtr<ICamera> camera;
    // Both the result and the pointer are tested, as the calls below use the camera without
    // further checks.
    if (driver->GetCamera(camera.Out(), 0) != S_OK || !camera) {
        std::fprintf(stderr, "the simulated D1X is not connected\n");
        return 1;
    }
    const char* name = "?";
    camera->GetName(&name);
    std::printf("%s on the D1 module stand-in\n", name);
    PrintProperties(*camera->GetProperties());

    constexpr uint32_t kSource = 1;
    sim.setCapture(kSource, kMaidFileNef, 600, 400, 300);
    HRESULT hr = camera->MakeShut(0);
    if (hr != S_OK) {
        std::fprintf(stderr, "the capture failed: %s\n", ResultText(hr).c_str());
        return 1;
    }
    std::printf("picture taken; %u on the card\n", sim.pictureCount(kSource));
    std::filesystem::path folder = work / "nikon";
    std::filesystem::create_directories(folder);
    std::filesystem::path out = folder / "d1x_shot.jpg";
    // Saving comes before Purge, which empties the card.
    hr = camera->SaveRawImageToDisk(0, out.c_str());
    if (hr != S_OK) {
        std::fprintf(stderr, "saving %s failed: %s\n", out.c_str(), ResultText(hr).c_str());
        return 1;
    }
    // This file_size throws if the file is missing, so it is reached only after a successful save.
    std::printf("downloaded the NEF and saved it as %s (%ju bytes, JPEG quality 100)\n",
                out.c_str(), static_cast<uintmax_t>(std::filesystem::file_size(out)));
    camera->Purge();
    std::printf("card purged: %u pictures left\n", sim.pictureCount(kSource));
    return 0;
}

const DemoStep nikonDemo{55, "Nikon D1X", RunNikonDemo};

}  // namespace
}  // namespace lumora::host
