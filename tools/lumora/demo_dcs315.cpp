// Demo step: a DCS315 picture taken with a simulated camera. The PDC SDK stand-in beside the
// library gets one camera attached; the camera is reached through the library's camera
// registry, shoots, saves its raw file, and the file is opened, developed and thumbnailed
// through the picture opener.
#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <vector>

#include <lumora/frame/string_sink.h>
#include <lumora/hardware/registry_interfaces.h>
#include <lumora/pictures/caller_image_sink.h>
#include "brx/error.h"
#include "brx/image.h"
#include "tools/lumora/exposure_host.h"
#include "tools/lumora/pictures_host.h"

namespace lumora::host {
namespace {

// The stand-in's control calls the demo needs.
struct SimApi {
    // The number this returns is what setSensor and unplug take. The three pointers are filled by
    // symbol name, so the compiler cannot check these signatures against the SDK's; they must be
    // kept in step by hand.
    int32_t (*addCamera)(const char*, const char*) = nullptr;
    void (*setSensor)(int32_t, uint32_t, uint32_t) = nullptr;
    void (*unplug)(int32_t) = nullptr;
};

// A sink that keeps the pixels for a PNG.
class PixelSink final : public CallerImageSink {
  public:
    // Gives GetImage its memory: anything but a non-empty picture of three 8-bit channels is
    // refused, which is what the fixed channel count of the Snap below relies on.
    HRESULT Allocate(ImageDesc* d) override {
        if (!d || d->width < 1 || d->height < 1 || d->channels != 3 || d->bytesPerChannel != 1)
            return E_FAIL;
        // The stride is taken from the caller, not computed, so that rows land where the caller
        // writes them. A row of 768 pixels needs at least 768 x 3 = 2304 bytes.
        snap = std::make_unique<brx::Snap>(int(d->width), int(d->height), int(d->stride), 3);
        // The descriptor points into snap, which keeps ownership; the sink must therefore outlive
        // the use of these pixels.
        d->data = snap->data();
        d->size = uint32_t(snap->size());
        return S_OK;
    }
    // Null until an Allocate succeeds; a further successful call frees the earlier pixels.
    std::unique_ptr<brx::Snap> snap;
};

// Returns 1 so that a caller can report and leave in one statement. Where no call supplied a
// result, callers pass E_FAIL.
int Fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "DCS315: %s: %s\n", what, ResultText(hr).c_str());
    return 1;
}

// Returns null when no camera matches. The caller does not release the pointer, and must not use
// it after the registry's next Reset.
ICamera* FindDcs315(ICameraRegistry* cameras, const char* serial) {
    int32_t count = cameras->GetCameraCount();
    for (int32_t i = 0; i < count; ++i) {
        ICamera* camera = cameras->GetCamera(i);
        // Starting from an empty string keeps the comparison below valid if the call leaves s
        // untouched.
        const char* s = "";
        camera->GetSerialNumber(&s);
        // The serial alone would not tell the kind of camera: the registry can list others too,
        // such as the DCS Pro with .dcr files.
        if (std::string(camera->GetFileExtension()) == ".tif" && std::string(s) == serial)
            return camera;
    }
    return nullptr;
}

void PrintProperties(ICamera* camera) {
    ICameraProperties* props = camera->GetProperties();
    constexpr const char* kCommon[] = {"shutter", "aperture", "ISO", "exposure mode"};
    // The index serves twice, as the label's place in kCommon and as the common number that
    // PropertyId turns into this camera's own id, so the labels must keep this order.
    for (int32_t common = 0; common < 4; ++common) {
        // A new string each round, so a property that yields no text prints blank and not the
        // value before it.
        brx::cstring text;
        props->GetPropertyText(StringSink(text), props->PropertyId(common));
        std::printf("  %-14s %s\n", kCommon[common], text.c_str());
    }
}

