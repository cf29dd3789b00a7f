/*
 * Answers the host's questions about a camera's pixel size and focal length from the catalogue,
 * asking the user when the checks call for it. A query takes the model and serial number from its
 * arguments or from a picture, and CheckCamera then reloads the catalogue and runs a chain of
 * checks. RunChain opens the All Cameras dialog if need be and saves the catalogue. Only after
 * S_OK do PixelSizeAfterCheck and FocalAfterCheck read the value and convert it. The catalogue and
 * the last error are shared by all calls on the one manager object.
 */
#include "catalogue/calibration_manager.h"

#include <cstdlib>

#include <lumora/frame/com_ptr.h>
#include <lumora/frame/interaction.h>
#include <lumora/frame/string_sink.h>
#include <lumora/pictures/picture_interfaces.h>
#include "brx/error.h"
#include "brx/path.h"
#include "brx/strings.h"
#include "catalogue/all_cameras_actions.h"
#include "frame/boundary.h"

namespace lumora {

namespace {

constexpr const char* kContext = "Calibration manager: ";

brx::cstring Text(const char* zs) {
    return brx::cstring(zs ? zs : "");
}

}  // namespace

brx::cstring DefaultMasterDirectory() {
    const char* env = std::getenv("LUMORA_MASTER_DIR");
    // A variable that is set wins even if it is blank or names a missing folder: the result is
    // then empty, with no fallback to the string table.
    brx::cstring dir = env ? brx::cstring(env) : brx::LoadString(kMasterDirectoryString);
    if (dir.empty() || !brx::DirectoryQ(dir))
        return {};
    return dir;
}

CalibrationManager::CalibrationManager()
    : catalogue_(brx::cstring(kDefaultRegistryRoot), DefaultMasterDirectory()) {}

CalibrationManager::~CalibrationManager() = default;

uint32_t CalibrationManager::AddRef() {
    ++references_;
    // A fixed count, here 2 and in Release 1, since the object outlives its references; the real
    // tally is in references_.
    return 2;
}

uint32_t CalibrationManager::Release() {
    --references_;
    return 1;
}

// Interfaces the picture lacks leave their fields at the defaults. A null picture gives an empty
// model, which EditCameras takes as no filter and BeginCheck refuses with E_FAIL.
CalibrationManager::PictureData CalibrationManager::ReadPicture(IUnknown* picture) {
    PictureData data;
    if (!picture)
        return data;
    ComPtr<IPictureFile> file;
    if (picture->QueryInterface(IPictureFile::IID, file.OutVoid()) == S_OK && file) {
        file->GetModel(StringSink(data.model));
        file->GetSerialNumber(StringSink(data.serial));
    }
    ComPtr<IExposureInfo> exposure;
    if (picture->QueryInterface(IExposureInfo::IID, exposure.OutVoid()) == S_OK && exposure) {
        float focal = -1;
        if (exposure->GetFocalLength(&focal) == S_OK)
            data.focal = focal;
    }
    return data;
}

HRESULT CalibrationManager::Fail(const brx::cstring& message, WindowHandle parent) {
    lastError_ = message;
    if (parent)
        CurrentInteraction().Message(parent, message, "Calibration manager");
    return E_FAIL;
}

// Only recorded: a caller's programming error is not the user's to acknowledge in a box.
HRESULT CalibrationManager::NullOutPointer() {
    lastError_ = "Null pointer in arguments";
    return E_FAIL;
}

HRESULT CalibrationManager::RunChain(const brx::cstring& model, const brx::cstring& serial,
                                     CheckChain& chain, WindowHandle parent) {
    try {
        if (RunChecks(chain.first(), true, parent)) {
            AllCamerasRequest request;
            request.owner = parent;
            request.catalogue = &catalogue_;
            request.filterModel = model;
            request.filterSerial = serial;
            request.onlyModel = !model.empty();
            request.onlySerial = request.onlyModel && !serial.empty();
            // The dialog's Ok runs these checks again, so the chain must live until OpenAllCameras
            // returns; it is a local of CheckCamera or CheckCameraFocal, which wait for it.
            request.checks = chain.first();
            OpenAllCameras(request);
        }
        catalogue_.SaveToRegistry();
        return S_OK;
    } catch (const brx::ErrorX& e) {
        return Fail(e.message(), parent);
    }
}

HRESULT CalibrationManager::BeginCheck(const brx::cstring& model, const brx::cstring& serial,
                                       WindowHandle parent) {
    try {
        // Both refusals come before the load, so a call without a model or serial number leaves
        // the catalogue as it was. ThrowError is caught just below and so ends in Fail like a load
        // error.
        if (model.empty())
            brx::ThrowError("Camera model undefined");
        if (serial.empty())
            brx::ThrowError("Camera serial number undefined");
        catalogue_.LoadFromRegistry();
    } catch (const brx::ErrorX& e) {
        return Fail(e.message(), parent);
    }
    return S_OK;
}

HRESULT CalibrationManager::CheckCamera(const brx::cstring& model, const brx::cstring& serial,
                                        float reported, WindowHandle parent) {
    if (HRESULT hr = BeginCheck(model, serial, parent); hr != S_OK)
        return hr;
    CheckChain chain;
    chain.Add(new ModelCheck(catalogue_, model));
    // Queries by model and serial number pass -1, as they have no reported focal length.
    if (IsKnownValue(reported))
        chain.Add(new CameraLensCheck(catalogue_, model, serial, reported));
    return RunChain(model, serial, chain, parent);
}

HRESULT CalibrationManager::CheckCameraFocal(const brx::cstring& model, const brx::cstring& serial,
                                             WindowHandle parent) {
    if (HRESULT hr = BeginCheck(model, serial, parent); hr != S_OK)
        return hr;
    CheckChain chain;
    chain.Add(new CameraFocalCheck(catalogue_, model, serial));
    return RunChain(model, serial, chain, parent);
}

// Micrometres to centimetres: 5 becomes 0.0005. An unknown model goes through as -1 and comes out
// as -0.0001, so callers test the sign.
float CalibrationManager::PixelCentimetres(const brx::cstring& model) const {
    CameraModel* m = catalogue_.FindModel(model.view());
    const double micrometres = m ? CameraList::PixelSize(*m) : -1;
    return float(micrometres * 0.0001);
}

HRESULT CalibrationManager::PixelSizeAfterCheck(const brx::cstring& model, float* pixelSize) {
    *pixelSize = PixelCentimetres(model);
    return *pixelSize > 0 ? S_OK : E_FAIL;
}

HRESULT CalibrationManager::FocalAfterCheck(const brx::cstring& model, const brx::cstring& serial,
                                            float* focal, WindowHandle parent) {
    const double pixelCm = PixelCentimetres(model);
    HRESULT hr = CheckCameraFocal(model, serial, parent);
    if (hr != S_OK)
        return hr;
    // Looked up after the check, when the dialog may have added or changed the entry; without one
    // the -1 stays.
    double focalMM = -1;
    if (CameraModel* m = catalogue_.FindModel(model.view()))
        if (CameraEntry* entry = CameraList::FindCamera(*m, serial.view()))
            focalMM = catalogue_.EffectiveFocalLength(*m, *entry).first;
    // Millimetres to centimetres, then over the pixel size: 35 mm on 5 micrometre pixels is 3.5 /
    // 0.0005, about 7000 pixels. With no entry it is -0.1 / 0.0005, about -200, still returned
    // with S_OK.
    double pixels = focalMM * 0.1 / pixelCm;
    // Both values unknown would divide two negatives into a plausible positive length.
    if (focalMM <= 0 && pixelCm <= 0)
        pixels = -pixels;
    *focal = float(pixels);
    return S_OK;
}

HRESULT CalibrationManager::SetRegistryRoot(const char* root) {
    return OnlyErrorX([&] { return UseRegistryRoot(root); });
}

HRESULT CalibrationManager::UseRegistryRoot(const char* root) {
    lastError_.Flush();
    const brx::cstring wanted = Text(root);
    if (wanted.empty())
        brx::ThrowError("Blank registry root is not valid");
    if (wanted != catalogue_.registryRoot) {
        // The old catalogue is saved while registryRoot still names its own root, then cleared so
        // that its cameras don't carry over to the new one.
        if (catalogue_.loaded)
            catalogue_.SaveToRegistry();
        catalogue_.Clear();
        catalogue_.registryRoot = wanted;
    }
    catalogue_.OpenKeys();
    catalogue_.LoadFromRegistry();
    return S_OK;
}

HRESULT CalibrationManager::EditCameras(IUnknown* picture, WindowHandle parent) {
    lastError_.Flush();
    return Guard(kContext, [&]() -> HRESULT {
        PictureData data = ReadPicture(picture);
        try {
            catalogue_.LoadFromRegistry();
            AllCamerasRequest request;
            request.owner = parent;
            request.catalogue = &catalogue_;
            request.filterModel = data.model;
            request.filterSerial = data.serial;
            request.onlyModel = !data.model.empty();
            // A serial number counts only together with a model, so a picture with just a serial
            // number sets neither flag.
            request.onlySerial = request.onlyModel && !data.serial.empty();
            // Unlike RunChain, nothing is saved afterwards: storing edits is up to the dialog's
            // Save and Ok, and its answer doesn't affect the S_OK.
            OpenAllCameras(request);
            return S_OK;
        } catch (const brx::ErrorX& e) {
            return Fail(e.message(), parent);
        }
    });
}

HRESULT CalibrationManager::GetPixelSize(const char* model, const char* serial, float* pixelSize,
                                         WindowHandle parent) {
    if (!pixelSize)
        return NullOutPointer();
    return Guard(kContext, [&] {
        const brx::cstring m = Text(model);
        HRESULT hr = CheckCamera(m, Text(serial), -1, parent);
        if (hr != S_OK)
            return hr;
        return PixelSizeAfterCheck(m, pixelSize);
    });
}

HRESULT CalibrationManager::GetPicturePixelSize(IUnknown* picture, float* pixelSize,
                                                WindowHandle parent) {
    lastError_.Flush();
    if (!pixelSize)
        return NullOutPointer();
    return Guard(kContext, [&] {
        PictureData data = ReadPicture(picture);
        HRESULT hr = CheckCamera(data.model, data.serial, data.focal, parent);
        if (hr != S_OK)
            return hr;
        return PixelSizeAfterCheck(data.model, pixelSize);
    });
}

HRESULT CalibrationManager::GetFocalLengthInPixels(const char* model, const char* serial,
                                                   float* focal, WindowHandle parent) {
    if (!focal)
        return NullOutPointer();
    return Guard(kContext, [&] {
        const brx::cstring m = Text(model), s = Text(serial);
        HRESULT hr = CheckCamera(m, s, -1, parent);
        if (hr != S_OK)
            return hr;
        // Two rounds of checks: CheckCamera must pass before FocalAfterCheck runs CameraFocalCheck
        // in a chain of its own, so the dialog can open twice in one call.
        return FocalAfterCheck(m, s, focal, parent);
    });
}

HRESULT CalibrationManager::GetPictureFocalLengthInPixels(IUnknown* picture, float* focal,
                                                          WindowHandle parent) {
    lastError_.Flush();
    if (!focal)
        return NullOutPointer();
    return Guard(kContext, [&] {
        PictureData data = ReadPicture(picture);
        HRESULT hr = CheckCamera(data.model, data.serial, data.focal, parent);
        if (hr != S_OK)
            return hr;
        return FocalAfterCheck(data.model, data.serial, focal, parent);
    });
}

HRESULT CalibrationManager::GetLastError(IStringSink* sink) {
    if (!sink)
        return E_POINTER;
    // Reading doesn't clear the text, so it can be fetched again.
    sink->Set(lastError_.c_str());
    return S_OK;
}

CalibrationManager& TheCalibrationManager() {
    static CalibrationManager manager;
    return manager;
}

}  // namespace lumora
