// The picture object family: the interfaces through which the browser, the calibration
// manager and the host reach picture files, with their identifiers, in their slot order.
// Callers outside this library call the operations by slot, so no virtual function may be
// added, removed or reordered here.
#pragma once

#include <cstdint>

#include <lumora/frame/com.h>

// Pixels handed over by GetImage, GetImage16 and GetThumbnail. The original record held seven
// 32-bit fields; on a 64-bit build `data` is a full pointer, the order is unchanged. Layout of
// the pixels: bottom row first, blue-green-red per pixel, rows padded to `stride`.
struct ImageDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
    uint32_t stride = 0;  // bytes per row, a multiple of 4
    uint32_t bytesPerChannel = 0;
    uint8_t* data = nullptr;  // set by the sink
    uint32_t size = 0;        // set by the sink: stride x height
};

// The caller's allocator for pixels. The picture fills width .. bytesPerChannel, the sink
// checks them and sets data and size.
struct IImageSink : IUnknown {
    // Pictures never query for the sink; the identifier is ours, for sinks built on Object.
    static constexpr GUID IID = MakeGuid("978c5942-fb13-4f9e-b31e-5685b33d2f13");
    virtual HRESULT Allocate(ImageDesc* d) = 0;

  protected:
    ~IImageSink() = default;
};

// Load flags of a picture: what has been read so far.
namespace lumora::load {
inline constexpr uint32_t kSerialNumber = 1;
inline constexpr uint32_t kModel = 2;
inline constexpr uint32_t kDate = 4;  // also: the file could be opened
inline constexpr uint32_t kThumbnail = 8;
inline constexpr uint32_t kGeometry = 64;  // and the decoded image, for kinds that keep one
inline constexpr uint32_t kFailed = 0xFFFFFFFFu;
inline constexpr uint32_t kFullMask = 0x4F;
inline constexpr uint32_t kAllLow = 0x1FFF;
inline constexpr uint32_t kCameraJpegOpen = 79;  // 1 | 2 | 4 | 8 | 64

constexpr bool FullyLoaded(uint32_t flags) {
    return (flags & kFullMask) == kFullMask || (flags & kAllLow) == kAllLow;
}
}  // namespace lumora::load

struct IByteBuffer : IUnknown {
    static constexpr GUID IID = MakeGuid("9c359e01-ae79-11d3-b1ca-0060083a6ed9");
    virtual uint32_t GetSize() = 0;
    virtual uint8_t* GetData() = 0;
    virtual HRESULT SetSize(int32_t n) = 0;

  protected:
    ~IByteBuffer() = default;
};

struct IPicture : IUnknown {
    static constexpr GUID IID = MakeGuid("9c359e05-ae79-11d3-b1ca-0060083a6ed9");
    // out = {width, height, channels}
    virtual HRESULT GetGeometry(uint32_t* out) = 0;
    virtual HRESULT GetImage(ImageDesc* d, IImageSink* sink) = 0;
    virtual HRESULT GetImage16(ImageDesc* d, IImageSink* sink, uint32_t* bits,
                               uint32_t* precision) = 0;
    // GetThumbnail(null, ...) answers S_OK when a thumbnail is loaded, 1 when not.
    virtual HRESULT GetThumbnail(ImageDesc* d, IImageSink* sink) = 0;
    virtual HRESULT FreeThumbnail() = 0;

  protected:
    ~IPicture() = default;
};

// The file behind a picture. The three caller flags are kept for the caller only; "Is"
// answers S_OK for set and 1 for clear, "Set" answers what "Is" then answers. The picture
// list uses flag 1 as the selection flag and flag 2 as the mark.
struct IPictureFile : IUnknown {
    static constexpr GUID IID = MakeGuid("9c359e04-ae79-11d3-b1ca-0060083a6ed9");
    // Caller flags 3, 2, 1: stored for the caller, never read by the picture.
    virtual HRESULT IsFlag3() = 0;  // initially set
    virtual HRESULT SetFlag3(bool on) = 0;
    virtual HRESULT IsFlag2() = 0;
    virtual HRESULT SetFlag2(bool on) = 0;
    virtual HRESULT IsFlag1() = 0;
    virtual HRESULT SetFlag1(bool on) = 0;
    virtual HRESULT GetPath(IStringSink* sink) = 0;
    virtual HRESULT GetName(IStringSink* sink) = 0;
    virtual HRESULT GetSerialNumber(IStringSink* sink) = 0;
    virtual HRESULT GetModel(IStringSink* sink) = 0;
    // Seconds since 1970-01-01 00:00 UTC, 0 when unknown.
    virtual HRESULT GetDate(uint32_t* out) = 0;
    // The whole file, read once; 1 when it is empty or unreadable.
    virtual HRESULT GetFileBytes(IByteBuffer** out) = 0;

