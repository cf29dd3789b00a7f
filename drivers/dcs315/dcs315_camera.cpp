// CameraControl: construction, events, Init and the camera source, properties by name, the
// typed setters and the hardware layer's property interface.
#include "drivers/dcs315/dcs315_camera.h"

#include <cstring>

#include <lumora/frame/string_sink.h>
#include "brx/error.h"
#include "drivers/dcs315/dcs315_log.h"
#include "frame/boundary.h"

namespace lumora::dcs315 {
namespace {

// The camera's description of the property `name`; false when the camera has none by that name.
bool FindProperty(IDcs315Sdk* sdk, PdcSource* record, const char* name, PdcProperty* d) {
    *d = PdcProperty{};
    std::strncpy(d->name, name, sizeof d->name - 1);
    return sdk->DCGetPropertyStructByName(record, d) == S_OK;
}

// The camera's status; false without a driver or when the camera does not answer.
bool ReadStatus(IDcs315Sdk* sdk, PdcSource* record, PdcCameraStatus* s) {
    *s = PdcCameraStatus{};
    return sdk && sdk->DCGetStatus(record, s) == S_OK;
}

// Answers a size; one the camera leaves empty is S_FALSE.
HRESULT AnswerSize(int32_t w, int32_t h, int32_t* width, int32_t* height) {
    *width = w;
    *height = h;
    return w < 1 || h < 1 ? S_FALSE : S_OK;
}

}  // namespace

CameraControl::CameraControl() {
    Log("CameraControl");
}

CameraControl::~CameraControl() {
    Log("~CameraControl");
    tables_.Clear();
    imageStore_ = nullptr;
    // Closing waits for a running event procedure: the events outlive every delivery.
    source_.Close();
}

void* CameraControl::FindInterface(const GUID& iid) {
    if (iid == IDcs315Source::IID)
        return nullptr;
    return Object::FindInterface(iid);
}

void CameraControl::EventCallback(uint32_t event, PdcSource*, void* context) {
    auto* camera = static_cast<CameraControl*>(context);
    if (!camera)
        return;
    // What each event logs and the flag it raises; other events are let go.
    static constexpr struct {
        uint32_t event;
        const char* line;
        Event CameraControl::*flag;
    } kEvents[] = {
        {PDC_EVENT_CARD_MOUNT, " EVENT_CARD_MOUNT", &CameraControl::cardMount_},
        {PDC_EVENT_CARD_UNMOUNT, " EVENT_CARD_UNMOUNT", &CameraControl::cardUnmount_},
        {PDC_EVENT_FOLDER_CHANGED, " EVENT_FOLDER_CHANGED", &CameraControl::folderChanged_},
        {PDC_EVENT_FOLDER_CONTENT_CHANGED, " EVENT_FOLDER_CONTENT_CHANGED",
         &CameraControl::folderContentChanged_},
        {PDC_EVENT_SHUTTER_OPEN, "EVENT_SHUTTER_OPEN", &CameraControl::shutterOpen_},
        {PDC_EVENT_CAMERA_REMOVED, " EVENT_CAMERA_REMOVED", &CameraControl::cameraRemoved_},
        {PDC_EVENT_CAMERA_ADDED, " EVENT_CAMERA_ADDED", &CameraControl::cameraAdded_},
    };
    for (const auto& e : kEvents) {
        if (e.event == event) {
            Log(e.line);
            (camera->*e.flag).Set();
            return;
        }
    }
}

bool CameraControl::WaitFor(Event& event, int ms) {
    return event.Wait(ms) == WaitResult::Signalled;
}

HRESULT CameraControl::OpenCamera(int32_t index) {
    if (cameraOpen_)
        return S_OK;
    if (!sdk())
        return S_FALSE;
    try {
        PdcSource& r = source_.record;
        r.kind = PDC_SOURCE_CAMERA;
        r.folderKind = PDC_FOLDER_CAMERA;
        PdcSource copy = r;
        if (sdk()->DCFindFirstCamera(&copy) != S_OK)
            return E_FAIL;
        r = copy;
        for (int32_t i = 0; i < index; ++i) {
            copy = r;
            if (sdk()->DCFindNextCamera(&copy) != S_OK)
                return E_FAIL;  // fewer cameras than index + 1
            r = copy;
        }
        r.eventProc = &CameraControl::EventCallback;
        r.eventContext = this;
        HRESULT hr = sdk()->DCOpenSource(&r);
        cameraOpen_ = hr == S_OK;
        source_.open = cameraOpen_;
        return hr;
    } catch (...) {
        cameraOpen_ = 0;
        return E_FAIL;
    }
}

HRESULT CameraControl::Init(IDcs315Sdk* driver, uint32_t maxImages, bool saveEnable,
                            int32_t cameraIndex) {
    if (!IsIdle())
        return S_FALSE;
    if (!initialized_) {
        source_.SetSdk(driver);
        if (!sdk() || sdk()->OpenDriver() != S_OK)
            return E_FAIL;
        if (OpenCamera(cameraIndex) != S_OK)
            return E_FAIL;
        uint32_t count = 0;
        const uint8_t* block = nullptr;
        if (sdk()->DCGetPropertyList(record(), &count, &block) != S_OK)
            return E_FAIL;
        propertyCount_ = count;
        propertyBlock_ = block;
        if (!tables_.Build(sdk(), record(), block))
            return E_FAIL;
        if (SetMaxMemoryImages(maxImages) != S_OK)
            return E_FAIL;
        if (SetSaveEnable(saveEnable) != S_OK)
            return E_FAIL;
        initialized_ = 1;
        return S_OK;
    }
    uint32_t max = 0;
    if (GetMaxMemoryImages(&max) == S_OK && max != maxImages)
        SetMaxMemoryImages(maxImages);
    bool save = false;
    if (GetSaveEnable(&save) == S_OK && save != saveEnable)
        SetSaveEnable(saveEnable);
    return S_OK;
}

HRESULT CameraControl::GetCameraName(const char** out) {
    if (!out)
        return E_POINTER;
    *out = source_.record.model;
    return S_OK;
}

HRESULT CameraControl::GetCameraSerialNumber(const char** out) {
    if (!out)
        return E_POINTER;
    *out = source_.record.serialNumber;
    return S_OK;
}

// --- properties by name ---

HRESULT CameraControl::SetPropertyByName(const char* name, uint32_t size, const void* value) {
    if (!sdk())
        return E_FAIL;
    if (!name || !value)
        return E_POINTER;
    PdcProperty d;
    if (!FindProperty(sdk(), record(), name, &d))
        return E_FAIL;
    return sdk()->DCSetProperty(record(), d.number, size, value);
}

HRESULT CameraControl::GetPropertyByName(const char* name, uint32_t size, void* out) {
    if (!sdk())
        return E_FAIL;
    if (!name || !out)
        return E_POINTER;
    PdcProperty d;
    if (!FindProperty(sdk(), record(), name, &d))
        return E_FAIL;
    return sdk()->DCGetProperty(record(), d.number, size, out);
}

HRESULT CameraControl::GetPropertyObject(const char* name, IDcs315PropertyValue** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!sdk())
        return E_FAIL;
    if (!name)
        return E_POINTER;
    PdcProperty d;
    if (!FindProperty(sdk(), record(), name, &d))
        return E_FAIL;
    *out = MakeObject<Dcs315PropertyValue>(d, propertyBlock_);
    return S_OK;
}

