#include "pictures/jpeg_picture.h"

#include <algorithm>
#include <cstring>

#include "brx/jpeg.h"
#include "frame/boundary.h"
#include "pictures/box_thumbnail.h"
#include "pictures/byte_stream.h"
#include "pictures/exif_reader.h"
#include "pictures/orientation.h"
#include "pictures/standard_exif.h"
#include "pictures/text_out.h"

namespace lumora {
namespace {

// The compressed bytes for the decoder: in place for memory, read in chunks from a file.
class StreamSource final : public brx::jpeg_custom::ReadSource {
  public:
    explicit StreamSource(ByteStream& in) : in_(in) {}
    size_t Read(uint8_t* buffer, size_t size) override {
        uint64_t left = in_.Size() - std::min(offset_, in_.Size());
        size_t n = size_t(std::min<uint64_t>(size, left));
        if (n == 0 || !in_.ReadAt(offset_, buffer, n))
            return 0;
        offset_ += n;
        return n;
    }

  private:
    ByteStream& in_;
    uint64_t offset_ = 0;
};

// Rows stream into the caller's memory or the thumbnail filter, so the side of a picture is
// bounded only by JPEG's own limit: a wide panorama must not be refused. The pixel and byte
// budgets stay the core library's, which bound what the decoder itself allocates.
constexpr int kJpegMaxSide = 65535;

// Decodes the stream into whatever sink, in place when the stream is memory.
int Decode(ByteStream& in, brx::jpeg_custom::RowSink& sink, unsigned layout) {
    brx::JpegDecodeOptions options;
    options.layout = layout;
    options.limits.maxSide = kJpegMaxSide;
    if (const uint8_t* memory = in.Memory()) {
        brx::jpeg_custom::MemorySource source(memory, size_t(in.Size()));
        return brx::jpeg_custom::read_jpeg_snap(source, sink, options);
    }
    StreamSource source(in);
    return brx::jpeg_custom::read_jpeg_snap(source, sink, options);
}

// Rows straight into the caller's memory, bottom row first. The picture's geometry was
// known before decoding (from the decode at load time, or from the maker note); a JPEG of
// another size is refused rather than written past the caller's buffer.
class DibSink final : public brx::jpeg_custom::RowSink {
  public:
    explicit DibSink(const ImageDesc& d) : d_(d) {}
    bool Begin(int width, int height, int channels) override {
        return uint32_t(width) == d_.width && uint32_t(height) == d_.height && channels == 3 &&
               uint64_t(width) * 3 <= d_.stride;
    }
    uint8_t* RowDest(int row) override {
        if (row < 0 || uint32_t(row) >= d_.height)
            return nullptr;
        return d_.data + size_t(d_.height - 1 - uint32_t(row)) * d_.stride;
    }
    void RowDone(int) override { ++rows_; }
    int rows() const { return rows_; }

