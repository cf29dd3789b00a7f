/*
 * Loads, develops and samples raw pictures by opening the file in the camera SDK for the length of
 * one call. Load fills the texts, date, thumbnail and geometry a mask asks for, and GetImage and
 * GetImage16 size their output from that geometry, so it has to be loaded first. Init creates two
 * setting objects that choose the rendering; ReadSettings takes their current values for every
 * opening, and they go to the image before sizes or pixels are requested. Developed pixels arrive
 * top row first and are flipped to bottom-up. The exposure getters answer from what Load stored,
 * without the SDK.
 */
#include "drivers/dcs315/dcs315_picture.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "brx/path.h"
#include "frame/boundary.h"
#include "pictures/settings.h"
#include "raw/raw_thumbnail.h"

namespace lumora::dcs315 {
namespace {

namespace exposure {
// Bits of exposureMask_, one per value the image really had, so they must stay distinct powers of
// two: a file with just the first value and the focal length gives 1 + 8 = 9.
constexpr uint32_t k4 = 1, k5 = 2, k6 = 4, kFocal = 8, k14 = 16;
}

// Turns rows of `row` bytes upside down in place.
void FlipRows(uint8_t* data, uint32_t row, uint32_t height) {
    // One spare row is enough because rows are swapped pairwise from the outside in. With height 5
    // the loop runs twice, swapping 0 with 4 and 1 with 3; the middle row 2 stays, and heights 0
    // and 1 change nothing.
    std::vector<uint8_t> tmp(row);
    for (uint32_t r = 0; r < height / 2; ++r) {
        uint8_t* a = data + size_t(r) * row;
        uint8_t* b = data + size_t(height - 1 - r) * row;
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
}

}  // namespace

Dcs315Picture::Dcs315Picture(Dcs315Format* format) : format_(format) {}

Dcs315Picture::~Dcs315Picture() {
    // Init clears the flag, so DeleteOnClose takes effect only when it is called after Init. A
    // picture without a path removes nothing.
    if (deleteOnClose_ && !path_.empty())
        ::unlink(path_.c_str());
}

HRESULT Dcs315Picture::QueryInterface(const GUID& iid, void** out) {
    // The settings are objects of their own.
    if (out && (iid == IWhiteBalanceSetting::IID || iid == IImageTypeSetting::IID)) {
        // The pointer handed out is the setting's own, so the reference added below counts for the
        // setting and not for the picture. Before a successful Init a setting may be null; the
        // caller then gets a null pointer and E_NOINTERFACE.
        IUnknown* s = iid == IWhiteBalanceSetting::IID ? static_cast<IUnknown*>(whiteBalance_.get())
                                                       : static_cast<IUnknown*>(imageType_.get());
        *out = s;
        if (!s)
            return E_NOINTERFACE;
        s->AddRef();
        return S_OK;
    }
    return PictureBase::QueryInterface(iid, out);
}

void* Dcs315Picture::FindInterface(const GUID& iid) {
    // The casts matter: each interface is a separate base with its own address inside the object,
    // and a void pointer made from plain `this` would lead callers to the wrong method table.
    if (iid == IWhiteBalanceSampler::IID)
        return static_cast<IWhiteBalanceSampler*>(this);
    if (iid == IExposureInfo::IID)
        return static_cast<IExposureInfo*>(this);
    return PictureBase::FindInterface(iid);
}

bool Dcs315Picture::Init(const char* path) {
    SetFilePart(path);
    deleteOnClose_ = false;
    imageType_ = ComPtr<IImageTypeSetting>::Adopt(NewImageTypeSetting());
    whiteBalance_ = ComPtr<IWhiteBalanceSetting>::Adopt(NewWhiteBalanceSetting());
    if (!imageType_ || !whiteBalance_)
        return false;
    // These two starting values are a pair that AsShotQ accepts, so a new picture can take its
    // thumbnail from the store or the embedded preview until a setting is changed.
    ChoicesOf(imageType_.get())->SetValue(image_type::kProduction8);
    ChoicesOf(whiteBalance_.get())->SetValue(white_balance::kNone);
    return true;
}

bool Dcs315Picture::ReadSettings(Processing& p) const {
    if (!imageType_ || !whiteBalance_)
        return false;
    if (ChoicesOf(imageType_.get())->GetValue(&p.imageType) != S_OK ||
        ChoicesOf(whiteBalance_.get())->GetValue(&p.whiteBalance) != S_OK)
        return false;
    // Multipliers outside 0 to 1 are ignored by SetProcessing, so -1 means "no custom balance".
    // They are replaced only under the calculated balance, and stay at -1 if GetCustom writes
    // nothing.
    p.r = p.g = p.b = -1.0f;
    if (p.whiteBalance == white_balance::kCalculate)
        whiteBalance_->GetCustom(&p.r, &p.g, &p.b);
    return true;
}

bool Dcs315Picture::OpenInSdk(ComPtr<IDcs315Source>& source, ComPtr<ICameraImage>& image) const {
    // The format supplies the SDK interface, so a picture without a format, or whose format found
    // no driver, cannot be opened here. Success therefore also proves format_ to be set, which
    // ThumbnailFromPreview relies on.
    IDcs315Sdk* sdk = format_ ? format_->sdk() : nullptr;
    if (!sdk || path_.empty())
        return false;
    brx::cstring folder = path_;
    brx::StripFileName(folder);
    // A bare file name leaves no folder part; "." makes the SDK look in the current directory, so
    // "a.tif" opens as folder "." and image "a.tif".
    if (folder.empty())
        folder.Set(".");
    source = ComPtr<IDcs315Source>::Adopt(dcs315::NewDcs315Source());
    image = ComPtr<ICameraImage>::Adopt(dcs315::NewCameraImage());
    source->SetSdk(sdk);
    if (source->OpenFolder(folder.c_str()) != S_OK)
        return false;
    return image->Open(sdk, source.get(), name_.c_str()) == S_OK;
}

bool Dcs315Picture::Load(uint32_t mask) {
    uint32_t need = 0;
    // BeginLoad reports in need the parts still to be fetched. When it is zero the call ends here,
    // without reading the settings or opening the SDK.
    if (!BeginLoad(mask, need))
        return false;
    if (need == 0)
        return true;
    Processing p;
    if (!ReadSettings(p))
        return false;
    ComPtr<IDcs315Source> source;
    ComPtr<ICameraImage> image;
    if (!OpenInSdk(source, image))
        return true;  // nothing loaded: OpenFile then fails for want of the date
    // The multipliers and types are set once for the whole load; the thumbnail step below sets
    // them again with an 8-bit type.
    image->SetProcessing(p.imageType, p.whiteBalance, p.r, p.g, p.b);
    if (need & load::kSerialNumber) {
        // The SDK owns the text and keeps it only while the image is open, hence the copy into the
        // member. The empty default stands when the call delivers nothing, and the part still
        // counts as loaded.
        const char* s = "";
        image->GetSerialNumber(&s);
        serialNumber_.Set(s);
        loadFlags_ |= load::kSerialNumber;
    }
    if (need & load::kModel) {
        const char* s = "";
        image->GetModel(&s);
        model_.Set(s);
        loadFlags_ |= load::kModel;
    }
    if (need & load::kDate) {
        uint32_t seconds = 0;
        image->GetDate(&seconds);
        date_ = seconds;
        loadFlags_ |= load::kDate;
    }
    if (need & load::kThumbnail) {
        // Thumbnails are always made at 8 bits, linear or rendered as the setting says.
        bool linear = p.imageType == image_type::kLinear8 || p.imageType == image_type::kLinear16;
        image->SetProcessing(linear ? image_type::kLinear8 : image_type::kProduction8,
                             p.whiteBalance, p.r, p.g, p.b);
        uint32_t bytes = 0, w = 0, h = 0, depth = 0;
        if (image->GetThumbnailSize(&bytes) != S_OK || image->GetThumbnailWidth(&w) != S_OK ||
            image->GetThumbnailHeight(&h) != S_OK || image->GetBitDepth(&depth) != S_OK)
            return false;
        // Depth 16 means two bytes per channel, anything else one. The preview route needs one
        // byte, since it stores its pixels under a 24-bit header.
        uint32_t perChannel = depth == 16 ? 2 : 1;
        if (bytes > 0 && h > 0 && perChannel == 1 && AsShotQ(p) &&
            ThumbnailFromPreview(*image, w, h)) {
            // the camera's rendering as shot, from the store or the embedded preview
        } else if (bytes > 0 && h > 0) {
            loadFlags_ |= load::kThumbnail;
            thumbBytes_->SetSize(int32_t(bytes));
            // The size is read back after the resize, so a buffer that did not grow is noticed
            // before the SDK writes into it.
            if (uint32_t(thumbBytes_->GetSize()) != bytes ||
                image->GetThumbnail(thumbBytes_->GetData()) != S_OK) {
                // A failed development empties the buffer and withdraws the flags of the texts and
                // the date along with the thumbnail's, although this call may have set them a
                // moment ago. Load still goes on to the geometry and returns true.
                thumbBytes_->SetSize(0);
                loadFlags_ &=
                    ~(load::kSerialNumber | load::kModel | load::kDate | load::kThumbnail);
            } else {
                uint32_t channels = 3;
                image->GetChannels(&channels);
                // Three channels of one byte give 3 * 1 * 8 = 24 bits per pixel. The positive
                // height declares the rows bottom-up, which the flip below makes true.
                thumbHeader_ = BitmapInfoHeader::Make(int32_t(w), int32_t(h),
                                                      uint16_t(channels * perChannel * 8), bytes);
                // Dividing the total by the height gives the row with the SDK's padding: 24000
                // bytes in 80 rows are 300 a row. Using the width instead would shear the picture
                // whenever rows are padded.
                FlipRows(thumbBytes_->GetData(), bytes / h, h);
            }
        }
    }
    if (need & load::kGeometry) {
        image->GetWidth(&width_);
        image->GetHeight(&height_);
        image->GetChannels(&channels_);
        // The mask starts from nothing on every geometry load, so a value the image no longer
        // delivers is not reported from an earlier load.
        exposureMask_ = 0;
        if (image->GetExtension4(&extension4_) == S_OK)
            exposureMask_ |= exposure::k4;
        if (image->GetExtension5(&extension5_) == S_OK)
            exposureMask_ |= exposure::k5;
        if (image->GetExtension6(&extension6_[0], &extension6_[1]) == S_OK)
            exposureMask_ |= exposure::k6;
        if (image->GetFocalLength(&focalLength_) == S_OK)
            exposureMask_ |= exposure::kFocal;
        if (image->GetExtension14(&extension14_) == S_OK)
            exposureMask_ |= exposure::k14;
        loadFlags_ |= load::kGeometry;
    }
    return true;
}

bool Dcs315Picture::AsShotQ(const Processing& p) {
    // The 16-bit production type qualifies as well, because thumbnails are made at 8 bits
    // whichever depth is set. Any white balance other than kNone, or a linear type, forces a
    // development by the SDK.
    return p.whiteBalance == white_balance::kNone &&
           (p.imageType == image_type::kProduction8 || p.imageType == image_type::kProduction16);
}

bool Dcs315Picture::ThumbnailFromPreview(ICameraImage& image, uint32_t w, uint32_t h) {
    uint32_t fullWidth = 0, fullHeight = 0;
    image.GetWidth(&fullWidth);
    image.GetHeight(&fullHeight);
    // The full size goes along with the wanted thumbnail size. An empty result is no error: Load
    // then develops the thumbnail itself.
    const std::vector<uint8_t> pixels = PreviewThumbnail(
        "Dcs315Picture: no preview: ", format_->store(), path_.str(), w, h, fullWidth, fullHeight);
    if (pixels.empty())
        return false;
    StoreThumbnail(pixels.data(), uint32_t(pixels.size()),
                   BitmapInfoHeader::Make(int32_t(w), int32_t(h), 24, uint32_t(pixels.size())));
    return true;
}

HRESULT Dcs315Picture::Develop(ImageDesc* d, IImageSink* sink, uint32_t bytesPerChannel) {
    Processing p;
    if (!ReadSettings(p))
        return E_UNEXPECTED;
    ComPtr<IDcs315Source> source;
    ComPtr<ICameraImage> image;
    if (!OpenInSdk(source, image))
        return E_UNEXPECTED;
    // This overload opens the picture for a single development; GetImage16 has it open already and
    // calls the other one directly.
    return Develop(*image, p, d, sink, bytesPerChannel);
}

HRESULT Dcs315Picture::Develop(ICameraImage& image, Processing p, ImageDesc* d, IImageSink* sink,
                               uint32_t bytesPerChannel) {
    // An 8-bit image of a 16-bit setting is its 8-bit counterpart: the SDK would otherwise
    // write twice the rows the caller allocated.
    if (bytesPerChannel == 1 && p.imageType == image_type::kProduction16)
        p.imageType = image_type::kProduction8;
    // p is a copy, so the change of type made here reaches neither the caller nor the setting
    // object.
    if (bytesPerChannel == 1 && p.imageType == image_type::kLinear16)
        p.imageType = image_type::kLinear8;
    image.SetProcessing(p.imageType, p.whiteBalance, p.r, p.g, p.b);
    uint32_t bits = 0;
    // The reverse case is refused: 16-bit output under an 8-bit setting has depth 8, thus 1 byte
    // against the 2 asked for.
    if (image.GetBitDepth(&bits) != S_OK || (bits == 16 ? 2u : 1u) != bytesPerChannel)
        return E_UNEXPECTED;  // the setting's depth is not the one asked for
    // The SDK states a total, not a row length. It has to divide evenly by the height, or the row
    // length computed below would be wrong; the zero check comes first to keep the remainder
    // defined.
    uint32_t sdkBytes = 0;
    if (image.GetImageSize(&sdkBytes) != S_OK || d->height == 0 || sdkBytes % d->height != 0)
        return E_UNEXPECTED;
    // The sink must fill in both data and size. Requiring size to equal stride times height guards
    // the row copies and the flip, which compute addresses from those two alone.
    if (FAILED(sink->Allocate(d)) || !d->data || d->size != d->stride * d->height)
        return E_UNEXPECTED;
    uint32_t sdkRow = sdkBytes / d->height;
    uint32_t pixelsRow = d->width * d->channels * bytesPerChannel;
    // Equal row lengths let the SDK write straight into the caller's buffer, without a second copy
    // of the image.
    if (sdkRow == d->stride) {
        if (image.GetImage(d->data) != S_OK)
            return E_UNEXPECTED;
    } else {
        // The SDK pads rows its own way for widths that are not a multiple of 4: develop into
        // a buffer of its size, never past the caller's.
        if (sdkRow < pixelsRow)
            return E_UNEXPECTED;
        std::vector<uint8_t> developed(sdkBytes);
        if (image.GetImage(developed.data()) != S_OK)
            return E_UNEXPECTED;
        for (uint32_t r = 0; r < d->height; ++r) {
            uint8_t* row = d->data + size_t(r) * d->stride;
            std::memcpy(row, developed.data() + size_t(r) * sdkRow, pixelsRow);
            // The rest of each row is zeroed so no stale bytes reach the caller. At width 5 with
            // three 8-bit channels a row has 15 bytes of pixels and a stride of 16: one byte is
            // cleared, and whatever padding the SDK added is dropped.
            std::memset(row + pixelsRow, 0, d->stride - pixelsRow);
        }
    }
    FlipRows(d->data, d->stride, d->height);
    return S_OK;
}

HRESULT Dcs315Picture::GetImage(ImageDesc* d, IImageSink* sink) {
    if (!d)
        return E_POINTER;
    if (loadFlags_ == load::kFailed || path_.empty())
        return E_UNEXPECTED;
    return Guard("Dcs315Picture::GetImage: ", [&]() -> HRESULT {
        *d = {width_, height_, channels_, (channels_ * width_ + 3) & ~3u, 1, nullptr, 0};
        // Without a sink the call is a size query: the descriptor is filled from the loaded
        // geometry and the SDK is not opened. The stride is rounded up to a multiple of 4, so 3
        // channels at width 5 give 16.
        if (!sink)
            return S_OK;
        return Develop(d, sink, 1);
    });
}

HRESULT Dcs315Picture::GetImage16(ImageDesc* d, IImageSink* sink, uint32_t* bits,
                                  uint32_t* precision) {
    if (!d || !bits || !precision)
        return E_POINTER;
    if (loadFlags_ == load::kFailed || path_.empty())
        return E_UNEXPECTED;
    return Guard("Dcs315Picture::GetImage16: ", [&]() -> HRESULT {
        *d = {width_, height_, channels_, (2 * channels_ * width_ + 3) & ~3u, 2, nullptr, 0};
        Processing p;
        if (!ReadSettings(p))
            return E_UNEXPECTED;
        ComPtr<IDcs315Source> source;
        ComPtr<ICameraImage> image;
        if (!OpenInSdk(source, image))
            return E_UNEXPECTED;
        // Depth and precision depend on the image type, so the settings go in before the two
        // questions. Even a size query without a sink opens the SDK for these answers.
        image->SetProcessing(p.imageType, p.whiteBalance, p.r, p.g, p.b);
        image->GetBitDepth(bits);
        image->GetPrecision(precision);
        if (!sink)
            return S_OK;
        return Develop(*image, p, d, sink, 2);
    });
}

HRESULT Dcs315Picture::Sample(float fx, float fy, float* r, float* g, float* b) {
    Processing p;
    if (!ReadSettings(p))
        return E_FAIL;
    if (!r || !g || !b)
        return E_POINTER;
    return Guard("Dcs315Picture::Sample: ", [&]() -> HRESULT {
        ComPtr<IDcs315Source> source;
        ComPtr<ICameraImage> image;
        if (!OpenInSdk(source, image))
            return E_FAIL;
        // The window is measured under the current settings, custom multipliers included. Any SDK
        // result other than S_OK becomes E_FAIL.
        image->SetProcessing(p.imageType, p.whiteBalance, p.r, p.g, p.b);
        return image->CalculateWhiteBalance(fx, fy, r, g, b) == S_OK ? S_OK : E_FAIL;
    });
}

// Generates one getter per single float value. The mask is tested before the pointer, so a value
// the image lacks gives E_FAIL even with a null out.
#define LUMORA_EXPOSURE_GETTER(name, bit, field) \
    HRESULT Dcs315Picture::name(float* out) {    \
        if (!(exposureMask_ & (bit)))            \
            return E_FAIL;                       \
        if (!out)                                \
            return E_POINTER;                    \
        *out = field;                            \
        return S_OK;                             \
    }
LUMORA_EXPOSURE_GETTER(GetExtension4, exposure::k4, extension4_)
LUMORA_EXPOSURE_GETTER(GetExtension5, exposure::k5, extension5_)
LUMORA_EXPOSURE_GETTER(GetFocalLength, exposure::kFocal, focalLength_)
LUMORA_EXPOSURE_GETTER(GetExtension14, exposure::k14, extension14_)
#undef LUMORA_EXPOSURE_GETTER

HRESULT Dcs315Picture::GetExtension6(uint32_t* first, uint32_t* second) {
    // Both numbers share one bit because the SDK delivers them in one call; they are present or
    // absent together.
    if (!(exposureMask_ & exposure::k6))
        return E_FAIL;
    if (!first || !second)
        return E_POINTER;
    *first = extension6_[0];
    *second = extension6_[1];
    return S_OK;
}

}  // namespace lumora::dcs315
