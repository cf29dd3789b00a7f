#include "catalogue/all_cameras_actions.h"

#include "catalogue/catalogue_rows.h"
#include "catalogue/checks.h"
#include "catalogue/master_file.h"
#include "frame/boundary.h"
#include "frame/string_sink.h"

namespace lumora {

namespace {

constexpr const char* kContext = "All Cameras: ";

CameraModel* FilterModel(const AllCamerasRequest& r) {
    return r.filterModel.empty() ? nullptr : r.catalogue->FindModel(r.filterModel.view());
}

}  // namespace

HRESULT CatalogueActions::Rows(IStringSink* sink) {
    if (!sink)
        return E_POINTER;
    return Guard(kContext, [&] {
        std::string text;
        for (const CameraRow& row :
             CameraRows(*request_.catalogue, request_.filterModel.view(),
                        request_.filterSerial.view(), request_.onlyModel, request_.onlySerial)) {
            for (const brx::cstring* field : {&row.name, &row.model, &row.serial, &row.lens})
                text.append(field->view()).push_back('\t');
            text.append(row.focal.view()).push_back('\n');
        }
        return SetString(sink, text);
    });
}

HRESULT CatalogueActions::AddFilteredCamera() {
    if (request_.filterModel.empty())
        return S_FALSE;
    return Guard(kContext, [&] {
        CameraModel& model = *request_.catalogue->FindOrAddModel(request_.filterModel.view()).first;
        if (!request_.filterSerial.empty())
            CameraList::FindOrAddCamera(model, request_.filterSerial.view());
        return S_OK;
    });
}

HRESULT CatalogueActions::SetPixelSize(float micrometres) {
    CameraModel* model = FilterModel(request_);
    if (!model)
        return E_FAIL;
    model->properties.setfloat(kPixelSizeMCM, micrometres > 0 ? FocalValue(micrometres) : -1);
    return S_OK;
}

HRESULT CatalogueActions::SetCameraFocalLength(float millimetres) {
    CameraModel* model = FilterModel(request_);
    CameraEntry* entry =
        model ? CameraList::FindCamera(*model, request_.filterSerial.view()) : nullptr;
    if (!entry || entry == model->defaultEntry)
        return E_FAIL;
    entry->properties.setfloat(kFocalLenMM, millimetres > 0 ? FocalValue(millimetres) : -1);
    return S_OK;
}

HRESULT CatalogueActions::Export() {
    return Guard(kContext, [&] {
        ExportCommand(*request_.catalogue, request_.owner);
        return S_OK;
    });
}

HRESULT CatalogueActions::Import() {
    return Guard(kContext, [&] {
        ImportCommand(*request_.catalogue, request_.owner);
        return S_OK;
    });
}

HRESULT CatalogueActions::ChooseMasterDirectory() {
    return Guard(kContext, [&] {
        return lumora::ChooseMasterDirectory(*request_.catalogue, request_.owner) ? S_OK : S_FALSE;
    });
}

HRESULT CatalogueActions::Save() {
    return Guard(kContext, [&] {
        request_.catalogue->SaveToRegistry();
        return S_OK;
    });
}

HRESULT CatalogueActions::Ok() {
    return Guard(kContext, [&] {
        request_.catalogue->SaveToRegistry();
        return RunChecks(request_.checks, true, request_.owner) ? S_FALSE : S_OK;
    });
}

HRESULT CatalogueActions::GetMasterDirectory(IStringSink* sink) {
    return SetString(sink, request_.catalogue->masterDirectory.view());
}

bool OpenAllCameras(AllCamerasRequest& request) {
    CatalogueActions actions(request);
    request.actions = &actions;
    bool ok = CurrentInteraction().AllCameras(request);
    request.actions = nullptr;
    return ok;
}

}  // namespace lumora
