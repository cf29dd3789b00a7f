// DCS315 sources and images: the PDC SDK's notions of where images are (a folder on disk, a
// camera, a folder in a camera or its memory) and of one image opened there. The DCS315 raw
// picture kind and the DCS315 camera use them through this header.
#pragma once

#include <cstdint>

#include <lumora/frame/com.h>
#include "drivers/dcs315/dcs315_sdk.h"

struct IDcs315Source : IUnknown {
    static constexpr GUID IID = MakeGuid("c76f6502-f561-11d3-a948-005004a35095");

    virtual uint32_t GetStatus() = 0;
    // Keeps a reference to sdk (releasing the previous one).
    virtual HRESULT SetSdk(IDcs315Sdk* sdk) = 0;
    // The SDK's source record, owned by the source.
    virtual HRESULT GetSourceRef(PdcSource** out) = 0;
    // A folder on disk; the path must be shorter than the record's 260 bytes.
    virtual HRESULT OpenFolder(const char* path) = 0;
    // A folder of a camera's card ("\CARD0\MFLASH") or its memory, under the camera source.
    virtual HRESULT OpenCameraFolder(IDcs315Source* parent, const char* path) = 0;
    virtual HRESULT OpenCameraMemory(IDcs315Source* parent) = 0;
    // Images waiting in the store, and whether the store is full. Transient SDK conditions
    // are waited out.
    virtual HRESULT PollImages(uint32_t* count, bool* flag) = 0;
    // Copies image 0 of the store to path; a copy of 1000 bytes or less counts as failed and
    // is removed.
    virtual HRESULT SaveImage(int32_t index, const char* path) = 0;

  protected:
    ~IDcs315Source() = default;
};

struct ICameraImage : IUnknown {
    static constexpr GUID IID = MakeGuid("c76f6503-f561-11d3-a948-005004a35095");

    virtual uint32_t GetStatus() = 0;
    // Opens the named file of a folder source, or image number index of a camera store.
    virtual HRESULT Open(IDcs315Sdk* sdk, IDcs315Source* source, const char* fileName) = 0;
    virtual HRESULT Create(IDcs315Sdk* sdk, IDcs315Source* source, int32_t index) = 0;
    // Image type and white balance as the raw picture settings number them; r, g, b are the
    // custom multipliers of "Calculate" (ignored outside 0 to 1).
    virtual HRESULT SetProcessing(uint32_t imageType, uint32_t whiteBalance, float r, float g,
                                  float b) = 0;
    // Byte sizes of a development, rows padded as the SDK pads them for that width.
    virtual HRESULT GetImageSize(uint32_t* bytes) = 0;
    virtual HRESULT GetThumbnailSize(uint32_t* bytes) = 0;
    virtual HRESULT GetThumbnailWidth(uint32_t* out) = 0;
    virtual HRESULT GetThumbnailHeight(uint32_t* out) = 0;
    // Texts owned by the SDK while the image is open.
    virtual HRESULT GetSerialNumber(const char** out) = 0;
    virtual HRESULT GetModel(const char** out) = 0;
    virtual HRESULT GetWidth(uint32_t* out) = 0;
    virtual HRESULT GetHeight(uint32_t* out) = 0;
    virtual HRESULT GetChannels(uint32_t* out) = 0;
    // Capture time, seconds since 1970, from the record's local date fields.
    virtual HRESULT GetDate(uint32_t* seconds) = 0;
    virtual HRESULT GetBitDepth(uint32_t* out) = 0;
    virtual HRESULT GetPrecision(uint32_t* out) = 0;
    // Develop into a buffer of GetThumbnailSize / GetImageSize bytes: blue, green, red, top
    // row first.
    virtual HRESULT GetThumbnail(void* buffer) = 0;
    virtual HRESULT GetImage(void* buffer) = 0;
    // Multipliers that make the 16-pixel window around (fx, fy) neutral.
    virtual HRESULT CalculateWhiteBalance(float fx, float fy, float* r, float* g, float* b) = 0;
    virtual HRESULT GetExtension4(float* out) = 0;
    virtual HRESULT GetExtension5(float* out) = 0;
    virtual HRESULT GetExtension6(uint32_t* first, uint32_t* second) = 0;
    virtual HRESULT GetFocalLength(float* out) = 0;
    virtual HRESULT GetExtension14(float* out) = 0;

  protected:
    ~ICameraImage() = default;
};

namespace lumora::dcs315 {

// New objects with one reference.
IDcs315Source* NewDcs315Source();
ICameraImage* NewCameraImage();

}  // namespace lumora::dcs315
