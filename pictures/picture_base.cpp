/*
 * Holds the state that picture kinds share: load flags, texts, thumbnail, file bytes. A kind's
 * Load asks BeginLoad which parts are still missing, fills them in and hands the thumbnail to
 * StoreThumbnail. GetThumbnail loads on demand through PrepareThumbnail, then copies the stored
 * pixels into memory that the caller's sink allocates. SetFilePart has to come before bytes are
 * assigned, because it replaces the byte buffer.
 */
#include "pictures/picture_base.h"

#include <cstring>

#include "brx/path.h"
#include "brx/regular_file.h"
#include "frame/boundary.h"
#include "pictures/text_out.h"

namespace lumora {
namespace {
// Files this large are not read into memory (the original limit).
constexpr int64_t kMaxFileBytes = 100000000;
}  // namespace

BitmapInfoHeader BitmapInfoHeader::Make(int32_t width, int32_t height, uint16_t bitCount,
                                        uint32_t sizeImage) {
    BitmapInfoHeader h;
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bitCount;
    h.biSizeImage = sizeImage;
    return h;
}

PictureBase::PictureBase() : thumbBytes_(ComPtr<ByteBuffer>::Adopt(MakeObject<ByteBuffer>())) {}

PictureBase::~PictureBase() = default;

// Reports the stored values without starting a load; `out` needs room for three numbers.
HRESULT PictureBase::GetGeometry(uint32_t* out) {
    if (!out)
        return E_POINTER;
    out[0] = width_;
    out[1] = height_;
    out[2] = channels_;
    return S_OK;
}

// Clearing the flag along with the bytes lets BeginLoad ask for the thumbnail again.
HRESULT PictureBase::FreeThumbnail() {
    loadFlags_ &= ~load::kThumbnail;
    if (thumbBytes_)
        thumbBytes_->SetSize(0);
    return S_OK;
}

HRESULT PictureBase::PrepareThumbnail(ImageDesc* d) {
    if (loadFlags_ == load::kFailed)
        return E_FAIL;
    if (!thumbBytes_)
        return E_UNEXPECTED;
    // A null descriptor only asks whether a thumbnail is present; it never starts a load.
    if (!d)
        return (loadFlags_ & load::kThumbnail) ? S_OK : S_FALSE;
    if (thumbBytes_->GetSize() == 0)
        Load(load::kThumbnail);
    // The flags decide here, not Load's result: Load can return true without having made a
    // thumbnail.
    if (loadFlags_ == load::kFailed || !(loadFlags_ & load::kThumbnail))
        return E_FAIL;
    return S_OK;
}

HRESULT PictureBase::GetThumbnail(ImageDesc* d, IImageSink* sink) {
    return Guard("GetThumbnail: ", [&]() -> HRESULT {
        bool query = d == nullptr;
        HRESULT hr = PrepareThumbnail(d);
        if (hr != S_OK || query)
            return hr;
        return HandOverStoredThumbnail(d, sink, E_FAIL);
    });
}

// The stride is derived from the stored size: a 3 x 2 thumbnail at 24 bits takes 24 bytes, so 24 /
// 2 = 12 per row. `sinkRefused` lets each kind choose its error for a failed allocation or a size
// mismatch.
HRESULT PictureBase::HandOverStoredThumbnail(ImageDesc* d, IImageSink* sink, HRESULT sinkRefused) {
    const BitmapInfoHeader& h = thumbHeader_;
    // Also keeps the division below from dividing by zero.
    if (h.biHeight <= 0)
        return E_FAIL;
    *d = {uint32_t(h.biWidth),
          uint32_t(h.biHeight),
          3,
          h.biSizeImage / uint32_t(h.biHeight),
          uint32_t(h.biBitCount / 24),
          nullptr,
          0};
    if (!sink)
        return S_OK;
    if (FAILED(sink->Allocate(d)) || !d->data || d->size != h.biSizeImage ||
        thumbBytes_->GetSize() != d->size)
        return sinkRefused;
    std::memcpy(d->data, thumbBytes_->GetData(), d->size);
    return S_OK;
}

HRESULT PictureBase::SetFlag3(bool on) {
    flag3_ = on;
    return IsFlag3();
}
HRESULT PictureBase::SetFlag2(bool on) {
    flag2_ = on;
    return IsFlag2();
}
HRESULT PictureBase::SetFlag1(bool on) {
    flag1_ = on;
    return IsFlag1();
}

HRESULT PictureBase::GetPath(IStringSink* sink) {
    return SetText(sink, path_.c_str());
}
HRESULT PictureBase::GetName(IStringSink* sink) {
    return SetText(sink, name_.c_str());
}
HRESULT PictureBase::GetSerialNumber(IStringSink* sink) {
    return SetText(sink, serialNumber_.c_str());
}
HRESULT PictureBase::GetModel(IStringSink* sink) {
    return SetText(sink, model_.c_str());
}

HRESULT PictureBase::GetDate(uint32_t* out) {
    if (!out)
        return E_POINTER;
    *out = date_;
    return S_OK;
}

HRESULT PictureBase::GetOrientation(uint32_t* out) {
    if (!out)
        return E_POINTER;
    *out = orientation_;
    return S_OK;
}

HRESULT PictureBase::GetWarnings(IStringSink* sink) {
    return SetText(sink, warnings_.c_str());
}

HRESULT PictureBase::GetFileBytes(IByteBuffer** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return Guard("GetFileBytes: ", [&]() -> HRESULT {
        ReadFileBytes();
        if (!fileBytes_ || fileBytes_->GetSize() == 0)
            return S_FALSE;
        IByteBuffer* bytes = fileBytes_.get();
        // The caller receives its own reference to the shared buffer, not a copy, and must release
        // it.
        bytes->AddRef();
        *out = bytes;
        return S_OK;
    });
}

void PictureBase::SetFilePart(const char* path) {
    path_.Set(path ? path : "");
    name_ = path_;
    brx::StripDirName(name_);
    serialNumber_.Flush();
    model_.Flush();
    date_ = 0;
    // A fresh, empty buffer, so bytes of an earlier file cannot pass for this one's.
    fileBytes_.Attach(MakeObject<ByteBuffer>());
}

void PictureBase::ReadFileBytes() {
    // Bytes already present win, which is how a picture opened from memory answers without a path.
    if (fileBytes_ && fileBytes_->GetSize() > 0)
        return;
    if (path_.empty())
        return;
    brx::RegularFile file;
    if (!file.Open(path_.c_str()))
        return;  // missing, unreadable or no regular file: GetFileBytes answers 1
    const uint64_t size = file.Size();
    if (size == 0 || size >= uint64_t(kMaxFileBytes))
        return;
    fileBytes_.Attach(MakeObject<ByteBuffer>());
    // The size limit above keeps this cast within int32_t.
    fileBytes_->SetSize(int32_t(size));
    if (!file.ReadAt(0, fileBytes_->GetData(), size_t(size)))
        fileBytes_->SetSize(0);
}

// False means an earlier load failed for good. True with `need` at 0 means nothing is left to do;
// if geometry is loaded and the mask asks for geometry and thumbnail, `need` is the thumbnail
// alone.
bool PictureBase::BeginLoad(uint32_t mask, uint32_t& need) const {
    need = 0;
    if (loadFlags_ == load::kFailed)
        return false;
    if (load::FullyLoaded(loadFlags_))
        return true;
    need = mask & ~loadFlags_;
    return true;
}

void PictureBase::StoreThumbnail(const uint8_t* pixels, uint32_t bytes,
                                 const BitmapInfoHeader& header) {
    thumbBytes_->SetSize(int32_t(bytes));
    // An empty thumbnail may come with a null pointer, yet its flag is still set below; LoadCamera
    // clears it afterwards.
    if (bytes)
        std::memcpy(thumbBytes_->GetData(), pixels, bytes);
    thumbHeader_ = header;
    loadFlags_ |= load::kThumbnail;
}

}  // namespace lumora
