// The DCS Pro raw kind (".dcr"): pictures read and developed through the DCS Pro SDK binding,
// with white-balance and image-type settings and a white-balance sampler. The format exists
// only while the SDK is usable; otherwise ".dcr" files open as generic pictures.
#pragma once

#include "drivers/dcspro/dcspro_sdk.h"
#include "frame/object.h"
#include "pictures/picture_base.h"
#include "pictures/settings.h"

namespace lumora::dcspro {

class DcrFormat;

class DcrPicture final : public PictureBase, public IWhiteBalanceSampler {
  public:
    explicit DcrPicture(DcrFormat* format);

    HRESULT QueryInterface(const GUID& iid, void** out) override;
    uint32_t AddRef() override { return PictureBase::AddRef(); }
    uint32_t Release() override { return PictureBase::Release(); }

    HRESULT GetImage(ImageDesc* d, IImageSink* sink) override;
    bool Load(uint32_t mask) override;
    HRESULT Sample(float fx, float fy, float* r, float* g, float* b) override;

    IWhiteBalanceSetting* whiteBalance() const { return settings_.whiteBalance.get(); }
    IImageTypeSetting* imageType() const { return settings_.imageType.get(); }

  protected:
    ~DcrPicture() override = default;

  private:
    // The file as an SDK image; raises when it is not one.
    void OpenSdkImage(DcIo& stream, DcsProImage& image) const;
    void LoadFrom(DcsProImage& image, uint32_t need);

    RawSettings settings_;
    ComPtr<DcrFormat> format_;
};

class DcrFormat final : public Object<DcrFormat, IPictureFormat> {
  public:
    HRESULT OpenMemory(const void*, uint32_t, IPicture** out) override;
    HRESULT OpenFile(const char* path, IPicture** out) override;
    HRESULT Reserved5(uint32_t, uint32_t) override { return E_NOTIMPL; }
    HRESULT GetExtension(IStringSink* sink) override;

    DcsProSdk* sdk() const { return sdk_.get(); }

  private:
    ComPtr<DcsProSdk> sdk_ = GetSdk();
};

// The ".dcr" format this driver brings: a new one with one reference, or null while the DCS
// Pro SDK is not usable.
IPictureFormat* NewDcsProDcrFormat();

}  // namespace lumora::dcspro
