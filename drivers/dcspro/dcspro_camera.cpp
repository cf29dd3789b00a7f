/*
 * Takes pictures with one camera, collects them as the SDK reports them, develops or saves them,
 * and reads and writes the camera's properties. StartCapture sends the command and sets a trap;
 * the SDK's event callback fills the trap and moves it to images_, while WaitForImage sleeps until
 * that has happened or the time is up. trapLock_ guards trap_, imageLock_ guards images_ and
 * maxImageSize_, and resolvedLock_ guards the counter that wakes waits. Where the first two are
 * held together, trapLock_ is taken first. Init registers the callback and builds the property
 * tables, so it has to run before either is used.
 */
#include "drivers/dcspro/dcspro_camera.h"

#include <algorithm>

#include "brx/error.h"
#include "brx/file.h"
#include "brx/log.h"
#include "brx/timer.h"
#include "drivers/dcspro/dcspro_log.h"
#include "drivers/dcspro/dcspro_timings.h"
#include "frame/boundary.h"
#include "frame/format.h"
#include "pictures/settings.h"

namespace lumora::dcspro {
namespace {

// The place in this array is the common identifier that PropertyId takes: 0 is cameraShutter, 3 is
// cameraExposureMode. Reordering the names would change what callers get.
constexpr const char* kCommonNames[] = {"cameraShutter", "cameraAperture", "cameraIso",
                                        "cameraExposureMode"};

// Deletes every file and folder it is shown, files before their folder.
class PurgeVisitor final : public FolderVisitor {
  public:
    bool VisitFile(const SdkRef& item) override {
        DeleteItem(item);
        return true;
    }
    bool EnterFolder(const SdkRef&, const SdkRef*) override { return true; }
    // The walk may come without a folder reference; then there is nothing to delete and the answer
    // is still true.
    bool LeaveFolder(const SdkRef&, const SdkRef* folder) override {
        return folder ? VisitFile(*folder) : true;
    }
};

}  // namespace

// The SDK holds this object's address as the callback context, so the events are taken off before
// any member is destroyed.
HWCamera::~HWCamera() {
    RemoveEvents();
    properties_.clear();
}

void HWCamera::RemoveEvents() {
    if (eventsRegistered_) {
        eventsRegistered_ = false;
        camera_.sdk()->kpdc().SetCameraEventNotification(camera_.handle(), nullptr, this);
    }
}

void HWCamera::RequireInitialised(const char* what) const {
    if (!camera_.usable())
        brx::ThrowError(std::string(what) + " not initialized");
}

// Can run again: the tables are emptied first and identifiers start at 0 once more. A refused
// event registration does not stop it; it only leaves eventsRegistered_ false, so that
// RemoveEvents has nothing to undo.
void HWCamera::Init() {
    RequireInitialised("Camera");
    const KpdcEntryPoints& k = camera_.sdk()->kpdc();
    eventsRegistered_ = k.SetCameraEventNotification(camera_.handle(), &EventCallback, this) == 0;
    model_ = camera_.GetString(kKpdcAttrModel);
    serial_ = camera_.GetString(kKpdcAttrSerial);
    properties_.clear();
    set0_.Clear();
    set1_.Clear();
    common_.clear();
    std::map<std::string, int32_t> names;
    for (int32_t i = 0; i < 4; ++i) names[kCommonNames[i]] = i;
    SdkRef iterator;
    EnumerateProperties(camera_, iterator);
    for (;;) {
        // A new object for each round, because IteratorNext fills the reference inside it. The one
        // made for the round that finds nothing is dropped at the break.
        auto property = ComPtr<DcsProProperty>::Adopt(MakeObject<DcsProProperty>());
        if (!IteratorNext(iterator, property->ref()))
            break;
        // The identifier is the property's index in properties_, taken before the append: the
        // first property gets 0. PropertyAt relies on this. Set 0 lists every property, set 1
        // those that carry the short-list flag.
        int32_t id = int32_t(properties_.size());
        DcsProProperty& added = *properties_.emplace_back(std::move(property));
        set0_.Append(id);
        if (added.ref().GetInt(kKpdcAttrPropFlags, types::Bit(kKpdcUInt32)) & kKpdcPropShortList)
            set1_.Append(id);
        auto it = names.find(added.InternalName().str());
        if (it != names.end()) {
            common_[it->second] = id;
            // A name is taken out once matched, so if two properties share it the first keeps the
            // common identifier.
            names.erase(it);
        }
    }
}

// The text is copied by its length and need not end in a zero; null or a length of 0 gives an
// empty path. Events other than the two below are ignored.
void HWCamera::EventCallback(KPDCRef, int32_t event, const char* text, int32_t length,
                             void* context) {
    brx::cstring path;
    if (text && length > 0)
        path = brx::cstring(text, size_t(length));
    auto* self = static_cast<HWCamera*>(context);
    if (event == kKpdcEventImageAdded)
        self->ImageAdded(path);
    else if (event == kKpdcEventImageDeleted)
        self->ImageDeleted(path);
}

// Works on its own shared pointer to the trap, so trapLock_ is free while GetImage fetches the
// data and a deletion or a time-out can cancel the trap meanwhile.
void HWCamera::ImageAdded(const brx::cstring& path) {
    std::shared_ptr<ImageTrap> t;
    {
        std::lock_guard<std::recursive_mutex> hold(trapLock_);
        t = trap_;
    }
    if (!t) {
        Log("Unexpected image added: '" + path.str() + "'");
        return;
    }
    bool ok = t->GetImage(camera_, path);
    {
        std::lock_guard<std::recursive_mutex> hold(trapLock_);
        Log("**** RemoveTrap");
        // The pending trap may have been cancelled during the transfer, and a new capture may have
        // set another one. The comparison keeps that newer trap in place.
        if (trap_ == t)
            trap_.reset();
    }
    if (!ok) {
        Log("Image skipped: '" + t->name().str() + "'");
        TrapResolved();
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> hold(imageLock_);
        images_.push_back(t);
        // The largest picture so far: StartCapture empties images_ but leaves this figure alone,
        // so GetImageSize can answer with no picture held.
        maxImageSize_ = std::max(maxImageSize_, int32_t(t->data().size()));
    }
    // Only now: a wait woken between the trap's clearing and the append would find no image.
    TrapResolved();
}

// Counts up instead of setting a flag, so nothing has to be reset and several waits can each
// compare with the number they read. Both ends of a trap, filled or cancelled by a deletion, come
// through here.
void HWCamera::TrapResolved() {
    {
        std::lock_guard<std::mutex> hold(resolvedLock_);
        ++resolved_;
    }
    resolvedCv_.notify_all();
}

void HWCamera::ImageDeleted(const brx::cstring& path) {
    bool cancelled = false;
    {
        std::lock_guard<std::recursive_mutex> hold(trapLock_);
        if (trap_ && trap_->name() == path) {
            trap_->Cancel();
            trap_.reset();
            cancelled = true;
        }
    }
    if (cancelled) {
        TrapResolved();
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> hold(imageLock_);
        // Searches from the newest and removes one match. With three pictures i takes 2, 1, 0;
        // with none the test fails at once, before the unsigned index is used.
        for (size_t i = images_.size(); i-- > 0;) {
            if (images_[i]->name() == path) {
                images_.erase(images_.begin() + ptrdiff_t(i));
                return;
            }
        }
    }
    Log("Unexpected image deleted: '" + path.str() + "'");
}

// The text belongs to the camera: the pointer holds until Init replaces model_ or the camera goes.
HRESULT HWCamera::GetName(const char** out) {
    if (!out)
        return E_POINTER;
    if (!camera_.usable())
        return E_FAIL;
    *out = model_.c_str();
    return S_OK;
}

HRESULT HWCamera::GetSerialNumber(const char** out) {
    if (!out)
        return E_POINTER;
    if (!camera_.usable())
        return E_FAIL;
    *out = serial_.c_str();
    return S_OK;
}

// Both locks stay held to the end. An image event that the event thread brings in right after the
// command waits in ImageAdded for trapLock_ and so finds the trap set below. When the command is
// refused no trap is set, and the next capture is not turned away as busy.
void HWCamera::StartCapture() {
    RequireInitialised("HWCamera");
    std::lock_guard<std::recursive_mutex> trapHold(trapLock_);
    if (trap_)
        brx::ThrowError("Camera is busy");
    std::lock_guard<std::recursive_mutex> imageHold(imageLock_);
    images_.clear();
    // The answer is not looked at: a purge that fails does not stop the capture.
    static_cast<ICamera*>(this)->Purge();
    SdkRef folder, save, count;
    FindProperty(camera_, "storageFolderName", folder);
    FindProperty(camera_, "saveEnable", save);
    FindProperty(camera_, "maxMemoryImages", count);
    // Set before the command so that the capture runs under them. "MEMORY" is also the folder that
    // Purge empties.
    folder.SetString(kKpdcAttrPropValue, "MEMORY");
    save.SetBool(kKpdcAttrPropValue, false);
    count.SetInt(kKpdcAttrPropValue, 10);
    int32_t r = camera_.sdk()->kpdc().SendCommand(camera_.handle(), kKpdcCommandCapture);
    if (r != 0) {
        brx::cstring text("SendCommand Error: ");
        text << int(r);
        brx::ThrowError(text.view());
    }
    trap_ = std::make_shared<ImageTrap>();
}

// Returns once the command is accepted, without the picture. SaveRawImageToDisk does the waiting
// when it is called afterwards.
HRESULT HWCamera::MakeShut(uint32_t) {
    return Guard("", "Unknown Error", [&] {
        brx::TempErrorPrefix prefix("MakeShut: ");
        StartCapture();
        return S_OK;
    });
}

// Waits while a trap is pending, then gives the newest picture; with no trap it does so at once.
// Null means that none is held, for example because the awaited one was skipped or deleted. The
// time-out is compared in seconds: 2500 ms becomes 2.5.
std::shared_ptr<ImageTrap> HWCamera::WaitForImage() {
    const DcsProTimings timings = Timings();
    const double timeout = timings.imageWaitMs / 1000.0;
    std::shared_ptr<ImageTrap> late;
    for (;;) {
        // Read before the trap: news that comes after this look ends the sleep below.
        uint64_t seen = 0;
        {
            std::lock_guard<std::mutex> hold(resolvedLock_);
            seen = resolved_;
        }
        std::shared_ptr<ImageTrap> t;
        {
            std::lock_guard<std::recursive_mutex> hold(trapLock_);
            t = trap_;
        }
        if (!t)
            break;
        if (t->Elapsed() > timeout) {
            late = t;
            break;
        }
        t.reset();
        // At most one poll's sleep, so that the time-out is looked at as often as before; the
        // event thread's news ends it early.
        std::unique_lock<std::mutex> hold(resolvedLock_);
        resolvedCv_.wait_for(hold, std::chrono::milliseconds(timings.imagePollMs),
                             [&] { return resolved_ != seen; });
    }
    if (late) {
        std::lock_guard<std::recursive_mutex> hold(trapLock_);
        // Looked at again under the lock, as the event thread may have dealt with the trap since
        // the loop ended. In that case nothing is raised and the answer comes from images_.
        if (trap_ == late) {
            late->Cancel();
            trap_.reset();
            brx::ThrowError("Image waiting timed out");
        }
    }
    std::lock_guard<std::recursive_mutex> hold(imageLock_);
    return images_.empty() ? nullptr : images_.back();
}

HRESULT HWCamera::MakeShutImage(uint32_t, brx::Snap** out, uint32_t imageType,
                                uint32_t whiteBalance) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Refused before anything is captured, with the result already set to null.
    if (imageType == image_type::kProduction16 || imageType == image_type::kLinear16)
        return E_NOTIMPL;
    return Guard("", "Enexpected Error.", [&] {
        brx::TempErrorPrefix prefix("MakeShutImage: ");
        StartCapture();
        // The shared pointer keeps the picture's data alive during development, even if another
        // capture empties images_.
        std::shared_ptr<ImageTrap> image = WaitForImage();
        if (!image)
            brx::ThrowError("No images on Camera");
        DcsProImage developed;
        OpenImage(image->stream(), developed);
        int width = developed.GetInt(kKpdcAttrWidth, types::Bit(kKpdcUInt16));
        int height = developed.GetInt(kKpdcAttrHeight, types::Bit(kKpdcUInt16));
        // Developed into room for either orientation (the SDK may hand the picture back
        // turned), then into a Snap of the size it came in.
        std::vector<uint8_t> pixels;
        // A failed allocation leaves pixels empty, as does a picture of size 0, so both end in the
        // one error below.
        try {
            pixels.resize(std::max(size_t(Rows8(width)) * height, size_t(Rows8(height)) * width));
        } catch (const std::bad_alloc&) {
        }
        if (pixels.empty())
            brx::ThrowError("Can't allocate image");
        auto setting = ComPtr<IWhiteBalanceSetting>::Adopt(NewWhiteBalanceSetting());
        ChoicesOf(setting.get())->SetValue(whiteBalance);
        // Handed over by address, so that the develop call can change them; the Snap takes its
        // size from them afterwards. Types other than kLinear8 take the production path.
        int w = width, h = height;
        if (imageType == image_type::kLinear8)
            developed.DevelopLinear(pixels.data(), &w, &h, 0, setting.get());
        else
            developed.DevelopProduction(pixels.data(), &w, &h, 0, setting.get());
        auto snap = std::make_unique<brx::Snap>(w, h, Rows8(w), 3);
        // Copies as many bytes as the Snap holds, which leaves out the spare room kept for the
        // other orientation. The caller gets the Snap only after this copy.
        std::copy_n(pixels.data(), snap->size(), snap->data());
        *out = snap.release();
        return S_OK;
    });
}

