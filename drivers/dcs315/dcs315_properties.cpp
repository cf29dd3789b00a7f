/*
 * Turns the PDC SDK's property records into names, ranges, sizes and texts, along two separate
 * paths. Dcs315PropertyList walks a block of records in memory and makes a Dcs315PropertyValue for
 * each one asked for, reporting errors as result codes. PropertyTables lists a camera's properties
 * through the SDK, numbers them in that order, and reads, writes and prints values by that number,
 * throwing on errors; Build has to run before its other methods find anything. Names of enumerated
 * values are not copied in either path but point into the block, which must outlive the objects.
 */
#include "drivers/dcs315/dcs315_properties.h"

#include <locale.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <lumora/frame/string_sink.h>
#include "brx/error.h"
#include "frame/string_set.h"

namespace lumora::dcs315 {
namespace {

constexpr const char* kFalse = "False";
constexpr const char* kTrue = "True";

// The SDK's fields have a fixed size and may be filled to the last byte without a closing zero, so
// the search for the end stops at n.
std::string_view Field(const char* p, size_t n) {
    return std::string_view(p, strnlen(p, n));
}

// Marks the end of a record block. A record that has just one of the two texts is still a real
// one.
bool BothEmpty(const PdcProperty& r) {
    return KeyName(r).empty() && Label(r).empty();
}

HRESULT Out(IStringSink* sink, std::string_view text) {
    if (!sink)
        return E_POINTER;
    // Set alone: a host's sink need implement nothing else.
    brx::cstring copy;
    // A view need not end in a zero, while the sink takes a C string; the copy supplies the
    // terminator.
    copy.Set(text.data(), text.size());
    return sink->Set(copy.c_str());
}

[[noreturn]] void Raise(const char* text, int64_t number) {
    brx::cstring m(text);
    m << number;
    brx::ThrowError(m.view());
}

// The index-th of the zero-terminated texts that start at offset b of the block.
const char* NthName(const uint8_t* block, int32_t offset, int32_t index) {
    // Texts of different lengths lie back to back, so each one before the wanted text must be
    // stepped over. For "A", "BC", "D" and index 2, p moves by 2 and then by 3 bytes. Nothing here
    // marks the end of the list: the caller has to check the index.
    const char* p = reinterpret_cast<const char*>(block) + offset;
    for (int32_t i = 0; i < index; ++i) p += std::strlen(p) + 1;
    return p;
}

// The user's default locale (the environment's, as setlocale with an empty name takes it),
// made once and kept for the life of the process. The process locale is the host's: it is
// never switched, also because scan threads format texts meanwhile.
locale_t UserLocale() {
    // A local static is initialised once even when several threads arrive together, so no lock is
    // needed.
    static const locale_t locale = [] {
        // Creation fails when the environment names a locale the system does not have; the "C"
        // locale then takes its place.
        locale_t user = newlocale(LC_ALL_MASK, "", locale_t(0));
        return user ? user : newlocale(LC_ALL_MASK, "C", locale_t(0));
    }();
    return locale;
}

void FormatInUserLocale(char* out, size_t size, const char* format, const std::tm& time) {
    // The plain call, which follows the process locale, is left for the case that neither locale
    // could be made.
    if (locale_t locale = UserLocale())
        strftime_l(out, size, format, &time, locale);
    else
        std::strftime(out, size, format, &time);
}

}  // namespace

// The view points into r, so it must not be kept longer than the record.
std::string_view KeyName(const PdcProperty& r) {
    return Field(r.name, sizeof r.name);
}
std::string_view Label(const PdcProperty& r) {
    return Field(r.label, sizeof r.label);
}

// --- Dcs315Property ---

HRESULT Dcs315Property::GetName(IStringSink* out) {
    // The name given out is the readable label; the key that Build matches against is KeyName.
    return Out(out, Label(record));
}

// The result tells whether the value is an integer at all. Either pointer may be null, and
// PropertyTables passes two nulls to use the method purely as that test.
bool Dcs315Property::GetRange(int32_t* low, int32_t* high) {
    // The starting values are the wrong way round on purpose of the default case: for types
    // without a range low stays above high, so no number lies between them.
    int32_t lo = 2147483647, hi = -2147483647;
    bool integral = true;
    switch (record.type) {
        case PDC_PROP_BOOLEAN:
            lo = 0, hi = 1;
            break;
        case PDC_PROP_RANGE:
            lo = record.a, hi = record.b;
            break;
        case PDC_PROP_ENUM:
            // Three names give 0 to 2. An enumeration without names gives 0 to -1, an empty range.
            lo = 0, hi = int32_t(names.size()) - 1;
            break;
        case PDC_PROP_SECONDS:
            lo = -2147483647, hi = 2147483647;
            break;
        default:
            integral = false;
            break;
    }
    if (low)
        *low = lo;
    if (high)
        *high = hi;
    return integral;
}

HRESULT Dcs315Property::GetValueName(IStringSink* out, uint32_t index) {
    // A bad index yields a text instead of an error. PropertyText relies on this for values the
    // camera reports outside the list: -1 arrives here as 4294967295.
    if (index >= names.size())
        return Out(out, "Invalid index");
    return Out(out, std::string_view(names[index].first, names[index].second));
}

HRESULT Dcs315Property::GetDescription(IStringSink* out) {
    return Out(out, "");
}
HRESULT Dcs315Property::GetHelpText(IStringSink* out) {
    return Out(out, "");
}

void Dcs315Property::BuildValueNames(const uint8_t* block) {
    names.clear();
    if (record.type == PDC_PROP_BOOLEAN) {
        names.emplace_back(kFalse, std::strlen(kFalse));
        names.emplace_back(kTrue, std::strlen(kTrue));
    } else if (record.type == PDC_PROP_ENUM && block && record.a >= 0) {
        // For an enumeration, a is the highest index and b the byte offset of the first text, so a
        // = 2 yields three names. The pointers stored lead into the block itself; without a block
        // the list stays empty.
        const char* p = reinterpret_cast<const char*>(block) + record.b;
        for (int32_t i = 0; i <= record.a; ++i) {
            size_t n = std::strlen(p);
            names.emplace_back(p, n);
            p += n + 1;
        }
    }
}

// --- Dcs315PropertyValue ---

Dcs315PropertyValue::Dcs315PropertyValue(const PdcProperty& record, const uint8_t* block)
    : block_(block), record_(record) {
    // Just the characters are copied, so the closing zeros that GetLabel and GetKeyName need must
    // already be in the members.
    std::string_view n = KeyName(record), l = Label(record);
    std::memcpy(name_, n.data(), n.size());
    std::memcpy(label_, l.data(), l.size());
    // Raises a by one whatever the type. For an enumeration it changes the highest index into a
    // count: 2 becomes 3, which GetValueCount returns and GetValueName uses as its limit. A text's
    // size is one larger too, so the other methods must not add it again.
    record_.a += 1;
}

HRESULT Dcs315PropertyValue::GetLabel(const char** out) {
    if (!out)
        return E_POINTER;
    *out = label_;
    return S_OK;
}

HRESULT Dcs315PropertyValue::GetKeyName(const char** out) {
    if (!out)
        return E_POINTER;
    *out = name_;
    return S_OK;
}

// Zero means the type has no list of values to choose from. An unknown type is told apart by
// 0xFFFFFFFF together with E_FAIL.
HRESULT Dcs315PropertyValue::GetValueCount(uint32_t* out) {
    if (!out)
        return E_POINTER;
    switch (record_.type) {
        case PDC_PROP_BOOLEAN:
            *out = 2;
            return S_OK;
        case PDC_PROP_ENUM:
            *out = uint32_t(record_.a);
            return S_OK;
        case PDC_PROP_RANGE:
        case PDC_PROP_TEXT:
        case PDC_PROP_BLOCK:
        case PDC_PROP_SECONDS:
        case PDC_PROP_SEPARATOR:
            *out = 0;
            return S_OK;
        default:
            *out = 0xFFFFFFFF;
            return E_FAIL;
    }
}

HRESULT Dcs315PropertyValue::GetValueName(int32_t index, const char** out) {
    if (!out)
        return E_POINTER;
    *out = empty_;
    // Any boolean index other than 0 counts as true. For enumerations a negative index selects the
    // first text, while one at or beyond the count fails and leaves the empty text set above.
    if (record_.type == PDC_PROP_BOOLEAN) {
        *out = index == 0 ? false_ : true_;
    } else if (record_.type == PDC_PROP_ENUM) {
        if (index >= record_.a || !block_)
            return E_FAIL;
        *out = NthName(block_, record_.b, index <= 0 ? 0 : index);
    }
    return S_OK;
}

// The result belongs to this object. Texts written to text_ last until the next call, so a caller
// comparing two values must copy the first. Booleans and enumerations return a pointer to the
// fixed text instead.
HRESULT Dcs315PropertyValue::ValueToText(const void* value, const char** out) {
    if (!out)
        return E_POINTER;
    text_[0] = 0;
    *out = text_;
    if (!value)
        return E_POINTER;
    int32_t v = 0;
    switch (record_.type) {
        case PDC_PROP_BOOLEAN: {
            int8_t b;
            // Values are copied out byte by byte because the caller's buffer need not be aligned
            // for an integer. It must hold as many bytes as the type uses: 1 here, 4 for the
            // numeric types.
            std::memcpy(&b, value, 1);
            return GetValueName(b, out);
        }
        case PDC_PROP_RANGE:
            std::memcpy(&v, value, 4);
            std::snprintf(text_, sizeof text_, "%d", v);
            return S_OK;
        case PDC_PROP_TEXT:
            // At most the property's own size: the value need not end within the buffer.
            std::snprintf(text_, sizeof text_, "%.*s", int(std::max<int32_t>(0, record_.a)),
                          static_cast<const char*>(value));
            return S_OK;
        case PDC_PROP_ENUM:
            std::memcpy(&v, value, 4);
            return GetValueName(v, out);
        case PDC_PROP_SECONDS: {
            std::memcpy(&v, value, 4);
            // The 32-bit seconds are widened and shown in local time, with a line feed at the end.
            // In the "C" locale and UTC, 0 reads "Thu Jan  1 00:00:00 1970". If the conversion
            // fails, the text is empty.
            std::time_t t = v;
            char when[64] = {};
            std::tm local{};
            if (localtime_r(&t, &local))
                FormatInUserLocale(when, sizeof when, "%a %b %e %H:%M:%S %Y\n", local);
            std::snprintf(text_, sizeof text_, "%s", when);
            return S_OK;
        }
        default:
            // Blocks, separators and unknown types have no text form; they succeed with the empty
            // string.
            return S_OK;
    }
}

HRESULT Dcs315PropertyValue::GetValueSize(uint32_t* out) {
    if (!out)
        return E_POINTER;
    switch (record_.type) {
        case PDC_PROP_BOOLEAN:
            *out = 1;
            return S_OK;
        case PDC_PROP_RANGE:
        case PDC_PROP_ENUM:
        case PDC_PROP_SECONDS:
            *out = 4;
            return S_OK;
        // This is the size after the constructor's increment: a record stating 10 reports 11.
        case PDC_PROP_TEXT:
            *out = uint32_t(record_.a);
            return S_OK;
        case PDC_PROP_BLOCK:
        case PDC_PROP_SEPARATOR:
            *out = 0;
            return S_OK;
        default:
            *out = 0xFFFFFFFF;
            return E_FAIL;
    }
}

// --- Dcs315PropertyList ---

Dcs315PropertyList::Dcs315PropertyList(const uint8_t* block) : block_(block) {
    if (!block_)
        return;
    // The block carries no count, so records are read until one has neither key nor label. That
    // record is not counted, and a block without it would be read past its end. Each record is
    // copied out first, which makes its alignment irrelevant.
    for (;; ++count_) {
        PdcProperty r;
        std::memcpy(&r, block_ + size_t(count_) * sizeof r, sizeof r);
        if (BothEmpty(r))
            break;
    }
}

HRESULT Dcs315PropertyList::GetCount(uint32_t* out) {
    if (!out)
        return E_POINTER;
    *out = count_;
    return S_OK;
}

HRESULT Dcs315PropertyList::GetItem(int32_t index, IDcs315PropertyValue** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (index < 0 || uint32_t(index) >= count_)
        return E_FAIL;
    PdcProperty r;
    // The item gets its own copy of the record but shares the block for its value names. The
    // caller receives the one reference to it.
    std::memcpy(&r, block_ + size_t(index) * sizeof r, sizeof r);
    *out = MakeObject<Dcs315PropertyValue>(r, block_);
    return S_OK;
}

// --- PropertyTables ---

void PropertyTables::Clear() {
    properties_.clear();
    set0_.Clear();
    set1_.Clear();
    common_.Clear();
}

bool PropertyTables::Build(IDcs315Sdk* sdk, PdcSource* camera, const uint8_t* block) {
    Clear();
    // Lists the properties every camera is expected to have, by key. Entries are removed as they
    // are found, so what remains at the end is missing, and a later record with the same key
    // cannot replace the first.
    StringMap<int32_t> wanted;
    for (auto [name, id] : {std::pair{"cameraShutter", 0},
                            {"cameraAperture", 1},
                            {"cameraIso", 2},
                            {"cameraExpMode", 3},
                            {"cameraExposureMode", 3}})
        wanted.Set(name, id);
    // The object is made before the SDK is asked, since the SDK writes straight into its record.
    // The last one made receives no property and is dropped.
    auto next = ComPtr<Dcs315Property>::Adopt(MakeObject<Dcs315Property>());
    HRESULT r = sdk->DCFindFirstProperty(camera, &next->record);
    while (r == S_OK && next->record.type != PDC_PROP_END) {
        // The id is the position in properties_, which lets Property use it as an index. It is not
        // the SDK's own number, kept in the record.
        auto id = int32_t(properties_.size());
        properties_.push_back(next);
        set0_.Append(id);
        // Set 0 holds every property, set 1 just those flagged for capture; an id may thus be in
        // both.
        if (next->record.flags & PDC_PROP_CAPTURE_SET)
            set1_.Append(id);
        next->BuildValueNames(block);
        std::string_view name = KeyName(next->record);
        if (const int32_t* common = wanted.Find(name)) {
            common_.Set(*common, id);
            wanted.Remove(name);
            // The exposure mode goes by either name: the first one listed wins.
            if (name == "cameraExpMode")
                wanted.Remove("cameraExposureMode");
            else if (name == "cameraExposureMode")
                wanted.Remove("cameraExpMode");
        }
        next = ComPtr<Dcs315Property>::Adopt(MakeObject<Dcs315Property>());
        r = sdk->DCFindNextProperty(camera, &next->record);
    }
    // True needs all four common properties, the exposure mode under either key. The tables are
    // filled even when the result is false.
    return wanted.Count() == 0;
}

uint32_t PropertyTables::PropertyId(int32_t commonId) const {
    // Common ids are 0 shutter, 1 aperture, 2 ISO and 3 exposure mode. One the camera did not list
    // throws, so a returned id is valid until the tables are rebuilt.
    const int32_t* id = common_.Find(commonId);
    if (!id)
        Raise("Unknown common property ", commonId);
    return uint32_t(*id);
}

IntArray* PropertyTables::PropertyIds(int32_t set) const {
    if (set != 0 && set != 1)
        Raise("Unknown Property Set type: ", set);
    // The caller gets a new array of its own; changing it leaves the tables as they are.
    return new IntArray(set == 0 ? set0_ : set1_);
}

Dcs315Property* PropertyTables::Property(uint32_t id) const {
    if (id >= properties_.size())
        Raise("Invalid Hardware Property ID: ", id);
    // The pointer is borrowed from the table and carries no added reference, so Clear or Build may
    // end its life.
    return properties_[id].get();
}

int32_t PropertyTables::Current(IDcs315Sdk* sdk, PdcSource* camera, uint32_t id) const {
    Dcs315Property* p = Property(id);
    if (!p->GetRange(nullptr, nullptr))
        brx::ThrowError("Property is not of integral type");
    // A boolean fills one byte of the four, so the others must be zero beforehand. On a
    // little-endian machine a byte of 1 then reads as the number 1.
    int32_t value = 0;
    uint32_t size = p->record.type == PDC_PROP_BOOLEAN ? 1 : 4;
    if (sdk->DCGetProperty(camera, p->record.number, size, &value) != S_OK)
        brx::ThrowError("Can't read property from Camera");
    return value;
}

void PropertyTables::Set(IDcs315Sdk* sdk, PdcSource* camera, uint32_t id, int32_t value) const {
    Dcs315Property* p = Property(id);
    // Both checks come before the camera is touched, and a read-only property is reported as such
    // even if it is not integral either.
    if (p->IsReadOnly())
        brx::ThrowError("Property is ReadOnly");
    if (!p->GetRange(nullptr, nullptr))
        brx::ThrowError("Property is not of integral type");
    uint32_t size = p->record.type == PDC_PROP_BOOLEAN ? 1 : 4;
    // Not checked against the range: the camera decides.
    if (sdk->DCSetProperty(camera, p->record.number, size, &value) != S_OK)
        brx::ThrowError("Can't write property to Camera");
}

brx::cstring PropertyTables::PropertyText(IDcs315Sdk* sdk, PdcSource* camera, uint32_t id) const {
    Dcs315Property* p = Property(id);
    // Types without an integer value skip the camera here, as Current would throw for them; texts
    // are read further down.
    int32_t value = p->GetRange(nullptr, nullptr) ? Current(sdk, camera, id) : 0;
    brx::cstring text;
    switch (p->record.type) {
        case PDC_PROP_BOOLEAN:
        case PDC_PROP_ENUM: {
            StringSink sink(text);
            p->GetValueName(sink, uint32_t(value));
            break;
        }
        case PDC_PROP_RANGE:
            text << int(value);
            break;
        case PDC_PROP_TEXT: {
            // The buffer is zeroed and larger than the size told to the SDK, so the text ends even
            // when all of it is used: size 10 gets 11 bytes. The lower limit of 1 keeps the
            // allocation valid for a zero or negative size.
            std::vector<char> buffer(size_t(std::max<int32_t>(1, p->record.a)) + 1, 0);
            if (sdk->DCGetProperty(camera, p->record.number, uint32_t(p->record.a),
                                   buffer.data()) != S_OK)
                brx::ThrowError("Can't read property from Camera");
            text.Set(buffer.data());
            break;
        }
        case PDC_PROP_BLOCK:
            text.Set("<Block of data>");
            break;
        case PDC_PROP_SECONDS:
            text << int(value) << " seconds";
            break;
        case PDC_PROP_SEPARATOR:
            text.Set("------------------------------");
            break;
        case PDC_PROP_END:
            text.Set("<End Of Properties>");
            break;
        default:
            Raise("Unknown property type: ", p->record.type);
    }
    return text;
}

}  // namespace lumora::dcs315
