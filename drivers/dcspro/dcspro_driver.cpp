/*
 * Hands out connected, initialised cameras once the SDK is usable; each returned pointer carries
 * one reference.
 */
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
    auto camera = ComPtr<HWCamera>::Adopt(MakeObject<HWCamera>());
    // A camera that does not connect is no error: the caller gets S_OK with *out null and must
    // test the pointer.
    if (!ConnectCamera(index, camera->camera()))
        return S_OK;
    camera->Init();
    *out = camera.Detach();
    return S_OK;
}

ICameraDriver* StartDriver() {
    auto driver = ComPtr<DcsProDriver>::Adopt(MakeObject<DcsProDriver>());
    if (driver->Start() != S_OK)
        return nullptr;
    return driver.Detach();
}

}  // namespace lumora::dcspro
