// The camera raw kind: the raw files today's cameras write (".dng", ".cr2", ".cr3", ".nef",
// ".arw", ".raf", ...), read through LibRaw (the raw kit). The thumbnail is the camera's own
// embedded preview, decoded at reduced size and turned upright; only a file without one is
// developed at half size for it. GetImage develops at 8 bits, GetImage16 at 16, by the
// white-balance and image-type settings, in the sensor's frame as the geometry says.
//
// Every file is opened through the raw kit's regular-file opener (bounded, never a FIFO) and
// screened before LibRaw parses it: LibRaw runs in the host's process. Only what is parsed is
// read, so a thumbnail costs the directories and the preview, not the whole file.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include <lumora/frame/com_ptr.h>
#include "frame/object.h"
#include "pictures/concurrent_loading.h"
#include "pictures/picture_base.h"
#include "pictures/picture_format_table.h"
#include "pictures/settings.h"
#include "pictures/thumbnail_store.h"

namespace lumora {

class CameraRawFormat;

class CameraRawPicture final : public PictureBase, public IExposureInfo {
  public:
    explicit CameraRawPicture(CameraRawFormat* format);

    HRESULT QueryInterface(const GUID& iid, void** out) override;
    uint32_t AddRef() override { return PictureBase::AddRef(); }
    uint32_t Release() override { return PictureBase::Release(); }

    HRESULT GetImage(ImageDesc* d, IImageSink* sink) override;
    HRESULT GetImage16(ImageDesc* d, IImageSink* sink, uint32_t* bits,
                       uint32_t* precision) override;
    bool Load(uint32_t mask) override;

    // IExposureInfo: exposure time (4), f-number (5), ISO as the second word of 6, focal
    // length; E_FAIL where the file records none.
    HRESULT GetExtension4(float* out) override;
    HRESULT GetExtension5(float* out) override;
    HRESULT GetExtension6(uint32_t* first, uint32_t* second) override;
    HRESULT GetFocalLength(float* out) override;
    HRESULT GetExtension14(float* out) override;

  private:
    void LoadThumbnail();
    HRESULT Develop(ImageDesc* d, IImageSink* sink, int bits);

    RawSettings settings_;
    ComPtr<CameraRawFormat> format_;
    int flip_ = 0;  // LibRaw's orientation of the file
    float shutter_ = 0, aperture_ = 0, iso_ = 0, focal_ = 0;
};

// Pictures of different files load on different threads at once: every LibRaw call has an
// object of its own (the thread-safe build).
class CameraRawFormat final : public Object<CameraRawFormat, IPictureFormat, IConcurrentLoading> {
  public:
    explicit CameraRawFormat(const char* extension, std::shared_ptr<ThumbnailStore> store = nullptr)
        : extension_(extension), store_(std::move(store)) {}

    HRESULT OpenMemory(const void*, uint32_t, IPicture** out) override;
    HRESULT OpenFile(const char* path, IPicture** out) override;
    HRESULT Reserved5(uint32_t, uint32_t) override { return E_NOTIMPL; }
    HRESULT GetExtension(IStringSink* sink) override;

    ThumbnailStore* store() const { return store_.get(); }

  private:
    const char* extension_;
    std::shared_ptr<ThumbnailStore> store_;  // shared by the pictures; null: none
};

// A new format for one of the extensions below, with one reference; with a store, previews
// are looked for there first and kept there once decoded.
IPictureFormat* NewCameraRawFormat(const char* extension,
                                   std::shared_ptr<ThumbnailStore> store = nullptr);

// The formats the kind brings, one entry per extension, for the format table.
std::span<const PictureFormatEntry> CameraRawPictureFormats();

// The EXIF orientation (1..8) of LibRaw's flip.
uint32_t OrientationOfFlip(int flip);

}  // namespace lumora
