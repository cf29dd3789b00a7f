// CameraControl: the image store, capture with its retries and waits, shots, purging and
// waiting while the camera is busy.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "drivers/dcs315/dcs315_camera.h"
#include "drivers/dcs315/dcs315_log.h"
#include "drivers/dcs315/dcs315_timings.h"

namespace lumora::dcs315 {
namespace {

constexpr const char* kCard = "\\CARD0";
constexpr const char* kCardFolder = "MFLASH";

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// Answers S_FALSE and changes nothing while a command is running. Otherwise it builds a fresh
// store, points it at the card folder or at the camera's memory, and then tells the camera the
// same choice through the "saveEnable" property.
HRESULT CameraControl::SetSaveEnable(bool enable) {
    if (!IsIdle())
        return S_FALSE;
    ComPtr<IDcs315Source> store = ComPtr<IDcs315Source>::Adopt(NewDcs315Source());
    store->SetSdk(sdk());
    imageStore_ = store;
    if (enable) {
        std::string folder = std::string(kCard) + "\\" + kCardFolder;
        bool found = false;
        PdcFolder f{};
        if (sdk() && sdk()->DCFindFirstFolder(record(), kCard, &f) == S_OK) {
            // Stops at the first match. The compare is bounded by the field size, so a name that
            // fills the field without a terminator is not read past its end.
            do {
                found = std::strncmp(f.name, kCardFolder, sizeof f.name) == 0;
            } while (!found && sdk()->DCFindNextFolder(record(), &f) == S_OK);
        }
        if (!found) {
            // The reset comes before the request: an earlier signal can't pass for this folder's
            // creation, and one raised during the call is kept for the wait.
            folderChanged_.Reset();
            if (sdk())
                sdk()->DCModifyFolder(record(), folder.c_str(), 0, 0);
            if (!WaitFor(folderChanged_, Timings().folderWaitMs)) {
                Log(" SetSaveEnable: wait for create the Camera directory failed with timeout");
                return E_FAIL;
            }
        }
        store->OpenCameraFolder(this, folder.c_str());
    } else {
        store->OpenCameraMemory(this);
    }
    uint8_t value = enable ? 1 : 0;
    return SetPropertyByName("saveEnable", 1, &value);
}

// Finds the exposure time by reading the display text of the current shutter value, since the
// value itself is only a code for the property object. "1/125" gives 8 and "0.5s" gives 500. On
// failure *ms stays 0.
HRESULT CameraControl::GetShutterDelay(uint32_t* ms) {
    if (!ms)
        return E_POINTER;
    *ms = 0;
    ComPtr<IDcs315PropertyValue> shutter;
    uint32_t value = 0;
    if (GetPropertyObject("cameraShutter", shutter.Out()) != S_OK || GetShutter(&value) != S_OK)
        return E_FAIL;
    const char* text = "";
    shutter->GetValueName(int32_t(value), &text);
    Logf("get_shutter_value %s", text);
    int n = 0, d = 0;
    float seconds = 0;
    char s = 0;
    // The check on d keeps "1/0" from dividing by zero; such text also fails the next pattern,
    // because the character after the number is a slash.
    if (std::sscanf(text, "%d/%d", &n, &d) == 2 && d != 0) {
        *ms = uint32_t(1000.0 * n / d);
        return S_OK;
    }
    // "%fs" with the letter checked: a bare number is no shutter text.
    if (std::sscanf(text, "%f%c", &seconds, &s) == 2 && s == 's') {
        *ms = uint32_t(1000.0f * seconds);
        return S_OK;
    }
    return E_FAIL;
}

// With waitForShutter, success for a normal capture means that the shutter event arrived. Without
// it, the SDK's last status decides alone; the timeout case uses this form for its retry.
HRESULT CameraControl::Capture(bool waitForShutter) {
    Log(" Capture: ");
    if (!sdk())
        return E_FAIL;
    uint32_t delay = 100;
    if (waitForShutter) {
        // Cleared before the capture starts, so that only this exposure's signal can end the wait
        // below.
        shutterOpen_.Reset();
        if (GetShutterDelay(&delay) != S_OK)
            delay = 100;
    } else {
        shutterOpen_.Set();  // nothing below is to wait for the shutter
    }
    sdk()->DCCaptureImage(record());
    // Read straight after the capture call, because any later SDK call on this thread replaces the
    // status.
    uint32_t s = sdk()->GetLastStatus();
    lastStatus_ = s;
    bool waitShutter = false;
    switch (s) {
        case 0:
            Log(" -SDK_NO_ERROR- ");
            waitShutter = true;
            break;
        case kStatusCaptureTimeout: {
            Log(" -SBP_STATUS_TIMEOUT- ");
            shutterOpen_.Reset();
            Log(" --retry-- ");
            if (Capture(false) == S_OK && WaitFor(shutterOpen_, Timings().shutterWaitMs)) {
                Log(" wait after shut-OK, Capture-OK");
                return S_OK;
            }
            break;
        }
        case kStatusOutOfMemory:
        case kStatusBusTimeout:
            Log(s == kStatusOutOfMemory ? " -PSLR_OUT_OF_MEMORY- " : " -SBP_STATUS_TIMEOUT- ");
            // These two statuses are taken as passing trouble: after a pause the code goes on as
            // if the capture had started, and the shutter event shows whether it did.
            Sleep(Timings().transientWaitMs);
            waitShutter = true;
            break;
        case kStatusAgentDead:
            Log(" -SBP2_AGENT_STATE_DEAD- ");
            break;
        default:
            break;
    }
    if (waitShutter && waitForShutter) {
        Logf(" sleep while shutter delay %u", delay);
        // Sleeps through the exposure plus a tenth, so a 2000 ms shutter sleeps 2200 ms. The wait
        // that follows then need not allow for the exposure time.
        Sleep(int(delay * 1.1));
        if (WaitFor(shutterOpen_, Timings().shutterWaitMs)) {
            Log(" wait after shut-OK, Capture-OK");
            return S_OK;
        }
        Log(" wait after shut failed, Capture-failed");
        return E_FAIL;
    }
    // Reached by captures that don't wait for the shutter and by failed ones. Status 0 here is
    // success; a transient status still stands after its pause and so gives E_FAIL.
    uint32_t last = sdk()->GetLastStatus();
    Logf(" capture failed error: %x", last);
    return last == 0 ? S_OK : E_FAIL;
}

// Takes one picture into a store that Purge was first asked to empty; the result of the purge is
// not checked. A negative aperture leaves the current setting alone.
HRESULT CameraControl::MakeShut(int32_t aperture) {
    Log(" Make 1 shut: ");
    if (!sdk())
        return E_FAIL;
    Purge();
    // Must follow Purge, whose deletions raise this same event. A signal left over from them would
    // otherwise be taken for the new picture being stored.
    folderContentChanged_.Reset();
    if (aperture >= 0 && FAILED(SetAperture(uint32_t(aperture))))
        return E_FAIL;
    if (Capture(true) != S_OK || !WaitFor(folderContentChanged_, Timings().storeWaitMs)) {
        Log(" Make 1 shut: Failed");
        return E_FAIL;
    }
    Log(" make shut OK");
    uint32_t count = 0;
    bool flag = false;
    // The picture is already taken here, so a failed poll is not an error: it gives S_FALSE if
    // images were counted and S_OK if none were.
    if (PollCameraImages(&count, &flag) == S_OK)
        return S_OK;
    return count > 0 ? S_FALSE : S_OK;
}

// Takes a picture and returns it as pixels, without purging first. The caller owns the snap in
// *out, which stays null on every failure.
HRESULT CameraControl::MakeShutImage(int32_t aperture, brx::Snap** out, uint32_t imageType,
                                     uint32_t whiteBalance) {
    Log(" Make image shut: ");
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto fail = [] {
        Log(" Make image shut: Failed");
        return E_FAIL;
    };
    if (!sdk())
        return fail();
    folderContentChanged_.Reset();
    if (aperture >= 0 && FAILED(SetAperture(uint32_t(aperture))))
        return fail();
    if (Capture(true) != S_OK) {
        // One more attempt is made, and only for the capture itself; later steps fail at once.
        Log("--ReDO--");
        if (Capture(true) != S_OK)
            return fail();
    }
    Log("Capture in MakeShutImage OK");
    if (!WaitFor(folderContentChanged_, Timings().storeWaitMs))
        return fail();
    Log("Wait in MakeShutImage  OK");
    uint32_t count = 0;
    bool flag = false;
    if (PollCameraImages(&count, &flag) != S_OK || count == 0)
        return fail();
    ComPtr<ICameraImage> image = ComPtr<ICameraImage>::Adopt(NewCameraImage());
    if (image->Create(sdk(), imageStore_.get(), 0) != S_OK)
        return fail();
    Log("image.Create  in MakeShutImage OK");
    // The gains of -1 lie outside the 0 to 1 range SetProcessing accepts, so a custom white
    // balance (6) leaves the balance unset here.
    image->SetProcessing(imageType, whiteBalance, -1, -1, -1);
    uint32_t size = 0, width = 0, height = 0;
    // The row length is computed as size / height, so the size must divide evenly: 9000 bytes over
    // 10 rows give 900 per row. A zero height is refused before the division.
    if (image->GetImageSize(&size) != S_OK || image->GetWidth(&width) != S_OK ||
        image->GetHeight(&height) != S_OK || height == 0 || size % height != 0)
        return fail();
    std::unique_ptr<brx::Snap> snap;
    try {
        snap = std::make_unique<brx::Snap>(int(width), int(height), int(size / height), 3);
    } catch (...) {
        Log("Bad snap allocation in Image Peview");
        return fail();
    }
    // The snap must hold exactly what the SDK writes.
    if (snap->size() != size || image->GetImage(snap->data()) != S_OK)
        return fail();
    Log("*snap && image.GetPixels((*snap)->begin())==sOK");
    snap->flip();
    *out = snap.release();
    Log(" Make image shut: OK");
    return S_OK;
}

// Deletes the stored images and waits for the folder to change. An empty store, or one that can't
// be polled, counts as purged.
HRESULT CameraControl::Purge() {
    Log(" Purge : ");
    if (!sdk() || !imageStore_)
        return E_FAIL;
    uint32_t count = 0;
    bool flag = false;
    PdcSource* store = nullptr;
    if (imageStore_->PollImages(&count, &flag) != S_OK || count == 0 ||
        imageStore_->GetSourceRef(&store) != S_OK || !store) {
        Log("nothing to purge; OK---");
        return S_OK;
    }
    Logf(" purge %d file to be deleted", int(count));
    folderContentChanged_.Reset();
    Log(" before Delete ");
    sdk()->DCDeleteImage(store, -1, 0);
    Log(" after Delete ");
    uint32_t s = sdk()->GetLastStatus();
    // The time allowed grows with the number of images: three images get three times the per-image
    // wait.
    int wait = int(count) * Timings().purgeWaitPerImageMs;
    if (s == kStatusOutOfMemory || s == kStatusBusTimeout || s == kStatusNoCard) {
        Log(s == kStatusOutOfMemory  ? " --PSLR_OUT_OF_MEMORY-- "
            : s == kStatusBusTimeout ? " --SBR_STATUS_TIMEOUT-- "
                                     : " --PSLR_NO_CARD-- ");
        Sleep(Timings().transientWaitMs);
        // After these three statuses the deletion may still go through, so they are cleared and
        // the folder event decides the result.
        s = 0;
    }
    if (s == 0) {
        if (WaitFor(folderContentChanged_, wait)) {
            Log(" purge wait OK ---");
            // Polls again so that the store's view follows the deletion.
            imageStore_->PollImages(&count, &flag);
            return S_OK;
        }
        Log(" purge wait fail---");
        return E_FAIL;
    }
    // Any other error fails whatever happens next, but the code still gives the folder time to
    // change and polls it before returning.
    Sleep(Timings().transientWaitMs);
    WaitFor(folderContentChanged_, wait);
    Logf(" purge DeleteImages() failed; error:%x ----", s);
    imageStore_->PollImages(&count, &flag);
    return E_FAIL;
}

// Polls until the camera is idle, counting a nominal 100 ms per step whatever busyStepMs is. With
// ms = 250 the idle answer must come by the second step: the third brings the count to 300, past
// the limit. 0xFFFFFFFF is cut to 65535, so no wait is endless.
HRESULT CameraControl::WaitWhileBusy(uint32_t ms) {
    uint32_t limit = ms == 0xFFFFFFFF ? 65535 : ms;
    uint32_t elapsed = 0;
    bool busy = true;
    while (elapsed <= limit && busy) {
        Sleep(Timings().busyStepMs);
        elapsed += 100;
        // A failed query counts as busy, so a silent camera runs into the limit instead of passing
        // for idle.
        if (GetAsyncCommandBusy(&busy) != S_OK)
            busy = true;
    }
    return elapsed < limit ? S_OK : E_FAIL;
}

}  // namespace lumora::dcs315
