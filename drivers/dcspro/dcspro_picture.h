// The DCS Pro raw kind (".dcr"): pictures read and developed through the DCS Pro SDK binding,
// with white-balance and image-type settings and a white-balance sampler. The format exists
// only while the SDK is usable; otherwise ".dcr" files open as generic pictures.
//
// Thumbnails: while the white balance is still the one the camera recorded, the thumbnail is
// the camera's rendering as shot, taken as raw browsers take it from the thumbnail store or
// the file's embedded preview, at the size the SDK gives; a file without a preview, and any
// other balance, develops it through the SDK as before.
#pragma once

#include <memory>

#include "drivers/dcspro/dcspro_sdk.h"
#include "frame/object.h"
#include "pictures/concurrent_loading.h"
#include "pictures/picture_base.h"
#include "pictures/settings.h"
#include "pictures/thumbnail_store.h"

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

    // The thumbnail from the store or the embedded preview; false when neither serves.
    bool ThumbnailFromPreview(DcsProImage& image, int w, int h);

    RawSettings settings_;
    ComPtr<DcrFormat> format_;
    uint32_t asShotBalance_ = 0;  // the white-balance value the capture gave
};

// Pictures of different files load on different threads at once: the SDK's images share
// nothing, and its development and colour transforms are safe on several threads.
class DcrFormat final : public Object<DcrFormat, IPictureFormat, IConcurrentLoading> {
  public:
    explicit DcrFormat(std::shared_ptr<ThumbnailStore> store = nullptr)
        : store_(std::move(store)) {}

    HRESULT OpenMemory(const void*, uint32_t, IPicture** out) override;
    HRESULT OpenFile(const char* path, IPicture** out) override;
    HRESULT Reserved5(uint32_t, uint32_t) override { return E_NOTIMPL; }
    HRESULT GetExtension(IStringSink* sink) override;

    DcsProSdk* sdk() const { return sdk_.get(); }
    ThumbnailStore* store() const { return store_.get(); }

  private:
    ComPtr<DcsProSdk> sdk_ = GetSdk();
    std::shared_ptr<ThumbnailStore> store_;  // shared by the pictures; null: none
};

// The ".dcr" format this driver brings: a new one with one reference, or null while the DCS
// Pro SDK is not usable; with a store, as-shot thumbnails are looked for and kept there.
IPictureFormat* NewDcsProDcrFormat();
IPictureFormat* NewDcsProDcrFormat(std::shared_ptr<ThumbnailStore> store);

}  // namespace lumora::dcspro
