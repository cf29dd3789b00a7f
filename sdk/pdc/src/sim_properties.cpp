// The simulated DCS315's property set and the property block laid out as the SDK hands it.
#include <cstring>
#include <ctime>

#include "sim_state.h"

namespace pdc {
namespace {

constexpr uint8_t kRW = PDC_PROP_WRITABLE;
constexpr uint8_t kCapture = PDC_PROP_WRITABLE | PDC_PROP_CAPTURE_SET;

// The meaning of a and b depends on the type: lowest and highest value for a range, last index and
// offset of the names for an enum, and for text a is the longest length accepted.
PropertyDef Def(const char* name, const char* label, uint32_t type, uint8_t flags, int32_t a = 0,
                int32_t b = 0) {
    PropertyDef d;
    d.name = name;
    d.label = label;
    d.type = type;
    d.flags = flags;
    d.a = a;
    d.b = b;
    return d;
}

PropertyDef Enum(const char* name, const char* label, uint8_t flags,
                 std::vector<std::string> names) {
    PropertyDef d = Def(name, label, PDC_PROP_ENUM, flags);
    // The highest index allowed, so 14 names give 13. It must be read before the names are moved
    // away on the next line.
    d.a = int32_t(names.size()) - 1;
    d.names = std::move(names);
    return d;
}

PropertyState State(PropertyDef def, int32_t value, std::string text = {}) {
    PropertyState s;
    s.def = std::move(def);
    s.value = value;
    s.text = std::move(text);
    return s;
}

// The same property goes by one of two key names, depending on the style.
PropertyState ExposureMode(const char* key) {
    return State(Enum(key, "Exposure mode", kCapture,
                      {"Manual", "Program", "Aperture priority", "Shutter priority"}),
                 0);
}

}  // namespace

// Builds a fresh list whose order decides the property numbers. Style 0 has the exposure mode as
// cameraExpMode after the ISO speed, style 1 as cameraExposureMode before it, style 2 has both,
// and any other style has none. That shifts what follows: cameraIso is 0x102 in style 0 but 0x103
// in style 1.
std::vector<PropertyState> DefaultProperties(int32_t style) {
    std::vector<PropertyState> p;
    p.push_back(State(Enum("cameraShutter", "Shutter speed", kCapture,
                           {"1/4000", "1/2000", "1/1000", "1/500", "1/250", "1/125", "1/60", "1/30",
                            "1/15", "1/8", "1/4", "1/2", "1s", "2s"}),
                      6));
    p.push_back(State(Enum("cameraAperture", "Aperture", kCapture,
                           {"f/2.8", "f/4", "f/5.6", "f/8", "f/11", "f/16", "f/22"}),
                      3));
    if (style == 1 || style == 2)
        p.push_back(ExposureMode("cameraExposureMode"));
    p.push_back(State(Enum("cameraIso", "ISO speed", kCapture, {"100", "200", "400"}), 0));
    if (style == 0)
        p.push_back(ExposureMode("cameraExpMode"));
    // A separator has no key name, only its label.
    p.push_back(State(Def("", "Storage", PDC_PROP_SEPARATOR, 0), 0));
    if (style == 2)
        p.push_back(ExposureMode("cameraExpMode"));
    PropertyDef maxImages =
        Def("maxMemoryImages", "Pictures kept in memory", PDC_PROP_RANGE, kRW, 1, 8);
    p.push_back(State(maxImages, 1));
    p.push_back(State(Def("saveEnable", "Save to card", PDC_PROP_BOOLEAN, kRW), 0));
    p.push_back(State(Def("asyncCommandBusy", "Camera busy", PDC_PROP_BOOLEAN, 0), 0));
    p.push_back(State(Def("cameraOwner", "Owner", PDC_PROP_TEXT, kRW, 32), 0, "Studio"));
    p.push_back(State(Def("powerOffDelay", "Power off after", PDC_PROP_SECONDS, kRW), 30));
    // Taken once when the list is built; reading the property later gives the same time.
    p.push_back(State(Def("cameraClock", "Camera clock", PDC_PROP_SECONDS, 0),
                      int32_t(std::time(nullptr))));
    // This type has no value size, so DCGetProperty answers PDC_ERR_BAD_PARAMETER for it.
    p.push_back(State(Def("toneCurve", "Tone curve", PDC_PROP_BLOCK, 0), 0));
    p.push_back(State(Def("batteryLevel", "Battery", PDC_PROP_RANGE, 0, 0, 100), 87));
    return p;
}

// Lays out one record for each property, then the end record, then the enum names as terminated
// strings. Values are not in it, so it needs rebuilding only when the list itself changes.
void BuildPropertyBlock(Camera& camera) {
    size_t records = camera.properties.size() + 1;  // and the end record
    std::vector<uint8_t> block(records * sizeof(PdcProperty), 0);
    for (size_t i = 0; i < camera.properties.size(); ++i) {
        PropertyState& s = camera.properties[i];
        if (s.def.type == PDC_PROP_ENUM) {
            // The names start at the present end of the block. In style 0 there are 14 records, so
            // the shutter names begin at 14 * sizeof(PdcProperty); they take 72 bytes with their
            // terminators, and the aperture names begin 72 bytes later.
            s.def.b = int32_t(block.size());
            for (const std::string& n : s.def.names) {
                block.insert(block.end(), n.begin(), n.end());
                block.push_back(0);
            }
        }
    }
    // Records are written in a second pass because each enum's offset must be known first. Offsets
    // are used rather than pointers since the block may move as it grows.
    for (size_t i = 0; i < camera.properties.size(); ++i) {
        const PropertyDef& d = camera.properties[i].def;
        PdcProperty r{};
        CopyText(r.name, sizeof r.name, d.name);
        CopyText(r.label, sizeof r.label, d.label);
        // PropertyByNumber undoes this sum, so the two must change together.
        r.number = uint32_t(0x100 + i);
        r.type = d.type;
        r.flags = d.flags;
        r.a = d.a;
        r.b = d.b;
        std::memcpy(block.data() + i * sizeof(PdcProperty), &r, sizeof r);
    }
    PdcProperty end{};
    end.type = PDC_PROP_END;
    end.number = 0xFFFF;
    std::memcpy(block.data() + camera.properties.size() * sizeof(PdcProperty), &end, sizeof end);
    camera.propertyBlock = std::move(block);
}

}  // namespace pdc