// Starts no capture: it waits for the pending picture or takes the newest one held. savedAs is
// noted after CloseX, so a write that raises leaves it unchanged.
HRESULT HWCamera::SaveRawImageToDisk(uint32_t, const char* path) {
    if (!path)
        return E_POINTER;
    return Guard("", "Unknown Error", [&] {
        brx::TempErrorPrefix prefix("SaveRawImageToDisk: ");
        if (!*path)
            brx::ThrowError("Invalid output file name");
        RequireInitialised("HWCamera");
        std::shared_ptr<ImageTrap> image = WaitForImage();
        if (!image)
            brx::ThrowError("No images on Camera");
        if (image->data().empty())
            brx::ThrowError("Empty image");
        brx::WinFile file;
        file.OpenWriteX(path);
        file.WriteX(image->data().data(), image->data().size());
        file.CloseX();
        image->savedAs = path;
        return S_OK;
    });
}

// Tests the link by changing a property and reading it back: 10 is written as 11, 100 as 99, so
// the value written always differs from the one read. The old value is not put back; StartCapture
// sets its own before each capture.
HRESULT HWCamera::CheckConnection() {
    return Guard("", "Unknown Error", [&] {
        RequireInitialised("Object");
        SdkRef count;
        FindProperty(camera_, "maxMemoryImages", count);
        int32_t v = count.GetInt(kKpdcAttrPropValue);
        count.SetInt(kKpdcAttrPropValue, v < 100 ? v + 1 : v - 1);
        int32_t w = count.GetInt(kKpdcAttrPropValue);
        return w != v ? S_OK : E_FAIL;
    });
}

