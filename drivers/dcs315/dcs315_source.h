// What every DCS315 source is: its flags, path, SDK and SDK record, and the source
// operations. A Dcs315Source is one on its own; the DCS315 camera carries one as its second
// view (the camera source).
#pragma once

#include <cstdint>

#include <lumora/frame/com_ptr.h>
#include "brx/cstring.h"
#include "drivers/dcs315/dcs315_interfaces.h"

namespace lumora::dcs315 {

class SourceCore {
  public:
    SourceCore() = default;
    // Closes the record when it is open.
    ~SourceCore();
    SourceCore(const SourceCore&) = delete;
    SourceCore& operator=(const SourceCore&) = delete;

    uint32_t GetStatus() const { return status; }
    HRESULT SetSdk(IDcs315Sdk* sdk);
    HRESULT GetSourceRef(PdcSource** out);
    HRESULT OpenFolder(const char* path);
    // `self` is the context that the record names (the source object).
    HRESULT OpenCameraFolder(IDcs315Source* parent, const char* path, void* self);
    HRESULT PollImages(uint32_t* count, bool* flag);
    HRESULT SaveImage(int32_t index, const char* path);
    // Closes the record now (DCCloseSource) when it is open.
    void Close();

    uint8_t ready = 0;
    uint8_t open = 0;
    uint32_t status = 0;
    brx::cstring path;
    ComPtr<IDcs315Sdk> sdk;
    PdcSource record{};

  private:
    // Copies text into the record's folder path; false when it does not fit.
    bool SetFolderPath(const char* text);
    // Closes what is open and takes the new folder's name; E_FAIL without an SDK, E_POINTER
    // without a folder.
    HRESULT Reopen(const char* folder);
    // Notes whether the SDK opened the record and passes its answer on.
    HRESULT Opened(HRESULT hr);
};

}  // namespace lumora::dcs315
