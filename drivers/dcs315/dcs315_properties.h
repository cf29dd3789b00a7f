// The DCS315 camera's properties: the SDK's property records turned into the hardware
// layer's property objects, the two property sets, the map of the four common properties,
// and the value and list objects of the camera's primary interface.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <lumora/frame/com_ptr.h>
#include <lumora/frame/int_array.h>
#include "brx/cstring.h"
#include "drivers/dcs315/dcs315_camera_interfaces.h"
#include "frame/int_set.h"
#include "frame/object.h"
#include "hardware/camera_property.h"

namespace lumora::dcs315 {

// A record's key name and label (fixed fields that need not end in a zero).
std::string_view KeyName(const PdcProperty& r);
std::string_view Label(const PdcProperty& r);

class Dcs315Property final : public Object<Dcs315Property, ICameraProperty> {
  public:
    HRESULT GetName(IStringSink* out) override;
    bool IsReadOnly() override { return !(record.flags & PDC_PROP_WRITABLE); }
    uint32_t GetValueCount() override { return uint32_t(names.size()); }
    bool GetRange(int32_t* low, int32_t* high) override;
    HRESULT GetValueName(IStringSink* out, uint32_t index) override;
    HRESULT GetDescription(IStringSink* out) override;
    HRESULT GetHelpText(IStringSink* out) override;

    // Takes the value names from the property block (booleans: "False", "True").
    void BuildValueNames(const uint8_t* block);

    PdcProperty record{};
    std::vector<std::pair<const char*, size_t>> names;

  protected:
    // ICameraProperty has no identifier of its own: only IUnknown is answered.
    void* FindInterface(const GUID&) override { return nullptr; }
};

class Dcs315PropertyValue final : public Object<Dcs315PropertyValue, IDcs315PropertyValue> {
  public:
    Dcs315PropertyValue(const PdcProperty& record, const uint8_t* block);

    HRESULT GetLabel(const char** out) override;
    HRESULT GetKeyName(const char** out) override;
    HRESULT GetValueCount(uint32_t* out) override;
    HRESULT GetValueName(int32_t index, const char** out) override;
    HRESULT ValueToText(const void* value, const char** out) override;
    HRESULT GetValueSize(uint32_t* out) override;

  private:
    char text_[512] = {};
    char empty_[25] = {};
    char false_[25] = "false";
    char true_[25] = "true";
    char name_[33] = {};
    char label_[33] = {};
    const uint8_t* block_;
    PdcProperty record_;  // field a one higher than the SDK gave it
};

class Dcs315PropertyList final : public Object<Dcs315PropertyList, IDcs315PropertyList> {
  public:
    // The records before the first one whose name and label are both empty.
    explicit Dcs315PropertyList(const uint8_t* block);

    HRESULT GetCount(uint32_t* out) override;
    HRESULT GetItem(int32_t index, IDcs315PropertyValue** out) override;

  private:
    const uint8_t* block_;
    uint32_t count_ = 0;
};

// The tables a camera builds at Init, and the property interface's work over them. The
// operations raise brx::ErrorX with the hardware layer's texts.
class PropertyTables {
  public:
    // Enumerates the camera's properties; true when all four common ones were found.
    bool Build(IDcs315Sdk* sdk, PdcSource* camera, const uint8_t* block);
    void Clear();

    uint32_t PropertyId(int32_t commonId) const;
    IntArray* PropertyIds(int32_t set) const;
    Dcs315Property* Property(uint32_t id) const;  // borrowed
    brx::cstring PropertyText(IDcs315Sdk* sdk, PdcSource* camera, uint32_t id) const;
    int32_t Current(IDcs315Sdk* sdk, PdcSource* camera, uint32_t id) const;
    void Set(IDcs315Sdk* sdk, PdcSource* camera, uint32_t id, int32_t value) const;

    size_t Count() const { return properties_.size(); }

  private:
    std::vector<ComPtr<Dcs315Property>> properties_;
    IntArray set0_;
    IntArray set1_;
    IntMap<int32_t> common_;
};

}  // namespace lumora::dcs315
