// A minimal Lumora host: opens a picture through the plug-in, prints its camera data and
// writes its thumbnail as PNG.   minimal_host PICTURE OUT.png
#include <dlfcn.h>

#include <cstdio>
#include <memory>

#include <lumora/frame/com_ptr.h>
#include <lumora/frame/string_sink.h>
#include <lumora/pictures/caller_image_sink.h>
#include "brx/image.h"

// Gives the picture a Snap of the size it asks for; the pixels come bottom row first, BGR.
struct SnapSink final : lumora::CallerImageSink {
    std::unique_ptr<brx::Snap> snap;
    HRESULT Allocate(ImageDesc* d) override {
        snap = std::make_unique<brx::Snap>(int(d->width), int(d->height), int(d->stride), 3);
        d->data = snap->data();
        d->size = uint32_t(snap->size());
        return S_OK;
    }
};

int main(int argc, char** argv) {
    if (argc != 3)
        return std::fprintf(stderr, "usage: minimal_host PICTURE OUT.png\n"), 2;
    // The build gives the plug-in's full path (find_package's LUMORA_PLUGIN, pkg-config's
    // "plugin" variable).
    void* plugin = dlopen(LUMORA_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (!plugin)
        return std::fprintf(stderr, "%s\n", dlerror()), 1;
    reinterpret_cast<void (*)()>(dlsym(plugin, "AllocGlobalData"))();
    IObjectFactory* factory = *static_cast<IObjectFactory**>(dlsym(plugin, "StaticIObjectFactory"));

    // Each reference is held by a ComPtr, which releases it at the end of its scope.
    lumora::ComPtr<IPicture> picture;
    HRESULT hr;
    {
        lumora::ComPtr<IPictureOpener> opener;
        factory->CreateInstance(IPictureOpener::IID, opener.OutVoid());
        hr = opener->OpenPicture(argv[1], picture.Out());
    }
    int status = 1;
    if (hr == S_OK) {
        SnapSink sink;
        ImageDesc thumb;
        hr = picture->GetThumbnail(&thumb, &sink);  // loads what the picture needs for it
        lumora::ComPtr<IPictureFile> file;
        picture->QueryInterface(IPictureFile::IID, file.OutVoid());
        brx::cstring model, serial;
        uint32_t date = 0;
        file->GetModel(lumora::StringSink(model));
        file->GetSerialNumber(lumora::StringSink(serial));
        file->GetDate(&date);
        std::printf("model %s\nserial %s\ndate %u\n", model.c_str(), serial.c_str(), date);
        if (hr == S_OK) {
            brx::write_png_snap(argv[2], *sink.snap, brx::kSnapBGR | brx::kSnapBottomUp);
            std::printf("thumbnail %u x %u in %s\n", thumb.width, thumb.height, argv[2]);
            status = 0;
        }
    }
    picture = nullptr;  // before the plug-in is freed
    if (status != 0)
        std::fprintf(stderr, "%s: not read (0x%08X)\n", argv[1], unsigned(hr));
    reinterpret_cast<int32_t (*)()>(dlsym(plugin, "FreeGlobalData"))();
    dlclose(plugin);
    return status;
}
