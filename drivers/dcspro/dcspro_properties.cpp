/*
 * Answers a host's questions about one camera property by reading attributes of the SDK reference
 * it wraps. Nothing is cached, so each answer asks the SDK again. The property's type decides how
 * values are counted, bounded and named. Text getters run inside Guard, while the flag, count and
 * range queries absorb SDK errors and give a fallback.
 */
#include "drivers/dcspro/dcspro_properties.h"

#include "brx/error.h"
#include "frame/boundary.h"
#include "frame/format.h"

namespace lumora::dcspro {

// Unknown values become marker text, not errors: a Bool of 2 gives "<Invalid Bool:2>".
brx::cstring DcsProProperty::ValueText(uint32_t type, int32_t value) const {
    if (type == kKpdcBool) {
        if (value == 0)
            return "False";
        if (value == 1)
            return "True";
        return Format("<Invalid Bool:%1>", value);
    }
    if (type == kKpdcEnum) {
        try {
            // The SDK names enum values through the reference itself, with the value used as the
            // attribute number.
            return ref_.GetString(uint32_t(value));
        } catch (const brx::ErrorX&) {
            return Format("<Invalid Enum:%1>", value);
        }
    }
    return Format("<Type:%1, Val:%2>", TypeName(type), value);
}

HRESULT DcsProProperty::GetName(IStringSink* out) {
    if (!out)
        return E_POINTER;
    return Guard("DcsProProperty::GetName: ",
                 [&] { return out->Set(ref_.GetString(kKpdcAttrPropDisplayName)); });
}

bool DcsProProperty::IsReadOnly() {
    try {
        return (ref_.GetInt(kKpdcAttrPropFlags, types::Bit(kKpdcUInt32)) & kKpdcPropWritable) == 0;
    } catch (const brx::ErrorX&) {
        // A property whose flags can't be read is treated as read-only.
        return true;
    }
}

uint32_t DcsProProperty::GetValueCount() {
    try {
        uint32_t type = Type();
        if (type == kKpdcBool)
            return 2;
        // Enum values run from 0 to the maximum, so a maximum of 4 means 5 values.
        if (type == kKpdcEnum)
            return uint32_t(ref_.GetInt(kKpdcAttrPropMax) + 1);
    } catch (const brx::ErrorX&) {
    }
    // Other types, and failed reads, have no countable values.
    return 0;
}

// The bounds start with low above high, an empty range, before the type is read.
bool DcsProProperty::GetRange(int32_t* low, int32_t* high) {
    if (!low || !high)
        return false;
    *low = 0x7FFFFFFF;
    *high = int32_t(0x80000001);
    try {
        uint32_t type = Type();
        if (type == kKpdcBool) {
            *low = 0, *high = 1;
            return true;
        }
        if (type == kKpdcEnum) {
            *low = 0, *high = ref_.GetInt(kKpdcAttrPropMax);
            return true;
        }
        // Bool and Enum are in this set too, so they must be handled first. Types outside it, such
        // as String or Float, have no range.
        if (types::kIntegral & types::Bit(type)) {
            *low = ref_.GetInt(kKpdcAttrPropMin);
            *high = ref_.GetInt(kKpdcAttrPropMax);
            return true;
        }
    } catch (const brx::ErrorX&) {
    }
    return false;
}

HRESULT DcsProProperty::GetValueName(IStringSink* out, uint32_t value) {
    if (!out)
        return E_POINTER;
    return Guard("DcsProProperty::GetValueName: ",
                 [&] { return out->Set(ValueText(Type(), int32_t(value))); });
}

HRESULT DcsProProperty::GetDescription(IStringSink* out) {
    if (!out)
        return E_POINTER;
    // For a Bool property the text is "Bool", in quotes, then a colon and the internal name.
    return Guard("DcsProProperty::GetDescription: ",
                 [&] { return out->Set(Format("\"%1\": %2", TypeName(Type()), InternalName())); });
}

HRESULT DcsProProperty::GetHelpText(IStringSink* out) {
    if (!out)
        return E_POINTER;
    return Guard("DcsProProperty::GetHelpText: ",
                 [&] { return out->Set(ref_.GetString(kKpdcAttrPropHelp)); });
}

}  // namespace lumora::dcspro
