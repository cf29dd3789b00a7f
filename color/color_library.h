// The binding of the colour-management library "sprof32.dll" and the transform holder that
// the DCS Pro raw development runs pixels through.
#pragma once

#include <cstdint>
#include <memory>

#include "brx/cstring.h"
#include "brx/vendor_library.h"
#include "sprof/api.h"

namespace lumora {

// Status values of the binding besides the library's own (which pass through unchanged).
namespace color_status {
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kNotLoaded = -2;
inline constexpr int32_t kNoTransform = -3;
}  // namespace color_status

// One loaded "sprof32.dll". Construction never throws: a library that did not load keeps
// status -2 and says why in loadError. Counted by a plain integer: a library and its
// transforms are used by one thread at a time.
class ColorLibrary {
  public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

    // If status is 0, status = SpInitThread(callerId); answers status == 0. The caller then
    // owes SpTermThread.
    bool BeginCall();
    void EndCall() { SpTermThread_(callerId_); }
    // The library's text for status, or "Error #<status>".
    brx::cstring ErrorText(int32_t status);
    // Empty for 0; else "Color Management: " and the text for status.
    brx::cstring StatusText(int32_t status);

    int32_t status() const { return status_; }
    SpCallerId callerId() const { return callerId_; }
    const brx::cstring& loadError() const { return loadError_; }

    // The bound entry points (null until bound), in the order of their fields.
    SpInitializeFn SpInitialize_ = nullptr;
    SpTerminateFn SpTerminate_ = nullptr;
    SpProfileLoadProfileFn SpProfileLoadProfile_ = nullptr;
    SpProfileLoadFromBufferFn SpProfileLoadFromBuffer_ = nullptr;
    SpXformGetFn SpXformGet_ = nullptr;
    SpCombineXformsFn SpCombineXforms_ = nullptr;
    SpEvaluateFn SpEvaluate_ = nullptr;
    SpProfileFreeFn SpProfileFree_ = nullptr;
    SpXformFreeFn SpXformFree_ = nullptr;
    SpGetErrorTextFn SpGetErrorText_ = nullptr;
    SpInitThreadFn SpInitThread_ = nullptr;
    SpTermThreadFn SpTermThread_ = nullptr;

  protected:
    ColorLibrary();
    virtual ~ColorLibrary();

  private:
    void Bind();

    std::unique_ptr<brx::VendorLibrary> module_;
    SpCallerId callerId_ = 0;
    brx::cstring loadError_;
    int32_t status_ = color_status::kNotLoaded;
};

// Makes a library with one reference for the caller.
ColorLibrary* NewColorLibrary();

}  // namespace lumora
