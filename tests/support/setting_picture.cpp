/*
 * A picture that answers from its spec and records how it is used. Raw specs also get a white
 * balance setting, made in the constructor and handed out by QueryInterface. GetThumbnail and
 * FreeThumbnail share the loaded state, from which loads are counted, and Sample notes its calls
 * and last position.
 */
#include "support/setting_picture.h"

#include <cstring>

#include <lumora/frame/string_sink.h>
#include "frame/boundary.h"
#include "pictures/settings.h"

namespace lumora::test {

SettingPicture::SettingPicture(const SettingPictureSpec& spec) : spec_(spec) {
    if (spec_.raw) {
        setting_ = NewWhiteBalanceSetting();
        ChoicesOf(setting_)->SetValue(spec_.whiteBalance);
    }
}

// Gives back the picture's own reference; a caller that got the setting from QueryInterface holds
// another and may outlive the picture.
SettingPicture::~SettingPicture() {
    if (setting_)
        setting_->Release();
}

HRESULT SettingPicture::QueryInterface(const GUID& iid, void** out) {
    // The setting is an object of its own, as in the raw pictures.
    if (out && iid == IWhiteBalanceSetting::IID) {
        *out = setting_;
        if (!setting_)
            return E_NOINTERFACE;
        // The reference is counted on the setting, not on this picture.
        setting_->AddRef();
        return S_OK;
    }
    return Object::QueryInterface(iid, out);
}

// Keeps a picture that is not raw from answering for the sampler.
void* SettingPicture::FindInterface(const GUID& iid) {
    if (iid == IWhiteBalanceSampler::IID && !spec_.raw)
        return nullptr;
    return Object::FindInterface(iid);
}

// The caller must provide room for three values.
HRESULT SettingPicture::GetGeometry(uint32_t* out) {
    if (!out)
        return E_POINTER;
    out[0] = spec_.width;
    out[1] = spec_.height;
    out[2] = 3;
    return S_OK;
}

HRESULT SettingPicture::GetThumbnail(ImageDesc* d, IImageSink* sink) {
    // A null descriptor only asks whether the thumbnail is loaded; it neither runs onLoad nor
    // counts a load.
    if (!d)
        return loaded_ ? S_OK : S_FALSE;
    return Guard("SettingPicture::GetThumbnail: ", [&]() -> HRESULT {
        if (spec_.onLoad)
            spec_.onLoad();
        // Repeated calls count one load until FreeThumbnail clears the flag, whereas onLoad runs
        // on every one of them. The flag stays set even if the sink fails below.
        if (!loaded_)
            ++loads_;
        loaded_ = true;
        *d = spec_.thumb;
        // Cleared so that a sink that reports success without providing memory is noticed after
        // Allocate.
        d->data = nullptr;
        d->size = 0;
        if (!sink)
            return S_OK;
        HRESULT hr = sink->Allocate(d);
        if (FAILED(hr) || !d->data)
            return E_FAIL;
        // Each row holds its own number modulo 256, so row 300 is filled with 44. The stride must
        // be at least width * 3; bytes beyond that are left alone.
        for (uint32_t y = 0; y < d->height; ++y)
            std::memset(d->data + size_t(y) * d->stride, int(y & 0xFF), size_t(d->width) * 3);
        return S_OK;
    });
}

HRESULT SettingPicture::FreeThumbnail() {
    loaded_ = false;
    return S_OK;
}

HRESULT SettingPicture::GetPath(IStringSink* sink) {
    return SetString(sink, spec_.path);
}

HRESULT SettingPicture::GetName(IStringSink* sink) {
    // "/a/b.dng" gives "b.dng"; a path without a slash is the name itself.
    size_t slash = spec_.path.rfind('/');
    return SetString(sink, slash == std::string::npos ? spec_.path : spec_.path.substr(slash + 1));
}

HRESULT SettingPicture::GetSerialNumber(IStringSink* sink) {
    return SetString(sink, spec_.serial);
}

HRESULT SettingPicture::GetModel(IStringSink* sink) {
    return SetString(sink, "");
}

HRESULT SettingPicture::GetDate(uint32_t* out) {
    if (!out)
        return E_POINTER;
    *out = spec_.date;
    return S_OK;
}

HRESULT SettingPicture::GetFileBytes(IByteBuffer** out) {
    if (out)
        *out = nullptr;
    return S_FALSE;
}

HRESULT SettingPicture::Sample(float fx, float fy, float* r, float* g, float* b) {
    if (!r || !g || !b)
        return E_POINTER;
    // Recorded before the planned failure, so failing calls count too, but calls with a null
    // pointer do not.
    ++sampleCalls_;
    sampledX_ = fx;
    sampledY_ = fy;
    if (spec_.sampleFails)
        return E_FAIL;
    *r = spec_.sample[0];
    *g = spec_.sample[1];
    *b = spec_.sample[2];
    return S_OK;
}

SettingPicture* NewSettingPicture(const SettingPictureSpec& spec) {
    return MakeObject<SettingPicture>(spec);
}

}  // namespace lumora::test
