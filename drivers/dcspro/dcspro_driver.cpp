#include "drivers/dcspro/dcspro_driver.h"

#include "drivers/dcspro/dcspro_camera.h"
#include "drivers/dcspro/dcspro_timings.h"

namespace lumora::dcspro {

DcsProTimings& Timings() {
    static DcsProTimings timings;
    return timings;
}

HRESULT DcsProDriver::GetCamera(ICamera** out, int32_t index) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* camera = new HWCamera;
    camera->AddRef();
    try {
        if (!ConnectCamera(index, camera->camera())) {
            camera->Release();
            return S_OK;
        }
        camera->Init();
    } catch (...) {
        camera->Release();
        throw;
    }
    *out = camera;
    return S_OK;
}

ICameraDriver* StartDriver() {
    auto* driver = new DcsProDriver;
    driver->AddRef();
    if (driver->Start() != S_OK) {
        driver->Release();
        return nullptr;
    }
    return driver;
}

}  // namespace lumora::dcspro
