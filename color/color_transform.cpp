#include "color/color_transform.h"

namespace lumora {

void ColorTransform::FreeTransform() {
    if (library_ && xform_ && library_->BeginCall()) {
        library_->SpXformFree_(&xform_);
        library_->EndCall();
    }
    xform_ = nullptr;
    status_ = color_status::kNoTransform;
}

bool ColorTransform::Load(ColorLibrary* library, int32_t selector, const char* name) {
    FreeTransform();
    library_ = library;
    if (!library_)
        return false;
    SpProfile profile = nullptr;
    if (!library_->BeginCall()) {
        status_ = library_->status();
        return false;
    }
    status_ = library_->SpProfileLoadProfile_(library_->callerId(), name, nullptr, &profile);
    library_->EndCall();
    if (status_ == 0) {
        if (library_->BeginCall()) {
            status_ = library_->SpXformGet_(profile, 0, selector, &xform_);
            library_->EndCall();
        } else {
            status_ = library_->status();
        }
        if (library_->BeginCall()) {
            library_->SpProfileFree_(&profile);
            library_->EndCall();
        }
    }
    return xform_ != nullptr;
}

bool ColorTransform::Combine(ColorLibrary* library, const ColorTransform& first,
                             const ColorTransform& second, const ColorTransform& third) {
    FreeTransform();
    library_ = library;
    if (!library_)
        return false;
    if (!first.xform_ || !second.xform_ || !third.xform_)
        return false;
    if (!library_->BeginCall()) {
        status_ = library_->status();
        return false;
    }
    SpXform parts[3] = {first.xform_, second.xform_, third.xform_};
    int32_t index = 0;  // which part failed; not used
    status_ = library_->SpCombineXforms_(3, parts, &xform_, &index, nullptr, nullptr);
    library_->EndCall();
    return xform_ != nullptr;
}

bool ColorTransform::Evaluate(const SpPixelLayout& source, const SpPixelLayout& destination) {
    if (!xform_) {
        status_ = color_status::kNoTransform;
        return false;
    }
    // No null check is needed: a handle is set only after Adopt has stored a library, and Reset
    // clears the handle before dropping it.
    if (!library_->BeginCall()) {
        status_ = library_->status();
        return false;
    }
    status_ = library_->SpEvaluate_(xform_, &source, &destination, nullptr, nullptr);
    library_->EndCall();
    return status_ == color_status::kOk;
}

void ColorTransform::Reset() {
    if (library_ && xform_ && library_->status() == color_status::kOk && library_->BeginCall()) {
        library_->SpXformFree_(&xform_);
        library_->EndCall();
    }
    xform_ = nullptr;
    status_ = color_status::kNoTransform;
    library_ = nullptr;
}

brx::cstring ColorTransform::ErrorText() const {
    if (xform_)
        return {};
    // kNoTransform is caught here because StatusText would look it up as one of the library's own
    // codes.
    if (status_ == color_status::kNoTransform || !library_)
        return "Transform not initialized";
    return library_->StatusText(status_);
}

}  // namespace lumora
