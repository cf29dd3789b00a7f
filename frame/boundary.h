// The interface boundary: work inside the library raises brx::ErrorX; an interface
// operation wraps its work in Guard so that the caller gets a result code instead.
//
//   return lumora::Guard("ImageTrap::GetImage: ", [&] { ...; return S_OK; });
//
// ErrorX: logged (when the log is on) as context + message + "\r\n", answers E_FAIL.
// Any other exception: E_FAIL, logged as context + "Unexpected exception", or as context +
// the text given for it:
//
//   return lumora::Guard("", "Unknown Error", [&] { ...; return S_OK; });
#pragma once

#include <exception>
#include <new>
#include <string_view>
#include <utility>

#include <lumora/frame/com.h>
#include "brx/error.h"

namespace lumora {

void LogBoundaryError(std::string_view context, std::string_view message) noexcept;

template <class Work>
HRESULT Guard(std::string_view context, std::string_view unexpected, Work&& work) noexcept {
    try {
        return work();
    } catch (const brx::ErrorX& e) {
        LogBoundaryError(context, e.message().view());
        return E_FAIL;
    } catch (...) {
        LogBoundaryError(context, unexpected);
        return E_FAIL;
    }
}

template <class Work>
HRESULT Guard(std::string_view context, Work&& work) noexcept {
    return Guard(context, "Unexpected exception", std::forward<Work>(work));
}

// Nulls an out-pointer on the failure paths: callers test the result, not the pointer.
template <class T>
HRESULT NullOnFailure(HRESULT hr, T** out) {
    if (FAILED(hr) && out)
        *out = nullptr;
    return hr;
}

}  // namespace lumora
