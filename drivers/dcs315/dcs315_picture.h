// The Kodak DCS315 raw picture kind: ".tif" files that only the PDC SDK develops, read through
// the "Kodak DCS315 Camera" driver's SDK interface (found through the registry's named-driver
// view). The SDK is opened anew for every load, image and sample; nothing of it is kept
// between calls but the format's interface reference.
#pragma once

#include <cstdint>
#include <memory>

#include <lumora/frame/com_ptr.h>
#include "drivers/dcs315/dcs315_interfaces.h"
#include "pictures/concurrent_loading.h"
#include "pictures/picture_base.h"
#include "pictures/thumbnail_store.h"

namespace lumora::dcs315 {

class Dcs315Format;

class Dcs315Picture final : public PictureBase, public IWhiteBalanceSampler, public IExposureInfo {
  public:
    explicit Dcs315Picture(Dcs315Format* format);

    HRESULT QueryInterface(const GUID& iid, void** out) override;
    uint32_t AddRef() override { return PictureBase::AddRef(); }
    uint32_t Release() override { return PictureBase::Release(); }

    HRESULT GetImage(ImageDesc* d, IImageSink* sink) override;
    HRESULT GetImage16(ImageDesc* d, IImageSink* sink, uint32_t* bits,
                       uint32_t* precision) override;
    bool Load(uint32_t mask) override;

    // IWhiteBalanceSampler
    HRESULT Sample(float fx, float fy, float* r, float* g, float* b) override;
    // IExposureInfo
    HRESULT GetExtension4(float* out) override;
    HRESULT GetExtension5(float* out) override;
    HRESULT GetExtension6(uint32_t* first, uint32_t* second) override;
    HRESULT GetFocalLength(float* out) override;
    HRESULT GetExtension14(float* out) override;

    // Sets the file part and fresh settings (both at value 0); false when they cannot be had.
    bool Init(const char* path);
    void DeleteOnClose() { deleteOnClose_ = true; }

  protected:
    void* FindInterface(const GUID& iid) override;

  private:
    ~Dcs315Picture() override;

    struct Processing {
        uint32_t imageType = 0;
        uint32_t whiteBalance = 0;
        float r = -1, g = -1, b = -1;
    };
    // The settings' values; false when either has none.
    bool ReadSettings(Processing& p) const;
    // Whether the settings render the picture as the camera shot it (its own balance, the
    // production rendering): the embedded preview shows it so.
    static bool AsShotQ(const Processing& p);
    // The w x h thumbnail from the store or the embedded preview; false when neither serves.
    bool ThumbnailFromPreview(ICameraImage& image, uint32_t w, uint32_t h);
    // The picture's file opened in the SDK: its folder as the source, its name as the image.
    bool OpenInSdk(ComPtr<IDcs315Source>& source, ComPtr<ICameraImage>& image) const;
    // Develops into d (allocated by the sink) with the row order turned to bottom-up.
    HRESULT Develop(ImageDesc* d, IImageSink* sink, uint32_t bytesPerChannel);
    // The same with the picture already open in the SDK under the settings p.
    HRESULT Develop(ICameraImage& image, Processing p, ImageDesc* d, IImageSink* sink,
                    uint32_t bytesPerChannel);

    bool deleteOnClose_ = false;
    ComPtr<IImageTypeSetting> imageType_;
    ComPtr<IWhiteBalanceSetting> whiteBalance_;
    ComPtr<Dcs315Format> format_;
    uint32_t exposureMask_ = 0;
    float extension4_ = 0;
    float extension5_ = 0;
    uint32_t extension6_[2] = {0, 0};
    float focalLength_ = 0;
    float extension14_ = 0;
};

// Pictures of different files load on different threads at once: each load opens the SDK
// anew, and the SDK keeps its images apart under its own lock.
class Dcs315Format final : public Object<Dcs315Format, IPictureFormat, IConcurrentLoading> {
  public:
    // Looks the driver up in the library's registry (which starts the built-in drivers on
    // first use); with a store, as-shot thumbnails are looked for and kept there.
    explicit Dcs315Format(std::shared_ptr<ThumbnailStore> store = nullptr);

    HRESULT OpenMemory(const void* bytes, uint32_t size, IPicture** out) override;
    HRESULT OpenFile(const char* path, IPicture** out) override;
    HRESULT Reserved5(uint32_t, uint32_t) override { return E_NOTIMPL; }
    HRESULT GetExtension(IStringSink* sink) override;

    bool available() const { return available_; }
    IDcs315Sdk* sdk() const { return sdk_.get(); }
    ThumbnailStore* store() const { return store_.get(); }

  protected:
    ~Dcs315Format() override;

  private:
    // Loads a new picture, hands it out with a reference to this format, or releases it.
    HRESULT Finish(ComPtr<Dcs315Picture> picture, IPicture** out);

    bool available_ = false;
    ComPtr<IDcs315Sdk> sdk_;
    std::shared_ptr<ThumbnailStore> store_;  // shared by the pictures; null: none
};

// The ".tif" format this driver brings: a new one with one reference, or null when the
// "Kodak DCS315 Camera" driver did not start (no PDC SDK).
IPictureFormat* NewDcs315TiffFormat();
IPictureFormat* NewDcs315TiffFormat(std::shared_ptr<ThumbnailStore> store);

}  // namespace lumora::dcs315
