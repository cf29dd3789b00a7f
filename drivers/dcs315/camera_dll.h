// CameraDll: the binding of the Kodak PDC SDK ("PDC_SDK.dll", libPDC_SDK.so here) and the
// "Kodak DCS315 Camera" driver object the hardware registry creates. It loads the SDK,
// resolves its 57 entry points, opens the SDK's driver and passes every call through,
// recording the SDK's raw status. Its driver view makes one CameraControl per camera number.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <lumora/hardware/camera_interfaces.h>
#include "brx/autolib.h"
#include "drivers/dcs315/dcs315_sdk.h"
#include "frame/object.h"

namespace lumora::dcs315 {

// The entry points in resolution order: DCOpenDriver, DCCloseDriver, then slots 5 to 59.
enum EntryIndex : int {
    kDCOpenDriver,
    kDCCloseDriver,
#define LUMORA_PDC_INDEX(name, params, args) k##name,
    LUMORA_PDC_SLOT_ENTRY_POINTS(LUMORA_PDC_INDEX)
#undef LUMORA_PDC_INDEX
        kEntryCount
};
static_assert(kEntryCount == 57);

// The entry points' names, by EntryIndex.
const char* EntryName(int index);

class CameraDll final : public Object<CameraDll, IDcs315Sdk, ICameraDriver> {
  public:
    CameraDll();

    // The status of the calling thread's last call into this driver: the browser's scan
    // threads and the camera share the driver, and each reads what its own call answered.
    uint32_t GetLastStatus() override;
    HRESULT OpenDriver() override;

#define LUMORA_PDC_OVERRIDE(name, params, args)                  \
    HRESULT name params override {                               \
        return Pass<name##_t>(k##name, LUMORA_PDC_UNPAREN args); \
    }
#define LUMORA_PDC_UNPAREN(...) __VA_ARGS__
    LUMORA_PDC_SLOT_ENTRY_POINTS(LUMORA_PDC_OVERRIDE)
#undef LUMORA_PDC_OVERRIDE
#undef LUMORA_PDC_UNPAREN

    uint32_t TryBeginCommand() override {
        return busy_.exchange(1) ? 1 : 0;
    }
    uint32_t EndCommand() override {
        return busy_.exchange(0) ? 0 : 1;
    }
    uint32_t IsIdle() override {
        return busy_.load() ? 0 : 1;
    }

    // ICameraDriver
    HRESULT GetCamera(ICamera** out, int32_t index) override;
    bool IsUnlocked() override {
        return IsIdle() == 1;
    }
    HRESULT Shutdown() override;

    bool driverOpen() const {
        return driverOpen_;
    }
    bool sdkLoaded() const {
        return sdkLoaded_;
    }

  private:
    ~CameraDll() override;

    // Loads the SDK and resolves every entry point; false (nothing kept) when one is missing.
    bool LoadSdk();
    void Unload();
    // The copy operations' guard: transient statuses are waited out and count as done.
    HRESULT GuardCopy(int index, uint32_t status);
    static void LogCopy(int index, bool before);

    template <class Fn, class... Args>
    HRESULT Pass(int index, Args... args) {
        auto fn = reinterpret_cast<Fn>(entry_[index]);
        if (!fn) {
            SetStatus(kStatusNone);  // the SDK is not loaded (or was shut down)
            return E_FAIL;
        }
        bool copy = index == kDCCopyImageToFolder || index == kDCCopyImageToFolderWithProgressCB;
        if (copy)
            LogCopy(index, true);
        uint32_t status = fn(args...);
        SetStatus(status);
        if (copy) {
            LogCopy(index, false);
            return GuardCopy(index, status);
        }
        return StatusOk(status) ? S_OK : E_FAIL;
    }

    void SetStatus(uint32_t status);

    uint8_t driverOpen_ = 0;
    uint8_t sdkLoaded_ = 0;
    // Names this driver in each thread's record of its last call (an address may be reused
    // by a later driver).
    const uint64_t serial_;
    std::atomic<uint8_t> busy_{0};
    PdcDriverParams openParams_{1, 7, 0, 27};
    std::unique_ptr<brx::AutoLib> module_;
    void* entry_[kEntryCount] = {};
};

// Makes the driver and opens it; null (and nothing kept) when the SDK cannot be opened.
ICameraDriver* StartCameraDll();

}  // namespace lumora::dcs315