HRESULT HWCamera::GetImageSize(uint32_t* out) {
    if (!out)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(imageLock_);
    *out = uint32_t(maxImageSize_);
    return S_OK;
}

// The picture still awaited counts as one, so the answer is 1 right after a capture starts. Both
// locks are held so that the list and the trap are read together.
HRESULT HWCamera::GetImageCount(uint32_t* out, uint32_t* flag) {
    if (!out || !flag)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> trapHold(trapLock_);
    std::lock_guard<std::recursive_mutex> imageHold(imageLock_);
    *out = uint32_t(images_.size()) + (trap_ ? 1 : 0);
    return S_OK;
}

// Turns a raised brx::ErrorX into a log line and E_FAIL. StartCapture calls this with its locks
// held, so the walk must not wait for another thread that needs them.
HRESULT HWCamera::Purge() {
    if (!camera_.usable())
        return E_FAIL;
    try {
        brx::RealTimer timer("***>>> --- Purge:");
        Log("***<<< --- Purge.");
        PurgeVisitor visitor;
        return WalkFolder(camera_, "MEMORY", visitor) ? S_OK : E_FAIL;
    } catch (const brx::ErrorX& e) {
        Log(e.message().view());
        return E_FAIL;
    }
}

ICameraProperties* HWCamera::GetProperties() {
    RequireInitialised("Camera");
    return this;
}

