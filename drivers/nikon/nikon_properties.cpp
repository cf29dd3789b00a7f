// The camera's eight settings: four in the main list, three in the second, and the white
// balance tuning range that only GetProperty answers.
#include <cstring>

#include "brx/error.h"
#include "drivers/nikon/nikon_camera.h"
#include "frame/boundary.h"

namespace lumora::nikon {

namespace {

// Reads and writes the camera's settings through MAID capabilities and offers them to the host. A
// table ties a capability identifier to a name and a kind, and the kind picks the path: an
// enumeration is read as a list of names with a current index, a range as numbers. The host's
// calls look the identifier up, take the binding's mutex and go on to ReadProperty or
// WriteProperty, which take no lock themselves. Module events may change the source tree, so both
// look the node up again between some of their module calls.
struct Setting {
    uint32_t id;
    const char* name;
    PropertyKind kind;
};
constexpr Setting kSettings[] = {
    {kMaidCapShutterSpeed, "Shutter Speed", PropertyKind::kEnumeration},
    {kMaidCapAperture, "Aperture", PropertyKind::kEnumeration},
    {kMaidCapSensitivity, "Sensitivity", PropertyKind::kEnumeration},
    {kMaidCapExposureMode, "Exposure Mode", PropertyKind::kEnumeration},
    {kMaidCapWhiteBalance, "White Balance Mode", PropertyKind::kEnumeration},
    {kMaidCapPictureSize, "Picture Size", PropertyKind::kEnumeration},
    {kMaidCapColorAdjust, "Color Adjustment", PropertyKind::kEnumeration},
    {kMaidCapWbTune, "Tune for WBAuto", PropertyKind::kRange},
};
// The order matters to the host: PropertyId answers the entry at the host's index, so 2 means
// kMaidCapSensitivity. The bound of 4 there must follow the length of this list.
constexpr uint32_t kMainList[] = {kMaidCapShutterSpeed, kMaidCapAperture, kMaidCapSensitivity,
                                  kMaidCapExposureMode};
constexpr uint32_t kSecondList[] = {kMaidCapWhiteBalance, kMaidCapPictureSize, kMaidCapColorAdjust};

// Null for an identifier outside the table. The host's calls test for that before they lock,
// because ReadProperty uses the result unchecked.
const Setting* FindSetting(uint32_t id) {
    for (const Setting& s : kSettings)
        if (s.id == id)
            return &s;
    return nullptr;
}

std::string NumberName(uint32_t cap, uint32_t value) {
    static constexpr const char* kExposureModes[] = {"Program", "Aperture", "Speed", "Manual"};
    brx::cstring text;
    // Mode 2 gives "Speed"; 7 is past the table and gives "ExposureMode 7".
    if (cap == kMaidCapExposureMode)
        return value < 4 ? kExposureModes[value] : text.Format("ExposureMode %u", value).str();
    // The number is shown signed: 0xFFFFFFFE becomes "Value=-2".
    if (cap == kMaidCapColorAdjust)
        return text.Format("Value=%d", int(value)).str();
    // An element without a known text still gets an entry, so that indexes into the name list keep
    // matching the camera's.
    return "Undefined String";
}

// ElementNames relies on these shapes: it copies four bytes per number, takes element size 1 as
// packed texts and any other text size as slots of 256 bytes. A new shape needs a branch there
// too.
bool KnownShape(const MaidEnum& e) {
    return (e.elementType == kMaidCapUnsigned && e.elementSize == 4) ||
           (e.elementType == kMaidCapString && (e.elementSize == 1 || e.elementSize == 256));
}

// The element names of an enumeration whose elements have been read into bytes.
std::vector<std::string> ElementNames(uint32_t cap, const MaidEnum& e, const std::string& bytes) {
    std::vector<std::string> names;
    if (e.elementType == kMaidCapUnsigned) {
        for (uint32_t i = 0; i < e.count; ++i) {
            uint32_t v;
            // Copied rather than cast, because the bytes of a string need not be aligned for a
            // uint32_t.
            std::memcpy(&v, bytes.data() + 4 * i, 4);
            names.push_back(NumberName(cap, v));
        }
    } else if (e.elementSize == 1) {
        // Packed: each text ends with a zero; a last text without one ends with the bytes.
        for (size_t at = 0; at < bytes.size();) {
            // "Fine\0Basic" is cut at 4, giving "Fine"; the next search starts at 5, finds no zero
            // and takes "Basic" up to the end at 10. Two zeros in a row give an empty name.
            size_t end = bytes.find('\0', at);
            if (end == std::string::npos)
                end = bytes.size();
            names.emplace_back(bytes, at, end - at);
            at = end + 1;
        }
    } else {
        for (uint32_t i = 0; i < e.count; ++i) {
            const char* text = bytes.data() + 256 * size_t(i);
            // A text that fills its slot has no zero; the limit keeps the scan from running into
            // the next slot.
            names.emplace_back(text, strnlen(text, 256));
        }
    }
    return names;
}

int32_t RangeCurrent(const MaidRange& r) {
    // Fewer than two steps have no step to divide by: the value stands alone.
    if (r.steps < 2)
        return int32_t(r.value);
    // The step index is scaled onto the bounds: with -3 to 3 in 7 steps, index 5 gives -3 + 6 * 5
    // / 6 = 2.
    return int32_t(r.lower + (r.upper - r.lower) * r.stepIndex / (r.steps - 1));
}

}  // namespace

// The caller holds the binding's mutex and has checked that the identifier is in the table.
// Failures are raised, so a returned value is complete.
PropertyValue NikonD1XCamera::ReadProperty(uint32_t id) {
    const Setting* setting = FindSetting(id);
    MaidObjectRef* source = Source();
    const MaidCapInfo* cap = source ? MaidBinding::FindCap(*source, id) : nullptr;
    PropertyValue value;
    value.name = setting->name;
    value.kind = setting->kind;
    // cap is null both when there is no source and when the source lacks the capability.
    if (!cap || !(cap->operations & kMaidOpGet))
        brx::ThrowError(std::string("Can't read the camera's ") + setting->name);
    if (setting->kind == PropertyKind::kRange) {
        MaidRange r{};
        if (cap->type != kMaidCapRange || !binding_->CapGet(*source, id, kMaidDataRangePtr, &r))
            brx::ThrowError(std::string("Can't read the camera's ") + setting->name);
        value.current = RangeCurrent(r);
        value.lower = int32_t(r.lower);
        value.upper = int32_t(r.upper);
        return value;
    }
    // Takes two calls: the first tells the count and element size, the second fills the elements
    // into a buffer made to that size.
    MaidEnum e{};
    if (cap->type != kMaidCapEnum || !binding_->CapGet(*source, id, kMaidDataEnumPtr, &e))
        brx::ThrowError(std::string("Can't read the camera's ") + setting->name);
    if (!KnownShape(e))
        brx::ThrowError(std::string("Unsupported value type of ") + setting->name);
    // Widened before multiplying, so that a large count cannot wrap in 32 bits. The string must
    // not be resized while e.data points into it.
    std::string bytes(size_t(e.count) * e.elementSize, '\0');
    e.data = bytes.data();
    // The first call may have changed the tree, so the node is looked up again instead of reusing
    // the old pointer.
    if (!(source = Source()) || !binding_->CapGetArray(*source, id, kMaidDataEnumPtr, &e))
        brx::ThrowError(std::string("Can't read the camera's ") + setting->name);
    value.valueNames = ElementNames(id, e, bytes);
    // An index into valueNames, not the element's own number.
    value.current = int32_t(e.current);
    return value;
}

void NikonD1XCamera::WriteProperty(uint32_t id, int32_t value) {
    const Setting* setting = FindSetting(id);
    if (!setting)
        brx::ThrowError("Unsupported property type");
    MaidObjectRef* source = Source();
    const MaidCapInfo* cap = source ? MaidBinding::FindCap(*source, id) : nullptr;
    bool writable = cap && (cap->operations & kMaidOpSet);
    std::string failed = std::string("Can't set the camera's ") + setting->name;
    if (setting->kind == PropertyKind::kRange) {
        // A range that can't be set is left as it is without an error, so SetProperty still
        // answers S_OK; an enumeration raises below.
        if (!writable)
            return;
        MaidRange r{};
        if (!binding_->CapGet(*source, id, kMaidDataRangePtr, &r))
            brx::ThrowError(failed);
        if (r.steps < 2) {
            r.value = value;
        } else if (r.upper > r.lower) {
            // The inverse of RangeCurrent: with -3 to 3 in 7 steps, value 2 gives 5 * 6 / 6 =
            // index 5.
            double index = (value - r.lower) * (r.steps - 1) / (r.upper - r.lower);
            // Tested before the conversion, since a negative or too large double has no defined
            // uint32_t value.
            if (index < 0 || index > r.steps - 1)
                brx::ThrowError(failed + ": the value is out of range");
            r.stepIndex = uint32_t(index);
        } else {
            // Without a width between the bounds the formula above would divide by zero.
            r.stepIndex = 0;
        }
        if (!(source = Source()) ||
            !binding_->CapSet(*source, id, kMaidDataRangePtr, reinterpret_cast<intptr_t>(&r)))
            brx::ThrowError(failed);
        return;
    }
    if (!writable)
        brx::ThrowError("This property is read only");
    PropertyValue now = ReadProperty(id);
    // An enumeration is set by index: with five names, 0 to 4 pass. The list is read anew because
    // the camera's choices decide the limit.
    if (value < 0 || size_t(value) >= now.valueNames.size())
        brx::ThrowError(failed + ": the value is out of range");
    MaidEnum e{};
    if (!(source = Source()) || !binding_->CapGet(*source, id, kMaidDataEnumPtr, &e))
        brx::ThrowError(failed);
    e.current = uint32_t(value);
    if (!binding_->CapSet(*source, id, kMaidDataEnumPtr, reinterpret_cast<intptr_t>(&e)))
        brx::ThrowError(failed);
}

HRESULT NikonCameraProperties::QueryInterface(const GUID& iid, void** out) {
    if (!out)
        return E_POINTER;
    if (iid == ICameraProperties::IID) {
        *out = static_cast<ICameraProperties*>(this);
        // The reference is counted on the camera, so holding this interface keeps the camera
        // alive.
        AddRef();
        return S_OK;
    }
    return camera_.QueryInterface(iid, out);
}

uint32_t NikonCameraProperties::AddRef() {
    return camera_.AddRef();
}

uint32_t NikonCameraProperties::Release() {
    return camera_.Release();
}

uint32_t NikonCameraProperties::PropertyId(int32_t commonId) {
    return commonId >= 0 && commonId < 4 ? kMainList[commonId] : uint32_t(-1);
}

HRESULT NikonCameraProperties::GetPropertyIds(IntArray** out, int32_t set) {
    if (!out)
        return E_POINTER;
    // A set other than 0 or 1 gives an empty array and S_OK.
    auto* ids = new IntArray;
    if (set == 0)
        for (uint32_t id : kMainList) ids->Append(int32_t(id));
    else if (set == 1)
        for (uint32_t id : kSecondList) ids->Append(int32_t(id));
    *out = ids;
    return S_OK;
}

HRESULT NikonCameraProperties::GetProperty(IUnknown** out, uint32_t id) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // An unknown identifier is no error here: the host gets S_OK with a null pointer and must test
    // the pointer.
    if (!FindSetting(id))
        return S_OK;
    // Held over the whole read, which takes several module calls that belong together.
    std::lock_guard lock(camera_.binding_->mutex());
    // The property interface itself: hosts use it through the shared property shape.
    *out = static_cast<ICameraProperty*>(MakeObject<NikonProperty>(camera_.ReadProperty(id)));
    return S_OK;
}

HRESULT NikonCameraProperties::GetPropertyText(IStringSink* out, uint32_t) {
    return SetString(out, "<Undefined>");
}

int32_t NikonCameraProperties::GetPropertyCurrent(uint32_t id) {
    if (!FindSetting(id))
        return -1;
    std::lock_guard lock(camera_.binding_->mutex());
    return camera_.ReadProperty(id).current;
}

HRESULT NikonCameraProperties::SetProperty(uint32_t id, int32_t value) {
    if (!FindSetting(id))
        brx::ThrowError("Unsupported property type");
    std::lock_guard lock(camera_.binding_->mutex());
    camera_.WriteProperty(id, value);
    return S_OK;
}

}  // namespace lumora::nikon
