// Handing a text out through the caller's IStringSink. Pictures, formats and settings call
// only the sink's Set with a zero-terminated text: a host's own sink may implement nothing
// else.
#pragma once

#include <lumora/frame/com.h>

namespace lumora {

// E_POINTER for a null sink; otherwise what the sink's Set answers.
inline HRESULT SetText(IStringSink* sink, const char* text) {
    if (!sink)
        return E_POINTER;
    return sink->Set(text ? text : "");
}

}  // namespace lumora
