// CameraImage: one image opened in a DCS315 source.
#include <cmath>
#include <cstring>
#include <ctime>

#include <lumora/frame/com_ptr.h>
#include "drivers/dcs315/dcs315_interfaces.h"
#include "drivers/dcs315/dcs315_log.h"
#include "frame/object.h"

namespace lumora::dcs315 {
namespace {

// The SDK's image type for a raw picture's image-type setting.
uint32_t SdkImageType(uint32_t setting) {
    switch (setting) {
        case 0:
            return PDC_IMAGE_PRODUCTION_8;
        case 1:
            return PDC_IMAGE_LINEAR_8;
        case 2:
            return PDC_IMAGE_PRODUCTION_16;
        case 3:
            return PDC_IMAGE_LINEAR_16;
        default:
            return 0;
    }
}

// The pad is counted from the width in pixels: 1000 gives 0, 1001 gives 3 and 1002 gives 2.
uint8_t PadFor(uint32_t width) {
    return width % 4 == 0 ? 0 : uint8_t(4 - width % 4);
}

// A NaN fails both comparisons and so is refused too.
bool Unit(float v) {
    return v >= 0.0f && v <= 1.0f;
}

// A 16-pixel window along one axis of `size` pixels around `at`, both ends even.
void Window(int32_t at, int32_t size, int32_t* start, int32_t* end) {
    // With size 1000, 4 gives 0 to 16, 995 gives 984 to 1000, and 501 gives 493 to 509, rounded
    // down to 492 to 508. The ends share their parity, so the length stays 16. The size must be at
    // least 16, or the start would fall below zero.
    if (at < 8) {
        *start = 0;
        *end = 16;
    } else if (at > size - 8) {
        *start = size - 16;
        *end = size;
    } else {
        *start = at - 8;
        *end = at + 8;
    }
    *start &= ~1;
    *end &= ~1;
}

// Holds one image record of the SDK from a successful open until the next open or the destructor.
// The simple getters read the record filled at opening, while pixels, sizes and extensions go back
// to the SDK with it.
class CameraImage final : public Object<CameraImage, ICameraImage> {
  public:
    uint32_t GetStatus() override { return status_; }

    HRESULT Open(IDcs315Sdk* sdk, IDcs315Source* source, const char* fileName) override {
        return OpenImage(sdk, source, -1, fileName);
    }
    HRESULT Create(IDcs315Sdk* sdk, IDcs315Source* source, int32_t index) override {
        return OpenImage(sdk, source, index, nullptr);
    }

    // Sets the white balance first and the image type second; the result is that of the image type
    // alone, so a refused balance goes unreported.
    HRESULT SetProcessing(uint32_t imageType, uint32_t whiteBalance, float r, float g,
                          float b) override {
        if (!sdk_)
            return E_FAIL;
        uint32_t type = SdkImageType(imageType);
        int32_t mode = -1;
        uint32_t custom = 0, word1 = 0, word2 = 0;
        switch (whiteBalance) {
            case 1:
                mode = PDC_WB_DAYLIGHT;
                break;
            case 2:
                mode = PDC_WB_TUNGSTEN;
                break;
            case 3:
                mode = PDC_WB_FLUORESCENT;
                break;
            case 4:
                mode = PDC_WB_FLASH;
                break;
            case 5:
                // The SDK's automatic balance works on rendered data only.
                if (imageType == 0 || imageType == 2)
                    mode = PDC_WB_AUTO;
                break;
            case 6:
                if (Unit(r) && Unit(g) && Unit(b)) {
                    mode = PDC_WB_FLASH;
                    custom = 1;
                    // Green goes in the high 16 bits and red in the low ones, with blue in the
                    // second word. Red 1.0 and green 0.5 give 65535 and 32767, packed as
                    // 0x7FFFFFFF. Gains outside 0 to 1 leave mode at -1.
                    word1 = uint32_t(g * 65535.0f) * 65536u + uint32_t(r * 65535.0f);
                    word2 = uint32_t(b * 65535.0f);
                }
                break;
            default:
                break;
        }
        // With mode still -1 no balance is sent, and whatever the record had before stays in
        // force.
        if (mode >= 0)
            sdk_->DCSetExtension(&record_, PDC_EXT_WHITE_BALANCE, 1, uint32_t(mode), custom, word1,
                                 word2);
        return sdk_->DCSetImageType(&record_, type);
    }

