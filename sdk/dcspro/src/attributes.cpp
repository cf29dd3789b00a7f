// Attribute values: typed byte strings checked against their type, size and range.
#include <cstring>

#include "sim_state.h"

namespace dcspro {

uint32_t ElementSize(uint32_t type) {
    static constexpr uint8_t kSizes[] = {0, 4, 4, 1, 4, 1, 4, 0, 4, 2, 4, 1, 1, 2, 2, 4, 4, 2, 16};
    // Codes beyond the table give 0, which IntOf takes to mean that there is no scalar to read.
    return type < std::size(kSizes) ? kSizes[type] : 0;
}

bool Integral(uint32_t type) {
    switch (type) {
        case kKpdcBool:
        case kKpdcInt32:
        case kKpdcEnum:
        case kKpdcTime:
        case kKpdcInt8:
        case kKpdcUInt8:
        case kKpdcInt16:
        case kKpdcUInt16:
        case kKpdcUInt32:
        case kKpdc4CharCode:
            return true;
        default:
            return false;
    }
}

Attr StringAttr(const std::string& text, bool writable) {
    Attr a;
    a.type = kKpdcString;
    a.bytes.assign(text.begin(), text.end());
    // The terminator is part of the stored value and of the size reported: "abc" takes 4 bytes.
    a.bytes.push_back(0);
    a.writable = writable;
    return a;
}

namespace {

bool Signed(uint32_t type) {
    return type == kKpdcInt8 || type == kKpdcInt16 || type == kKpdcInt32 || type == kKpdcTime;
}

// The caller must make sure that p holds a whole element; sizes other than 1 and 2 read four
// bytes. memcpy is used because p need not be aligned. The byte 0xFF reads as -1 for kKpdcInt8 and
// as 255 for kKpdcUInt8.
int64_t ReadScalar(uint32_t type, const uint8_t* p) {
    switch (ElementSize(type)) {
        case 1:
            return Signed(type) ? int64_t(int8_t(p[0])) : int64_t(p[0]);
        case 2: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return Signed(type) ? int64_t(int16_t(v)) : int64_t(v);
        }
        default: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return Signed(type) ? int64_t(int32_t(v)) : int64_t(v);
        }
    }
}

}  // namespace

Attr IntAttr(uint32_t type, int64_t value, bool writable) {
    Attr a;
    a.type = type;
    a.bytes.resize(ElementSize(type));
    // Only the low 32 bits are kept, so the type's element must not exceed four bytes. A value of
    // -1 in a 16-bit type stores FF FF, which reads back as -1 or 65535 depending on the type's
    // sign.
    uint32_t v = static_cast<uint32_t>(value);
    std::memcpy(a.bytes.data(), &v, a.bytes.size());  // little-endian host
    a.writable = writable;
    return a;
}

Attr Array16Attr(const uint16_t* values, int count, bool writable) {
    Attr a;
    a.type = kKpdcUInt16Array;
    a.bytes.resize(2 * static_cast<size_t>(count));
    std::memcpy(a.bytes.data(), values, a.bytes.size());
    a.writable = writable;
    return a;
}

int64_t IntOf(const Attr& a) {
    return a.bytes.size() >= ElementSize(a.type) && ElementSize(a.type)
               ? ReadScalar(a.type, a.bytes.data())
               : 0;
}

std::string StringOf(const Attr& a) {
    std::string s(a.bytes.begin(), a.bytes.end());
    // Cuts at the first null, so the stored terminator does not become part of the text.
    if (size_t z = s.find('\0'); z != std::string::npos)
        s.resize(z);
    return s;
}

KPDCStatus GetInfo(const Attrs& attrs, uint32_t attribute, uint32_t* type, uint32_t* size) {
    auto it = attrs.find(attribute);
    if (it == attrs.end())
        return kKpdcErrNoAttribute;
    if (type)
        *type = it->second.type;
    if (size)
        *size = static_cast<uint32_t>(it->second.bytes.size());
    return kKpdcOk;
}

KPDCStatus GetValue(const Attrs& attrs, uint32_t attribute, uint32_t* size, void* buffer) {
    // A null buffer is allowed only with a size of 0, which is how a caller asks for the length.
    if (!size || (!buffer && *size))
        return kKpdcErrBadArgument;
    auto it = attrs.find(attribute);
    if (it == attrs.end())
        return kKpdcErrNoAttribute;
    const std::vector<uint8_t>& b = it->second.bytes;
    // Nothing is copied when the buffer is too small. For a 4-byte value and a size of 0, size
    // becomes 4 and the caller can call again with enough room.
    if (*size < b.size()) {
        *size = static_cast<uint32_t>(b.size());
        return kKpdcErrAttributeType;
    }
    if (!b.empty())
        std::memcpy(buffer, b.data(), b.size());
    *size = static_cast<uint32_t>(b.size());
    return kKpdcOk;
}

KPDCStatus SetValue(Attrs& attrs, uint32_t attribute, uint32_t type, uint32_t size,
                    const void* buffer) {
    auto it = attrs.find(attribute);
    if (it == attrs.end())
        return kKpdcErrNoAttribute;
    Attr& a = it->second;
    if (type != a.type || (size && !buffer))
        return kKpdcErrAttributeType;
    if (!a.writable)
        return kKpdcErrReadOnly;
    const auto* p = static_cast<const uint8_t*>(buffer);
    if (a.type == kKpdcString || a.type == kKpdcByteBlock) {
        a.bytes.assign(p, p + size);
        if (a.type == kKpdcString) {
            // Cuts at the first null and then adds exactly one, so the caller may count the
            // terminator or not. The input "ab\0cd" is stored as "ab\0".
            a.bytes.erase(std::find(a.bytes.begin(), a.bytes.end(), 0), a.bytes.end());
            a.bytes.push_back(0);
        }
        return kKpdcOk;
    }
    // Types other than strings and byte blocks keep the length they were created with.
    if (size != a.bytes.size())
        return kKpdcErrAttributeType;
    // The range applies to single integers only; other fixed-size values are checked for size
    // alone. Both limits are allowed values.
    if (Integral(a.type) && size == ElementSize(a.type)) {
        int64_t v = ReadScalar(a.type, p);
        if (a.type == kKpdcBool && v != 0 && v != 1)
            return kKpdcErrRange;
        if (a.ranged && (v < a.low || v > a.high))
            return kKpdcErrRange;
    }
    // The old value is overwritten only after the checks, so a refused call leaves it unchanged.
    std::memcpy(a.bytes.data(), p, size);
    return kKpdcOk;
}

}  // namespace dcspro
