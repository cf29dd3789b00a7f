/*
 * Carries out the All Cameras dialog's buttons on the catalogue that a request points to, turning
 * failures into HRESULTs. OpenAllCameras attaches the actions to the request and hands it to the
 * current interaction, whose answerer can call back into them. The request is held by reference,
 * so an action works with the filters as they stand at that moment. Actions that go through Run
 * start with an empty last error and leave the failure text for GetLastError.
 */
#include "catalogue/all_cameras_actions.h"

#include <lumora/frame/string_sink.h>
#include "catalogue/catalogue_rows.h"
#include "catalogue/checks.h"
#include "catalogue/master_file.h"
#include "frame/boundary.h"

namespace lumora {

namespace {

constexpr const char* kContext = "All Cameras: ";

CameraModel* FilterModel(const AllCamerasRequest& r) {
    return r.filterModel.empty() ? nullptr : r.catalogue->FindModel(r.filterModel.view());
}

}  // namespace

template <class Work>
HRESULT CatalogueActions::Run(Work&& work) {
    lastError_.Flush();
    return Guard(kContext, [&]() -> HRESULT {
        try {
            return work();
        } catch (const brx::ErrorX& e) {
            // The message is copied before the rethrow: Guard, one level out, makes the HRESULT,
            // and the exception is gone by the time GetLastError is called.
            lastError_ = e.message();
            throw;
        }
    });
}

HRESULT CatalogueActions::Rows(IStringSink* sink) {
    if (!sink)
        return E_POINTER;
    return Guard(kContext, [&] {
        std::string text;
        for (const CameraRow& row :
             CameraRows(*request_.catalogue, request_.filterModel.view(),
                        request_.filterSerial.view(), request_.onlyModel, request_.onlySerial)) {
            // An empty field still gets its tab, so that focal stays the fifth column.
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
    return Run([&] {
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
    model->properties.setfloat(kPixelSizeMCM,
                               IsKnownValue(micrometres) ? FocalValue(micrometres) : -1);
    return S_OK;
}

HRESULT CatalogueActions::SetCameraFocalLength(float millimetres) {
    CameraModel* model = FilterModel(request_);
    CameraEntry* entry =
        model ? CameraList::FindCamera(*model, request_.filterSerial.view()) : nullptr;
    // The model's default entry is refused just like a missing camera, so this call can't change
    // it.
    if (!entry || entry == model->defaultEntry)
        return E_FAIL;
    entry->properties.setfloat(kFocalLenMM,
                               IsKnownValue(millimetres) ? FocalValue(millimetres) : -1);
    return S_OK;
}

HRESULT CatalogueActions::Export() {
    return Run([&] {
        return ExportCommand(*request_.catalogue, request_.owner, &lastError_) ? S_OK : E_FAIL;
    });
}

HRESULT CatalogueActions::Import() {
    return Run([&] {
        return ImportCommand(*request_.catalogue, request_.owner, &lastError_) ? S_OK : E_FAIL;
    });
}

HRESULT CatalogueActions::ChooseMasterDirectory() {
    return Run([&] {
        // Qualified because the member of the same name hides the free function; a false answer
        // becomes S_FALSE, not a failure.
        return lumora::ChooseMasterDirectory(*request_.catalogue, request_.owner) ? S_OK : S_FALSE;
    });
}

HRESULT CatalogueActions::Save() {
    return Run([&] {
        request_.catalogue->SaveToRegistry();
        return S_OK;
    });
}

HRESULT CatalogueActions::Ok() {
    return Run([&] {
        // Saved ahead of the checks, so the edits are kept even when RunChecks answers true and
        // the result is S_FALSE.
        request_.catalogue->SaveToRegistry();
        return RunChecks(request_.checks, true, request_.owner) ? S_FALSE : S_OK;
    });
}

HRESULT CatalogueActions::GetMasterDirectory(IStringSink* sink) {
    return SetString(sink, request_.catalogue->masterDirectory.view());
}

HRESULT CatalogueActions::GetLastError(IStringSink* sink) {
    return SetString(sink, lastError_.view());
}

bool OpenAllCameras(AllCamerasRequest& request) {
    CatalogueActions actions(request);
    // Points at a local, so the answerer may use the actions only until AllCameras returns.
    request.actions = &actions;
    bool ok = CurrentInteraction().AllCameras(request);
    request.actions = nullptr;
    return ok;
}

}  // namespace lumora
