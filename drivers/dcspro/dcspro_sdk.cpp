#include "drivers/dcspro/dcspro_sdk.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

#include "brx/error.h"
#include "drivers/dcspro/dcspro_log.h"

namespace lumora::dcspro {
namespace {

// Guards the shared pointer: making and destroying the one SDK object.
std::recursive_mutex& SdkLock() {
    // Built on the first call, so the lock is ready even if GetSdk runs during static
    // initialisation elsewhere.
    static std::recursive_mutex lock;
    return lock;
}
// Holds no reference of its own: the count belongs to the callers, and the last Release sets this
// back to null.
DcsProSdk* gSdk = nullptr;

uint32_t CurrentThread() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

}  // namespace

const char* TypeName(uint32_t type) {
    // Indexed by type code, in the same order as kSizes below: entry 4 is "Enum", with 4 bytes.
    static constexpr const char* kNames[] = {
        "Unknown",        "Bool",       "Int32",      "String",      "Enum", "ByteBlock", "Time",
        "GroupSeparator", "Int32Array", "Int16Array", "Float",       "Int8", "UInt8",     "Int16",
        "UInt16",         "UInt32",     "4CharCode",  "UInt16Array", "Rect"};
    return type < std::size(kNames) ? kNames[type] : "<UnknownType>";
}

// Bytes of one element, not of the whole value: an Int16Array answers 2 and a String 1. Types
// without data and codes past the table answer 0.
uint32_t TypeElementSize(uint32_t type) {
    static constexpr uint8_t kSizes[] = {0, 4, 4, 1, 4, 1, 4, 0, 4, 2, 4, 1, 1, 2, 2, 4, 4, 2, 16};
    return type < std::size(kSizes) ? kSizes[type] : 0;
}

DcsProSdk::DcsProSdk() {
    module_ = std::make_unique<brx::VendorLibrary>("DCSPro3SLR.dll",
                                                   reinterpret_cast<const void*>(&GetSdk));
    if (!module_->LoadedQ()) {
        Log("Can't load DCSPro3SLR.dll");
        ownerThread_ = CurrentThread();
        return;
    }
    KpdcEntryPoints& k = kpdc_;
    bool bound = module_->Bind({
        {"KPDCInitialize", k.Initialize},
        {"KPDCTerminate", k.Terminate},
        {"KPDCFreeRef", k.FreeRef},
        {"KPDCSetCameraAddedNotification", k.SetCameraAddedNotification},
        {"KPDCIteratorNext", k.IteratorNext},
        {"KPDCIteratorFind", k.IteratorFind},
        {"KPDCIteratorReset", k.IteratorReset},
        {"KPDCGetAttributeInfo", k.GetAttributeInfo},
        {"KPDCGetAttributeValue", k.GetAttributeValue},
        {"KPDCSetAttributeValue", k.SetAttributeValue},
        {"KPDCAllocCameraIterator", k.AllocCameraIterator},
        {"KPDCSendCommand", k.SendCommand},
        {"KPDCSetCameraEventNotification", k.SetCameraEventNotification},
        {"KPDCAllocPropertyIterator", k.AllocPropertyIterator},
        {"KPDCAllocDirectoryIterator", k.AllocDirectoryIterator},
        {"KPDCAllocDirItemByPath", k.AllocDirItemByPath},
        {"KPDCCreateDirItem", k.CreateDirItem},
        {"KPDCStartCaptureSession", k.StartCaptureSession},
        {"KPDCEndCaptureSession", k.EndCaptureSession},
        {"KPDCSetDirectoryUpdateNotification", k.SetDirectoryUpdateNotification},
        {"KPDCDeleteDirItem", k.DeleteDirItem},
        {"KPDCAllocIORef", k.AllocIORef},
        {"KPDCAllocIORefFromFileHandleRef", k.AllocIORefFromFileHandleRef},
        {"KPDCRead", k.Read},
        {"KPDCWrite", k.Write},
        {"KPDCSetPosition", k.SetPosition},
        {"KPDCGetPosition", k.GetPosition},
        {"KPDCAllocImage", k.AllocImage},
        {"KPDCGetImageRectangle", k.GetImageRectangle},
        {"KPDCSampleBalance", k.SampleBalance},
        {"KPDCSavePersistentAttributes", k.SavePersistentAttributes},
        {"KPDCCheckImage", k.CheckImage},
    });
    if (!bound) {
        Log(module_->error().view());
        return;
    }
    int32_t r = k.Initialize(1, &session_);
    usable_ = r == 0 && session_ != nullptr;
    ownerThread_ = CurrentThread();
    // The colour library is loaded with the SDK, not at the first development: the driver
    // holds this object and lets go of it, calling the colour library, as it shuts down, which
    // at a process exit without dlclose runs before the exit handlers of every library loaded
    // by the time the drivers had started, and of no library loaded after that.
    colorLibrary_.Attach(NewColorLibrary());
}

DcsProSdk::~DcsProSdk() {
    look_.Reset();
    rgb_.Reset();
    profiles_.clear();
    colorLibrary_.Reset();
}

uint32_t DcsProSdk::AddRef() {
    return uint32_t(++count_);
}

uint32_t DcsProSdk::Release() {
    std::unique_lock<std::recursive_mutex> hold(SdkLock());
    int32_t n = --count_;
    if (n != 0)
        return uint32_t(n);
    if (gSdk == this)
        gSdk = nullptr;
    // Unloading the SDK first, then the colour side, both under the lock: an SDK made anew
    // meanwhile loads the colour library only once this one has let it go.
    module_.reset();
    delete this;
    return 0;
}

ComPtr<DcsProSdk> GetSdk() {
    std::lock_guard<std::recursive_mutex> hold(SdkLock());
    if (!gSdk)
        gSdk = new DcsProSdk;
    return ComPtr<DcsProSdk>(gSdk);
}

ColorLibrary* DcsProSdk::colorLibrary() {
    if (!colorLibrary_)
        colorLibrary_.Attach(NewColorLibrary());
    // Loaded when the library is made, and again while a load failed, so that a profile put
    // in place later is found.
    if (!rgb_.xform() && !rgb_.Load(colorLibrary_.get(), kSpSelectorOutput, "DCSRGB.pf"))
        brx::ThrowError(rgb_.ErrorText().view());
    if (!look_.xform() &&
        !look_.Load(colorLibrary_.get(), kSpSelectorInput, "DCSProductLookComp.pf"))
        brx::ThrowError(look_.ErrorText().view());
    return colorLibrary_.get();
}

// Goes through colorLibrary() first, so a missing production profile raises here as well. A
// profile that fails to load is not entered in the map, and the next call tries it again. The
// returned reference stays good while other profiles are added.
ColorTransform& DcsProSdk::Compensation(const brx::cstring& name) {
    ColorLibrary* library = colorLibrary();
    auto it = profiles_.find(name.str());
    if (it == profiles_.end()) {
        auto t = std::make_unique<ColorTransform>();
        if (!t->Load(library, kSpSelectorInput, name))
            brx::ThrowError(t->ErrorText().view());
        it = profiles_.emplace(name.str(), std::move(t)).first;
    }
    return *it->second;
}

}  // namespace lumora::dcspro
