// The binding of the Kodak DCS Pro SDK "DCSPro3SLR.dll": one shared SDK object, typed attribute
// access, the SDK's reference objects, raw development through the colour transforms, white-
// balance sampling, the folder walk and the connection to the n-th camera. The DCS Pro raw
// picture kind and the DCS Pro camera driver reach the SDK only through this header.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <lumora/frame/com_ptr.h>
#include "brx/cstring.h"
#include "brx/vendor_library.h"
#include "color/color_library.h"
#include "color/color_transform.h"
#include "dcspro/api.h"

struct IWhiteBalanceSetting;

namespace lumora::dcspro {

// The SDK's 32 entry points, bound by name in this order.
struct KpdcEntryPoints {
    decltype(&KPDCInitialize) Initialize = nullptr;
    decltype(&KPDCTerminate) Terminate = nullptr;
    decltype(&KPDCFreeRef) FreeRef = nullptr;
    decltype(&KPDCSetCameraAddedNotification) SetCameraAddedNotification = nullptr;
    decltype(&KPDCIteratorNext) IteratorNext = nullptr;
    decltype(&KPDCIteratorFind) IteratorFind = nullptr;
    decltype(&KPDCIteratorReset) IteratorReset = nullptr;
    decltype(&KPDCGetAttributeInfo) GetAttributeInfo = nullptr;
    decltype(&KPDCGetAttributeValue) GetAttributeValue = nullptr;
    decltype(&KPDCSetAttributeValue) SetAttributeValue = nullptr;
    decltype(&KPDCAllocCameraIterator) AllocCameraIterator = nullptr;
    decltype(&KPDCSendCommand) SendCommand = nullptr;
    decltype(&KPDCSetCameraEventNotification) SetCameraEventNotification = nullptr;
    decltype(&KPDCAllocPropertyIterator) AllocPropertyIterator = nullptr;
    decltype(&KPDCAllocDirectoryIterator) AllocDirectoryIterator = nullptr;
    decltype(&KPDCAllocDirItemByPath) AllocDirItemByPath = nullptr;
    decltype(&KPDCCreateDirItem) CreateDirItem = nullptr;
    decltype(&KPDCStartCaptureSession) StartCaptureSession = nullptr;
    decltype(&KPDCEndCaptureSession) EndCaptureSession = nullptr;
    decltype(&KPDCSetDirectoryUpdateNotification) SetDirectoryUpdateNotification = nullptr;
    decltype(&KPDCDeleteDirItem) DeleteDirItem = nullptr;
    decltype(&KPDCAllocIORef) AllocIORef = nullptr;
    decltype(&KPDCAllocIORefFromFileHandleRef) AllocIORefFromFileHandleRef = nullptr;
    decltype(&KPDCRead) Read = nullptr;
    decltype(&KPDCWrite) Write = nullptr;
    decltype(&KPDCSetPosition) SetPosition = nullptr;
    decltype(&KPDCGetPosition) GetPosition = nullptr;
    decltype(&KPDCAllocImage) AllocImage = nullptr;
    decltype(&KPDCGetImageRectangle) GetImageRectangle = nullptr;
    decltype(&KPDCSampleBalance) SampleBalance = nullptr;
    decltype(&KPDCSavePersistentAttributes) SavePersistentAttributes = nullptr;
    decltype(&KPDCCheckImage) CheckImage = nullptr;
};

// Type sets: one bit (1 << code) per accepted attribute type.
namespace types {
constexpr uint32_t Bit(uint32_t code) {
    return 1u << code;
}
inline constexpr uint32_t kIntegral =
    Bit(kKpdcBool) | Bit(kKpdcInt32) | Bit(kKpdcEnum) | Bit(kKpdcTime) | Bit(kKpdcInt8) |
    Bit(kKpdcUInt8) | Bit(kKpdcInt16) | Bit(kKpdcUInt16) | Bit(kKpdcUInt32) | Bit(kKpdc4CharCode);
}  // namespace types
// "Bool", "Int32", ... ; "<UnknownType>" outside 0..18.
const char* TypeName(uint32_t type);
uint32_t TypeElementSize(uint32_t type);

class DcsProSdk;

// The shared SDK object: made on first request, one at a time, counted.
class DcsProSdk {
  public:
    uint32_t AddRef();
    uint32_t Release();

    bool usable() const { return usable_; }
    const KpdcEntryPoints& kpdc() const { return kpdc_; }
    KPDCSession session() const { return session_; }
    uint32_t ownerThread() const { return ownerThread_; }

    // The production development's transforms (made on first use).
    ColorLibrary* colorLibrary();
    ColorTransform& rgb() { return rgb_; }
    ColorTransform& look() { return look_; }
    // The compensation transform of a profile name, loaded on first use and kept.
    ColorTransform& Compensation(const brx::cstring& name);
    bool HasCompensation(const brx::cstring& name) const {
        return profiles_.count(name.str()) != 0;
    }
    // Held around every use of the colour side: the browser's scan thread develops thumbnails
    // while the host's thread develops pictures or captures, and a colour library and its
    // transforms serve one thread at a time.
    std::mutex& colourLock() { return colourLock_; }

  private:
    friend ComPtr<DcsProSdk> GetSdk();
    DcsProSdk();
    ~DcsProSdk();

