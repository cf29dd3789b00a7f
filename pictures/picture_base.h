// What every picture kind shares: the file part (path, name, camera fields, date, the file's
// bytes read once), the caller flags, the load flags and the cached thumbnail with its
// header. A kind derives from PictureBase and supplies its loader and its image operations.
//
// Threads: a picture takes no lock. The browser's scan thread loads it (Load, GetThumbnail
// with no sink, GetDate, GetSerialNumber) while the window thread may read it; the window
// thread draws a thumbnail only after GetThumbnail(null, ...) answers S_OK, and every other
// shared use goes under the browser model's lock. Read-only after OpenFile/OpenMemory: path,
// name, the format reference. Written by loads (model's lock when shared): loadFlags,
// geometry, serialNumber, model, date, thumbBytes/thumbHeader, fileBytes. The caller flags
// are atomic bytes so that the selection can be read while the scan loads.
#pragma once

#include <atomic>
#include <cstdint>

#include <lumora/frame/com_ptr.h>
#include <lumora/pictures/picture_details.h>
#include <lumora/pictures/picture_interfaces.h>
#include "brx/cstring.h"
#include "frame/object.h"
#include "pictures/byte_buffer.h"

namespace lumora {

// The 40-byte header kept with a thumbnail so that it can be drawn directly, followed by one
// 32-bit word as the original record had.
struct BitmapInfoHeader {
    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
    uint32_t extra = 0;

    // {40, width, height, 1, bitCount, 0, sizeImage, 0 ...}
    static BitmapInfoHeader Make(int32_t width, int32_t height, uint16_t bitCount,
                                 uint32_t sizeImage);
};
static_assert(sizeof(BitmapInfoHeader) == 44);

// Row length of a 24-bit DIB: ((width + 1) x 3) rounded down to a multiple of 4.
constexpr uint32_t DibStride(uint32_t width) {
    return ((width + 1) * 3) & ~3u;
}

class PictureBase : public Object<PictureBase, IPicture, IPictureFile, IPictureDetails> {
  public:
    PictureBase();

    // IPicture: the parts every kind shares.
    HRESULT GetGeometry(uint32_t* out) override;
    HRESULT GetImage16(ImageDesc*, IImageSink*, uint32_t*, uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetThumbnail(ImageDesc* d, IImageSink* sink) override;
    HRESULT FreeThumbnail() override;

    // IPictureFile
    HRESULT IsFlag3() override { return flag3_ ? S_OK : S_FALSE; }
    HRESULT SetFlag3(bool on) override;
    HRESULT IsFlag2() override { return flag2_ ? S_OK : S_FALSE; }
    HRESULT SetFlag2(bool on) override;
    HRESULT IsFlag1() override { return flag1_ ? S_OK : S_FALSE; }
    HRESULT SetFlag1(bool on) override;
    HRESULT GetPath(IStringSink* sink) override;
    HRESULT GetName(IStringSink* sink) override;
    HRESULT GetSerialNumber(IStringSink* sink) override;
    HRESULT GetModel(IStringSink* sink) override;
    HRESULT GetDate(uint32_t* out) override;
    HRESULT GetFileBytes(IByteBuffer** out) override;

    // IPictureDetails: what the kind's loads recorded.
    HRESULT GetOrientation(uint32_t* out) override;
    HRESULT GetWarnings(IStringSink* sink) override;

    // The kind's loader: loads the items of mask that are not loaded yet (see load:: flags).
    // False when the picture is failed or the kind could not load what it must.
    virtual bool Load(uint32_t mask) = 0;

    // Sets path, name, clears the camera fields and the date, and gives the picture a new
    // empty file-bytes buffer. A null path is the empty path (a picture made from memory).
    void SetFilePart(const char* path);
    // Reads the whole file into fileBytes once (0 < size < 100000000 bytes only).
    void ReadFileBytes();

    uint32_t loadFlags() const { return loadFlags_; }
    const brx::cstring& path() const { return path_; }
    ByteBuffer* fileBytes() const { return fileBytes_.get(); }
    ByteBuffer* thumbBytes() const { return thumbBytes_.get(); }
    const BitmapInfoHeader& thumbHeader() const { return thumbHeader_; }

    ~PictureBase() override;

  protected:
    // The common first step of every loader: false for a failed picture; `need` gets the
    // bits of mask still to load (0 when the picture counts as fully loaded).
    bool BeginLoad(uint32_t mask, uint32_t& need) const;
    // Keeps the thumbnail pixels (already bottom-up blue-green-red) and their header.
    void StoreThumbnail(const uint8_t* pixels, uint32_t bytes, const BitmapInfoHeader& header);
    // GetThumbnail's steps 1-3 shared by the kinds; answers S_OK to go on with d filled, any
    // other value to be returned as it is.
    HRESULT PrepareThumbnail(ImageDesc* d);
    // The hand-over of the stored thumbnail: d from the stored header; with a sink, the bytes
    // copied into what it allocates. A sink that gives the wrong memory answers
    // `sinkRefused` (the kinds differ there).
    HRESULT HandOverStoredThumbnail(ImageDesc* d, IImageSink* sink, HRESULT sinkRefused);

    uint32_t loadFlags_ = 0;
    uint32_t height_ = 0;
    uint32_t width_ = 0;
    uint32_t channels_ = 0;
    ComPtr<ByteBuffer> thumbBytes_;
    BitmapInfoHeader thumbHeader_{};
    std::atomic<uint8_t> flag1_{0};
    std::atomic<uint8_t> flag2_{0};
    brx::cstring path_;
    brx::cstring name_;
    brx::cstring serialNumber_;
    brx::cstring model_;
    uint32_t date_ = 0;
    uint32_t orientation_ = 1;  // EXIF 1..8, for the kinds that read one
    brx::cstring warnings_;     // the decoder's, of the last load, one a line
    ComPtr<ByteBuffer> fileBytes_;
    std::atomic<uint8_t> flag3_{1};
};

}  // namespace lumora
