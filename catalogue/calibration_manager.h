// The calibration manager: the catalogue's face to the host. It reloads the catalogue from
// the registry before every answer, runs its checks, asks the user through the interaction
// seam where data are missing, saves the catalogue, and answers in the host's units.
#pragma once

#include <lumora/catalogue/calibration_interfaces.h>
#include "brx/cstring.h"
#include "catalogue/camera_list.h"
#include "catalogue/checks.h"
#include "frame/object.h"

namespace lumora {

// The string-table entry of the default master directory.
inline constexpr unsigned kMasterDirectoryString = 2033;

// LUMORA_MASTER_DIR when set, else the string table's entry; either only when the folder
// exists, else "".
brx::cstring DefaultMasterDirectory();

class CalibrationManager final : public Object<CalibrationManager, ICalibrationManager> {
  public:
    CalibrationManager();
    ~CalibrationManager() override;

    // Process-wide: counting never frees the object.
    uint32_t AddRef() override;
    uint32_t Release() override;

    HRESULT SetRegistryRoot(const char* root) override;
    HRESULT EditCameras(IUnknown* picture, WindowHandle parent) override;
    HRESULT GetPixelSize(const char* model, const char* serial, float* pixelSize,
                         WindowHandle parent) override;
    HRESULT GetPicturePixelSize(IUnknown* picture, float* pixelSize, WindowHandle parent) override;
    HRESULT GetFocalLengthInPixels(const char* model, const char* serial, float* focal,
                                   WindowHandle parent) override;
    HRESULT GetPictureFocalLengthInPixels(IUnknown* picture, float* focal,
                                          WindowHandle parent) override;
    HRESULT GetLastError(IStringSink* sink) override;

    CameraList& catalogue() { return catalogue_; }
    // References handed out so far (AddRef calls less Release calls), for diagnostics.
    int32_t references() const { return references_; }

    // The chain of CheckCamera: the model, then (for a reported focal length) the lens.
    HRESULT CheckCamera(const brx::cstring& model, const brx::cstring& serial, float reported,
                        WindowHandle parent);
    HRESULT CheckCameraFocal(const brx::cstring& model, const brx::cstring& serial,
                             WindowHandle parent);

  private:
    struct PictureData {
        brx::cstring model;
        brx::cstring serial;
        float focal = -1;
    };
    static PictureData ReadPicture(IUnknown* picture);
    // SetRegistryRoot's work; it throws brx::ErrorX by design.
    HRESULT UseRegistryRoot(const char* root);

    HRESULT RunChain(const brx::cstring& model, const brx::cstring& serial, CheckChain& chain,
                     WindowHandle parent);
    HRESULT Fail(const brx::cstring& message, WindowHandle parent);
    // A null out-pointer: the last error, E_FAIL, and no message box.
    HRESULT NullOutPointer();
    // What both checks do first: refuse an undefined model or serial number, reload the
    // catalogue. S_OK to go on; otherwise the failure already reported.
    HRESULT BeginCheck(const brx::cstring& model, const brx::cstring& serial, WindowHandle parent);
    float PixelCentimetres(const brx::cstring& model) const;
    HRESULT PixelSizeAfterCheck(const brx::cstring& model, float* pixelSize);
    HRESULT FocalAfterCheck(const brx::cstring& model, const brx::cstring& serial, float* focal,
                            WindowHandle parent);

    brx::cstring lastError_;
    CameraList catalogue_;
    int32_t references_ = 0;
};

// The one manager of the process, built on first use.
CalibrationManager& TheCalibrationManager();

}  // namespace lumora
