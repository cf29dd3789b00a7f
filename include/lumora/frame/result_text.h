// Result codes in words, for a host's messages: "null pointer (E_POINTER)" instead of
// 0x80000005. Where an interface keeps the library's own reason (the calibration manager's
// GetLastError, the catalogue's), print that reason first and this after it.
#pragma once

#include <cstdio>
#include <string>

#include <lumora/frame/com.h>

namespace lumora {

inline std::string ResultText(HRESULT hr) {
    static constexpr struct {
        HRESULT code;
        const char* text;
    } kCodes[] = {
        {S_OK, "success (S_OK)"},
        {S_FALSE, "nothing to answer (S_FALSE)"},
        {E_NOTIMPL, "not implemented (E_NOTIMPL)"},
        {E_OUTOFMEMORY, "out of memory (E_OUTOFMEMORY)"},
        {E_INVALIDARG, "invalid argument (E_INVALIDARG)"},
        {E_NOINTERFACE, "interface not supported (E_NOINTERFACE)"},
        {E_POINTER, "null pointer (E_POINTER)"},
        {E_FAIL, "the operation failed (E_FAIL)"},
        {E_UNEXPECTED, "unexpected call, or the part it needs is missing (E_UNEXPECTED)"},
    };
    for (const auto& c : kCodes)
        if (c.code == hr)
            return c.text;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s 0x%08X", hr < 0 ? "failure" : "result",
                  static_cast<unsigned>(hr));
    return buf;
}

}  // namespace lumora