    HRESULT GetImageSize(uint32_t* bytes) override {
        if (!sdk_)
            return E_FAIL;
        if (!bytes)
            return E_POINTER;
        // The size is read after this call because it depends on the padding. The image and the
        // thumbnail set their padding on the same record with different widths, so each size or
        // pixel request sets its own first.
        HRESULT hr = sdk_->DCSetImagePadBytes(&record_, PadFor(record_.width));
        *bytes = record_.imageBytes;
        return hr;
    }
    HRESULT GetThumbnailSize(uint32_t* bytes) override {
        if (!sdk_)
            return E_FAIL;
        if (!bytes)
            return E_POINTER;
        HRESULT hr = sdk_->DCSetImagePadBytes(&record_, PadFor(record_.thumbWidth));
        *bytes = record_.thumbBytes;
        return hr;
    }
    HRESULT GetThumbnailWidth(uint32_t* out) override { return Give(out, record_.thumbWidth); }
    HRESULT GetThumbnailHeight(uint32_t* out) override { return Give(out, record_.thumbHeight); }
    HRESULT GetSerialNumber(const char** out) override {
        return GiveText(out, record_.serialNumber);
    }
    HRESULT GetModel(const char** out) override { return GiveText(out, record_.model); }
    HRESULT GetWidth(uint32_t* out) override { return Give(out, record_.width); }
    HRESULT GetHeight(uint32_t* out) override { return Give(out, record_.height); }
    HRESULT GetChannels(uint32_t* out) override { return Give(out, record_.channels); }

    // Converts the record's date fields as local time without daylight saving. The fields 30, 20,
    // 15, 4, 6, 99 give 4 July 1999, 14:20:30: the hour is stored one too high, the month counts
    // from 0 and the year from 1900.
    HRESULT GetDate(uint32_t* seconds) override {
        if (!seconds)
            return E_POINTER;
        const uint16_t* f = record_.date;
        std::tm t{};
        t.tm_sec = f[0];
        t.tm_min = f[1];
        // An hour field of 0 becomes -1, which mktime turns into 23 hours on the previous day.
        t.tm_hour = int(f[2]) - 1;
        t.tm_mday = f[3];
        t.tm_mon = f[4];
        t.tm_year = f[5];
        t.tm_isdst = 0;
        std::time_t v = std::mktime(&t);
        if (v == std::time_t(-1))
            return E_FAIL;
        *seconds = uint32_t(v);
        return S_OK;
    }

    HRESULT GetBitDepth(uint32_t* out) override { return DepthOf(out, false); }
    HRESULT GetPrecision(uint32_t* out) override { return DepthOf(out, true); }

    // The buffer must hold as many bytes as GetThumbnailSize reports; its length is not passed to
    // the SDK.
    HRESULT GetThumbnail(void* buffer) override {
        if (!sdk_)
            return E_FAIL;
        sdk_->DCSetImagePadBytes(&record_, PadFor(record_.thumbWidth));
        return sdk_->DCGetThumbnail(&record_, buffer);
    }
    HRESULT GetImage(void* buffer) override {
        if (!sdk_)
            return E_FAIL;
        sdk_->DCSetImagePadBytes(&record_, PadFor(record_.width));
        // The length given to the SDK is the record's own, not a measured one, so the caller must
        // size the buffer from GetImageSize.
        PdcBuffer target{buffer, record_.imageBytes, 0, 0};
        return sdk_->DCGetImage(&record_, &target, nullptr);
    }

    // Measures the balance on a 16 by 16 patch around a point given as fractions of the width and
    // height. On a picture 1000 pixels wide, fx 0.5 gives columns 492 to 508.
    HRESULT CalculateWhiteBalance(float fx, float fy, float* r, float* g, float* b) override {
        if (!sdk_ || !Unit(fx) || !Unit(fy))
            return E_FAIL;
        if (!r || !g || !b)
            return E_POINTER;
        uint32_t w = 0, h = 0;
        // Window needs at least 16 pixels on each axis, so smaller pictures are refused.
        if (FAILED(GetWidth(&w)) || FAILED(GetHeight(&h)) || w < 16 || h < 16)
            return E_FAIL;
        int32_t x0, x1, y0, y1;
        Window(int32_t(fx * float(w)), int32_t(w), &x0, &x1);
        Window(int32_t(fy * float(h)), int32_t(h), &y0, &y1);
        // The region takes a corner and lengths, not two corners.
        PdcRegion region{x0, y0, x1 - x0, y1 - y0};
        PdcWhiteBalance result{};
        // The outputs are written even when this call fails, so the caller must check the result
        // before using them. They are scaled by 65535, the factor SetProcessing applies to custom
        // gains.
        HRESULT hr = sdk_->DCCalculateWhiteBalance(&record_, &region, &result);
        *r = float(result.red) * (1.0f / 65535.0f);
        *g = float(result.green) * (1.0f / 65535.0f);
        *b = float(result.blue) * (1.0f / 65535.0f);
        return hr;
    }