int RunDcs315Demo(Library& lib, const std::filesystem::path& work) {
    // Opened from the library's own folder: loading the same file again gives the copy already in
    // the process, so a camera added here is one the library can see.
    std::filesystem::path sdkFile = lib.LoadedFile().parent_path() / "libPDC_SDK.so";
    void* sdk = ::dlopen(sdkFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!sdk) {
        std::fprintf(stderr, "DCS315: the PDC SDK stand-in is not beside the library: %s\n",
                     sdkFile.c_str());
        return 1;
    }
    // Closes the SDK on every return. It is declared before the Unplug guard and so destroyed
    // after it, which keeps the code loaded while unplug is called.
    std::unique_ptr<void, int (*)(void*)> hold(sdk, ::dlclose);
    SimApi sim;
    sim.addCamera = reinterpret_cast<decltype(sim.addCamera)>(::dlsym(sdk, "sim_add_camera"));
    sim.setSensor = reinterpret_cast<decltype(sim.setSensor)>(::dlsym(sdk, "sim_set_sensor"));
    sim.unplug = reinterpret_cast<decltype(sim.unplug)>(::dlsym(sdk, "sim_unplug_camera"));
    if (!sim.addCamera || !sim.setSensor || !sim.unplug) {
        std::fprintf(stderr, "DCS315: %s has no control API\n", sdkFile.c_str());
        return 1;
    }
    const char* serial = "K315-DEMO";
    int32_t number = sim.addCamera("DCS315C", serial);
    sim.setSensor(number, 768, 512);
    // Detaches the camera on every way out below, early failures included, so it does not stay
    // attached for later steps.
    struct Unplug {
        SimApi& sim;
        int32_t number;
        ~Unplug() { sim.unplug(number); }
    } unplug{sim, number};

    auto* cameras = static_cast<ICameraRegistry*>(lib.Static(ICameraRegistry::IID));
    if (!cameras)
        return Fail("the library has no camera registry", E_FAIL);
    std::filesystem::path folder = work / "dcs315";
    std::filesystem::create_directories(folder);
    std::string raw = (folder / "DCS0001.tif").string();
    try {
        cameras->Reset(false);  // list the camera just attached
        ICamera* camera = FindDcs315(cameras, serial);
        if (!camera)
            return Fail("the simulated camera is not listed", E_FAIL);
        const char* name = "";
        camera->GetName(&name);
        std::printf("simulated %s, serial %s\n", name, serial);
        PrintProperties(camera);
        HRESULT hr = camera->MakeShut(uint32_t(-1));
        if (hr != S_OK)
            return Fail("the shot failed", hr);
        // The file has to be written while the camera is still held; everything after the try
        // block works from this file alone.
        hr = camera->SaveRawImageToDisk(0, raw.c_str());
        if (hr != S_OK)
            return Fail("saving the raw file failed", hr);
        std::printf("shot saved as %s (%ju bytes)\n", raw.c_str(),
                    uintmax_t(std::filesystem::file_size(raw)));
        brx::Snap* preview = nullptr;
        hr = camera->MakeShutImage(uint32_t(-1), &preview, 0, 0);
        // Takes over the preview before hr is tested, so a picture handed out along with an error
        // is freed too.
        std::unique_ptr<brx::Snap> held(preview);
        if (hr != S_OK)
            return Fail("the preview shot failed", hr);
        std::string out = (folder / "preview.png").string();
        brx::write_png_snap(out.c_str(), *held, brx::kSnapBGR | brx::kSnapBottomUp);
        std::printf("preview shot developed by the camera: %s\n", out.c_str());
        // From here on the camera pointer must not be used.
        cameras->Reset(false);  // let the camera go before it is unplugged
    } catch (const brx::ErrorX& e) {
        std::fprintf(stderr, "DCS315: %s\n", e.what());
        return 1;
    }

    ComPtr<IPicture> picture;
    HRESULT hr = OpenPicture(lib, raw, picture);
    if (hr != S_OK)
        return Fail("the raw file did not open", hr);
    PictureFacts f = ReadFacts(picture.get(), raw);
    std::printf("  %s, %u x %u, %s %s, %s\n  %s\n", f.kind.c_str(), f.width, f.height,
                f.model.c_str(), f.serial.c_str(), DateText(f.date).c_str(),
                ExposureText(picture.get()).c_str());
    PixelSink sink;
    ImageDesc d{};
    hr = picture->GetImage(&d, &sink);
    // The second test covers a success without an accepted Allocate, which would leave no pixels
    // to write.
    if (hr != S_OK || !sink.snap)
        return Fail("the development failed", hr);
    std::string developed = (folder / "developed.png").string();
    brx::write_png_snap(developed.c_str(), *sink.snap, brx::kSnapBGR | brx::kSnapBottomUp);
    // Thumbnail reports through hr as well, so a null result can be printed with its reason.
    auto thumb = Thumbnail(picture.get(), hr);
    if (!thumb)
        return Fail("no thumbnail", hr);
    std::string thumbFile = (folder / "thumbnail.png").string();
    brx::write_png_snap(thumbFile.c_str(), *thumb, brx::kSnapBGR | brx::kSnapBottomUp);
    std::printf("developed %s, thumbnail %s\n", developed.c_str(), thumbFile.c_str());
    return 0;
}

const DemoStep dcs315Demo{50, "DCS315 camera", RunDcs315Demo};

}  // namespace
}  // namespace lumora::host
