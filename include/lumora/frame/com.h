// The object model every interface of the library family follows: 16-byte identifiers, the
// three base operations, the legacy OLE result codes, and the string receiver.
#pragma once

#include <cstdint>

using HRESULT = int32_t;

// Legacy OLE values, not those of current Windows headers.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80000001u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x80000002u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80000003u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80000004u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80000005u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80000008u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

namespace lumora::detail {
constexpr uint32_t Word(const GUID& g, int i) {
    if (i == 0)
        return g.Data1;
    if (i == 1)
        return uint32_t(g.Data2) | (uint32_t(g.Data3) << 16);
    int b = (i - 2) * 4;
    return uint32_t(g.Data4[b]) | (uint32_t(g.Data4[b + 1]) << 8) |
           (uint32_t(g.Data4[b + 2]) << 16) | (uint32_t(g.Data4[b + 3]) << 24);
}
constexpr int Hex(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10;
}
constexpr uint32_t HexN(const char* s, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v * 16 + uint32_t(Hex(s[i]));
    return v;
}
}  // namespace lumora::detail

// Identifiers compare as four 32-bit words.
constexpr bool operator==(const GUID& a, const GUID& b) {
    using lumora::detail::Word;
    return Word(a, 0) == Word(b, 0) && Word(a, 1) == Word(b, 1) && Word(a, 2) == Word(b, 2) &&
           Word(a, 3) == Word(b, 3);
}

// "9694a611-90dc-11d4-852b-0050da64c7eb" -> GUID, at compile time.
constexpr GUID MakeGuid(const char (&s)[37]) {
    using lumora::detail::HexN;
    GUID g{HexN(s, 8), uint16_t(HexN(s + 9, 4)), uint16_t(HexN(s + 14, 4)), {}};
    g.Data4[0] = uint8_t(HexN(s + 19, 2));
    g.Data4[1] = uint8_t(HexN(s + 21, 2));
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = uint8_t(HexN(s + 24 + 2 * i, 2));
    return g;
}

// The base of every interface. Interfaces declare no destructor slot: the operations
// stand exactly in the documented order, the first three being these.
struct IUnknown {
    static constexpr GUID IID = MakeGuid("00000000-0000-0000-c000-000000000046");
    virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

  protected:
    ~IUnknown() = default;
};

// The receiver of a string result: a short-lived adapter on the caller's stack. Callees
// call Set or SetN once and never query, add a reference to, release or keep it.
struct IStringSink : IUnknown {
    virtual HRESULT SetN(const char* text, int32_t length) = 0;
    virtual HRESULT Set(const char* text) = 0;
    virtual int32_t GetLength() = 0;
    virtual const char* GetBuffer() = 0;

  protected:
    ~IStringSink() = default;
};

// The factory reached through the exported StaticIObjectFactory: two plain operations,
// no base operations.
struct IObjectFactory {
    virtual HRESULT CreateInstance(const GUID& iid, void** out) = 0;
    virtual void* GetStaticObject(const GUID& iid) = 0;

  protected:
    ~IObjectFactory() = default;
};
