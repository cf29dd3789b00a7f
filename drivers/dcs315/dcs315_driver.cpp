/*
 * Loads the Kodak SDK, opens its driver and keeps both until shutdown or destruction. StartDriver
 * creates a CameraDll, has it opened and hands out its driver view, on which GetCamera then makes
 * cameras. SDK answers are kept in one record per thread, marked with the driver's serial, so
 * threads sharing a driver don't see each other's status. Open errors are thrown and caught inside
 * OpenDriver, which logs them and returns E_FAIL.
 */
#include "drivers/dcs315/dcs315_driver.h"

#include <chrono>
#include <thread>

#include "brx/cstring.h"
#include "brx/error.h"
#include "drivers/dcs315/dcs315_camera.h"
#include "drivers/dcs315/dcs315_log.h"
#include "drivers/dcs315/dcs315_timings.h"

namespace lumora::dcs315 {
namespace {

constexpr const char* kSdkFile = "PDC_SDK.dll";

// Any address inside this library: the SDK is looked for beside it first.
const void* ThisModule() {
    return reinterpret_cast<const void*>(&ThisModule);
}

std::atomic<uint64_t> driverSerials{0};

// Each thread's last call: which driver it went to and what the SDK answered.
struct LastCall {
    // Serials start at 1, so 0 matches no driver and a thread that has made no call reads
    // kStatusNone.
    uint64_t driver = 0;
    uint32_t status = kStatusNone;
};
thread_local LastCall lastCall;

}  // namespace

// One shared instance, returned by reference: a change made through it applies to every wait that
// reads it.
Dcs315Timings& Timings() {
    static Dcs315Timings timings;
    return timings;
}

CameraDll::CameraDll() : serial_(++driverSerials) {
    Log("CameraDll::CameraDll()");
}

uint32_t CameraDll::GetLastStatus() {
    // A thread remembers one call only. After it calls a second driver, the first answers
    // kStatusNone to it.
    return lastCall.driver == serial_ ? lastCall.status : kStatusNone;
}

void CameraDll::SetStatus(uint32_t status) {
    lastCall = {serial_, status};
}

CameraDll::~CameraDll() {
    Log("CameraDll::~CameraDll()");
    Unload();
}

bool CameraDll::LoadSdk() {
    auto module = std::make_unique<brx::VendorLibrary>(kSdkFile, ThisModule());
    if (!module->LoadedQ())
        return false;
    PdcEntryPoints found;
    // Binding goes into a local table, so a partly filled one never reaches entries_.
    if (!BindEntryPoints(*module, found)) {
        // Handled at once: an SDK of another version is no SDK at all.
        Log(brx::cstring(module->missing()).Add(" not found in SDK").view());
        return false;  // the module unloads with its holder
    }
    entries_ = found;
    module_ = std::move(module);
    sdkLoaded_ = 1;
    return true;
}

// The order matters: the driver is closed through the table, the table is cleared so that later
// calls fail in Pass, and only then is the module that holds the functions let go. Calling it
// twice is harmless, since the flag and table are already cleared.
void CameraDll::Unload() {
    if (driverOpen_ && entries_.DCCloseDriver) {
        SetStatus(entries_.DCCloseDriver());
        driverOpen_ = 0;
    }
    entries_ = {};
    sdkLoaded_ = 0;
    module_.reset();
}

// S_FALSE means a command is running and nothing was tried; an already open driver gives S_OK at
// once.
HRESULT CameraDll::OpenDriver() {
    if (busy_.load())
        return S_FALSE;
    if (driverOpen_)
        return S_OK;
    try {
        if (!sdkLoaded_ && !LoadSdk())
            brx::ThrowError(brx::cstring("Unable to locate ").Add(kSdkFile).view());
        // If the call below throws, its SetStatus never runs, so this value remains and not the
        // answer of an older call.
        SetStatus(kStatusNone);
        bool thrown = false;
        try {
            SetStatus(entries_.DCOpenDriver(&openParams_, 1));
        } catch (...) {
            thrown = true;
        }
        if (thrown && !StatusOk(GetLastStatus())) {
            SetStatus(kStatusNone);
            brx::ThrowError(
                "An unhandled exeption\nhas been thrown from inside the Kodak SDK\nTry to repeat "
                "the latest operation");
        }
        uint32_t s = GetLastStatus();
        if (!StatusOk(s)) {
            // No case runs into the next, because ThrowError leaves by exception to the handler
            // below.
            switch (s) {
                case PDC_ERR_API_VERSION:
                    brx::ThrowError("API Version is incorrect");
                case PDC_ERR_NO_DRIVER:
                    brx::ThrowError("Driver object is not created");
                case PDC_ERR_CONTROL_BITS:
                    brx::ThrowError("unused fields of dwControlBits must be zero");
                case PDC_ERR_CONTROL_CHANGED:
                    brx::ThrowError("dwControlBits not same as in first call");
                default:
                    brx::ThrowError("Unknown error raised when open dcs-3XX driver");
            }
        }
        driverOpen_ = 1;
        return S_OK;
    } catch (const brx::ErrorX& e) {
        Log(e.message().view());
        // An SDK that was loaded stays loaded after a failed open, so the next attempt goes
        // straight to DCOpenDriver.
        SetStatus(kStatusNone);
        return E_FAIL;
    }
}

void CameraDll::LogCopy(bool progress, bool before) {
    Log(before ? (progress ? " before pCopyImageToFolder1 " : " before pCopyImageToFolder ")
               : (progress ? " after pCopyImageToFolder1 " : " after pCopyImageToFolder "));
}

HRESULT CameraDll::GuardCopy(bool progress, uint32_t status) {
    if (StatusOk(status))
        return S_OK;
    Logf(progress ? "\nCopyImageToFolder1() failed; error:%x"
                  : "\nCopyImageToFolder() failed; error:%x",
         status);
    switch (status) {
        case kStatusChecksum:
            Log(" -FW_CHECKSUM_ERR- ");
            return E_FAIL;
        case kStatusOutOfMemory:
        case kStatusBusTimeout:
            Log(status == kStatusOutOfMemory ? " -PSLR_OUT_OF_MEMORY- " : " -SBP_STATUS_TIMEOUT- ");
            // The camera may well have finished the transfer: the caller checks the file.
            std::this_thread::sleep_for(std::chrono::milliseconds(Timings().transientWaitMs));
            return S_OK;
        default:
            return E_FAIL;
    }
}

// Returns S_OK even when the camera can't be initialised; the caller must test *out for null. A
// camera that failed is released by its holder.
HRESULT CameraDll::GetCamera(ICamera** out, int32_t index) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto camera = ComPtr<CameraControl>::Adopt(MakeObject<CameraControl>());
    if (camera->Init(this, 1, false, index) == S_OK)
        *out = static_cast<ICamera*>(camera.Detach());
    return S_OK;
}

HRESULT CameraDll::Shutdown() {
    Unload();
    return S_OK;
}

ICameraDriver* StartDriver() {
    auto dll = ComPtr<CameraDll>::Adopt(MakeObject<CameraDll>());
    // On failure the holder drops the only reference, and the destructor unloads the SDK.
    if (dll->OpenDriver() != S_OK)
        return nullptr;
    return static_cast<ICameraDriver*>(dll.Detach());
}

}  // namespace lumora::dcs315
