// The calibration manager's interface, as the host reaches it through the object factory,
// and the buttons of the All Cameras dialog for answerers outside the library.
#pragma once

#include <cstdint>

#include <lumora/frame/com.h>
#include <lumora/frame/window_handle.h>

// Turns a picture's camera and lens into a pixel size (centimetres) and a focal length
// (pixels), completing the catalogue with the user where data are missing. One object per
// process; AddRef and Release answer 2 and 1 and never free it.
struct ICalibrationManager : IUnknown {
    static constexpr GUID IID = MakeGuid("24b167bf-f9e9-11d3-b8a5-00c04f602fe1");

    // Saves the catalogue under the old root when the root changes, then loads it from the
    // new one. Raises brx::ErrorX (not a result code) on failure.
    virtual HRESULT SetRegistryRoot(const char* root) = 0;
    // Opens the All Cameras dialog on the picture's camera (a picture: any of its interfaces).
    virtual HRESULT EditCameras(IUnknown* picture, WindowHandle parent) = 0;
    virtual HRESULT GetPixelSize(const char* model, const char* serial, float* pixelSize,
                                 WindowHandle parent) = 0;
    virtual HRESULT GetPicturePixelSize(IUnknown* picture, float* pixelSize,
                                        WindowHandle parent) = 0;
    virtual HRESULT GetFocalLengthInPixels(const char* model, const char* serial, float* focal,
                                           WindowHandle parent) = 0;
    virtual HRESULT GetPictureFocalLengthInPixels(IUnknown* picture, float* focal,
                                                  WindowHandle parent) = 0;
    virtual HRESULT GetLastError(IStringSink* sink) = 0;

  protected:
    ~ICalibrationManager() = default;
};

namespace lumora {

// What the All Cameras dialog's buttons do, offered with every request to open it, so that
// an answerer without windows (the command-line host) can press them. Texts come out
// through sinks; the catalogue stays inside the library.
class AllCamerasActions {
  public:
    // The rows the dialog would list with its filters, one line each, fields separated by
    // tabs: name, model, serial number, lens text, focal text.
    virtual HRESULT Rows(IStringSink* sink) = 0;
    // Adds the filter model and camera when the catalogue lacks them, as opening does.
    virtual HRESULT AddFilteredCamera() = 0;
    // Sets the filtered model's pixel size (micrometres) / the filtered camera's own focal
    // length (millimetres); a value <= 0 stores unknown.
    virtual HRESULT SetPixelSize(float micrometres) = 0;
    virtual HRESULT SetCameraFocalLength(float millimetres) = 0;
    // The "Export", "Import", "Master dir" and "Save" buttons. Export and Import answer
    // E_FAIL when the command did not do its work (the user has been told why).
    virtual HRESULT Export() = 0;
    virtual HRESULT Import() = 0;
    virtual HRESULT ChooseMasterDirectory() = 0;
    virtual HRESULT Save() = 0;
    // OK: saves, then runs the dialog's checks; S_OK when they pass (the dialog may close),
    // S_FALSE when one failed (it stays open).
    virtual HRESULT Ok() = 0;
    // The master directory in force.
    virtual HRESULT GetMasterDirectory(IStringSink* sink) = 0;
    // The message of the last button that failed (E_FAIL), for a host without message boxes
    // to report; empty after one that worked.
    virtual HRESULT GetLastError(IStringSink* sink) = 0;

  protected:
    ~AllCamerasActions() = default;
};

}  // namespace lumora
