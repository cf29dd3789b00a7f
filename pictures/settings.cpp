#include "pictures/settings.h"

#include <mutex>
#include <optional>

#include "frame/object.h"
#include "pictures/text_out.h"

namespace lumora {
namespace {

// Position and value differ: index 0 is "Day light" with value 1, and "None", value 0, stands at
// index 5. An index must go through the table to become a value.
constexpr Choice kWhiteBalance[] = {
    {white_balance::kDayLight, "Day light"},
    {white_balance::kTungsten, "Tungsten"},
    {white_balance::kFluorescent, "Fluorescent"},
    {white_balance::kFlash, "Flash"},
    {white_balance::kAuto, "Auto"},
    {white_balance::kNone, "None"},
    {white_balance::kCalculate, "Calculate"},
};

constexpr Choice kImageType[] = {
    {image_type::kLinear8, "Linear 8x8x3"},
    {image_type::kLinear16, "Linear 16x16x3"},
    {image_type::kProduction8, "Production 8x8x3"},
    {image_type::kProduction16, "Production 16x16x3"},
};

// The ChoiceList over a fixed table. The browser's window thread and the scan thread may
// both reach a picture's setting, so the current value is guarded.
class ChoiceTable : public ChoiceList {
  public:
    // Title and table are referred to, not copied, so both must outlive the object, as the
    // constants used here do.
    ChoiceTable(const char* title, std::span<const Choice> choices)
        : title_(title), choices_(choices) {}

    HRESULT GetName(IStringSink* sink) override { return SetText(sink, title_); }
    HRESULT GetCount(int32_t* out) override {
        if (!out)
            return E_POINTER;
        *out = int32_t(choices_.size());
        return S_OK;
    }
    // All or nothing: a buffer with too few places is left untouched. White balance needs a
    // capacity of 7, image type 4.
    HRESULT GetValues(uint32_t* out, int32_t capacity) override {
        if (!out || capacity < int32_t(choices_.size()))
            return E_FAIL;
        for (size_t i = 0; i < choices_.size(); ++i) out[i] = choices_[i].value;
        return S_OK;
    }
    // The value is looked up before the sink is checked, so an unknown value answers E_FAIL even
    // when the sink is null.
    HRESULT GetValueName(uint32_t value, IStringSink* sink) override {
        int i = IndexOf(value);
        if (i < 0)
            return E_FAIL;
        if (!sink)
            return E_POINTER;
        return SetText(sink, choices_[size_t(i)].name);
    }
    HRESULT GetValueAt(int32_t index, uint32_t* out) override {
        if (!out || index < 0 || index >= int32_t(choices_.size()))
            return E_FAIL;
        *out = choices_[size_t(index)].value;
        return S_OK;
    }
    HRESULT SetIndex(int32_t index) override {
        if (index < 0 || index >= int32_t(choices_.size()))
            return E_FAIL;
        std::lock_guard lock(mutex_);
        // The value is kept, not the index: SetIndex(5) on the white balance stores 0.
        current_ = choices_[size_t(index)].value;
        return S_OK;
    }
    HRESULT GetValue(uint32_t* out) override {
        if (!out)
            return E_POINTER;
        std::lock_guard lock(mutex_);
        if (!current_)
            return E_FAIL;
        *out = *current_;
        return S_OK;
    }
    // Like SetIndex, this takes only what the table holds and otherwise leaves the old value, so a
    // stored value can always be named by GetValueName.
    HRESULT SetValue(uint32_t value) override {
        if (IndexOf(value) < 0)
            return E_FAIL;
        std::lock_guard lock(mutex_);
        current_ = value;
        return S_OK;
    }

  protected:
    ~ChoiceTable() = default;
    // Protected rather than private because WhiteBalanceSetting locks it for its multipliers too.
    std::mutex mutex_;

  private:
    int IndexOf(uint32_t value) const {
        for (size_t i = 0; i < choices_.size(); ++i)
            if (choices_[i].value == value)
                return int(i);
        return -1;
    }
    const char* title_;
    std::span<const Choice> choices_;
    // Optional, because 0 is a real value in both tables and cannot stand for "nothing chosen".
    std::optional<uint32_t> current_;
};

// The interface that QueryInterface answers, with the ChoiceList right behind it.
struct WhiteBalanceViews : IWhiteBalanceSetting, ChoiceTable {
    static constexpr GUID IID = IWhiteBalanceSetting::IID;
    WhiteBalanceViews() : ChoiceTable(white_balance::kTitle, kWhiteBalance) {}
};
struct ImageTypeViews : IImageTypeSetting, ChoiceTable {
    static constexpr GUID IID = IImageTypeSetting::IID;
    ImageTypeViews() : ChoiceTable(image_type::kTitle, kImageType) {}
};

class WhiteBalanceSetting final : public Object<WhiteBalanceSetting, WhiteBalanceViews> {
  public:
    // One lock covers all three reads, so a caller cannot see a mix of two SetCustom calls. A null
    // pointer just skips that multiplier.
    HRESULT GetCustom(float* r, float* g, float* b) override {
        std::lock_guard lock(mutex_);
        if (r)
            *r = custom_[0];
        if (g)
            *g = custom_[1];
        if (b)
            *b = custom_[2];
        return S_OK;
    }
    // Leaves the chosen white balance as it is; choosing kCalculate is a separate SetValue call.
    HRESULT SetCustom(float r, float g, float b) override {
        std::lock_guard lock(mutex_);
        custom_[0] = r;
        custom_[1] = g;
        custom_[2] = b;
        return S_OK;
    }

  private:
    // Never set means "no custom balance": development ignores values outside 0..1.
    float custom_[3] = {-1.0f, -1.0f, -1.0f};
};

class ImageTypeSetting final : public Object<ImageTypeSetting, ImageTypeViews> {};

}  // namespace

std::span<const Choice> WhiteBalanceChoices() {
    return kWhiteBalance;
}
std::span<const Choice> ImageTypeChoices() {
    return kImageType;
}

IWhiteBalanceSetting* NewWhiteBalanceSetting() {
    return MakeObject<WhiteBalanceSetting>();
}
IImageTypeSetting* NewImageTypeSetting() {
    return MakeObject<ImageTypeSetting>();
}

RawSettings::RawSettings()
    : imageType(ComPtr<IImageTypeSetting>::Adopt(NewImageTypeSetting())),
      whiteBalance(ComPtr<IWhiteBalanceSetting>::Adopt(NewWhiteBalanceSetting())) {
    ChoicesOf(imageType.get())->SetValue(image_type::kProduction8);
    ChoicesOf(whiteBalance.get())->SetValue(white_balance::kNone);
}

bool RawSettings::Query(const GUID& iid, void** out, HRESULT* result) const {
    if (iid == IWhiteBalanceSetting::IID)
        *result = whiteBalance->QueryInterface(iid, out);
    else if (iid == IImageTypeSetting::IID)
        *result = imageType->QueryInterface(iid, out);
    else
        return false;
    return true;
}

}  // namespace lumora