HRESULT CameraControl::GetPropertyList(IDcs315PropertyList** out) {
    if (!out)
        return E_POINTER;
    *out = MakeObject<Dcs315PropertyList>(propertyBlock_);
    return S_OK;
}

const char* CameraControl::ExposureModeName() {
    PdcProperty d;
    if (sdk() && FindProperty(sdk(), record(), "cameraExpMode", &d))
        return "cameraExpMode";
    return "cameraExposureMode";
}

HRESULT CameraControl::GetU32(const char* name, uint32_t* out) {
    if (!out)
        return E_POINTER;
    return GetPropertyByName(name, 4, out);
}

HRESULT CameraControl::GetBool(const char* name, bool* out) {
    if (!out)
        return E_POINTER;
    uint8_t b = 0;
    HRESULT hr = GetPropertyByName(name, 1, &b);
    *out = b != 0;
    return hr;
}

HRESULT CameraControl::SetU32Checked(const char* name, uint32_t value,
                                     HRESULT (CameraControl::*get)(uint32_t*)) {
    HRESULT hr = SetPropertyByName(name, 4, &value);
    if (hr != S_OK)
        return hr;
    uint32_t read = ~value;
    return (this->*get)(&read) == S_OK && read == value ? S_OK : S_FALSE;
}

HRESULT CameraControl::SetShutter(uint32_t v) {
    return SetU32Checked("cameraShutter", v, &CameraControl::GetShutter);
}
HRESULT CameraControl::SetAperture(uint32_t v) {
    return SetU32Checked("cameraAperture", v, &CameraControl::GetAperture);
}
HRESULT CameraControl::SetIso(uint32_t v) {
    return SetU32Checked("cameraIso", v, &CameraControl::GetIso);
}
HRESULT CameraControl::SetExposureMode(uint32_t v) {
    return SetU32Checked(ExposureModeName(), v, &CameraControl::GetExposureMode);
}
HRESULT CameraControl::SetMaxMemoryImages(uint32_t v) {
    return SetU32Checked("maxMemoryImages", v, &CameraControl::GetMaxMemoryImages);
}
HRESULT CameraControl::GetShutter(uint32_t* out) {
    return GetU32("cameraShutter", out);
}
HRESULT CameraControl::GetAperture(uint32_t* out) {
    return GetU32("cameraAperture", out);
}
HRESULT CameraControl::GetIso(uint32_t* out) {
    return GetU32("cameraIso", out);
}
HRESULT CameraControl::GetExposureMode(uint32_t* out) {
    return GetU32(ExposureModeName(), out);
}
HRESULT CameraControl::GetMaxMemoryImages(uint32_t* out) {
    return GetU32("maxMemoryImages", out);
}
HRESULT CameraControl::GetSaveEnable(bool* out) {
    return GetBool("saveEnable", out);
}
HRESULT CameraControl::GetAsyncCommandBusy(bool* out) {
    return GetBool("asyncCommandBusy", out);
}

