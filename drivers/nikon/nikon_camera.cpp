/*
 * Drives a camera through a module reached by MaidBinding: it takes pictures, waits for them to
 * show up and saves them as JPEG. Picture operations hold the binding's mutex throughout, and
 * MakeShutImage calls MakeShut while holding it, so that mutex must be recursive. MakeShut only
 * triggers and polls; the download comes later, through Acquire, when the image is wanted. A timer
 * keeps the connection alive between operations and stands back while busy_ is set. Failure
 * messages are collected in a text with a lock of its own.
 */
#include "drivers/nikon/nikon_camera.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "brx/error.h"
#include "brx/jpeg.h"
#include "brx/path.h"
#include "drivers/nikon/nikon_private_temp.h"
#include "frame/boundary.h"

namespace lumora::nikon {

namespace {

constexpr int kPictureTimeoutMs = 10000;
// Added for each poll whatever pictureStepMs is, so the number of polls is fixed: 10000 / 400
// gives 25.
constexpr int kPictureStepCount = 400;
constexpr uint32_t kImageSize = 10000000;

// The cameras alive: the download folder is needed only while there is one.
std::mutex gCamerasMutex;
int gCameras = 0;

}  // namespace

NikonD1XCamera::NikonD1XCamera(std::shared_ptr<MaidBinding> binding, uint32_t sourceId)
    : binding_(std::move(binding)), sourceId_(sourceId) {
    // The download folder is made by the first download, not here: a camera that never
    // downloads leaves nothing behind.
    std::lock_guard lock(gCamerasMutex);
    ++gCameras;
}

// Cancel comes first, while the members DelayElapsed uses still exist. The folder is removed under
// the lock, so a camera being made at that moment waits until the removal is done.
NikonD1XCamera::~NikonD1XCamera() {
    Cancel();
    std::lock_guard lock(gCamerasMutex);
    if (--gCameras == 0)
        RemovePrivateTempFolder();
}

void* NikonD1XCamera::FindInterface(const GUID& iid) {
    return iid == ICamera::IID ? static_cast<ICamera*>(this) : nullptr;
}

void NikonD1XCamera::StartKeepAlive() {
    Schedule(brx::GetGlobalDelayServer(), Timings().keepAliveSeconds, true);
}

void NikonD1XCamera::DelayElapsed() {
    // A failing module stops the keep-alive.
    if (!KeepAlive())
        Cancel();
}

// True means the timer may go on, which includes a busy camera or an absent source; only a bad
// answer from the module gives false.
bool NikonD1XCamera::KeepAlive() {
    if (busy_)
        return true;
    // A camera operation holding the module is as good as a keep-alive.
    std::unique_lock lock(binding_->mutex(), std::try_to_lock);
    // busy_ was first read without the lock, so it is read again with the lock held.
    if (!lock.owns_lock() || busy_)
        return true;
    MaidObjectRef* source = Source();
    if (!source)
        return true;
    NoOneToAskScope noOne;
    int32_t r = binding_->Async(*source);
    if (r == kMaidResultOk || r == kMaidResultPending)
        return true;
    brx::cstring text("Async Result : ");
    text << int(r);
    AddError(text.view());
    return false;
}

// Looks the source up anew on each call. The pointer must not be kept across calls that can change
// the module's children, which is why callers fetch it again after a capture, a sleep or a
// removal.
MaidObjectRef* NikonD1XCamera::Source() {
    MaidObjectRef* module = binding_->module();
    return module ? MaidBinding::FindChild(*module, sourceId_) : nullptr;
}

// Uses errorMutex_ and not the binding's mutex, so that errors can be read while a long operation
// holds the module.
void NikonD1XCamera::AddError(std::string_view message) {
    std::lock_guard lock(errorMutex_);
    errorText_.Add(message);
}

brx::cstring NikonD1XCamera::ErrorText() {
    std::lock_guard lock(errorMutex_);
    return errorText_;
}

brx::cstring NikonD1XCamera::LastFile() const {
    brx::cstring path(lastFileBase_);
    path << lastExtension_;
    return path;
}

HRESULT NikonD1XCamera::GetName(const char** out) {
    if (!out)
        return E_POINTER;
    std::lock_guard lock(binding_->mutex());
    MaidObjectRef* source = Source();
    MaidString text{};
    if (!source || !MaidBinding::CapAllowed(*source, kMaidCapName, kMaidOpGet) ||
        MaidBinding::FindCap(*source, kMaidCapName)->type != kMaidCapString ||
        !binding_->CapGet(*source, kMaidCapName, kMaidDataStringPtr, &text)) {
        *out = nullptr;
        return E_FAIL;
    }
    // strnlen bounds the copy in case the text fills its buffer without a terminator. The
    // characters live in name_, so the pointer given out holds only until the next GetName changes
    // it.
    name_.Set(text.text, strnlen(text.text, sizeof text.text));
    *out = name_.c_str();
    return S_OK;
}

HRESULT NikonD1XCamera::GetSerialNumber(const char** out) {
    if (!out)
        return E_POINTER;
    *out = "???";
    return S_OK;
}

HRESULT NikonD1XCamera::GetImageSize(uint32_t* out) {
    if (!out)
        return E_POINTER;
    *out = kImageSize;
    return S_OK;
}

// Goes by hasImage_, which MakeShut clears: right after a shot the answer is 0 even though the
// picture has arrived.
HRESULT NikonD1XCamera::GetImageCount(uint32_t* out, uint32_t*) {
    if (!out)
        return E_POINTER;
    std::lock_guard lock(binding_->mutex());
    *out = hasImage_ ? 1 : 0;
    return S_OK;
}

// Takes no lock: MakeShut holds the binding's mutex through its wait, so locking here would hold
// the stop back until that wait is over.
HRESULT NikonD1XCamera::RequestStop() {
    // Seen by the picture poll and the download's wait, from any thread.
    stopRequested_ = true;
    return S_OK;
}

HRESULT NikonD1XCamera::CheckConnection() {
    std::lock_guard lock(binding_->mutex());
    // The module closes a source whose camera went away; a command it answers "device gone"
    // marks the camera lost as well.
    return Source() && !binding_->DeviceGone(sourceId_) ? S_OK : E_FAIL;
}

ICameraProperties* NikonD1XCamera::GetProperties() {
    if (busy_)
        brx::ThrowError("Camera is busy");
    return &properties_;
}

// Answers 1 for an error, 2 for a timeout, 3 for a picture and 4 for a stop; AnswerWait turns
// these into results and messages. A picture counts as arrived once the source's array of children
// is not empty.
int NikonD1XCamera::WaitForPicture(int timeoutMs) {
    MaidObjectRef* source = Source();
    const MaidCapInfo* children =
        source ? MaidBinding::FindCap(*source, kMaidCapChildren) : nullptr;
    if (!children || children->type != kMaidCapArray || !(children->operations & kMaidOpGet))
        return 1;
    if (timeoutMs < 1)
        return 2;
    MaidArray array{};
    for (int elapsed = 0;;) {
        // The sleep comes before the look, so even a picture already there costs one step. With a
        // timeout of 10000, the twenty-fifth empty look brings elapsed to 10000 and ends the wait
        // with 2.
        std::this_thread::sleep_for(std::chrono::milliseconds(Timings().pictureStepMs));
        elapsed += kPictureStepCount;
        if (stopRequested_)
            return 4;
        source = Source();
        if (!source || !binding_->CapGet(*source, kMaidCapChildren, kMaidDataArrayPtr, &array))
            return 1;
        if (array.count > 0)
            break;
        if (elapsed >= timeoutMs)
            return 2;
    }
    if (array.elementSize != 4)
        return 1;
    pictureArrived_ = true;
    return 3;
}

HRESULT NikonD1XCamera::AnswerWait(int waited) {
    switch (waited) {
        case 3:
            return S_OK;
        case 2:
            AddError("Timeout has elapsed and no picture arrived after capture.");
            return E_FAIL;
        case 4:
            AddError("Stopped on request while waiting for the picture.");
            return E_FAIL;
        default:
            AddError("Error has occured while waiting for picture arriving after capture.");
            return E_FAIL;
    }
}

HRESULT NikonD1XCamera::MakeShut(uint32_t) {
    std::lock_guard lock(binding_->mutex());
    // A new picture: a stop asked for during the last one is done with.
    stopRequested_ = false;
    int waited;
    {
        BusyScope busy(busy_);
        if (MaidObjectRef* source = Source()) {
            binding_->CapStartAndWait(*source, kMaidCapCapture);  // the wait below decides
            if ((source = Source()))
                binding_->Async(*source);
        }
        // Cleared before the wait, so that a later save downloads the new picture instead of
        // writing the previous one.
        hasImage_ = false;
        waited = WaitForPicture(kPictureTimeoutMs);
    }
    return AnswerWait(waited);
}

// Writes a JPEG encoded from image_, downloading the picture first if need be. With no picture the
// answer is S_FALSE, which SUCCEEDED accepts, so callers must compare with S_OK.
HRESULT NikonD1XCamera::SaveRawImageToDisk(uint32_t, const char* path) {
    if (!path)
        return E_POINTER;
    std::lock_guard lock(binding_->mutex());
    if (!hasImage_) {
        if (!pictureArrived_) {
            AddError("No picture in the camera");
            return S_FALSE;
        }
        if (!Acquire() || !image_)
            return E_FAIL;
    }
    try {
        brx::write_jpeg_snap(path, *image_, 100, 0);
    } catch (const brx::ErrorX&) {
        AddError("Error writing image file to disk");
        return E_FAIL;
    }
    return S_OK;
}

HRESULT NikonD1XCamera::MakeShutImage(uint32_t aperture, brx::Snap** out, uint32_t flag, uint32_t) {
    if (flag)
        return S_FALSE;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard lock(binding_->mutex());
    if (static_cast<ICamera*>(this)->MakeShut(aperture) != S_OK)
        return E_FAIL;
    int waited;
    {
        BusyScope busy(busy_);
        // MakeShut has already waited once; while the picture stays listed, this second wait ends
        // at its first look.
        waited = WaitForPicture(kPictureTimeoutMs);
    }
    if (AnswerWait(waited) != S_OK)
        return E_FAIL;
    if (!Acquire() || !image_)
        return E_FAIL;
    // The caller owns what it gets; the camera keeps its own for a later save.
    *out = image_->Clone().release();
    return S_OK;
}

// A missing source or a clear command that fails still answers S_OK, with the children left as
// they are.
HRESULT NikonD1XCamera::Purge() {
    std::lock_guard lock(binding_->mutex());
    BusyScope busy(busy_);
    MaidObjectRef* source = Source();
    if (!source || !binding_->CapStartAndWait(*source, kMaidCapClearItems))
        return S_OK;
    // Empties the binding's record of the children, front first, fetching the source again each
    // round. RemoveChild has to shrink the list every time for the loop to end.
    while ((source = Source()) && !source->children.empty())
        binding_->RemoveChild(*source, source->children.front()->id);
    return S_OK;
}

}  // namespace lumora::nikon
