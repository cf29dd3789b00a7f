// NikonD1XDriver: the "Nikon D1X Camera" driver. Init loads and opens the MAID module;
// the first GetCamera opens the module's sources, one per connected camera; Shutdown (or
// the destructor) closes and unloads everything.
#pragma once

#include <memory>
#include <set>

#include <lumora/hardware/camera_interfaces.h>
#include "brx/cstring.h"
#include "drivers/nikon/nikon_sdk.h"
#include "frame/object.h"

namespace lumora::nikon {

class NikonD1XDriver final : public Object<NikonD1XDriver, ICameraDriver> {
  public:
    NikonD1XDriver();

    // Loads "D1_Mod.md3" and opens its module object; already initialised answers true.
    // Failures are appended to ErrorText.
    bool Init();

    HRESULT GetCamera(ICamera** out, int32_t index) override;
    bool IsUnlocked() override { return flag_ == 0; }
    HRESULT Shutdown() override;

    const brx::cstring& ErrorText() const { return errorText_; }
    bool Initialized() const { return initialized_; }
    MaidBinding& binding() { return *binding_; }

  private:
    friend class Object<NikonD1XDriver, ICameraDriver>;
    ~NikonD1XDriver() override;

    bool Fail(const char* message);
    void OpenSources();

    uint8_t flag_ = 0;  // never set by this driver
    brx::cstring errorText_;
    // Shared with the cameras, which may outlive the driver's Shutdown.
    std::shared_ptr<MaidBinding> binding_;
    // Identifiers of the opened sources, ascending; their nodes are looked up in the tree,
    // which module events may change.
    std::set<uint32_t> openSources_;
    bool sourcesOpened_ = false;
    bool initialized_ = false;
};

// "Nikon D1X Camera" for the registry: NikonD1XDriver started by its Init, with one
// reference, or null.
ICameraDriver* StartDriver();

}  // namespace lumora::nikon
