#include "pictures/generic_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "brx/error.h"
#include "brx/image.h"
#include "brx/path.h"
#include "brx/resample.h"
#include "frame/boundary.h"
#include "pictures/byte_stream.h"
#include "pictures/orientation.h"
#include "pictures/standard_exif.h"
#include "pictures/text_out.h"
#include "pictures/thumbnail_budget.h"
#include "platform/file_time.h"

namespace lumora {

uint32_t ThumbWidth(uint32_t w, uint32_t h, uint32_t thumbHeight) {
    if (h == 0)
        return 1;
    double width = std::trunc(double(thumbHeight) * (double(w) / double(h)));
    // A very tall picture would get no column at all; one column still shows something.
    return width < 1 ? 1 : uint32_t(width);
}

void CopyToDib(const brx::Snap& src, uint8_t* dst, uint32_t stride) {
    int w = src.width(), h = src.height(), c = src.channels();
    for (int r = 0; r < h; ++r) {
        const uint8_t* in = src.row(h - 1 - r);
        uint8_t* out = dst + size_t(r) * stride;
        for (int x = 0; x < w; ++x, in += c, out += 3) {
            if (c >= 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            } else {
                out[0] = out[1] = out[2] = in[0];
            }
        }
        std::memset(out, 0, stride - size_t(w) * 3);
    }
}

namespace {

// What stretching `image` to a W x H thumbnail takes: the resampler's 16-bit intermediate
// (one pass's output, the larger of the two orders), the thumbnail and its stored copy.
uint64_t GenericThumbnailCost(const brx::Snap& image, uint32_t W, uint32_t H) {
    const uint64_t w = uint64_t(image.width()), h = uint64_t(image.height());
    const uint64_t mid = std::max(uint64_t(W) * h, w * H) * 3 * sizeof(uint16_t);
    const uint64_t tables = (uint64_t(W) + H + w + h) * 16;
    return mid + 2 * uint64_t(DibStride(W)) * H + tables;
}

// The EXIF orientation of a JPEG file; 1 for other files and JPEGs without one.
uint32_t JpegOrientation(const brx::cstring& path) {
    auto in = ByteStream::FromFile(path.c_str());
    StandardExif exif;
    return in && ReadStandardExif(*in, exif) ? exif.orientation : 1;
}

}  // namespace

GenericPicture::GenericPicture(GenericFormat* format) : format_(format) {}

GenericPicture::~GenericPicture() = default;

std::vector<uint8_t> FitThumbnail(const brx::Snap& image, uint32_t& W, uint32_t& H,
                                  uint32_t orientation) {
    // The stretch works on 24-bit pixels: widen grey or drop alpha first.
    std::unique_ptr<brx::Snap> rgb;
    const brx::Snap* source = &image;
    if (image.channels() != 3) {
        rgb = std::make_unique<brx::Snap>(image.width(), image.height(), 3);
        for (int r = 0; r < image.height(); ++r) {
            const uint8_t* in = image.row(r);
            uint8_t* out = rgb->row(r);
            for (int x = 0; x < image.width(); ++x, in += image.channels()) {
                bool grey = image.channels() < 3;
                *out++ = in[0];
                *out++ = grey ? in[0] : in[1];
                *out++ = grey ? in[0] : in[2];
            }
        }
        source = rgb.get();
    }
    auto thumb = brx::ResampleSnap(*source, int(W), int(H), 4);
    thumb->swapcomp();
    thumb->flip();
    if (orientation != 1)
        return OrientDib(thumb->data(), W, H, uint32_t(thumb->stride()), orientation, &W, &H);
    return std::vector<uint8_t>(thumb->data(), thumb->data() + thumb->size());
}

void GenericPicture::MakeThumbnail(const brx::Snap& image, uint32_t W, uint32_t H,
                                   uint32_t orientation) {
    std::vector<uint8_t> pixels = FitThumbnail(image, W, H, orientation);
    StoreThumbnail(pixels.data(), uint32_t(pixels.size()),
                   BitmapInfoHeader::Make(int32_t(W), int32_t(H), 24, uint32_t(pixels.size())));
}

bool GenericPicture::Load(uint32_t mask) {
    uint32_t need;
    if (!BeginLoad(mask, need))
        return false;
    // A load for the thumbnail alone may find it stored; one for the geometry decodes.
    ThumbnailStore* store = format_->store();
    ThumbnailStore::Lookup stored;
    if (store && (need & load::kThumbnail) && !(need & load::kGeometry) && !keepDecoded_) {
        stored = store->Find(path_.c_str(), format_->thumbHeight());
        if (stored.failed)
            return false;
        if (stored.image && stored.fullWidth && stored.fullHeight) {
            // Stored pictures stand upright, as the desktop's thumbnails do. The width comes
            // from the picture's own size, as a decode gives it: the entry's is rounded.
            const uint32_t H = format_->thumbHeight();
            MakeThumbnail(*stored.image, ThumbWidth(stored.fullWidth, stored.fullHeight, H), H, 1);
            width_ = stored.fullWidth;
            height_ = stored.fullHeight;
            need &= ~load::kThumbnail;
        }
    }
    if (need & (load::kThumbnail | load::kGeometry)) {
        // Only GetImage keeps the decoded image (see the header): a browsed folder of large
        // pictures must not hold every one of them decoded. Without it, a preview twice the
        // thumbnail's height is all the stretch needs, and JPEGs decode that much faster.
        const uint32_t H = format_->thumbHeight();
        std::unique_ptr<brx::Snap> image;
        int fullWidth = 0, fullHeight = 0;
        if (keepDecoded_) {
            image = brx::ReadImage(path_.c_str());
            if (image) {
                fullWidth = image->width();
                fullHeight = image->height();
            }
        } else {
            image = brx::ReadImagePreview(path_.c_str(), 1, int(2 * H), &fullWidth, &fullHeight);
        }
        if (!image || image->empty()) {
            if (stored.usable)
                store->KeepFailure(stored);
            return false;
        }
        width_ = uint32_t(fullWidth);
        height_ = uint32_t(fullHeight);
        channels_ = uint32_t(image->channels());
        loadFlags_ |= load::kGeometry;
        // A picture whose thumbnail would pass the budget, or whose thumbnail memory cannot
        // be had, keeps its geometry and its image without one.
        // A JPEG's thumbnail is made in the stored frame and turned upright by its EXIF
        // orientation: a quarter turn makes it H wide in the stored frame.
        const uint32_t orientation = JpegOrientation(path_);
        orientation_ = orientation;
        const bool transposed = Transposes(orientation);
        const uint32_t W = transposed ? H : ThumbWidth(width_, height_, H);
        const uint32_t Hs = transposed ? ThumbWidth(height_, width_, H) : H;
        if (GenericThumbnailCost(*image, W, Hs) <= kThumbnailBudget) {
            try {
                MakeThumbnail(*image, W, Hs, orientation);
            } catch (const std::bad_alloc&) {
            } catch (const brx::ErrorX&) {
            }
        }
        // The store keeps pictures upright; one that the file turns is not offered (its
        // thumbnail is made again from the file).
        if (stored.usable && orientation == 1 && image->channels() == 3)
            store->Keep(stored, *image, width_, height_);
        // A new decode replaces what GetImage held.
        if (keepDecoded_)
            decoded_ = std::move(image);
    }
    // Only an existing regular file opens: a folder, a FIFO or a device has a creation time
    // too, but it is no picture (and reading a FIFO would wait for a writer). One statx
    // answers both, so that opening a listed file costs one look at it.
    if (need & load::kDate) {
        if (auto t = GetFileCreationTime(path_); t && t->regular) {
            date_ = t->seconds > 0 && t->seconds <= int64_t(UINT32_MAX) ? uint32_t(t->seconds) : 0;
            loadFlags_ |= load::kDate;
        }
    }
    if (need & (load::kDate | load::kModel))
        TakeCameraTags(need);
    loadFlags_ |= load::kSerialNumber | load::kModel;
    return true;
}

void GenericPicture::TakeCameraTags(uint32_t need) {
    // A photo's capture date and camera, where its EXIF block names them: a shoot copied off
    // the card then sorts by when it was taken, not by when it was copied. The file's time
    // stays for everything else.
    auto in = ByteStream::FromFile(path_.c_str());
    StandardExif exif;
    if (!in || !ReadStandardExif(*in, exif))
        return;
    if (const uint32_t taken = exif.Date(); taken && (need & load::kDate))
        date_ = taken;
    model_ = exif.CameraModel();
}

HRESULT GenericPicture::GetImage(ImageDesc* d, IImageSink* sink) {
    if (!d)
        return E_POINTER;
    if (loadFlags_ == load::kFailed)
        return E_UNEXPECTED;
    return Guard("GetImage: ", [&]() -> HRESULT {
        keepDecoded_ = true;
        if (!(loadFlags_ & load::kGeometry))
            Load(load::kGeometry);
        if (loadFlags_ == load::kFailed || !(loadFlags_ & load::kGeometry))
            return E_FAIL;
        *d = {width_, height_, channels_, DibStride(width_), 1, nullptr, 0};
        if (!sink || path_.empty())
            return E_UNEXPECTED;
        if (!decoded_) {
            decoded_ = brx::ReadImage(path_.c_str());
            if (!decoded_ || decoded_->empty()) {
                decoded_.reset();
                return E_UNEXPECTED;
            }
        }
        *d = {uint32_t(decoded_->width()),
              uint32_t(decoded_->height()),
              3,
              DibStride(uint32_t(decoded_->width())),
              1,
              nullptr,
              0};
        if (FAILED(sink->Allocate(d)) || !d->data || d->size != uint64_t(d->stride) * d->height)
            return E_FAIL;
        CopyToDib(*decoded_, d->data, d->stride);
        return S_OK;
    });
}

HRESULT GenericFormat::OpenMemory(const void*, uint32_t, IPicture** out) {
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

HRESULT GenericFormat::OpenFile(const char* path, IPicture** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HRESULT hr = Guard("GenericFormat::OpenFile: ", [&]() -> HRESULT {
        auto picture = ComPtr<GenericPicture>::Adopt(MakeObject<GenericPicture>(this));
        picture->SetFilePart(path);
        if (!picture->Load(load::kDate) || !(picture->loadFlags() & load::kDate))
            return E_UNEXPECTED;
        *out = picture.Detach();
        return S_OK;
    });
    return hr == E_FAIL ? E_UNEXPECTED : hr;
}

HRESULT GenericFormat::GetExtension(IStringSink* sink) {
    return SetText(sink, ".*");
}

IPictureFormat* NewGenericFormat() {
    return MakeObject<GenericFormat>();
}

IPictureFormat* NewGenericFormat(std::shared_ptr<ThumbnailStore> store) {
    return MakeObject<GenericFormat>(std::move(store));
}

}  // namespace lumora
