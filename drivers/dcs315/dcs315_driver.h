// CameraDll: the binding of the Kodak PDC SDK ("PDC_SDK.dll", libPDC_SDK.so here) and the
// "Kodak DCS315 Camera" driver object the hardware registry creates. It loads the SDK,
// resolves its 57 entry points, opens the SDK's driver and passes every call through,
// recording the SDK's raw status. Its driver view makes one CameraControl per camera number.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>

#include <lumora/hardware/camera_interfaces.h>
#include "drivers/dcs315/dcs315_sdk.h"
#include "frame/object.h"

namespace lumora::dcs315 {

class CameraDll final : public Object<CameraDll, IDcs315Sdk, ICameraDriver> {
  public:
    CameraDll();

    // The status of the calling thread's last call into this driver: the browser's scan
    // threads and the camera share the driver, and each reads what its own call answered.
    uint32_t GetLastStatus() override;
    HRESULT OpenDriver() override;

#define LUMORA_PDC_OVERRIDE(name, params, args)                      \
    HRESULT name params override {                                   \
        return Pass<&PdcEntryPoints::name>(LUMORA_PDC_UNPAREN args); \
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
    HRESULT GuardCopy(bool progress, uint32_t status);
    static void LogCopy(bool progress, bool before);

    // Whether two entry-point members are the same one (members of distinct types never are).
    template <auto A, auto B>
    static constexpr bool SameEntry() {
        if constexpr (std::is_same_v<decltype(A), decltype(B)>)
            return A == B;
        else
            return false;
    }

    template <auto Entry, class... Args>
    HRESULT Pass(Args... args) {
        auto fn = entries_.*Entry;
        if (!fn) {
            SetStatus(kStatusNone);  // the SDK is not loaded (or was shut down)
            return E_FAIL;
        }
        constexpr bool progress =
            SameEntry<Entry, &PdcEntryPoints::DCCopyImageToFolderWithProgressCB>();
        constexpr bool copy = progress || SameEntry<Entry, &PdcEntryPoints::DCCopyImageToFolder>();
        if (copy)
            LogCopy(progress, true);
        uint32_t status = fn(args...);
        SetStatus(status);
        if (copy) {
            LogCopy(progress, false);
            return GuardCopy(progress, status);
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
    std::unique_ptr<brx::VendorLibrary> module_;
    PdcEntryPoints entries_;
};

// "Kodak DCS315 Camera" for the registry: the driver, opened, with one reference; null (and
// nothing kept) when the SDK cannot be opened.
ICameraDriver* StartDriver();

}  // namespace lumora::dcs315
