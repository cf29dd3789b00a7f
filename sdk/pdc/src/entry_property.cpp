// Entry points for camera properties.
#include <algorithm>
#include <cstring>

#include "sim_state.h"

using namespace pdc;

namespace {

// The record as it stands in the camera's property block.
void FillRecord(const Camera& c, size_t index, PdcProperty* out) {
    // The index is not checked here. It may equal properties.size(), which is the end record, so
    // the block must hold one record more than there are properties and must be rebuilt whenever
    // the properties are replaced.
    std::memcpy(out, c.propertyBlock.data() + index * sizeof(PdcProperty), sizeof *out);
}

// Gives the exact byte count a caller must pass for a value. Zero marks a type without a
// transferable value, which both DCGetProperty and DCSetProperty refuse. They handle text before
// asking, because text may be passed with other sizes.
uint32_t ValueSize(const PropertyDef& d) {
    switch (d.type) {
        case PDC_PROP_BOOLEAN:
            return 1;
        case PDC_PROP_RANGE:
        case PDC_PROP_ENUM:
        case PDC_PROP_SECONDS:
            return 4;
        case PDC_PROP_TEXT:
            return uint32_t(d.a);
        default:
            return 0;
    }
}

int32_t CurrentValue(const Camera& c, const PropertyState& p) {
    // The busy state is worked out from the clock on every read, so it ends by itself when
    // busyUntil passes. The stored value of this property is not consulted.
    if (p.def.name == "asyncCommandBusy")
        return Clock::now() < c.busyUntil ? 1 : 0;
    return p.value;
}

}  // namespace

