/*
 * Keeps the camera's property table and converts values between memory and the PTP wire form. The
 * constructor fills the table, the Write methods encode from it, and Set decodes, checks and
 * stores what a host sends. Numbers of every type are held as int64_t, and the type matters again
 * only for their width and sign on the wire. Nothing here locks, so callers hold the camera mutex.
 */
#include "properties.h"

#include <algorithm>

#include "ptpip/api.h"

namespace ptpip {

bool Property::IsText() const {
    return type == kTypeString;
}

// Text properties refuse any number. In a range the steps count from the minimum: with minimum 10
// and step 5, 20 is allowed and 22 is not. A step of 0 or less means no grid and also avoids
// dividing by zero.
bool Property::Allows(int64_t v) const {
    if (IsText())
        return false;
    if (form == kFormEnumeration)
        return std::find(choices.begin(), choices.end(), v) != choices.end();
    if (form == kFormRange)
        return v >= min && v <= max && (step <= 0 || (v - min) % step == 0);
    return true;
}

// A text property without an enumeration takes any string.
bool Property::Allows(const std::string& v) const {
    if (!IsText())
        return false;
    return form != kFormEnumeration ||
           std::find(textChoices.begin(), textChoices.end(), v) != textChoices.end();
}

namespace {

// The starting value is not checked against the choices, so the caller must pass one of them.
Property Enumerated(uint16_t code, uint16_t type, int64_t value, std::vector<int64_t> choices) {
    Property p;
    p.code = code;
    p.type = type;
    p.form = kFormEnumeration;
    p.factory = p.current = value;
    p.choices = std::move(choices);
    return p;
}

// Size in bytes of a number of this type on the wire; 0 for strings and unknown types.
size_t NumberSize(uint16_t type) {
    switch (type) {
        case kTypeInt8:
        case kTypeUint8:
            return 1;
        case kTypeInt16:
        case kTypeUint16:
            return 2;
        case kTypeInt32:
        case kTypeUint32:
            return 4;
        case kTypeInt64:
        case kTypeUint64:
            return 8;
        default:
            return 0;
    }
}

bool IsSigned(uint16_t type) {
    return type == kTypeInt8 || type == kTypeInt16 || type == kTypeInt32 || type == kTypeInt64;
}

// Casting to the unsigned type keeps the low bits, so signed numbers need no writers of their own:
// -333 as a 16-bit value goes out as 0xFEB3.
void WriteNumber(uint16_t type, int64_t v, Writer& w) {
    switch (NumberSize(type)) {
        case 1:
            w.U8(uint8_t(v));
            break;
        case 2:
            w.U16(uint16_t(v));
            break;
        case 4:
            w.U32(uint32_t(v));
            break;
        default:
            w.U64(uint64_t(v));
            break;
    }
}

}  // namespace

Properties::Properties() {
    Property battery;
    battery.code = kPropBatteryLevel;
    battery.type = kTypeUint8;
    // Set answers access denied for this one; hosts can only read it.
    battery.writable = false;
    battery.form = kFormRange;
    battery.factory = battery.current = 80;
    battery.min = 0, battery.max = 100, battery.step = 1;
    props_[battery.code] = battery;

    Property size;
    size.code = kPropImageSize;
    size.type = kTypeString;
    size.form = kFormEnumeration;
    size.factoryText = size.currentText = "320x240";
    size.textChoices = {"320x240", "160x120"};
    props_[size.code] = size;

    props_[kPropWhiteBalance] =
        Enumerated(kPropWhiteBalance, kTypeUint16, kWbAutomatic,
                   {kWbAutomatic, kWbDaylight, kWbFluorescent, kWbTungsten, kWbFlash});
    // Hundredths of the f-number: 560 is f/5.6.
    props_[kPropFNumber] = Enumerated(kPropFNumber, kTypeUint16, 560, {280, 400, 560, 800, 1100});
    // 1/250, 1/125, 1/60, 1/30, 1/15 s in units of 100 us.
    props_[kPropExposureTime] =
        Enumerated(kPropExposureTime, kTypeUint32, 166, {40, 80, 166, 333, 666});
    props_[kPropExposureIndex] =
        Enumerated(kPropExposureIndex, kTypeUint16, 100, {100, 200, 400, 800, 1600});
    // Thousandths of a stop, so -667 is two thirds of a stop under. The type must be signed.
    props_[kPropExposureBiasComp] =
        Enumerated(kPropExposureBiasComp, kTypeInt16, 0, {-1000, -667, -333, 0, 333, 667, 1000});
}

const Property* Properties::Find(uint16_t code) const {
    auto it = props_.find(code);
    return it == props_.end() ? nullptr : &it->second;
}

// The writable twin of the lookup above, through which Set changes an entry in place.
Property* Properties::Find(uint16_t code) {
    auto it = props_.find(code);
    return it == props_.end() ? nullptr : &it->second;
}

std::vector<uint16_t> Properties::Codes() const {
    std::vector<uint16_t> codes;
    for (const auto& [code, p] : props_) codes.push_back(code);
    return codes;
}

// The type picks which of the two values is written; the other is ignored. They are passed
// separately from the property so that WriteDesc can send the factory value as well as the current
// one.
void Properties::WriteValue(const Property& p, int64_t value, const std::string& text,
                            Writer& w) const {
    if (p.IsText())
        w.String(text);
    else
        WriteNumber(p.type, value, w);
}

void Properties::WriteDesc(const Property& p, Writer& w) const {
    w.U16(p.code);
    w.U16(p.type);
    w.U8(p.writable ? 1 : 0);
    WriteValue(p, p.factory, p.factoryText, w);
    WriteValue(p, p.current, p.currentText, w);
    // The form byte tells the reader what follows: minimum, maximum and step for a range, a 16-bit
    // count and the values for an enumeration, nothing otherwise.
    w.U8(p.form);
    if (p.form == kFormRange) {
        WriteNumber(p.type, p.min, w);
        WriteNumber(p.type, p.max, w);
        WriteNumber(p.type, p.step, w);
    } else if (p.form == kFormEnumeration) {
        if (p.IsText()) {
            w.U16(uint16_t(p.textChoices.size()));
            for (const auto& c : p.textChoices) w.String(c);
        } else {
            w.U16(uint16_t(p.choices.size()));
            for (int64_t c : p.choices) WriteNumber(p.type, c, w);
        }
    }
}

// Checks run from existence through write access and format to the value itself, and the property
// changes only after the last one. A refused request leaves the old value in place.
uint16_t Properties::Set(uint16_t code, std::span<const uint8_t> data) {
    Property* p = Find(code);
    if (!p)
        return kDevicePropNotSupported;
    if (!p->writable)
        return kAccessDenied;
    Reader r(data);
    if (p->IsText()) {
        std::string text;
        // Bytes left over after the string make the format invalid, just as a wrong length does
        // for a number.
        if (!r.String(text) || r.left() != 0)
            return kInvalidDevicePropFormat;
        if (!p->Allows(text))
            return kInvalidDevicePropValue;
        p->currentText = text;
        return kOK;
    }
    size_t n = NumberSize(p->type);
    if (data.size() != n)
        return kInvalidDevicePropFormat;
    uint64_t raw = 0;
    // The lowest byte comes first: A6 00 00 00 gives 166.
    for (size_t i = 0; i < n; ++i) raw |= uint64_t(data[i]) << (8 * i);
    int64_t v = int64_t(raw);
    // Extends the sign of a narrow number: 0xFEB3 has bit 15 set, so all higher bits are filled
    // and it becomes -333. Eight-byte values need no extension, and shifting by 64 would be
    // undefined.
    if (IsSigned(p->type) && n < 8 && (raw >> (8 * n - 1)) & 1)
        v = int64_t(raw | ~((uint64_t(1) << (8 * n)) - 1));
    if (!p->Allows(v))
        return kInvalidDevicePropValue;
    p->current = v;
    return kOK;
}

// The table counts in units of 100 us, so 166 gives 0.0166 s. The lookup is not checked for null
// here or in the two methods below, so the constructor must keep adding these properties.
double Properties::ExposureSeconds() const {
    return double(Find(kPropExposureTime)->current) / 10000.0;
}

double Properties::FNumber() const {
    return double(Find(kPropFNumber)->current) / 100.0;
}

int Properties::Iso() const {
    return int(Find(kPropExposureIndex)->current);
}

}  // namespace ptpip
