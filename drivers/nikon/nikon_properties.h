// One camera setting as the Nikon camera hands it to the host (ICameraProperties::
// GetProperty): its name, value names, current value and bounds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <lumora/frame/string_sink.h>
#include "frame/object.h"
#include "hardware/camera_property.h"

namespace lumora::nikon {

enum class PropertyKind : int32_t { kEnumeration = 1, kRange = 5 };

// What reading a setting gives.
struct PropertyValue {
    std::string name;
    std::vector<std::string> valueNames;
    int32_t current = -1;
    int32_t lower = 0;
    int32_t upper = 0;
    PropertyKind kind = PropertyKind::kEnumeration;
};

class NikonProperty final : public Object<NikonProperty, ICameraProperty> {
  public:
    explicit NikonProperty(PropertyValue value) : value_(std::move(value)) {}

    HRESULT GetName(IStringSink* out) override { return SetString(out, value_.name); }
    bool IsReadOnly() override { return true; }
    uint32_t GetValueCount() override { return uint32_t(value_.valueNames.size()); }
    bool GetRange(int32_t*, int32_t*) override { return false; }
    HRESULT GetValueName(IStringSink* out, uint32_t index) override {
        return SetString(out, index < value_.valueNames.size() ? value_.valueNames[index] : "");
    }
    HRESULT GetDescription(IStringSink* out) override { return SetString(out, ""); }
    HRESULT GetHelpText(IStringSink* out) override { return SetString(out, ""); }

    const PropertyValue& value() const { return value_; }

  protected:
    // ICameraProperty has no identifier of its own: only IUnknown is answered.
    void* FindInterface(const GUID&) override { return nullptr; }

  private:
    PropertyValue value_;
};

}  // namespace lumora::nikon
