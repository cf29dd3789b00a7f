#include "tools/lumora/pictures_host.h"

#include <lumora/frame/string_sink.h>
#include <lumora/pictures/caller_image_sink.h>

namespace lumora::host {

HRESULT OpenPicture(Library& lib, const std::string& path, ComPtr<IPicture>& out) {
    ComPtr<IPictureOpener> opener;
    opener.Attach(lib.Create<IPictureOpener>());
    return opener->OpenPicture(path.c_str(), out.Out());
}

std::unique_ptr<brx::Snap> Thumbnail(IPicture* picture, HRESULT& hr) {
    SnapImageSink sink;
    ImageDesc d;
    hr = picture->GetThumbnail(&d, &sink);
    if (hr != S_OK)
        return nullptr;
    return std::move(sink.snap);
}

std::unique_ptr<brx::Snap> FullImage(IPicture* picture, HRESULT& hr) {
    SnapImageSink sink;
    ImageDesc d;
    hr = picture->GetImage(&d, &sink);
    if (hr != S_OK)
        return nullptr;
    return std::move(sink.snap);
}

}  // namespace lumora::host
