// The library's object factory, reached by the host through the exported
// StaticIObjectFactory.
#pragma once

#include <lumora/frame/com.h>

namespace lumora {

class ObjectFactory final : public IObjectFactory {
  public:
    constexpr ObjectFactory() = default;

    // A new directory picker or picture opener, or the calibration manager, with one reference
    // for the caller. E_NOINTERFACE for any other identifier; E_UNEXPECTED when the object
    // cannot be made (no memory, or not built into this library). The out-pointer is null on
    // every failure.
    HRESULT CreateInstance(const GUID& iid, void** out) override;
    // The process-wide registry (through either of its interfaces) or the turntable access
    // object, without a reference; null for any other identifier.
    void* GetStaticObject(const GUID& iid) override;
};

// The identifiers the factory serves.
inline constexpr GUID kDirectoryPickerId = MakeGuid("9694a611-90dc-11d4-852b-0050da64c7eb");
inline constexpr GUID kPictureOpenerId = MakeGuid("d73d3cf2-b455-11d3-b1df-0060083a6ed9");
inline constexpr GUID kCalibrationManagerId = MakeGuid("24b167bf-f9e9-11d3-b8a5-00c04f602fe1");
inline constexpr GUID kCameraRegistryId = MakeGuid("5c1e5e22-96af-46ff-a6a0-b9f37691e08f");
inline constexpr GUID kDriverRegistryId = MakeGuid("a267b7e9-07b7-476d-b835-b426a301ff02");
inline constexpr GUID kTurntableLockId = MakeGuid("bfe10c50-69b6-4fa1-b830-d0ed808c8eaa");

}  // namespace lumora
