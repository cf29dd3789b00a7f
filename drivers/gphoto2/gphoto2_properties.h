// The settings of a gPhoto2 camera as the host sees them: each of the camera's own settings
// (ISO, shutter speed, aperture, white balance, image format, ...) is a property whose
// identifier is its place in the list read when the camera was opened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <lumora/frame/string_sink.h>
#include <lumora/hardware/camera_interfaces.h>
#include "frame/object.h"
#include "hardware/camera_property.h"

namespace lumora::gphoto2 {

class Gphoto2Camera;

// One setting as read from the camera: libgphoto2's widget name, its label, its value as text
// and its choices.
struct SettingValue {
    std::string name;   // "iso", "shutterspeed", ...
    std::string label;  // "ISO Speed"
    std::string text;   // the current value as the camera shows it
    std::vector<std::string> choices;
    int32_t current = -1;  // index of text among choices; the number itself for a range
    bool readOnly = false;
    bool range = false;
    int32_t lower = 0, upper = 0;
};

class Gphoto2Property final : public Object<Gphoto2Property, ICameraProperty> {
  public:
    explicit Gphoto2Property(SettingValue value) : value_(std::move(value)) {}

    HRESULT GetName(IStringSink* out) override;
    bool IsReadOnly() override { return value_.readOnly; }
    uint32_t GetValueCount() override { return uint32_t(value_.choices.size()); }
    bool GetRange(int32_t* low, int32_t* high) override;
    HRESULT GetValueName(IStringSink* out, uint32_t index) override;
    HRESULT GetDescription(IStringSink* out) override;
    HRESULT GetHelpText(IStringSink* out) override;

    const SettingValue& value() const { return value_; }

  protected:
    // ICameraProperty has no identifier of its own: only IUnknown is answered.
    void* FindInterface(const GUID&) override { return nullptr; }

  private:
    SettingValue value_;
};

// The property interface of a camera; its reference counting is the camera's.
class Gphoto2CameraProperties final : public ICameraProperties {
  public:
    explicit Gphoto2CameraProperties(Gphoto2Camera& camera) : camera_(camera) {}

    HRESULT QueryInterface(const GUID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    uint32_t PropertyId(int32_t commonId) override;
    // Set 0: every setting; set 1: the short list (exposure and picture settings present).
    HRESULT GetPropertyIds(IntArray** out, int32_t set) override;
    HRESULT GetProperty(IUnknown** out, uint32_t id) override;
    // "Label: value".
    HRESULT GetPropertyText(IStringSink* out, uint32_t id) override;
    int32_t GetPropertyCurrent(uint32_t id) override;
    // value is the index of a choice, or the number of a range setting.
    HRESULT SetProperty(uint32_t id, int32_t value) override;

    // The identifier of a setting by libgphoto2's name, or -1.
    int32_t FindByName(const std::string& name) const;

  private:
    Gphoto2Camera& camera_;
};

// Where the driver looks for settings, and the short list, by libgphoto2's widget names.
inline constexpr const char* kSettingSections[] = {"imgsettings", "capturesettings", "settings",
                                                   "status"};
inline constexpr const char* kShortList[] = {
    "shutterspeed",     "f-number",     "aperture",    "iso",          "expprogram",
    "autoexposuremode", "whitebalance", "imageformat", "imagequality", "exposurecompensation"};

}  // namespace lumora::gphoto2
