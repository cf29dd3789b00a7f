// The white-balance and image-type settings of raw pictures. They are shared by the browser
// (which edits the white balance of the selected pictures), the raw picture kinds and the
// camera drivers, so they live here beside the interfaces and are reached through
// creation functions.
#pragma once

#include <cstdint>
#include <span>

#include <lumora/frame/com_ptr.h>
#include <lumora/pictures/picture_interfaces.h>

namespace lumora {

// One value of a setting with its display name.
struct Choice {
    uint32_t value;
    const char* name;
};

namespace white_balance {
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kDayLight = 1;
inline constexpr uint32_t kTungsten = 2;
inline constexpr uint32_t kFluorescent = 3;
inline constexpr uint32_t kFlash = 4;
inline constexpr uint32_t kAuto = 5;
inline constexpr uint32_t kCalculate = 6;  // the custom multipliers apply
inline constexpr const char* kTitle = "White balance";
}  // namespace white_balance

namespace image_type {
inline constexpr uint32_t kProduction8 = 0;
inline constexpr uint32_t kLinear8 = 1;
inline constexpr uint32_t kProduction16 = 2;
inline constexpr uint32_t kLinear16 = 3;
inline constexpr const char* kTitle = "Image type";
}  // namespace image_type

// The values in list order.
std::span<const Choice> WhiteBalanceChoices();
std::span<const Choice> ImageTypeChoices();

// New setting objects with one reference and no current value (GetValue answers E_FAIL
// until a value is set).
IWhiteBalanceSetting* NewWhiteBalanceSetting();
IImageTypeSetting* NewImageTypeSetting();

// The two settings a raw picture carries, made at production 8-bit and no white balance.
struct RawSettings {
    RawSettings();
    // A query for either setting, answered by that setting; false for any other interface.
    bool Query(const GUID& iid, void** out, HRESULT* result) const;

    ComPtr<IImageTypeSetting> imageType;
    ComPtr<IWhiteBalanceSetting> whiteBalance;
};

}  // namespace lumora
