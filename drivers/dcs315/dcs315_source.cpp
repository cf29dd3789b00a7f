/*
 * Opens a disk or camera folder as an SDK source, polls it for pictures and copies a picture out
 * to a file. SourceCore does this over one SDK record; Dcs315Source passes its calls on to it and
 * gives its own address as the record's event context. SetSdk comes first, since opening, polling
 * and saving answer E_FAIL without an SDK. Opening closes what was open before, and the open flag
 * decides whether Close calls the SDK at all.
 */
#include "drivers/dcs315/dcs315_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "drivers/dcs315/dcs315_log.h"
#include "drivers/dcs315/dcs315_timings.h"
#include "frame/object.h"

namespace lumora::dcs315 {
namespace {

// A copy this short is no picture.
constexpr off_t kSmallestPicture = 1000;

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// One source on its own (not a camera).
class Dcs315Source final : public Object<Dcs315Source, IDcs315Source> {
  public:
    uint32_t GetStatus() override { return core_.GetStatus(); }
    HRESULT SetSdk(IDcs315Sdk* sdk) override { return core_.SetSdk(sdk); }
    HRESULT GetSourceRef(PdcSource** out) override { return core_.GetSourceRef(out); }
    HRESULT OpenFolder(const char* path) override { return core_.OpenFolder(path); }
    HRESULT OpenCameraFolder(IDcs315Source* parent, const char* path) override {
        return core_.OpenCameraFolder(parent, path, this);
    }
    HRESULT OpenCameraMemory(IDcs315Source* parent) override {
        return OpenCameraFolder(parent, "MEMORY");
    }
    HRESULT PollImages(uint32_t* count, bool* flag) override {
        return core_.PollImages(count, flag);
    }
    HRESULT SaveImage(int32_t index, const char* path) override {
        return core_.SaveImage(index, path);
    }

  private:
    SourceCore core_;
};

}  // namespace

// The body runs before the members go, so sdk still holds its reference when Close uses it.
SourceCore::~SourceCore() {
    Close();
}

void SourceCore::Close() {
    if (open && sdk)
        sdk->DCCloseSource(&record);
    open = 0;
}

HRESULT SourceCore::SetSdk(IDcs315Sdk* s) {
    sdk = s;
    ready = 1;
    return S_OK;
}

HRESULT SourceCore::GetSourceRef(PdcSource** out) {
    if (!out)
        return E_POINTER;
    *out = &record;
    return S_OK;
}

bool SourceCore::SetFolderPath(const char* text) {
    size_t n = std::strlen(text);
    if (n >= sizeof record.folderPath)
        return false;
    std::memcpy(record.folderPath, text, n + 1);
    return true;
}

// Makes both checks before closing, so a call refused here leaves the open source as it was. The
// close has to come before the callers fill the record anew, because DCCloseSource is given that
// same record.
HRESULT SourceCore::Reopen(const char* folder) {
    if (!sdk)
        return E_FAIL;
    if (!folder)
        return E_POINTER;
    Close();
    path.Set(folder);
    return S_OK;
}

// The SDK object answers S_OK for "already done" as well, so such a record counts as open and is
// closed later. After a failure open is 0 and Close leaves the SDK alone.
HRESULT SourceCore::Opened(HRESULT hr) {
    open = hr == S_OK;
    return hr;
}

HRESULT SourceCore::OpenFolder(const char* folder) {
    if (HRESULT hr = Reopen(folder); hr != S_OK)
        return hr;
    record.folderKind = PDC_FOLDER_DISK;
    // A path the record cannot hold whole would open another folder: refuse it.
    if (!SetFolderPath(folder))
        return E_FAIL;
    return Opened(sdk->DCOpenSource(&record));
}

HRESULT SourceCore::OpenCameraFolder(IDcs315Source* parent, const char* folder, void* self) {
    if (HRESULT hr = Reopen(folder); hr != S_OK)
        return hr;
    record.folderKind = PDC_FOLDER_CAMERA_FOLDER;
    record.kind = PDC_SOURCE_CAMERA;
    record.eventProc = nullptr;
    record.eventContext = self;
    if (!SetFolderPath(folder))
        return E_FAIL;
    PdcSource* parentRecord = nullptr;
    if (!parent || FAILED(parent->GetSourceRef(&parentRecord)) || !parentRecord)
        return E_FAIL;
    return Opened(sdk->DCOpenCameraFolder(parentRecord, &record));
}

HRESULT SourceCore::PollImages(uint32_t* count, bool* flag) {
    Log(" before PollImages() ");
    if (!sdk)
        return E_FAIL;
    PdcPollInfo info{};
    HRESULT hr = sdk->DCPollImages(&record, &info);
    // Read straight after the poll, as the status is that of the last SDK call. The two transient
    // statuses come with a failed hr, yet are answered with S_OK after the wait.
    uint32_t s = sdk->GetLastStatus();
    if (s == kStatusOutOfMemory || s == kStatusBusTimeout) {
        Log(s == kStatusOutOfMemory ? " ---PSLR_OUT_OF_MEMORY--- " : " ---SBP_STATUS_TIMEOUT--- ");
        Sleep(Timings().transientWaitMs);
        return S_OK;  // nothing is known: count and flag stay as the caller set them
    }
    if (FAILED(hr)) {
        Log(" ---Unknown error--- ");
        Sleep(Timings().transientWaitMs);
        // One retry decides. Clearing info first keeps leftovers of the failed poll out of the
        // count and the flag.
        info = {};
        hr = sdk->DCPollImages(&record, &info);
    }
    if (count)
        *count = info.imageCount;
    if (flag)
        *flag = info.storeFull == 1;
    Log(SUCCEEDED(hr) ? " OK" : " Failed");
    Log(" after PollImages() ");
    return hr;
}

HRESULT SourceCore::SaveImage(int32_t index, const char* target) {
    Log(" SaveImage : ");
    if (!sdk) {
        Log(" no dll");
        return E_FAIL;
    }
    char buffer[PDC_PATH_MAX] = {};
    if (!target || std::strlen(target) >= sizeof buffer)
        return E_FAIL;  // a cut path would write elsewhere
    std::memcpy(buffer, target, std::strlen(target) + 1);
    if (index >= 1) {
        Log(" no images to save ");
        return E_FAIL;
    }
    HRESULT hr = sdk->DCCopyImageToFolder(&record, index, buffer, 0, 0);
    Logf(" CopyImageToFolder()=%d; index=%d\n", hr == S_OK ? 1 : 0, index);
    struct stat st {};
    if (hr == S_OK && ::stat(buffer, &st) == 0) {
        // S_OK from the SDK is not enough: the file has to exist and be larger than 1000 bytes.
        // One of 1000 bytes is deleted and reported as E_FAIL, one of 1001 is kept.
        if (st.st_size > kSmallestPicture)
            return S_OK;
        ::unlink(buffer);
    }
    return E_FAIL;
}

IDcs315Source* NewDcs315Source() {
    return MakeObject<Dcs315Source>();
}

}  // namespace lumora::dcs315
