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
//
// The objects that report failures by throwing (the camera registry, the turntable access
// object, the calibration manager's SetRegistryRoot) wrap their work in OnlyErrorX instead:
// brx::ErrorX is the one exception type a host catches, so every other one becomes an ErrorX
// with its text. A host linking the same libbrxcore.so then catches every failure by type.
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

template <class Work>
decltype(auto) OnlyErrorX(Work&& work) {
    try {
        return work();
    } catch (const brx::ErrorX&) {
        throw;
    } catch (const std::bad_alloc&) {
        brx::ThrowError("Out of memory");
    } catch (const std::exception& e) {
        brx::ThrowError(e.what());
    } catch (...) {
        brx::ThrowError("Unexpected exception");
    }
}

// Nulls an out-pointer on the failure paths: callers test the result, not the pointer.
template <class T>
HRESULT NullOnFailure(HRESULT hr, T** out) {
    if (FAILED(hr) && out)
        *out = nullptr;
    return hr;
}

}  // namespace lumora
