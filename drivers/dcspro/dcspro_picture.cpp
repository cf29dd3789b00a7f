/*
 * Opens raw files by path, reads their metadata in steps, and produces thumbnails, full 8-bit
 * images and white-balance samples. DcrFormat creates a DcrPicture and runs its first load; later
 * loads fetch whichever parts are still needed. Load, GetImage and Sample each open the file
 * afresh as an SDK stream and image, and hold neither between calls. The picture keeps a reference
 * to its format, and through it reaches the shared SDK object and the thumbnail store. The
 * white-balance setting ties the steps together: loading fills it from the capture, and both
 * thumbnails and development follow it.
 */
#include "drivers/dcspro/dcspro_picture.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "brx/error.h"
#include "frame/boundary.h"
#include "pictures/settings.h"
#include "raw/raw_thumbnail.h"

namespace lumora::dcspro {
namespace {

// The white balance at capture (kKpdcAttrCaptureWhiteBalance) as a value of the white-balance
// setting.
constexpr uint32_t kCaptureBalance[] = {white_balance::kDayLight,    white_balance::kTungsten,
                                        white_balance::kFluorescent, white_balance::kFlash,
                                        white_balance::kCalculate,   white_balance::kAuto};

// Runs one optional read and reports whether it succeeded. Only brx::ErrorX is absorbed; any other
// exception passes through.
template <class Read>
bool Try(Read&& read) {
    try {
        read();
        return true;
    } catch (const brx::ErrorX&) {
        return false;
    }
}

// "YYYY:MM:DD HH:MM:SS" in local time as seconds since 1970; 0 when not all six are there.
uint32_t ParseDate(const brx::cstring& text) {
    int y, mo, d, h, mi, s;
    if (std::sscanf(text.c_str(), "%d:%d:%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
        return 0;
    std::tm tm{};
    tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d;
    tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s;
    // A negative value makes mktime work out whether daylight saving time applied on that date.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    return t < 0 ? 0 : uint32_t(t);
}

}  // namespace

DcrPicture::DcrPicture(DcrFormat* format) : format_(format) {}

HRESULT DcrPicture::QueryInterface(const GUID& iid, void** out) {
    if (!out)
        return E_POINTER;
    // The settings get the first chance to answer; hr then carries their result, success or not.
    if (HRESULT hr; settings_.Query(iid, out, &hr))
        return hr;
    if (iid == IWhiteBalanceSampler::IID) {
        *out = static_cast<IWhiteBalanceSampler*>(this);
        PictureBase::AddRef();
        return S_OK;
    }
    return PictureBase::QueryInterface(iid, out);
}

void DcrPicture::OpenSdkImage(DcIo& stream, DcsProImage& image) const {
    if (!format_->sdk()->usable())
        brx::ThrowError("Driver not initialized");
    stream.OpenFromFile(path_);
    OpenImage(&stream, image);
    if (!image.usable())
        brx::ThrowError("Image init error");
}

// Either returns true or raises; it never returns false.
bool DcrPicture::Load(uint32_t mask) {
    uint32_t need;
    if (!BeginLoad(mask, need))
        brx::ThrowError(loadFlags_ == load::kFailed ? "the previous attempt failed" : "No image");
    // Avoids opening the file when nothing is left to read.
    if (load::FullyLoaded(loadFlags_) || need == 0)
        return true;
    // Declared before the image, so the image is destroyed first, while its stream still exists.
    DcIo stream;
    DcsProImage image;
    OpenSdkImage(stream, image);
    LoadFrom(image, need);
    return true;
}

void DcrPicture::LoadFrom(DcsProImage& image, uint32_t need) {
    if (need & load::kSerialNumber) {
        // The capture code is an index into kCaptureBalance: 1 selects kTungsten. An unreadable
        // code, or one outside 0 to 5, leaves the setting as it was.
        int32_t capture = -1;
        if (Try([&] { capture = image.GetCaptureWhiteBalance(); }) && capture >= 0 &&
            capture < int32_t(std::size(kCaptureBalance)))
            ChoicesOf(settings_.whiteBalance.get())->SetValue(kCaptureBalance[capture]);
        // Read back from the setting, so that ThumbnailFromPreview compares like with like. This
        // step must stay ahead of the thumbnail step, which relies on the value.
        ChoicesOf(settings_.whiteBalance.get())->GetValue(&asShotBalance_);
        // A missing attribute keeps the old value, yet the flag is still set, so the part counts
        // as loaded. Model and geometry work the same way.
        Try([&] { serialNumber_ = image.GetString(kKpdcAttrSerial); });
        loadFlags_ |= load::kSerialNumber;
    }
    if (need & load::kModel) {
        Try([&] { model_ = image.GetString(kKpdcAttrModel); });
        loadFlags_ |= load::kModel;
    }
    if (need & load::kDate) {
        brx::cstring text;
        date_ = Try([&] { text = image.GetString(kKpdcAttrCaptureDate); }) && !text.empty()
                    ? ParseDate(text)
                    : 0;
        loadFlags_ |= load::kDate;
    }
    if (need & load::kThumbnail) {
        // Not wrapped in Try: without a thumbnail size the load raises.
        int w = image.GetInt(kKpdcAttrThumbWidth), h = image.GetInt(kKpdcAttrThumbHeight);
        if (!ThumbnailFromPreview(image, w, h)) {
            std::vector<uint8_t> pixels;
            try {
                // Development needs room for either orientation. For 5 x 2, rows of 16 bytes times
                // 2 give 32, while the turned 2 x 5 needs rows of 8 times 5, so 40 bytes are
                // allocated.
                pixels.assign(std::max(size_t(Rows8(w)) * h, size_t(Rows8(h)) * w), 0);
            } catch (const std::bad_alloc&) {
                brx::ThrowError("Can't allocate buffer for thumbnail");
            }
            image.DevelopProduction(pixels.data(), &w, &h, 2, settings_.whiteBalance.get());
            // Development takes w and h by pointer, so the size is computed from the values it
            // leaves there.
            uint32_t bytes = uint32_t(Rows8(w)) * uint32_t(h);
            StoreThumbnail(pixels.data(), bytes, BitmapInfoHeader::Make(w, h, 24, bytes));
        }
    }
    if (need & load::kGeometry) {
        Try([&] { width_ = uint32_t(image.GetInt(kKpdcAttrWidth)); });
        Try([&] { height_ = uint32_t(image.GetInt(kKpdcAttrHeight)); });
        channels_ = 3;
        loadFlags_ |= load::kGeometry;
    }
}

bool DcrPicture::ThumbnailFromPreview(DcsProImage& image, int w, int h) {
    uint32_t balance = 0;
    // The preview shows the balance as shot, so it serves only while the setting still has that
    // value. A calculated balance always goes to development.
    if (w <= 0 || h <= 0 || FAILED(ChoicesOf(settings_.whiteBalance.get())->GetValue(&balance)) ||
        balance != asShotBalance_ || balance == white_balance::kCalculate)
        return false;
    uint32_t fullWidth = 0, fullHeight = 0;  // what the store keeps beside the picture
    Try([&] { fullWidth = uint32_t(image.GetInt(kKpdcAttrWidth)); });
    Try([&] { fullHeight = uint32_t(image.GetInt(kKpdcAttrHeight)); });
    const std::vector<uint8_t> pixels =
        PreviewThumbnail("DcrPicture: no preview: ", format_->store(), path_.str(), uint32_t(w),
                         uint32_t(h), fullWidth, fullHeight);
    // No preview was found; the caller develops the thumbnail instead.
    if (pixels.empty())
        return false;
    StoreThumbnail(pixels.data(), uint32_t(pixels.size()),
                   BitmapInfoHeader::Make(w, h, 24, uint32_t(pixels.size())));
    return true;
}

// Describes the image in d and, given a sink, develops the pixels into the buffer the sink
// allocates. A null sink asks for the description alone. Rows are padded to 4 bytes: width 5 with
// 3 channels takes 16.
HRESULT DcrPicture::GetImage(ImageDesc* d, IImageSink* sink) {
    if (!d)
        return E_POINTER;
    if (loadFlags_ == load::kFailed || path_.empty())
        return E_UNEXPECTED;
    return Guard("GetImage: ", [&]() -> HRESULT {
        *d = {width_, height_, channels_, (channels_ * width_ + 3) & ~3u, 1, nullptr, 0};
        if (!sink)
            return S_OK;
        uint32_t type = 0;
        if (FAILED(ChoicesOf(settings_.imageType.get())->GetValue(&type)))
            brx::ThrowError("ImageType undefined");
        // Refused before the sink allocates anything, since the description above is for 8-bit
        // channels.
        if (type == image_type::kProduction16 || type == image_type::kLinear16)
            brx::ThrowError("16 bit images unsupported");
        if (FAILED(sink->Allocate(d)) || !d->data)
            brx::ThrowError("Can't allocate buffer");
        if (!format_->sdk()->usable())
            brx::ThrowError("Driver not initialized");
        DcIo stream;
        DcsProImage image;
        OpenSdkImage(stream, image);
        int w = image.GetInt(kKpdcAttrWidth), h = image.GetInt(kKpdcAttrHeight);
        // The picture's geometry is what the sink sized; a file that changed since would
        // develop past it.
        if (uint32_t(w) != width_ || uint32_t(h) != height_)
            brx::ThrowError("Image init error");
        if (type == image_type::kLinear8)
            image.DevelopLinear(d->data, &w, &h, 0, settings_.whiteBalance.get());
        else
            image.DevelopProduction(d->data, &w, &h, 0, settings_.whiteBalance.get());
        return S_OK;
    });
}

// Opens the file for each sample. A point outside 0..1 yields no values but still returns S_OK.
HRESULT DcrPicture::Sample(float fx, float fy, float* r, float* g, float* b) {
    if (!r || !g || !b)
        return E_POINTER;
    return Guard("Sample: ", [&]() -> HRESULT {
        DcIo stream;
        DcsProImage image;
        OpenSdkImage(stream, image);
        image.SampleBalance(1, fx, fy, r, g, b);
        return S_OK;
    });
}

// Raw files open only by path, so this clears the result and declines.
HRESULT DcrFormat::OpenMemory(const void*, uint32_t, IPicture** out) {
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

HRESULT DcrFormat::GetExtension(IStringSink* sink) {
    if (!sink)
        return E_POINTER;
    return sink->Set(".dcr");
}

HRESULT DcrFormat::OpenFile(const char* path, IPicture** out) {
    if (!path || !out)
        return E_POINTER;
    *out = nullptr;
    return Guard("DcrFormat::OpenFile: ", [&]() -> HRESULT {
        // The smart pointer owns the first reference: an error below releases the picture, and
        // Detach hands that reference to the caller.
        auto picture = ComPtr<DcrPicture>::Adopt(MakeObject<DcrPicture>(this));
        picture->SetFilePart(path);
        if (!picture->fileBytes())
            brx::ThrowError("Bad file");
        picture->Load(load::kCameraJpegOpen);
        // LoadFrom sets this flag even when the date is unreadable, so the test shows that loading
        // got that far, not that a date exists.
        if (!(picture->loadFlags() & load::kDate))
            brx::ThrowError("Image init error");
        *out = static_cast<IPicture*>(picture.Detach());
        return S_OK;
    });
}

IPictureFormat* NewDcsProDcrFormat() {
    return NewDcsProDcrFormat(nullptr);
}

IPictureFormat* NewDcsProDcrFormat(std::shared_ptr<ThumbnailStore> store) {
    auto format = ComPtr<DcrFormat>::Adopt(MakeObject<DcrFormat>(std::move(store)));
    // The format takes its SDK reference on construction; returning null here releases both.
    if (!format->sdk()->usable())
        return nullptr;
    return format.Detach();
}

}  // namespace lumora::dcspro
