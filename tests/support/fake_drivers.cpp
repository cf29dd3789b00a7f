/*
 * A driver that makes a new camera for each valid index, and can be set to throw or fail at a
 * chosen one. Driver and cameras share one record through a shared_ptr, so a test that keeps its
 * own copy can still read the counts after they are destroyed.
 */
#include "support/fake_drivers.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "brx/error.h"

namespace lumora::test {

FakeCamera::FakeCamera(std::shared_ptr<FakeDriverRecord> record, std::string name,
                       std::string serial, bool locked)
    : locked(locked),
      record_(std::move(record)),
      name_(std::move(name)),
      serial_(std::move(serial)) {
    // The parameter has been moved from by now, so the counts go through the member.
    ++record_->camerasMade;
    ++record_->camerasAlive;
}

FakeCamera::~FakeCamera() {
    --record_->camerasAlive;
}

// Lends a pointer into the camera's own string: it is valid only while the camera lives, and the
// caller must not free it.
HRESULT FakeCamera::GetName(const char** out) {
    if (!out)
        return E_POINTER;
    *out = name_.c_str();
    return S_OK;
}

HRESULT FakeCamera::GetSerialNumber(const char** out) {
    if (!out)
        return E_POINTER;
    *out = serial_.c_str();
    return S_OK;
}

HRESULT FakeCamera::GetImageSize(uint32_t* out) {
    if (!out)
        return E_POINTER;
    *out = 0;
    return S_OK;
}

HRESULT FakeCamera::GetImageCount(uint32_t* out, uint32_t*) {
    if (!out)
        return E_POINTER;
    *out = 0;
    return S_OK;
}

HRESULT FakeCamera::MakeShutImage(uint32_t, brx::Snap** out, uint32_t, uint32_t) {
    if (out)
        *out = nullptr;
    return E_FAIL;
}

HRESULT FakeCamera::RequestStop() {
    ++record_->requestStops;
    return S_OK;
}

FakeDriver::FakeDriver(std::string model, int cameras)
    : record_(std::make_shared<FakeDriverRecord>()), model_(std::move(model)), cameras_(cameras) {}

FakeDriver::~FakeDriver() {
    record_->driverAlive = false;
}

HRESULT FakeDriver::GetCamera(ICamera** out, int32_t index) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Counted before anything can throw or fail, so those calls show up in the record too.
    ++record_->getCameraCalls;
    // Throwing is tested before failing and wins when both name the same index.
    if (index == throwAtIndex) {
        switch (raise) {
            case Raise::kErrorX:
                brx::ThrowError("camera gone");
            case Raise::kBadAlloc:
                throw std::bad_alloc();
            case Raise::kStdException:
                throw std::runtime_error("camera gone");
            case Raise::kInt:
                throw 7;
        }
    }
    if (index == failAtIndex)
        return failWith;
    // Past the last camera the answer is success with a null camera, so callers must check the
    // pointer as well as the result.
    if (index < 0 || index >= cameras_)
        return S_OK;
    // Names count from 1 but lockedCameras from 0: index 0 of model "X" becomes "X #1" with serial
    // "X-1".
    std::string n = std::to_string(index + 1);
    bool locked =
        std::find(lockedCameras.begin(), lockedCameras.end(), index) != lockedCameras.end();
    *out = MakeObject<FakeCamera>(record_, model_ + " #" + n, model_ + "-" + n, locked);
    return S_OK;
}

HRESULT FakeDriver::Shutdown() {
    ++record_->shutdowns;
    return S_OK;
}

}  // namespace lumora::test
