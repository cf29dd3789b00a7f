// Demo step: a picture taken with a simulated DCS Pro camera, saved as its raw file and
// developed at two white balances.
#include <cstdio>

#include <lumora/hardware/registry_interfaces.h>
#include "tools/lumora/develop_host.h"
#include "tools/lumora/pictures_host.h"

namespace lumora::host {
namespace {

// Takes one shot, saves it, then develops the saved file twice. Once the file is written the
// camera is no longer needed; only its name is still printed.
int RunDcsProDemo(Library& lib, const std::filesystem::path& work) {
    auto* cameras = static_cast<ICameraRegistry*>(lib.Static(ICameraRegistry::IID));
    ICamera* camera = nullptr;
    // Without a registry the count is 0, so the loop is skipped and the missing camera message
    // serves both cases.
    int32_t count = cameras ? cameras->GetCameraCount() : 0;
    // The search ends at the first camera whose raw files are .dcr.
    for (int32_t i = 0; i < count && !camera; ++i) {
        ICamera* c = cameras->GetCamera(i);
        if (std::string(c->GetFileExtension()) == ".dcr")
            camera = c;
    }
    if (!camera) {
        std::printf("no DCS Pro camera (is libDCSPro3SLR.so beside libLumora.so?)\n");
        return 1;
    }
    const char* name = "?";
    camera->GetName(&name);
    std::filesystem::path folder = work / "dcspro";
    std::filesystem::create_directories(folder);
    std::string raw = (folder / "capture.dcr").string();
    HRESULT hr = camera->MakeShut(0);
    // Saving is tried only after a good shot, so hr holds the first failure for the message below.
    if (hr == S_OK)
        hr = camera->SaveRawImageToDisk(0, raw.c_str());
    if (hr != S_OK) {
        std::printf("the %s did not deliver a picture: %s\n", name, ResultText(hr).c_str());
        return 1;
    }
    ComPtr<IPicture> picture;
    // A file that does not open here only costs the line of facts; the developments below start
    // from its path and count their own failures.
    if (OpenPicture(lib, raw, picture) == S_OK) {
        PictureFacts f = ReadFacts(picture.get(), raw);
        std::printf("took %s with the %s: %s, %u x %u, serial %s, %s\n", raw.c_str(), name,
                    f.kind.c_str(), f.width, f.height, f.serial.c_str(), DateText(f.date).c_str());
    }
    int failures = 0;
    for (const char* balance : {"Day light", "Tungsten"}) {
        // The first letter picks the file name: "Day light" gives developed-daylight.png, anything
        // not starting with D gives developed-tungsten.png. A third balance would need a name of
        // its own or it would overwrite one of these.
        std::string png = (folder / (std::string("developed-") +
                                     (balance[0] == 'D' ? "daylight" : "tungsten") + ".png"))
                              .string();
        // Zero means success. One failed balance does not stop the other, but it makes the step
        // return 1.
        if (DevelopToPng(lib, raw, png, {balance, ""}) == 0)
            std::printf("  developed at %-9s -> %s\n", balance, png.c_str());
        else
            ++failures;
    }
    std::printf("  (the camera's light was daylight: the tungsten picture comes out blue)\n");
    return failures ? 1 : 0;
}

const DemoStep dcspro{70, "DCS Pro camera", RunDcsProDemo};

}  // namespace
}  // namespace lumora::host