// The identifier is unsigned, so a negative number passed in becomes a huge one and is refused
// here. The reference holds until Init rebuilds the tables.
DcsProProperty& HWCamera::PropertyAt(uint32_t id) {
    if (id >= properties_.size()) {
        brx::cstring text("Invalid Hardware Property ID: ");
        text << unsigned(id);
        brx::ThrowError(text.view());
    }
    return *properties_[id];
}

// Raises when the camera listed no property of the matching name, as well as for numbers outside 0
// to 3.
uint32_t HWCamera::PropertyId(int32_t commonId) {
    RequireInitialised("Camera");
    auto it = common_.find(commonId);
    if (it == common_.end()) {
        brx::cstring text("Unknown common property ");
        text << int(commonId);
        brx::ThrowError(text.view());
    }
    return uint32_t(it->second);
}

HRESULT HWCamera::GetPropertyIds(IntArray** out, int32_t set) {
    RequireInitialised("Camera");
    if (!out)
        return E_POINTER;
    if (set != 0 && set != 1) {
        brx::cstring text("Unknown Property Set type: ");
        text << int(set);
        brx::ThrowError(text.view());
    }
    *out = new IntArray(set == 0 ? set0_ : set1_);
    return S_OK;
}

// Detach hands a reference of its own to the caller, so the property outlives a rebuilt table. An
// unknown identifier raises before the output is written.
HRESULT HWCamera::GetProperty(IUnknown** out, uint32_t id) {
    RequireInitialised("Camera");
    if (!out)
        return E_POINTER;
    *out = ComPtr<IUnknown>(static_cast<IDcsProProperty*>(&PropertyAt(id))).Detach();
    return S_OK;
}

