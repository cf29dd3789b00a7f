// A minimal Lumora host: opens a picture through the plug-in, prints its camera data and
// writes its thumbnail as PNG.   minimal_host PICTURE OUT.png
// Every step is checked, and a failure says in words which step failed and why.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include <lumora/frame/com_ptr.h>
#include <lumora/frame/result_text.h>
#include <lumora/frame/string_sink.h>
#include <lumora/pictures/caller_image_sink.h>
#include "brx/error.h"
#include "brx/image.h"

namespace {

int Fail(const char* what, const std::string& why) {
    std::fprintf(stderr, "minimal_host: %s: %s\n", what, why.c_str());
    return 1;
}

// The picture's camera data and its thumbnail in `out`. Each reference is held by a ComPtr,
// which releases it at the end of its scope (before the plug-in is freed).
int ShowPicture(IObjectFactory* factory, const char* path, const char* out) {
    lumora::ComPtr<IPicture> picture;
    {
        lumora::ComPtr<IPictureOpener> opener;
        HRESULT hr = factory->CreateInstance(IPictureOpener::IID, opener.OutVoid());
        if (hr != S_OK || !opener)
            return Fail("no picture opener", lumora::ResultText(hr));
        hr = opener->OpenPicture(path, picture.Out());
        if (hr != S_OK || !picture)
            return Fail(path, "not opened as a picture: " + lumora::ResultText(hr));
    }

    int status = 0;
    lumora::ComPtr<IPictureFile> file;
    HRESULT hr = picture->QueryInterface(IPictureFile::IID, file.OutVoid());
    if (hr == S_OK && file) {
        brx::cstring model, serial;
        uint32_t date = 0;
        file->GetModel(lumora::StringSink(model));
        file->GetSerialNumber(lumora::StringSink(serial));
        file->GetDate(&date);
        std::printf("model %s\nserial %s\ndate %u\n", model.c_str(), serial.c_str(), date);
    } else {
        status = Fail(path, "no file data: " + lumora::ResultText(hr));
    }

    lumora::SnapImageSink sink;
    ImageDesc thumb;
    hr = picture->GetThumbnail(&thumb, &sink);  // loads what the picture needs for it
    if (hr != S_OK || !sink.snap) {
        status = Fail(path, "no thumbnail: " + lumora::ResultText(hr));
    } else {
        try {
            brx::write_png_snap(out, *sink.snap, brx::kSnapBGR | brx::kSnapBottomUp);
            std::printf("thumbnail %u x %u in %s\n", thumb.width, thumb.height, out);
        } catch (const brx::ErrorX& e) {
            status = Fail(out, e.message().str());
        }
    }
    picture->FreeThumbnail();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return std::fprintf(stderr, "usage: minimal_host PICTURE OUT.png\n"), 2;
    // The build gives the plug-in's full path (find_package's LUMORA_PLUGIN, pkg-config's
    // "plugin" variable).
    void* plugin = dlopen(LUMORA_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (!plugin)
        return Fail("the plug-in did not load", dlerror());
    auto alloc = reinterpret_cast<void (*)()>(dlsym(plugin, "AllocGlobalData"));
    auto free = reinterpret_cast<int32_t (*)()>(dlsym(plugin, "FreeGlobalData"));
    auto factorySymbol = static_cast<IObjectFactory**>(dlsym(plugin, "StaticIObjectFactory"));
    if (!alloc || !free || !factorySymbol) {
        dlclose(plugin);
        return Fail(LUMORA_PLUGIN, "not the Lumora plug-in (its exports are missing)");
    }
    alloc();
    int status;
    if (IObjectFactory* factory = *factorySymbol)
        status = ShowPicture(factory, argv[1], argv[2]);
    else  // the library refused to initialise; its log (LUMORA_LOG) says why
        status = Fail(LUMORA_PLUGIN, "the library did not initialise (no object factory)");
    free();
    dlclose(plugin);
    return status;
}
