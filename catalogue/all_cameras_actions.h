// The All Cameras dialog's buttons over a request's catalogue, filters and checks, handed
// to answerers with every request to open the dialog.
#pragma once

#include <lumora/catalogue/calibration_interfaces.h>
#include <lumora/frame/interaction.h>

namespace lumora {

class CatalogueActions final : public AllCamerasActions {
  public:
    explicit CatalogueActions(const AllCamerasRequest& request) : request_(request) {}

    HRESULT Rows(IStringSink* sink) override;
    HRESULT AddFilteredCamera() override;
    HRESULT SetPixelSize(float micrometres) override;
    HRESULT SetCameraFocalLength(float millimetres) override;
    HRESULT Export() override;
    HRESULT Import() override;
    HRESULT ChooseMasterDirectory() override;
    HRESULT Save() override;
    HRESULT Ok() override;
    HRESULT GetMasterDirectory(IStringSink* sink) override;
    HRESULT GetLastError(IStringSink* sink) override;

  private:
    // Guard, keeping the message of a failure for GetLastError.
    template <class Work>
    HRESULT Run(Work&& work);

    const AllCamerasRequest& request_;
    brx::cstring lastError_;
};

// Opens the All Cameras dialog through the current interaction, with its actions attached.
bool OpenAllCameras(AllCamerasRequest& request);

}  // namespace lumora
