// A transform of the colour-management library: loaded from one profile, or combined from
// three, then evaluated over pixel rows. Every library call is bracketed by SpInitThread and
// SpTermThread for the calling thread.
#pragma once

#include <cstdint>

#include <lumora/frame/com_ptr.h>
#include "brx/cstring.h"
#include "color/color_library.h"

namespace lumora {

class ColorTransform {
  public:
    ColorTransform() = default;
    ~ColorTransform() { Reset(); }
    ColorTransform(const ColorTransform&) = delete;
    ColorTransform& operator=(const ColorTransform&) = delete;

    // The transform of profile `name` (a file name without folder) in direction selector.
    bool Load(ColorLibrary* library, int32_t selector, const char* name);
    // The combination of three holders' transforms, in that order.
    bool Combine(ColorLibrary* library, const ColorTransform& first, const ColorTransform& second,
                 const ColorTransform& third);
    bool Evaluate(const SpPixelLayout& source, const SpPixelLayout& destination);
    void Reset();
    // Why the last operation failed; empty while a transform is held.
    brx::cstring ErrorText() const;

    int32_t status() const { return status_; }
    SpXform xform() const { return xform_; }

  private:
    void FreeTransform();

    ComPtr<ColorLibrary> library_;
    int32_t status_ = color_status::kNoTransform;
    SpXform xform_ = nullptr;
};

}  // namespace lumora
