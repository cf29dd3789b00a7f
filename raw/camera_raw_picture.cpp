/*
 * Gives each listed raw extension a picture kind that gets its facts, thumbnail and image from
 * rawkit. Opening a file reads the facts only; Load fetches the thumbnail when its mask asks for
 * it. Both image calls go through Develop, which reads the file again and relies on the width_ and
 * height_ the facts left behind, so the facts must be loaded first. Inner steps report failure by
 * throwing, and Guard stands between them and the callers of OpenFile, GetImage and GetImage16.
 */
#include "raw/camera_raw_picture.h"

#include <array>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "brx/error.h"
#include "brx/log.h"
#include "brx/snap.h"
#include "frame/boundary.h"
#include "pictures/generic_picture.h"
#include "pictures/orientation.h"
#include "pictures/picture_formats.h"
#include "pictures/settings.h"
#include "pictures/standard_exif.h"
#include "pictures/thumbnail_budget.h"
#include "raw/raw_thumbnail.h"
#include "rawkit/rawkit.h"

namespace lumora {
namespace {

// The three-letter and longer extensions LibRaw reads. ".dcr" and ".tif" stay with the
// drivers' own kinds.
constexpr const char* kExtensions[] = {".dng", ".cr2", ".cr3", ".crw", ".nef", ".nrw", ".arw",
                                       ".srf", ".sr2", ".raf", ".orf", ".rw2", ".pef", ".srw",
                                       ".x3f", ".3fr", ".iiq", ".erf", ".mef", ".mos", ".kdc"};

// The extension is chosen by a template argument, so a function without parameters still knows its
// own: NewAt<0> makes the ".dng" kind and NewAt<4> the ".nef" kind.
template <size_t I>
IPictureFormat* NewAt() {
    return NewCameraRawFormat(kExtensions[I]);
}
template <size_t I>
IPictureFormat* NewAtWithStore(std::shared_ptr<ThumbnailStore> store) {
    return NewCameraRawFormat(kExtensions[I], std::move(store));
}

// Expands to one table entry per index, in the order of kExtensions, so an extension added to that
// array gets its entry and both of its functions without further edits.
template <size_t... I>
constexpr auto EntriesOf(std::index_sequence<I...>) {
    return std::array<PictureFormatEntry, sizeof...(I)>{
        {{kExtensions[I], NewAt<I>, NewAtWithStore<I>}...}};
}

constexpr auto kEntries = EntriesOf(std::make_index_sequence<std::size(kExtensions)>());

// The settings' balance as development options; false for a preset the kind cannot give.
bool BalanceOf(IWhiteBalanceSetting* setting, rawkit::DevelopOptions& options) {
    // Starts as kNone, so a GetValue that writes nothing leads to the as-shot balance.
    uint32_t value = white_balance::kNone;
    ChoicesOf(setting)->GetValue(&value);
    switch (value) {
        case white_balance::kNone:
            options.preset = rawkit::Balance::asShot;
            return true;
        case white_balance::kDayLight:
            options.preset = rawkit::Balance::daylight;
            return true;
        case white_balance::kAuto:
            options.preset = rawkit::Balance::automatic;
            return true;
        case white_balance::kCalculate: {
            float r = 0, g = 0, b = 0;
            // Written as a negated "greater than zero" test so that a NaN multiplier is refused
            // along with zero and negative ones.
            if (FAILED(setting->GetCustom(&r, &g, &b)) || !(r > 0 && g > 0 && b > 0))
                return false;
            options.balance = rawkit::Multipliers{r, g, b};
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

uint32_t OrientationOfFlip(int flip) {
    // The flip is an index into the orientations: 5 gives 8 and 6 gives 6. A flip outside 0 to 7
    // gives 1, upright, instead of reading past the table.
    static constexpr uint32_t kOrientations[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return flip >= 0 && flip < 8 ? kOrientations[flip] : 1;
}

CameraRawPicture::CameraRawPicture(CameraRawFormat* format) : format_(format) {}

HRESULT CameraRawPicture::QueryInterface(const GUID& iid, void** out) {
    if (!out)
        return E_POINTER;
    // The settings get the first say. When Query answers true it has dealt with the identifier and
    // hr is the final result; otherwise the search goes on to the exposure interface and then the
    // base class.
    if (HRESULT hr; settings_.Query(iid, out, &hr))
        return hr;
    if (iid == IExposureInfo::IID) {
        *out = static_cast<IExposureInfo*>(this);
        PictureBase::AddRef();
        return S_OK;
    }
    return PictureBase::QueryInterface(iid, out);
}

// BeginLoad puts the parts still to be read into need. Facts are read before the thumbnail because
// LoadThumbnail uses flip_, width_ and height_. Trouble with the facts throws, whereas a thumbnail
// that fails with brx::ErrorX is logged and the answer is still true.
bool CameraRawPicture::Load(uint32_t mask) {
    uint32_t need;
    if (!BeginLoad(mask, need))
        brx::ThrowError(loadFlags_ == load::kFailed ? "the previous attempt failed" : "No image");
    if (load::FullyLoaded(loadFlags_) || need == 0)
        return true;
    // One Identify call yields all four facts, so a request for any one of them fills and flags
    // them all.
    if (need & (load::kSerialNumber | load::kModel | load::kDate | load::kGeometry)) {
        const rawkit::RawInfo info = RawKitCall([&] { return rawkit::Identify(path_.str()); });
        if (info.width <= 0 || info.height <= 0)
            brx::ThrowError(path_.str() + ": the raw file holds no picture");
        StandardExif names;
        names.make = info.make.c_str();
        names.model = info.model.c_str();
        model_ = names.CameraModel();
        serialNumber_ = info.serial.c_str();
        // The date is kept in 32 bits. A time of zero or less, or one above 4294967295, becomes 0
        // rather than wrapping round to a false date.
        date_ = info.timestamp > 0 && info.timestamp <= int64_t(UINT32_MAX)
                    ? uint32_t(info.timestamp)
                    : 0;
        width_ = uint32_t(info.width);
        height_ = uint32_t(info.height);
        channels_ = 3;
        flip_ = info.flip;
        shutter_ = float(info.shutter), aperture_ = float(info.aperture);
        iso_ = float(info.iso), focal_ = float(info.focal);
        // Flagged only after every field is set, so a throw above does not mark half-read facts as
        // loaded.
        loadFlags_ |= load::kSerialNumber | load::kModel | load::kDate | load::kGeometry;
    }
    if (need & load::kThumbnail) {
        // A thumbnail that cannot be made leaves the picture's facts and image alone.
        try {
            LoadThumbnail();
        } catch (const brx::ErrorX& e) {
            if (brx::LogEnabledQ())
                brx::LogLine((std::string("CameraRawPicture: no thumbnail: ") + e.what()).c_str());
        }
    }
    return true;
}

// A picture already in the store is fitted and used at once, without reading the raw file's
// preview. Otherwise the source reads the file, the result is fitted, and Keep comes last, so an
// image that throws on the way is not offered to the store.
void CameraRawPicture::LoadThumbnail() {
    // The store keeps upright pictures of the files as they are now.
    RawThumbnailSource source(format_->store(), path_.str(), kThumbHeight);
    if (source.Stored()) {
        const brx::Snap& stored = source.image();
        uint32_t W = ThumbWidth(stored.width(), stored.height(), kThumbHeight);
        uint32_t H = kThumbHeight;
        // Orientation 1, because a stored picture is upright already and must not be turned a
        // second time.
        std::vector<uint8_t> pixels = FitThumbnail(stored, W, H, 1);
        StoreThumbnail(pixels.data(), uint32_t(pixels.size()),
                       BitmapInfoHeader::Make(int32_t(W), int32_t(H), 24, uint32_t(pixels.size())));
        return;
    }
    source.Read(flip_, /*develop=*/true);
    const brx::Snap& image = source.image();
    const uint32_t orientation = source.orientation();
    // The thumbnail keeps the preview's proportions (a camera's preview may be cropped
    // differently from the sensor).
    const bool transposed = Transposes(orientation);
    uint32_t W =
        transposed ? kThumbHeight : ThumbWidth(image.width(), image.height(), kThumbHeight);
    uint32_t H =
        transposed ? ThumbWidth(image.height(), image.width(), kThumbHeight) : kThumbHeight;
    // Multiplied in 64 bits, so that a very long, narrow preview cannot wrap to a small product
    // and pass. The test comes before FitThumbnail makes the pixels.
    if (uint64_t(DibStride(W)) * H * 3 > kThumbnailBudget)
        brx::ThrowError("the thumbnail would pass its budget");
    std::vector<uint8_t> pixels = FitThumbnail(image, W, H, orientation);
    StoreThumbnail(pixels.data(), uint32_t(pixels.size()),
                   BitmapInfoHeader::Make(int32_t(W), int32_t(H), 24, uint32_t(pixels.size())));
    // A preview the file turns is not offered, as the generic kind offers none.
    source.Keep(width_, height_);
}

// Without a sink only the layout is filled in, which lets a caller learn the size without the cost
// of a development. With one, the file is developed and checked before the sink is asked for
// memory.
HRESULT CameraRawPicture::Develop(ImageDesc* d, IImageSink* sink, int bits) {
    // Rows are padded to a multiple of 4 bytes: a width of 6001 at 8 bits needs 18003 bytes and
    // gets a stride of 18004; at 16 bits it needs 36006 and gets 36008.
    const uint32_t bytes = uint32_t(bits / 8);
    *d = {width_, height_, channels_, (bytes * channels_ * width_ + 3) & ~3u, bytes, nullptr, 0};
    if (!sink)
        return S_OK;
    uint32_t type = 0;
    if (FAILED(ChoicesOf(settings_.imageType.get())->GetValue(&type)))
        brx::ThrowError("ImageType undefined");
    rawkit::DevelopOptions options;
    options.bits = bits;
    options.orient = false;
    // Only linear or not is taken from the image type here; the sample depth is settled by the
    // caller's bits.
    options.linear = type == image_type::kLinear8 || type == image_type::kLinear16;
    if (!BalanceOf(settings_.whiteBalance.get(), options))
        brx::ThrowError(
            "the file records no such white balance; choose as shot (None), Day "
            "light, Auto or Calculate");
    rawkit::Developed image = RawKitCall([&] { return rawkit::Develop(path_.str(), options); });
    // The sink was sized by the geometry; a file that changed since would develop past it.
    if (uint32_t(image.width) != width_ || uint32_t(image.height) != height_)
        brx::ThrowError("the raw file changed since it was opened");
    if (FAILED(sink->Allocate(d)) || !d->data || d->size < d->stride * d->height)
        brx::ThrowError("Can't allocate buffer");
    // Blue-green-red, bottom row first.
    const size_t rowSamples = size_t(width_) * 3;
    // Output row r comes from source row height_ - 1 - r, so with 100 rows, row 0 is filled from
    // row 99. Source rows are packed without padding, while output rows start a stride apart.
    // Within a pixel, sample 0 is taken from sample 2, which swaps red and blue. Copying by bytes
    // serves both 8-bit and 16-bit samples.
    for (uint32_t r = 0; r < height_; ++r) {
        const uint8_t* in = image.bytes.data() + (size_t(height_) - 1 - r) * rowSamples * bytes;
        uint8_t* out = d->data + size_t(r) * d->stride;
        for (uint32_t x = 0; x < width_; ++x)
            for (int c = 0; c < 3; ++c)
                std::memcpy(out + (size_t(x) * 3 + c) * bytes,
                            in + (size_t(x) * 3 + size_t(2 - c)) * bytes, bytes);
    }
    return S_OK;
}

HRESULT CameraRawPicture::GetImage(ImageDesc* d, IImageSink* sink) {
    if (!d)
        return E_POINTER;
    if (loadFlags_ == load::kFailed || path_.empty())
        return E_UNEXPECTED;
    return Guard("CameraRawPicture::GetImage: ", [&]() -> HRESULT {
        uint32_t type = 0;
        ChoicesOf(settings_.imageType.get())->GetValue(&type);
        // Refused even when no sink is given, so a caller asking just for the layout gets the
        // error too.
        if (type == image_type::kProduction16 || type == image_type::kLinear16)
            brx::ThrowError("16-bit image types come through GetImage16");
        return Develop(d, sink, 8);
    });
}

HRESULT CameraRawPicture::GetImage16(ImageDesc* d, IImageSink* sink, uint32_t* bits,
                                     uint32_t* precision) {
    if (!d || !bits || !precision)
        return E_POINTER;
    if (loadFlags_ == load::kFailed || path_.empty())
        return E_UNEXPECTED;
    return Guard("CameraRawPicture::GetImage16: ", [&]() -> HRESULT {
        *bits = 16;
        *precision = 16;  // LibRaw scales every development to the full 16 bits
        // The depth of the image type is not tested here: with kLinear8 chosen, the result is
        // linear and still 16 bits deep.
        return Develop(d, sink, 16);
    });
}

namespace {
// Zero stands for a fact the file did not give. The value is written even then, so the caller
// finds 0 beside E_FAIL.
HRESULT Value(float v, float* out) {
    if (!out)
        return E_POINTER;
    *out = v;
    return v > 0 ? S_OK : E_FAIL;
}
}  // namespace

HRESULT CameraRawPicture::GetExtension4(float* out) {
    return Value(shutter_, out);
}
HRESULT CameraRawPicture::GetExtension5(float* out) {
    return Value(aperture_, out);
}
HRESULT CameraRawPicture::GetExtension6(uint32_t* first, uint32_t* second) {
    if (!first || !second)
        return E_POINTER;
    *first = 0;  // no exposure program is read
    *second = uint32_t(iso_);
    // Both outputs are already written when this fails. The speed loses its fraction, so 125.9 is
    // reported as 125.
    return iso_ > 0 ? S_OK : E_FAIL;
}
HRESULT CameraRawPicture::GetFocalLength(float* out) {
    return Value(focal_, out);
}
HRESULT CameraRawPicture::GetExtension14(float* out) {
    // The constant 0 makes this answer E_FAIL for every picture, with 0 stored, once the pointer
    // has passed the null check.
    return Value(0, out);
}

// Identify, Develop and the thumbnail source all work from a path, so bytes in memory cannot be
// opened.
HRESULT CameraRawFormat::OpenMemory(const void*, uint32_t, IPicture** out) {
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

HRESULT CameraRawFormat::GetExtension(IStringSink* sink) {
    if (!sink)
        return E_POINTER;
    return sink->Set(extension_);
}

HRESULT CameraRawFormat::OpenFile(const char* path, IPicture** out) {
    if (!path || !out)
        return E_POINTER;
    *out = nullptr;
    return Guard("CameraRawFormat::OpenFile: ", [&]() -> HRESULT {
        // The smart pointer owns the picture until Detach passes it to the caller. If Load throws,
        // the picture is released and out stays null.
        auto picture = ComPtr<CameraRawPicture>::Adopt(MakeObject<CameraRawPicture>(this));
        picture->SetFilePart(path);
        // The facts only: the thumbnail waits until someone asks for it.
        picture->Load(load::kSerialNumber | load::kModel | load::kDate | load::kGeometry);
        *out = static_cast<IPicture*>(picture.Detach());
        return S_OK;
    });
}

IPictureFormat* NewCameraRawFormat(const char* extension, std::shared_ptr<ThumbnailStore> store) {
    return MakeObject<CameraRawFormat>(extension, std::move(store));
}

std::span<const PictureFormatEntry> CameraRawPictureFormats() {
    // The table is a constant with static storage, so the span stays valid after the call.
    return kEntries;
}

}  // namespace lumora