// The property's type picks both how the value is read and how it is written out. Types without a
// case of their own give their name in angle brackets instead of an error.
HRESULT HWCamera::GetPropertyText(IStringSink* out, uint32_t id) {
    RequireInitialised("Camera");
    if (!out)
        return E_POINTER;
    DcsProProperty& p = PropertyAt(id);
    const SdkRef& r = p.ref();
    uint32_t type = p.Type();
    brx::cstring text;
    switch (type) {
        case kKpdcBool:
        case kKpdcEnum:
            text = p.ValueText(type, r.GetInt(kKpdcAttrPropValue));
            break;
        case kKpdcTime:
            text << r.GetInt(kKpdcAttrPropValue, types::Bit(kKpdcTime)) << " sec.";
            break;
        case kKpdcInt32:
        case kKpdcInt8:
        case kKpdcUInt8:
        case kKpdcInt16:
        case kKpdcUInt16:
        case kKpdcUInt32:
            // The integer in decimal (UInt32 as unsigned).
            if (type == kKpdcUInt32)
                text << unsigned(r.GetInt(kKpdcAttrPropValue));
            else
                text << r.GetInt(kKpdcAttrPropValue);
            break;
        case kKpdcString:
            text = r.GetString(kKpdcAttrPropValue);
            break;
        case kKpdcGroupSeparator:
            text = "------------------------------";
            break;
        case kKpdcFloat:
            text << double(r.GetFloat(kKpdcAttrPropValue));
            break;
        case kKpdc4CharCode: {
            uint32_t v = uint32_t(r.GetInt(kKpdcAttrPropValue, types::Bit(kKpdc4CharCode)));
            // The highest byte comes first: 0x41424344 gives {ABCD}. The length of 4 is passed
            // along because the array has no ending zero.
            const char chars[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
            text << "{" << std::string_view(chars, 4) << "}";
            break;
        }
        case kKpdcRect: {
            // Starts as zeros and is filled in the order top, left, bottom, right.
            int32_t v[4] = {0, 0, 0, 0};
            r.GetBytes(kKpdcAttrPropValue, types::Bit(kKpdcRect), v, sizeof v);
            text << "Top:" << v[0] << " Left:" << v[1] << " Bottom:" << v[2] << " Right:" << v[3];
            break;
        }
        default:
            text << "<" << TypeName(type) << ">";
            break;
    }
    return out->Set(text);
}

int32_t HWCamera::GetPropertyCurrent(uint32_t id) {
    RequireInitialised("Camera");
    return PropertyAt(id).ref().GetInt(kKpdcAttrPropValue);
}

// The display name goes in front of errors until the method returns, so a failed write names its
// property too. The read-only test comes before the write, and nothing is sent for such a
// property.
HRESULT HWCamera::SetProperty(uint32_t id, int32_t value) {
    RequireInitialised("Camera");
    DcsProProperty& p = PropertyAt(id);
    brx::cstring name;
    {
        brx::cstring display = p.ref().GetString(kKpdcAttrPropDisplayName);
        name << display << ": ";
    }
    brx::TempErrorPrefix prefix(name.view());
    if (p.IsReadOnly())
        brx::ThrowError("Property is Read Only");
    p.ref().SetInt(kKpdcAttrPropValue, value);
    return S_OK;
}

}  // namespace lumora::dcspro