PDC_EXPORT PdcStatus DCFindFirstProperty(PdcSource* camera, PdcProperty* property) try {
    return OnCamera("DCFindFirstProperty", {Arg(camera), Arg(property)}, camera,
                    CameraRecords::kCameraSourceOnly,
                    [&](Call&, Camera& c, SourceEntry&) -> PdcStatus {
                        if (!property)
                            return PDC_ERR_BAD_PARAMETER;
                        // The cursor belongs to the camera, not to the source, so starting a
                        // search here also restarts one under way through another source of the
                        // same camera.
                        c.propertyCursor = 0;
                        FillRecord(c, 0, property);
                        c.propertyCursor = 1;
                        return PDC_OK;
                    });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCFindNextProperty(PdcSource* camera, PdcProperty* property) try {
    return OnCamera("DCFindNextProperty", {Arg(camera), Arg(property)}, camera,
                    CameraRecords::kCameraSourceOnly,
                    [&](Call&, Camera& c, SourceEntry&) -> PdcStatus {
                        if (!property)
                            return PDC_ERR_BAD_PARAMETER;
                        // The end record (type 8) comes last; searching beyond it finds nothing.
                        if (c.propertyCursor > c.properties.size())
                            return PDC_ERR_NOT_FOUND;
                        // With 3 properties, records 0 to 2 are followed by the end record at 3,
                        // which is still handed out. The cursor is then 4, and the next call is
                        // refused by the check above.
                        FillRecord(c, c.propertyCursor++, property);
                        return PDC_OK;
                    });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCGetPropertyList(PdcSource* camera, uint32_t* count,
                                       const uint8_t** block) try {
    return OnCamera("DCGetPropertyList", {Arg(camera), Arg(count), Arg(block)}, camera,
                    CameraRecords::kCameraSourceOnly,
                    [&](Call&, Camera& c, SourceEntry&) -> PdcStatus {
                        if (!count || !block)
                            return PDC_ERR_BAD_PARAMETER;
                        *count = uint32_t(c.properties.size());
                        *block = c.propertyBlock.data();
                        // The count leaves out the end record, although the block contains it. The
                        // pointer leads into the camera's own storage: the caller must not free
                        // it, and it goes stale when the block is rebuilt, as
                        // sim_set_property_style does.
                        return PDC_OK;
                    });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCGetPropertyStructByName(PdcSource* camera, PdcProperty* property) try {
    return OnCamera(
        "DCGetPropertyStructByName", {Arg(camera), Arg(property)}, camera,
        CameraRecords::kCameraSourceOnly, [&](Call&, Camera& c, SourceEntry&) -> PdcStatus {
            if (!property)
                return PDC_ERR_BAD_PARAMETER;
            // The structure is both input and output. The name is copied out first because
            // FillRecord overwrites the whole structure, and strnlen bounds the read in case the
            // name fills its field without a terminator.
            std::string name(property->name, strnlen(property->name, sizeof property->name));
            if (name.empty())
                return PDC_ERR_NOT_FOUND;
            // The index found in properties also serves for the block, so both must keep the same
            // order. If no name matches, the caller's structure is left untouched.
            for (size_t i = 0; i < c.properties.size(); ++i) {
                if (c.properties[i].def.name == name) {
                    FillRecord(c, i, property);
                    return PDC_OK;
                }
            }
            return PDC_ERR_NOT_FOUND;
        });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCGetProperty(PdcSource* camera, uint32_t number, uint32_t size,
                                   void* value) try {
    return OnCamera("DCGetProperty", {Arg(camera), number, size, Arg(value)}, camera,
                    CameraRecords::kCameraSourceOnly,
                    [&](Call&, Camera& c, SourceEntry&) -> PdcStatus {
                        PropertyState* p = c.PropertyByNumber(number);
                        if (!p)
                            return PDC_ERR_NOT_FOUND;
                        if (!value)
                            return PDC_ERR_BAD_PARAMETER;
                        if (p->def.type == PDC_PROP_TEXT) {
                            if (size == 0)
                                return PDC_ERR_BAD_PARAMETER;
                            // Text takes any buffer size except 0, unlike the other types, whose
                            // size must match exactly.
                            CopyText(static_cast<char*>(value), size, p->text);
                            return PDC_OK;
                        }
                        uint32_t need = ValueSize(p->def);
                        // A boolean asked for with 4 bytes is refused, just as a range asked for
                        // with 1 byte is.
                        if (need == 0 || size != need)
                            return PDC_ERR_BAD_PARAMETER;
                        int32_t v = CurrentValue(c, *p);
                        // Comparing with zero before narrowing matters: a stored 256 cast straight
                        // to one byte would read as 0, while this gives 1.
                        if (need == 1)
                            *static_cast<uint8_t*>(value) = uint8_t(v != 0);
                        else
                            std::memcpy(value, &v, 4);
                        return PDC_OK;
                    });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCSetProperty(PdcSource* camera, uint32_t number, uint32_t size,
                                   const void* value) try {
    return OnCamera(
        "DCSetProperty", {Arg(camera), number, size, Arg(value)}, camera,
        CameraRecords::kCameraSourceOnly, [&](Call&, Camera& c, SourceEntry&) -> PdcStatus {
            PropertyState* p = c.PropertyByNumber(number);
            if (!p)
                return PDC_ERR_NOT_FOUND;
            // Tested before the value pointer and size, so a read-only property answers
            // PDC_ERR_READ_ONLY even when those are wrong.
            if (!(p->def.flags & PDC_PROP_WRITABLE))
                return PDC_ERR_READ_ONLY;
            if (!value)
                return PDC_ERR_BAD_PARAMETER;
            if (p->def.type == PDC_PROP_TEXT) {
                const char* text = static_cast<const char*>(value);
                // The text needs no terminator, since the read stops at the smaller of the
                // caller's size and the property's capacity. With size 40 and capacity 32, at most
                // 32 characters are kept and the rest is dropped without an error. A size of 0
                // clears the text.
                if (!p->ignoreWrites)
                    p->text.assign(text,
                                   strnlen(text, std::min<uint32_t>(size, uint32_t(p->def.a))));
                return PDC_OK;
            }
            uint32_t need = ValueSize(p->def);
            if (need == 0 || size != need)
                return PDC_ERR_BAD_PARAMETER;
            int32_t v = 0;
            // Any non-zero byte counts as true and is stored as 1.
            if (need == 1)
                v = *static_cast<const uint8_t*>(value) != 0;
            else
                std::memcpy(&v, value, 4);
            // A value the camera cannot take is refused, as the real camera does.
            if (p->def.type == PDC_PROP_ENUM && (v < 0 || v > p->def.a))
                return PDC_ERR_BAD_PARAMETER;
            // Both ends are allowed: with a = 1 and b = 5, 5 is taken and 6 refused. An enum runs
            // from 0 to a, also inclusive. Seconds are stored without a range check.
            if (p->def.type == PDC_PROP_RANGE && (v < p->def.a || v > p->def.b))
                return PDC_ERR_BAD_PARAMETER;
            // An ignored write has passed the same checks and still reports success, so only
            // reading the value back shows that it did not take. The property block is not rebuilt
            // here; the find and list calls go on giving the records as built.
            if (!p->ignoreWrites)
                p->value = v;
            return PDC_OK;
        });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)