  private:
    const ImageDesc& d_;
    int rows_ = 0;
};

}  // namespace

JpegPicture::JpegPicture(JpegFormat* format) : format_(format) {}
JpegPicture::~JpegPicture() = default;

bool JpegPicture::camera() const {
    return format_->camera();
}

bool JpegPicture::Load(uint32_t mask) {
    uint32_t need;
    if (!BeginLoad(mask, need))
        return false;
    if (load::FullyLoaded(loadFlags_))
        return true;
    return camera() ? LoadCamera(need) : LoadPlain(need);
}

bool JpegPicture::LoadPlain(uint32_t need) {
    auto in = ByteStream::Open(fileBytes_.get(), path_);
    if (!in)
        return true;
    loadFlags_ |= load::kDate;
    // The thumbnail is turned upright by the orientation: the tags come first for it too.
    if (need & (load::kSerialNumber | load::kModel | load::kDate | load::kThumbnail)) {
        // The standard EXIF tags, where the JPEG has them; without them everything stays
        // empty, as for any plain JPEG.
        StandardExif exif;
        if (ReadStandardExif(*in, exif)) {
            model_ = exif.CameraModel();
            serialNumber_ = exif.SerialNumber();
            date_ = exif.Date();
            orientation_ = exif.orientation;
        }
        loadFlags_ |= load::kSerialNumber | load::kModel;
    }
    if (need & (load::kThumbnail | load::kGeometry)) {
        BoxThumbnail box(format_->thumbHeight(), Transposes(orientation_));
        const int rows = Decode(*in, box, 0);
        warnings_ = brx::cstring();
        if (!box.warning().empty())
            warnings_.Add("damaged: ").Add(box.warning());
        // A thumbnail refused for its cost still leaves the geometry that the header gave:
        // GetImage must not fail because the thumbnail could not be made.
        if (rows > 0 || box.refused()) {
            width_ = box.width();
            height_ = box.height();
            channels_ = box.channels();
            loadFlags_ |= load::kGeometry;
        }
        if (rows > 0 && !box.refused()) {
            uint32_t W = box.thumbWidth(), H = box.thumbHeight();
            std::vector<uint8_t> pixels = box.Finish();
            if (orientation_ != 1)
                pixels = OrientDib(pixels.data(), W, H, DibStride(W), orientation_, &W, &H);
            StoreThumbnail(
                pixels.data(), uint32_t(pixels.size()),
                BitmapInfoHeader::Make(int32_t(W), int32_t(H), 24, uint32_t(pixels.size())));
        }
    }
    return true;
}

bool JpegPicture::LoadCamera(uint32_t need) {
    auto in = ByteStream::Open(fileBytes_.get(), path_);
    CameraData data;
    if (!in || !ReadCameraData(*in, data)) {
        loadFlags_ = load::kFailed;
        return false;
    }
    if (need & load::kSerialNumber) {
        serialNumber_ = data.SerialNumber();
        loadFlags_ |= load::kSerialNumber;
    }
    if (need & load::kModel) {
        model_ = data.Model();
        loadFlags_ |= load::kModel;
    }
    if (need & load::kDate) {
        date_ = DecodeCameraDate(data.DateWord(), data.TimeWord());
        loadFlags_ |= load::kDate;
    }
    if (need & load::kThumbnail) {
        uint32_t bytes = uint32_t(data.thumbnail.size());
        StoreThumbnail(data.thumbnail.data(), bytes,
                       BitmapInfoHeader::Make(int32_t(data.thumbWidth), int32_t(data.thumbHeight),
                                              uint16_t(8 * data.samplesPerPixel), bytes));
        if (bytes == 0) {
            thumbBytes_->SetSize(0);
            loadFlags_ &= ~(load::kSerialNumber | load::kModel | load::kDate | load::kThumbnail);
        }
    }
    if (need & load::kGeometry) {
        width_ = data.ImageWidth();
        height_ = data.ImageHeight();
        colorFlag_ = data.ColorFlag();
        channels_ = colorFlag_ == 1 ? 3 : 1;
        loadFlags_ |= load::kGeometry;
    }
    return true;
}

HRESULT JpegPicture::GetImage(ImageDesc* d, IImageSink* sink) {
    if (!d)
        return E_POINTER;
    if (loadFlags_ == load::kFailed || !fileBytes_)
        return E_UNEXPECTED;
    return Guard("GetImage: ", [&]() -> HRESULT {
        if (!camera() && !(loadFlags_ & load::kGeometry)) {
            Load(load::kGeometry);
            if (!(loadFlags_ & load::kGeometry) || loadFlags_ == load::kFailed)
                return E_UNEXPECTED;
        }
        *d = {width_, height_, channels_, DibStride(width_), 1, nullptr, 0};
        if (!sink)
            return S_OK;
        if (FAILED(sink->Allocate(d)) || !d->data || d->size != uint64_t(d->stride) * d->height)
            return E_FAIL;
        auto in = ByteStream::Open(fileBytes_.get(), path_);
        if (!in)
            return S_FALSE;
        DibSink rows(*d);
        Decode(*in, rows, brx::kSnapBGR);
        return rows.rows() > 0 ? S_OK : S_FALSE;
    });
}

HRESULT JpegPicture::GetThumbnail(ImageDesc* d, IImageSink* sink) {
    return Guard("GetThumbnail: ", [&]() -> HRESULT {
        bool query = d == nullptr;
        HRESULT hr = PrepareThumbnail(d);
        if (hr != S_OK || query)
            return hr;
        if (camera())
            return CameraThumbnail(d, sink);
        // Plain kind: the pixels were stored blue-green-red already, so the hand-over is a
        // plain copy.
        return HandOverStoredThumbnail(d, sink, E_UNEXPECTED);
    });
}

HRESULT JpegPicture::CameraThumbnail(ImageDesc* d, IImageSink* sink) {
    const BitmapInfoHeader& h = thumbHeader_;
    uint32_t W = uint32_t(h.biWidth), H = uint32_t(h.biHeight), bpc = h.biBitCount / 24u;
    uint64_t stride = ((uint64_t(bpc) * W + 1) * 3) & ~uint64_t(3);
    if (stride > UINT32_MAX)
        return S_FALSE;
    *d = {W, H, 3, uint32_t(stride), bpc, nullptr, 0};
    if (!sink)
        return S_OK;
    uint32_t size = h.biSizeImage;
    if (FAILED(sink->Allocate(d)) || !d->data || d->size != size || thumbBytes_->GetSize() != size)
        return S_FALSE;
    // The camera stores red-green-blue rows top first without padding; the rows must fit in
    // what was stored, whatever the directory claimed.
    uint64_t rowBytes = uint64_t(bpc) * 3 * W;
    if (rowBytes * H > size)
        return S_FALSE;
    const uint8_t* src = thumbBytes_->GetData();
    std::memcpy(d->data, src, size);
    for (uint32_t r = 0; r < H; ++r) {
        const uint8_t* in = src + size_t(r) * rowBytes;
        uint8_t* out = d->data + size_t(H - 1 - r) * rowBytes;
        for (uint64_t x = 0; x + 3 <= rowBytes; x += 3) {
            out[x] = in[x + 2];
            out[x + 1] = in[x + 1];
            out[x + 2] = in[x];
        }
    }
    return S_OK;
}

HRESULT JpegFormat::Open(const char* path, const void* bytes, uint32_t size, IPicture** out) {
    HRESULT hr = Guard("JpegFormat::Open: ", [&]() -> HRESULT {
        auto picture = ComPtr<JpegPicture>::Adopt(MakeObject<JpegPicture>(this));
        picture->SetFilePart(path);
        if (bytes)
            picture->fileBytes()->Assign(bytes, size);
        picture->Load(camera_ ? load::kCameraJpegOpen : load::kDate);
        if (picture->loadFlags() == load::kFailed || !(picture->loadFlags() & load::kDate))
            return E_UNEXPECTED;
        *out = picture.Detach();
        return S_OK;
    });
    return hr == E_FAIL ? E_UNEXPECTED : hr;
}

HRESULT JpegFormat::OpenFile(const char* path, IPicture** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return Open(path, nullptr, 0, out);
}

HRESULT JpegFormat::OpenMemory(const void* bytes, uint32_t size, IPicture** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!bytes && size)
        return E_POINTER;
    return Open(nullptr, bytes, size, out);
}

HRESULT JpegFormat::GetExtension(IStringSink* sink) {
    return SetText(sink, ".jpg");
}

IPictureFormat* NewPlainJpegFormat() {
    return MakeObject<JpegFormat>(false);
}
IPictureFormat* NewCameraJpegFormat() {
    return MakeObject<JpegFormat>(true);
}

}  // namespace lumora