  protected:
    ~IPictureFile() = default;
};

struct IPictureFormat : IUnknown {
    static constexpr GUID IID = MakeGuid("9c359e0e-ae79-11d3-b1ca-0060083a6ed9");
    virtual HRESULT OpenMemory(const void* bytes, uint32_t size, IPicture** out) = 0;
    virtual HRESULT OpenFile(const char* path, IPicture** out) = 0;
    // An operation that no format implements; kept for its slot.
    virtual HRESULT Reserved5(uint32_t a, uint32_t b) = 0;
    // Lower case with the dot (".jpg"); the generic format gives ".*".
    virtual HRESULT GetExtension(IStringSink* sink) = 0;

  protected:
    ~IPictureFormat() = default;
};

// The list of values of a setting. It has no reference-counting slots: it lives as the second
// interface pointer of a setting object, right after the one QueryInterface hands out, and
// lives as long as that object does.
struct ChoiceList {
    virtual HRESULT GetName(IStringSink* sink) = 0;
    virtual HRESULT GetCount(int32_t* out) = 0;
    virtual HRESULT GetValues(uint32_t* out, int32_t capacity) = 0;
    virtual HRESULT GetValueName(uint32_t value, IStringSink* sink) = 0;
    virtual HRESULT GetValueAt(int32_t index, uint32_t* out) = 0;
    virtual HRESULT SetIndex(int32_t index) = 0;
    virtual HRESULT GetValue(uint32_t* out) = 0;
    virtual HRESULT SetValue(uint32_t value) = 0;

  protected:
    ~ChoiceList() = default;
};

struct IWhiteBalanceSetting : IUnknown {
    static constexpr GUID IID = MakeGuid("9c359e0d-ae79-11d3-b1ca-0060083a6ed9");
    virtual HRESULT GetCustom(float* r, float* g, float* b) = 0;
    virtual HRESULT SetCustom(float r, float g, float b) = 0;

  protected:
    ~IWhiteBalanceSetting() = default;
};

struct IImageTypeSetting : IUnknown {
    static constexpr GUID IID = MakeGuid("dd39ecf1-b0fa-11d3-b1cf-0060083a6ed9");

  protected:
    ~IImageTypeSetting() = default;
};

struct IWhiteBalanceSampler : IUnknown {
    static constexpr GUID IID = MakeGuid("d06b9ee1-c91a-11d3-84e1-0050da64c7eb");
    // fx, fy: the neutral point as fractions of width and height.
    virtual HRESULT Sample(float fx, float fy, float* r, float* g, float* b) = 0;

  protected:
    ~IWhiteBalanceSampler() = default;
};

// Capture values of a DCS315 raw picture; each getter answers E_FAIL when the file has none.
// GetExtensionN hands out the camera SDK's image extension N of the file as the SDK reports
// it: the library passes these values on without giving them a meaning of its own.
struct IExposureInfo : IUnknown {
    static constexpr GUID IID = MakeGuid("b11c0d61-e8c1-11d3-84ef-0050da64c7eb");
    virtual HRESULT GetExtension4(float* out) = 0;
    virtual HRESULT GetExtension5(float* out) = 0;
    virtual HRESULT GetExtension6(uint32_t* first, uint32_t* second) = 0;  // two 32-bit words
    virtual HRESULT GetFocalLength(float* out) = 0;  // millimetres (the SDK's extension 16)
    virtual HRESULT GetExtension14(float* out) = 0;

  protected:
    ~IExposureInfo() = default;
};

// The host's way to open a picture file without knowing its kind.
struct IPictureOpener : IUnknown {
    static constexpr GUID IID = MakeGuid("d73d3cf2-b455-11d3-b1df-0060083a6ed9");
    virtual HRESULT Reserved3(uint32_t a, uint32_t b) = 0;  // answers E_NOTIMPL
    virtual HRESULT OpenPicture(const char* path, IPicture** out) = 0;

  protected:
    ~IPictureOpener() = default;
};

// A setting object's ChoiceList: the second interface pointer of the object that
// QueryInterface answered (see ChoiceList).
template <class Setting>
ChoiceList* ChoicesOf(Setting* setting) {
    return setting ? reinterpret_cast<ChoiceList*>(reinterpret_cast<void**>(setting) + 1) : nullptr;
}
