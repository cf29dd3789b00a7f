// A picture object of known answers for the browser model's tests: a path, a date, a serial
// number, a geometry, a thumbnail of a chosen layout, and, on request, the white-balance
// setting and sampler of a raw picture. Its thumbnail counts as loaded once asked for with a
// descriptor.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <lumora/pictures/picture_interfaces.h>
#include "frame/object.h"

namespace lumora::test {

struct SettingPictureSpec {
    std::string path = "/pictures/a.jpg";
    uint32_t date = 0;
    std::string serial;
    uint32_t width = 300;  // geometry
    uint32_t height = 200;
    // What GetThumbnail proposes to the sink.
    ImageDesc thumb{96, 64, 3, 288, 1, nullptr, 0};
    bool raw = false;           // offers IWhiteBalanceSetting and IWhiteBalanceSampler
    uint32_t whiteBalance = 0;  // the raw picture's current value
    float sample[3] = {1.5f, 1.0f, 2.0f};
    bool sampleFails = false;
    // Called when the thumbnail is loaded (asked for with a descriptor), on the caller's
    // thread: a test can hold a loading scan there.
    std::function<void()> onLoad;
};

class SettingPicture final
    : public Object<SettingPicture, IPicture, IPictureFile, IWhiteBalanceSampler> {
  public:
    explicit SettingPicture(const SettingPictureSpec& spec);

    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT GetGeometry(uint32_t* out) override;
    HRESULT GetImage(ImageDesc*, IImageSink*) override { return E_NOTIMPL; }
    HRESULT GetImage16(ImageDesc*, IImageSink*, uint32_t*, uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetThumbnail(ImageDesc* d, IImageSink* sink) override;
    HRESULT FreeThumbnail() override;

    HRESULT IsFlag3() override { return flag3_ ? S_OK : S_FALSE; }
    HRESULT SetFlag3(bool on) override { return (flag3_ = on) ? S_OK : S_FALSE; }
    HRESULT IsFlag2() override { return flag2_ ? S_OK : S_FALSE; }
    HRESULT SetFlag2(bool on) override { return (flag2_ = on) ? S_OK : S_FALSE; }
    HRESULT IsFlag1() override { return flag1_ ? S_OK : S_FALSE; }
    HRESULT SetFlag1(bool on) override { return (flag1_ = on) ? S_OK : S_FALSE; }
    HRESULT GetPath(IStringSink* sink) override;
    HRESULT GetName(IStringSink* sink) override;
    HRESULT GetSerialNumber(IStringSink* sink) override;
    HRESULT GetModel(IStringSink* sink) override;
    HRESULT GetDate(uint32_t* out) override;
    HRESULT GetFileBytes(IByteBuffer** out) override;

    HRESULT Sample(float fx, float fy, float* r, float* g, float* b) override;

    // The setting (borrowed), or null for a picture that is not raw.
    IWhiteBalanceSetting* setting() const { return setting_; }
    int sampleCalls() const { return sampleCalls_; }
    float sampledX() const { return sampledX_; }
    float sampledY() const { return sampledY_; }
    int thumbnailLoads() const { return loads_; }

  protected:
    ~SettingPicture() override;
    void* FindInterface(const GUID& iid) override;

  private:
    SettingPictureSpec spec_;
    IWhiteBalanceSetting* setting_ = nullptr;
    bool flag1_ = false, flag2_ = false, flag3_ = true;
    bool loaded_ = false;
    int loads_ = 0;
    int sampleCalls_ = 0;
    float sampledX_ = -1, sampledY_ = -1;
};

// A new picture with one reference.
SettingPicture* NewSettingPicture(const SettingPictureSpec& spec);

}  // namespace lumora::test
