// Camera drivers and cameras for registry tests: each driver reports a set number of
// cameras and records what was done to it and to them in a record that outlives both.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <lumora/hardware/camera_interfaces.h>
#include "frame/object.h"

namespace lumora::test {

// What happened to one fake driver and the cameras it made.
struct FakeDriverRecord {
    int camerasMade = 0;
    int camerasAlive = 0;
    int requestStops = 0;
    int shutdowns = 0;
    int getCameraCalls = 0;
    bool driverAlive = true;
};

class FakeCamera final : public Object<FakeCamera, ICamera> {
  public:
    FakeCamera(std::shared_ptr<FakeDriverRecord> record, std::string name, std::string serial,
               bool locked);

    HRESULT GetName(const char** out) override;
    HRESULT GetSerialNumber(const char** out) override;
    HRESULT MakeShut(uint32_t) override { return S_OK; }
    HRESULT SaveRawImageToDisk(uint32_t, const char*) override { return E_FAIL; }
    HRESULT CheckConnection() override { return S_OK; }
    HRESULT GetImageSize(uint32_t* out) override;
    HRESULT GetImageCount(uint32_t* out, uint32_t* flag) override;
    HRESULT Purge() override { return S_OK; }
    HRESULT MakeShutImage(uint32_t, brx::Snap** out, uint32_t, uint32_t) override;
    bool IsUnlocked() override { return !locked; }
    HRESULT RequestStop() override;
    const char* GetFileExtension() override { return ".jpg"; }
    ICameraProperties* GetProperties() override { return nullptr; }

    bool locked;

  private:
    friend class Object<FakeCamera, ICamera>;
    ~FakeCamera() override;

    std::shared_ptr<FakeDriverRecord> record_;
    std::string name_;
    std::string serial_;
};

class FakeDriver final : public Object<FakeDriver, ICameraDriver> {
  public:
    // A driver of `cameras` cameras named "<model> #<n>" with serials "<model>-<n>".
    FakeDriver(std::string model, int cameras);

    HRESULT GetCamera(ICamera** out, int32_t index) override;
    bool IsUnlocked() override { return !locked; }
    HRESULT Shutdown() override;

    const std::shared_ptr<FakeDriverRecord>& record() const { return record_; }

    bool locked = false;
    std::vector<int> lockedCameras;  // indices whose cameras are made locked
    // What GetCamera raises at throwAtIndex, with the text "camera gone" where it has one.
    enum class Raise { kErrorX, kBadAlloc, kStdException, kInt };
    int throwAtIndex = -1;  // GetCamera raises `raise` here
    Raise raise = Raise::kErrorX;
    int failAtIndex = -1;  // GetCamera answers failWith here
    HRESULT failWith = E_FAIL;

  private:
    friend class Object<FakeDriver, ICameraDriver>;
    ~FakeDriver() override;

    std::shared_ptr<FakeDriverRecord> record_;
    std::string model_;
    int cameras_;
};

}  // namespace lumora::test