HRESULT CameraControl::ReapplyExposureMode() {
    uint32_t mode = 0;
    if (GetExposureMode(&mode) != S_OK)
        return E_FAIL;
    if (FAILED(SetExposureMode(mode ? 0 : 1)))
        return E_FAIL;
    return SetExposureMode(mode);
}

// --- status and images ---

HRESULT CameraControl::GetImagePixelCount(uint32_t* out) {
    if (!out)
        return E_POINTER;
    PdcCameraStatus s;
    if (!ReadStatus(sdk(), record(), &s) || s.sensorWidth < 1 || s.sensorHeight < 1)
        return E_FAIL;
    *out = s.sensorWidth * s.sensorHeight;
    return S_OK;
}

HRESULT CameraControl::GetSensorSize(int32_t* width, int32_t* height) {
    if (!width || !height)
        return E_POINTER;
    PdcCameraStatus s;
    if (!ReadStatus(sdk(), record(), &s))
        return E_FAIL;
    return AnswerSize(int32_t(s.sensorWidth), int32_t(s.sensorHeight), width, height);
}

HRESULT CameraControl::GetPreviewSize(int32_t* width, int32_t* height) {
    if (!width || !height)
        return E_POINTER;
    PdcCameraStatus s;
    if (!ReadStatus(sdk(), record(), &s))
        return E_FAIL;
    return AnswerSize(s.previewWidth, s.previewHeight, width, height);
}

HRESULT CameraControl::PollCameraImages(uint32_t* count, bool* flag) {
    if (!imageStore_)
        return E_FAIL;
    return imageStore_->PollImages(count, flag);
}

HRESULT CameraControl::SaveCameraImage(int32_t index, const char* path) {
    if (!imageStore_)
        return E_FAIL;
    return imageStore_->SaveImage(index, path);
}

HRESULT CameraControl::GetImageCount(uint32_t* out, uint32_t* flag) {
    if (!out || !flag)
        return E_POINTER;
    bool full = false;
    HRESULT hr = PollCameraImages(out, &full);
    *flag = full ? 1 : 0;
    return hr;
}

// --- the property interface ---

ICameraProperties* CameraControl::GetProperties() {
    if (!IsIdle())
        brx::ThrowError("Camera is busy");
    return this;
}

void CameraControl::RequireInit() const {
    if (!initialized_)
        brx::ThrowError("Camera not initialized");
}

uint32_t CameraControl::PropertyId(int32_t commonId) {
    RequireInit();
    return tables_.PropertyId(commonId);
}

HRESULT CameraControl::GetPropertyIds(IntArray** out, int32_t set) {
    RequireInit();
    if (!out)
        return E_POINTER;
    *out = tables_.PropertyIds(set);
    return S_OK;
}

HRESULT CameraControl::GetProperty(IUnknown** out, uint32_t id) {
    RequireInit();
    if (!out)
        return E_POINTER;
    // The property's own slots, through IUnknown.
    *out = ComPtr<IUnknown>(static_cast<ICameraProperty*>(tables_.Property(id))).Detach();
    return S_OK;
}

HRESULT CameraControl::GetPropertyText(IStringSink* out, uint32_t id) {
    RequireInit();
    if (!out)
        return E_POINTER;
    brx::cstring text = tables_.PropertyText(sdk(), record(), id);
    return out->Set(text.c_str());
}

int32_t CameraControl::GetPropertyCurrent(uint32_t id) {
    RequireInit();
    return tables_.Current(sdk(), record(), id);
}

HRESULT CameraControl::SetProperty(uint32_t id, int32_t value) {
    RequireInit();
    tables_.Set(sdk(), record(), id, value);
    return S_OK;
}

}  // namespace lumora::dcs315