    HRESULT GetExtension4(float* out) override { return Number(PDC_EXT_EXPOSURE_TIME, out); }
    HRESULT GetExtension5(float* out) override { return Number(PDC_EXT_APERTURE, out); }
    HRESULT GetExtension6(uint32_t* first, uint32_t* second) override {
        if (!sdk_)
            return E_FAIL;
        if (!first || !second)
            return E_POINTER;
        // This extension arrives as two 32-bit words, unlike those read through Number, which
        // arrive as a double.
        uint32_t words[2] = {0, 0};
        if (sdk_->DCGetExtension(&record_, PDC_EXT_EXPOSURE, words) != S_OK)
            return E_FAIL;
        *first = words[0];
        *second = words[1];
        return S_OK;
    }
    HRESULT GetFocalLength(float* out) override { return Number(PDC_EXT_FOCAL_LENGTH, out); }
    HRESULT GetExtension14(float* out) override { return Number(PDC_EXT_EXPOSURE_BIAS, out); }

  private:
    ~CameraImage() override {
        if (open_ && sdk_)
            sdk_->DCCloseImage(&record_);
    }

    // Shared by Open and Create; a null name marks a Create, which selects by index and logs its
    // outcome. The object can be reused, since an image still open is closed first.
    HRESULT OpenImage(IDcs315Sdk* sdk, IDcs315Source* source, int32_t index, const char* name) {
        bool create = name == nullptr;
        // The old image must be closed through the old SDK pointer, before sdk_ is replaced.
        if (open_ && sdk_)
            sdk_->DCCloseImage(&record_);
        // Cleared before any early return, so that after a failed open the destructor has nothing
        // to close.
        open_ = 0;
        sdk_ = sdk;
        if (!sdk_)
            return E_FAIL;
        PdcSource* sourceRecord = nullptr;
        if (!source) {
            if (create)
                Log("CameraImage::Create: Bad source");
            return E_FAIL;
        }
        if (FAILED(source->GetSourceRef(&sourceRecord)) || !sourceRecord) {
            if (create)
                Log("CameraImage::Create: getsource failed");
            return E_FAIL;
        }
        record_ = {};
        if (sdk_->DCOpenImage(sourceRecord, index, name, &record_) != S_OK) {
            // Saved at once, before another SDK call on this thread can replace it.
            status_ = sdk_->GetLastStatus();
            if (create)
                Log("CameraImage::Create: openimage failed");
            return E_FAIL;
        }
        status_ = sdk_->GetLastStatus();
        // The output window covers the whole picture. Its fields are 16 bits wide, which holds
        // sides up to 65535.
        window_ = {0, 0, uint16_t(record_.width), uint16_t(record_.height)};
        sdk_->DCSetSubSample(&record_, 1);
        sdk_->DCSetOutputWindow(&record_, &window_);
        open_ = 1;
        if (create)
            Log("CameraImage::Create: OK");
        return S_OK;
    }

    HRESULT Give(uint32_t* out, uint32_t value) {
        if (!out)
            return E_POINTER;
        *out = value;
        return S_OK;
    }
    // No copy is made: the caller gets the record's own text and should not keep it past the next
    // open or the object's life. A null text becomes an empty one.
    HRESULT GiveText(const char** out, const char* text) {
        if (!out)
            return E_POINTER;
        *out = text ? text : "";
        return S_OK;
    }

    // Bit depth and precision differ only for types stored in 16 bits: type 6 gives 16 as depth
    // and 10 as precision, while type 14 gives 12 for both. Types 2 and 3 write a value but still
    // fail, and unlisted types leave *out untouched.
    HRESULT DepthOf(uint32_t* out, bool precision) {
        if (!out)
            return E_POINTER;
        switch (record_.imageType) {
            case 4:
            case 5:
            case 8:
            case 9:
            case 12:
                *out = 0;
                return S_OK;
            case 6:
            case 7:
            case 10:
            case 11:
            case 13:
                *out = precision ? 10 : 16;
                return S_OK;
            case 14:
                *out = 12;
                return S_OK;
            case 2:
                *out = 0;
                return E_FAIL;
            case 3:
                *out = precision ? 10 : 16;
                return E_FAIL;
            default:
                return E_FAIL;
        }
    }

    // The SDK writes a double, which is narrowed to float; on failure *out keeps its old value.
    HRESULT Number(uint32_t id, float* out) {
        if (!sdk_)
            return E_FAIL;
        if (!out)
            return E_POINTER;
        double value = 0;
        if (sdk_->DCGetExtension(&record_, id, &value) != S_OK)
            return E_FAIL;
        *out = float(value);
        return S_OK;
    }

    uint8_t ready_ = 1;
    uint8_t open_ = 0;
    // Stays at this value until a first open reaches the SDK.
    uint32_t status_ = kStatusNone;
    PdcImage record_{};
    PdcWindow16 window_{};
    ComPtr<IDcs315Sdk> sdk_;
};

}  // namespace

// The new object carries one reference that belongs to the caller, which is why MakeShutImage
// takes it with Adopt.
ICameraImage* NewCameraImage() {
    return MakeObject<CameraImage>();
}

}  // namespace lumora::dcs315
