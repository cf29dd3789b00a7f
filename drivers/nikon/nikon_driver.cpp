/*
 * Brings the camera module up, turns a camera index into a camera object and takes everything down
 * again. Init must succeed before GetCamera can find any source; the sources are opened on the
 * first GetCamera and their identifiers kept in openSources_. Shutdown undoes both steps and
 * resets the flags, so that Init can run again. The work on the module runs under the binding's
 * mutex, and failures are collected as text in errorText_.
 */
#include "drivers/nikon/nikon_driver.h"

#include <iterator>

#include <lumora/frame/com_ptr.h>
#include "drivers/nikon/nikon_camera.h"
#include "frame/boundary.h"

namespace lumora::nikon {

NikonTimings& Timings() {
    static NikonTimings timings;
    return timings;
}

NikonD1XDriver::NikonD1XDriver() : binding_(std::make_shared<MaidBinding>()) {}

NikonD1XDriver::~NikonD1XDriver() {
    Shutdown();
}

// Frees the node before the library goes, and answers false so that Init can return the call
// directly. It sends no close command, which is why a failure after OpenModule goes through
// failOpen.
bool NikonD1XDriver::Fail(const char* message) {
    errorText_.Add(std::string_view(message));
    binding_->FreeModuleNode();
    binding_->UnloadModule();
    return false;
}

bool NikonD1XDriver::Init() {
    if (initialized_)
        return true;
    MaidBinding& b = *binding_;
    std::lock_guard lock(b.mutex());
    if (!b.LoadModule("D1_Mod.md3"))
        return Fail("Failed in loading \"D1 Module\".\n");
    MaidObjectRef* module = b.NewModuleNode();
    if (!module)
        return Fail("There is not enough memory.");
    if (!b.OpenModule(*module))
        return Fail("Module object can't be opened.\n");
    // From here on the module is open: a failure closes it again before unloading.
    auto failOpen = [&](const char* message) {
        b.CloseModule(*module);
        return Fail(message);
    };
    if (!b.EnumCapabilities(*module))
        return failOpen("Failed in enumeration of capabilities.");
    if (!b.SetCallbacks(*module))
        return failOpen("Failed in setting a call back function.");
    // A module that doesn't let the mode be set is accepted as it is; only a refused set is a
    // failure.
    if (MaidBinding::CapAllowed(*module, kMaidCapModuleMode, kMaidOpSet) &&
        !b.CapSet(*module, kMaidCapModuleMode, kMaidDataUnsigned, 1))
        return failOpen("Failed in setting kNkMAIDCapability_ModuleMode");
    initialized_ = true;
    return true;
}

void NikonD1XDriver::OpenSources() {
    if (sourcesOpened_ || !initialized_)
        return;
    // Set before the attempt, so a failed one isn't repeated by later GetCamera calls until
    // Shutdown resets it.
    sourcesOpened_ = true;
    MaidBinding& b = *binding_;
    MaidObjectRef* module = b.module();
    const MaidCapInfo* cap = MaidBinding::FindCap(*module, kMaidCapChildren);
    // Read in two steps: CapGet gives the count and element size, then CapGetArray fills a buffer
    // of that size. Elements must be 4 bytes, as they land in uint32_t.
    MaidArray array{};
    if (!cap || !(cap->operations & kMaidOpGet) ||
        !b.CapGet(*module, kMaidCapChildren, kMaidDataArrayPtr, &array) || array.count == 0 ||
        array.elementSize != 4) {
        errorText_.Add(std::string_view("There is no Source object"));
        return;
    }
    std::vector<uint32_t> ids(array.count);
    array.data = ids.data();
    // The count may change between the reads. With room for three, an answer of four is refused,
    // while two shrinks the list below.
    if (!b.CapGetArray(*module, kMaidCapChildren, kMaidDataArrayPtr, &array) ||
        array.count > ids.size()) {
        errorText_.Add(std::string_view("There is no Source object"));
        return;
    }
    ids.resize(array.count);
    for (uint32_t id : ids) {
        if (openSources_.count(id))
            continue;
        // An add-child event delivered during the reads may have opened it already.
        if (!MaidBinding::FindChild(*module, id) && !b.AddChild(*module, id)) {
            errorText_.Add(std::string_view("Source object can't be opened.\n"));
            // Sources opened before the failing one stay usable.
            return;
        }
        openSources_.insert(id);
    }
}

HRESULT NikonD1XDriver::GetCamera(ICamera** out, int32_t index) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return Guard("NikonD1XDriver::GetCamera: ", [&] {
        std::lock_guard lock(binding_->mutex());
        OpenSources();
        // An index past the end is no error: the answer is S_OK with a null camera.
        if (index < 0 || size_t(index) >= openSources_.size())
            return S_OK;
        // The set is ordered, so for sources 7 and 3 index 0 means 3.
        uint32_t source = *std::next(openSources_.begin(), index);
        auto* camera = MakeObject<NikonD1XCamera>(binding_, source);
        camera->StartKeepAlive();
        *out = camera;
        return S_OK;
    });
}

HRESULT NikonD1XDriver::Shutdown() {
    if (!initialized_)
        return S_OK;
    MaidBinding& b = *binding_;
    std::lock_guard lock(b.mutex());
    if (MaidObjectRef* module = b.module()) {
        for (uint32_t id : openSources_) b.RemoveChild(*module, id);
        // A failed close is only recorded; the module is unloaded all the same.
        if (!b.CloseModule(*module))
            errorText_.Add(std::string_view("Module object can not be closed.\n"));
    }
    openSources_.clear();
    sourcesOpened_ = false;
    b.UnloadModule();
    b.FreeModuleNode();
    initialized_ = false;
    return S_OK;
}

ICameraDriver* StartDriver() {
    auto driver = ComPtr<NikonD1XDriver>::Adopt(MakeObject<NikonD1XDriver>());
    if (!driver->Init())
        return nullptr;
    // Hands the one reference to the caller; on the failed path above, the ComPtr releases the
    // driver instead.
    return driver.Detach();
}

}  // namespace lumora::nikon
