#include "tools/lumora/pictures_host.h"

#include "frame/string_sink.h"
#include "pictures/caller_image_sink.h"

namespace lumora::host {
namespace {

// Allocates the caller's pixels as a Snap of the descriptor's stride.
class SnapSink final : public CallerImageSink {
  public:
    HRESULT Allocate(ImageDesc* d) override {
        if (!d || d->width < 1 || d->height < 1 || d->channels != 3 || d->bytesPerChannel != 1 ||
            d->stride < 3 * d->width)
            return E_FAIL;
        snap = std::make_unique<brx::Snap>(int(d->width), int(d->height), int(d->stride), 3);
        d->data = snap->data();
        d->size = uint32_t(snap->size());
        return S_OK;
    }
    std::unique_ptr<brx::Snap> snap;
};

}  // namespace

HRESULT OpenPicture(Library& lib, const std::string& path, Held<IPicture>& out) {
    Held<IPictureOpener> opener;
    opener.p = lib.Create<IPictureOpener>();
    return opener->OpenPicture(path.c_str(), &out.p);
}

std::unique_ptr<brx::Snap> Thumbnail(IPicture* picture, HRESULT& hr) {
    SnapSink sink;
    ImageDesc d;
    hr = picture->GetThumbnail(&d, &sink);
    if (hr != S_OK)
        return nullptr;
    return std::move(sink.snap);
}

}  // namespace lumora::host
