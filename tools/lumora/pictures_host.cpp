#include "tools/lumora/pictures_host.h"

#include <ctime>

#include "brx/path.h"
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

PictureFacts ReadFacts(IPicture* picture, const std::string& path) {
    PictureFacts f;
    ImageDesc d;
    picture->GetThumbnail(&d, nullptr);
    uint32_t g[3] = {};
    picture->GetGeometry(g);
    f.width = g[0];
    f.height = g[1];
    f.channels = g[2];
    Held<IPictureFile> file;
    if (picture->QueryInterface(IPictureFile::IID, reinterpret_cast<void**>(&file.p)) == S_OK) {
        brx::cstring s;
        file->GetModel(StringSink(s));
        f.model = s.str();
        file->GetSerialNumber(StringSink(s));
        f.serial = s.str();
        file->GetPath(StringSink(s));
        f.path = s.str();
        file->GetDate(&f.date);
    }
    // The kind as the interfaces show it: raw kinds carry settings, a camera JPEG names its
    // camera, a plain JPEG (opened for ".jpg") has no capture date, the rest is generic.
    brx::cstring ext = brx::GetFileExt(path);
    ext.MakeLower();
    void* setting = nullptr;
    if (picture->QueryInterface(IImageTypeSetting::IID, &setting) == S_OK) {
        static_cast<IUnknown*>(setting)->Release();
        f.kind = ext == ".dcr" ? "DCS Pro raw" : "DCS315 raw";
    } else if (ext == ".jpg" || ext == ".jpeg") {
        f.kind = !f.model.empty() ? "camera JPEG" : "plain JPEG";
    } else {
        f.kind = "generic";
    }
    return f;
}

std::string DateText(uint32_t date) {
    if (date == 0)
        return "unknown";
    std::time_t t = std::time_t(date);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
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
