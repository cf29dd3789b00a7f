// What each object offers and the values behind its capabilities.
#include "capabilities.h"

#include <cstdio>
#include <cstring>

namespace maidsim {

namespace {

// Builds the list of capabilities an object has and reads values behind them out of the world.
// CapsOf makes the list afresh on each call from the object's level, its camera and the active
// fault, so nothing here is cached, and FindCapIn looks up a single entry in it. ChildrenOf and
// FindPicture walk the cameras and pictures. FillEnumHeader and EnumBytes give the two halves of
// an enumeration read and must agree on its size.
MaidCapInfo Cap(uint32_t id, uint32_t type, uint32_t operations, const char* description) {
    MaidCapInfo c{};
    c.id = id;
    c.type = type;
    c.operations = operations;
    std::snprintf(c.description, sizeof c.description, "%s", description);
    return c;
}

// data is true for data objects alone, because StepTransfer takes the data callback from the
// object that runs the transfer.
void AddCallbackCaps(std::vector<MaidCapInfo>& caps, bool data) {
    caps.push_back(Cap(kMaidCapProgressProc, kMaidCapCallback, kMaidOpSet, "Progress"));
    caps.push_back(Cap(kMaidCapEventProc, kMaidCapCallback, kMaidOpSet, "Event"));
    if (data)
        caps.push_back(Cap(kMaidCapDataProc, kMaidCapCallback, kMaidOpSet, "Data"));
    caps.push_back(Cap(kMaidCapUiRequestProc, kMaidCapCallback, kMaidOpSet, "UI request"));
}

struct EnumName {
    uint32_t id;
    const char* description;
};
constexpr EnumName kEnumNames[] = {
    {kMaidCapExposureMode, "Exposure mode"},
    {kMaidCapShutterSpeed, "Shutter speed"},
    {kMaidCapAperture, "Aperture"},
    {kMaidCapSensitivity, "Sensitivity"},
    {kMaidCapWhiteBalance, "White balance"},
    {kMaidCapPictureSize, "Picture size"},
    {kMaidCapColorAdjust, "Color adjustment"},
};

}  // namespace

// The length of the list is part of the protocol, since GetCapInfo compares it with the count the
// client passes. A source gives 15 entries: 3 callbacks, children, name, 2 processes, 7
// enumerations and 1 range.
std::vector<MaidCapInfo> CapsOf(World& world, const Object& object) {
    std::vector<MaidCapInfo> caps;
    switch (object.type) {
        case kMaidObjectModule:
            AddCallbackCaps(caps, false);
            caps.push_back(Cap(kMaidCapChildren, kMaidCapArray, kMaidOpGet, "Children"));
            caps.push_back(Cap(kMaidCapName, kMaidCapString, kMaidOpGet, "Name"));
            if (world.fault != kMaidFaultNoModuleMode)
                caps.push_back(Cap(kMaidCapModuleMode, kMaidCapUnsigned, kMaidOpGet | kMaidOpSet,
                                   "Module mode"));
            break;
        case kMaidObjectSource: {
            AddCallbackCaps(caps, false);
            caps.push_back(Cap(kMaidCapChildren, kMaidCapArray, kMaidOpGet, "Children"));
            caps.push_back(Cap(kMaidCapName, kMaidCapString, kMaidOpGet, "Name"));
            caps.push_back(Cap(kMaidCapCapture, kMaidCapProcess, kMaidOpStart, "Capture"));
            caps.push_back(Cap(kMaidCapClearItems, kMaidCapProcess, kMaidOpStart, "Clear items"));
            Camera* camera = world.FindCamera(object.camera);
            for (const EnumName& e : kEnumNames) {
                // count comes first because [] would add an empty setting for an identifier the
                // camera lacks. Without a writable setting the entry has no set bit, and CapSet
                // refuses on that mask.
                bool writable = camera && camera->enums.count(e.id) && camera->enums[e.id].writable;
                caps.push_back(Cap(e.id, kMaidCapEnum,
                                   kMaidOpGet | (writable ? uint32_t(kMaidOpSet) : 0u),
                                   e.description));
            }
            caps.push_back(
                Cap(kMaidCapWbTune, kMaidCapRange, kMaidOpGet | kMaidOpSet, "Tune for WB auto"));
            break;
        }
        case kMaidObjectItem:
            AddCallbackCaps(caps, false);
            caps.push_back(Cap(kMaidCapChildren, kMaidCapArray, kMaidOpGet, "Children"));
            caps.push_back(Cap(kMaidCapDataTypes, kMaidCapUnsigned, kMaidOpGet, "Data types"));
            break;
        case kMaidObjectData:
            AddCallbackCaps(caps, true);
            caps.push_back(Cap(kMaidCapAcquire, kMaidCapProcess, kMaidOpStart, "Acquire"));
            break;
    }
    // Dispatch sets extraCap right after reporting a count, so the next list is one longer (16
    // instead of 15 for a source).
    if (object.extraCap)
        caps.push_back(Cap(0x8200, kMaidCapUnsigned, kMaidOpGet, "Battery level"));
    return caps;
}

// The result points into caps and is valid only while that vector lives unchanged; null means the
// object lacks the capability.
const MaidCapInfo* FindCapIn(const std::vector<MaidCapInfo>& caps, uint32_t id) {
    for (const MaidCapInfo& c : caps)
        if (c.id == id)
            return &c;
    return nullptr;
}

std::vector<uint32_t> ChildrenOf(World& world, const Object& object) {
    std::vector<uint32_t> ids;
    switch (object.type) {
        case kMaidObjectModule:
            // A disconnected camera stays in the map and is only skipped here. Open checks
            // identifiers against this list, so it refuses such a camera.
            for (auto& [id, camera] : world.cameras)
                if (camera.connected)
                    ids.push_back(id);
            break;
        case kMaidObjectSource:
            if (Camera* camera = world.FindCamera(object.camera))
                for (const Picture& p : camera->pictures) ids.push_back(p.id);
            break;
        case kMaidObjectItem:
            if (FindPicture(world, object.camera, object.id))
                ids.push_back(kMaidDataObjectImage);
            break;
        default:
            break;
    }
    return ids;
}

// The pointer goes into the camera's own list, so it must not be kept across a change to that
// list.
Picture* FindPicture(World& world, uint32_t cameraId, uint32_t item) {
    Camera* camera = world.FindCamera(cameraId);
    if (!camera)
        return nullptr;
    for (Picture& p : camera->pictures)
        if (p.id == item)
            return &p;
    return nullptr;
}

std::string EnumBytes(const EnumSetting& e) {
    std::string bytes;
    if (e.elementType == kMaidCapUnsigned) {
        bytes.resize(e.numbers.size() * 4);
        std::memcpy(bytes.data(), e.numbers.data(), bytes.size());
    } else if (e.elementSize == 1) {
        // Packed texts each keep their terminator: "A" and "BC" become 5 bytes.
        for (const std::string& t : e.texts) {
            bytes += t;
            bytes += '\0';
        }
    } else {
        bytes.assign(e.texts.size() * 256, '\0');
        // At most 255 bytes are copied into each 256-byte slot, so the zero fill always leaves a
        // terminator.
        for (size_t i = 0; i < e.texts.size(); ++i)
            std::memcpy(&bytes[i * 256], e.texts[i].data(),
                        std::min<size_t>(e.texts[i].size(), 255));
    }
    return bytes;
}

void FillEnumHeader(const EnumSetting& e, MaidEnum& out) {
    out.elementType = e.elementType;
    out.elementSize = e.elementSize;
    out.current = e.current;
    // For packed texts count is the byte length, 5 for "A" and "BC", while current remains the
    // index of a text.
    out.count = e.elementSize == 1 ? uint32_t(EnumBytes(e).size()) : e.Count();
}

}  // namespace maidsim
