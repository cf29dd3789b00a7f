// The checks that the calibration manager and the catalogue dialogs run before they accept
// the catalogue: small reference-counted objects linked into a chain. Check raises
// brx::ErrorX with the message to show when the data are not acceptable.
#pragma once

#include <cstdint>

#include <lumora/frame/com_ptr.h>
#include "brx/cstring.h"
#include "catalogue/camera_list.h"
#include "platform/window.h"

namespace lumora {

class CatalogueCheck {
  public:
    uint32_t AddRef() { return ++refs_; }
    uint32_t Release();
    virtual void Check(WindowHandle parent) = 0;
    virtual ~CatalogueCheck() = default;

    CatalogueCheck* next() const { return next_.get(); }
    // Appends check (taking a reference) at the end of the chain that starts here.
    void Append(CatalogueCheck* check);

  protected:
    CatalogueCheck(CameraList& catalogue, brx::cstring model)
        : catalogue_(catalogue), model_(std::move(model)) {}

    // The model with a positive pixel size, or the matching failure.
    CameraModel& RequireModel() const;
    // The camera entry of the model, or "... unknown".
    CameraEntry& RequireCamera(CameraModel& model, const brx::cstring& serial) const;
    // "Camera model '%1', serial number '%2'".
    brx::cstring CameraText(const brx::cstring& serial) const;

    CameraList& catalogue_;
    brx::cstring model_;

  private:
    uint32_t refs_ = 0;
    ComPtr<CatalogueCheck> next_;
};

// Owns a chain: the first check and, through it, the rest.
class CheckChain {
  public:
    CheckChain() = default;
    ~CheckChain() = default;
    CheckChain(const CheckChain&) = delete;
    CheckChain& operator=(const CheckChain&) = delete;

    // Takes a new check (reference count 0) into the chain.
    CheckChain& Add(CatalogueCheck* check);
    CatalogueCheck* first() const { return first_.get(); }
    void Reset() { first_ = nullptr; }

  private:
    ComPtr<CatalogueCheck> first_;
};

// Runs the chain in order; at the first failure shows its message (when show) in an
// "Invalid data" box on parent and answers true. false when every check passed.
bool RunChecks(CatalogueCheck* chain, bool show, WindowHandle parent);

// Passes when the model exists with a positive pixel size.
class ModelCheck final : public CatalogueCheck {
  public:
    ModelCheck(CameraList& catalogue, brx::cstring model)
        : CatalogueCheck(catalogue, std::move(model)) {}
    void Check(WindowHandle parent) override;
};

// The lens matching: the camera's lens must have the focal length the picture reports;
// where the catalogue has no lens for it, the user names or picks one (once per check).
class CameraLensCheck final : public CatalogueCheck {
  public:
    CameraLensCheck(CameraList& catalogue, brx::cstring model, brx::cstring serial,
                    float reportedFocal)
        : CatalogueCheck(catalogue, std::move(model)),
          serial_(std::move(serial)),
          reported_(reportedFocal) {}
    void Check(WindowHandle parent) override;
    bool askFlag() const { return ask_; }

  private:
    brx::cstring AskForLens(CameraEntry& entry, const brx::cstring& defaultLens,
                            WindowHandle parent);

    brx::cstring serial_;
    float reported_;
    bool ask_ = true;
};

// Passes when the camera is known with a usable focal length.
class CameraFocalCheck final : public CatalogueCheck {
  public:
    CameraFocalCheck(CameraList& catalogue, brx::cstring model, brx::cstring serial)
        : CatalogueCheck(catalogue, std::move(model)), serial_(std::move(serial)) {}
    void Check(WindowHandle parent) override;

  private:
    brx::cstring serial_;
};

// The All lenses dialog's selection must be a lens of exactly the required focal length.
class LensFocalRequirement final : public CatalogueCheck {
  public:
    LensFocalRequirement(CameraList& catalogue, const brx::cstring& selectedLens, float focal)
        : CatalogueCheck(catalogue, {}), selected_(selectedLens), focal_(focal) {}
    void Check(WindowHandle parent) override;

  private:
    const brx::cstring& selected_;
    float focal_;
};

// A reported focal length as a short decimal: the float's own shortest text (28.3, not
// 28.299999237...), as a double.
double FocalValue(float f);
// Float equality of a stored focal length with a reported one.
inline bool SameFocal(double stored, float reported) {
    return float(stored) == reported;
}

}  // namespace lumora
