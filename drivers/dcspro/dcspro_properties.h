// One setting of a DCS Pro camera: an SDK property reference with its host interface.
#pragma once

#include <cstdint>

#include <lumora/frame/com.h>
#include "drivers/dcspro/dcspro_sdk.h"
#include "frame/object.h"
#include "hardware/camera_property.h"

namespace lumora::dcspro {

// What a host reads about one DCS Pro camera property: the slots every camera's property has,
// which this driver also answers by an identifier of their own.
struct IDcsProProperty : ICameraProperty {
    static constexpr GUID IID = MakeGuid("3f4a7c20-5b1e-4d8a-9c61-2e8f0b7d4a15");

  protected:
    ~IDcsProProperty() = default;
};

class DcsProProperty final : public Object<DcsProProperty, IDcsProProperty> {
  public:
    HRESULT GetName(IStringSink* out) override;
    bool IsReadOnly() override;
    uint32_t GetValueCount() override;
    bool GetRange(int32_t* low, int32_t* high) override;
    HRESULT GetValueName(IStringSink* out, uint32_t value) override;
    HRESULT GetDescription(IStringSink* out) override;
    HRESULT GetHelpText(IStringSink* out) override;

    SdkRef& ref() { return ref_; }
    uint32_t Type() const {
        return uint32_t(ref_.GetInt(kKpdcAttrPropType, types::Bit(kKpdcUInt32)));
    }
    brx::cstring InternalName() const { return ref_.GetString(kKpdcAttrPropName); }
    // The text of a value of the property's type ("True", an Enum value's name, ...).
    brx::cstring ValueText(uint32_t type, int32_t value) const;

  private:
    SdkRef ref_;
};

}  // namespace lumora::dcspro