    bool usable_ = false;
    std::unique_ptr<brx::VendorLibrary> module_;
    ComPtr<ColorLibrary> colorLibrary_;
    uint32_t ownerThread_ = 0;
    std::map<std::string, std::unique_ptr<ColorTransform>> profiles_;
    ColorTransform rgb_;
    ColorTransform look_;
    std::mutex colourLock_;
    KpdcEntryPoints kpdc_;
    KPDCSession session_ = nullptr;
    std::atomic<int32_t> count_{0};
};

// The one SDK object, with a reference for the caller (it may be not usable).
ComPtr<DcsProSdk> GetSdk();

// The base of every SDK reference object: a handle the SDK filled, freed on reset.
class SdkRef {
  public:
    SdkRef();
    virtual ~SdkRef();
    SdkRef(const SdkRef&) = delete;
    SdkRef& operator=(const SdkRef&) = delete;

    virtual void SetUsable(bool on) { usable_ = on; }
    bool usable() const { return usable_; }
    int32_t lastResult() const { return lastResult_; }
    KPDCRef handle() const { return handle_; }
    DcsProSdk* sdk() const { return sdk_.get(); }

    // Frees the handle and leaves the object empty.
    void Reset();
    // For an SDK call that fills the handle: resets, and answers where the handle goes.
    KPDCRef* Fill();
    // Records the filling call's result: usable when it answered 0.
    bool Filled(int32_t result);

    // Typed attribute access (raises brx::ErrorX).
    int32_t GetInt(uint32_t attribute, uint32_t typeSet = types::kIntegral) const;
    void SetInt(uint32_t attribute, int32_t value) const;
    void SetBool(uint32_t attribute, bool value) const;
    float GetFloat(uint32_t attribute) const;
    brx::cstring GetString(uint32_t attribute) const;
    void SetString(uint32_t attribute, std::string_view text) const;
    void GetArray16(uint32_t attribute, uint16_t* values, int count) const;
    void SetArray16(uint32_t attribute, const uint16_t* values, int count) const;
    // Reads the raw bytes of an attribute whose type is in typeSet (Rect, 4CharCode ...).
    void GetBytes(uint32_t attribute, uint32_t typeSet, void* out, uint32_t size) const;
    // The attribute's type, or -1 when the SDK has no such attribute.
    int32_t TypeOf(uint32_t attribute) const;

  private:
    bool usable_ = false;
    int32_t lastResult_ = 0;
    ComPtr<DcsProSdk> sdk_;
    KPDCRef handle_ = nullptr;
};

// Connects `camera` to the camera at index (0-based); false when there is none.
bool ConnectCamera(int index, SdkRef& camera);
void FindProperty(const SdkRef& camera, const char* name, SdkRef& property);
void EnumerateProperties(const SdkRef& camera, SdkRef& iterator);
// The next element of an iterator into element; false at the end.
bool IteratorNext(const SdkRef& iterator, SdkRef& element);

class FolderVisitor {
  public:
    virtual bool VisitFile(const SdkRef& item) = 0;
    virtual bool EnterFolder(const SdkRef& iterator, const SdkRef* folder) = 0;
    virtual bool LeaveFolder(const SdkRef& iterator, const SdkRef* folder) = 0;

  protected:
    ~FolderVisitor() = default;
};
bool WalkFolder(const SdkRef& camera, const char* path, FolderVisitor& visitor);
bool DeleteItem(const SdkRef& item);

// An SDK stream: over a file (owning its descriptor) or over a camera's folder item.
class DcIo : public SdkRef {
  public:
    ~DcIo() override;
    void OpenFromFile(const char* path);
    void OpenFromItem(const SdkRef& item);
    void Read(void* buffer, uint32_t count);
    int32_t GetPosition();
    void SetPosition(int32_t position);

  private:
    int fd_ = -1;
};

// An SDK image opened from a stream; development and sampling.
class DcsProImage : public SdkRef {
  public:
    // 16-bit rows, blue-green-red, bottom row first, (6 * width + 3) & ~3 bytes each.
    void GetImageRectangle(uint16_t* buffer16, int* width, int* height, int mode,
                           IWhiteBalanceSetting* whiteBalance);
    // out: 8-bit blue-green-red rows, bottom row first, (3 * width + 3) & ~3 bytes each (a
    // DIB), for the larger of width x height and height x width. Without a readable white
    // balance the production rendering leaves out untouched.
    void DevelopProduction(uint8_t* out, int* width, int* height, int mode,
                           IWhiteBalanceSetting* whiteBalance);
    void DevelopLinear(uint8_t* out, int* width, int* height, int mode,
                       IWhiteBalanceSetting* whiteBalance);
    // No result (and no error) for a point outside 0..1.
    void SampleBalance(int resolution, double fx, double fy, float* r, float* g, float* b);
    int32_t GetCaptureWhiteBalance() const { return GetInt(kKpdcAttrCaptureWhiteBalance); }
};

void OpenImage(DcIo* stream, DcsProImage& image);

// Bytes per row of the 16-bit buffer and of the 8-bit output.
constexpr int Rows16(int n) {
    return (6 * n + 3) & ~3;
}
constexpr int Rows8(int n) {
    return (3 * n + 3) & ~3;
}

}  // namespace lumora::dcspro
