// BrowserModel's setting groups: the white balance of the selected pictures.
#include "browser/browser_model.h"

#include <algorithm>

#include <lumora/browser/picture_list_interface.h>
#include "browser/query_interface.h"
#include "pictures/settings.h"

namespace lumora {

namespace {

constexpr int32_t kWhiteBalanceGroup = 0;

// The position of the setting's current value among its choices, or -1; false when it has
// no current value.
bool CurrentChoice(IWhiteBalanceSetting* setting, uint32_t* value, int32_t* index) {
    ChoiceList* choices = ChoicesOf(setting);
    // Keeps two cases apart: false means there is no current value, while true with index -1 means
    // a value that is not among the choices, or a list whose length cannot be read. The value
    // itself is handed back too, for comparing pictures.
    if (FAILED(choices->GetValue(value)))
        return false;
    *index = -1;
    int32_t count = 0;
    if (FAILED(choices->GetCount(&count)))
        return true;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t v = 0;
        if (SUCCEEDED(choices->GetValueAt(i, &v)) && v == *value) {
            *index = i;
            break;
        }
    }
    return true;
}

}  // namespace

int32_t BrowserModel::SettingGroupCount() {
    return 1;
}

brx::cstring BrowserModel::SettingGroupName(int32_t group) {
    return group == kWhiteBalanceGroup ? brx::cstring("White Balance Settings") : brx::cstring();
}

int32_t BrowserModel::SettingChoiceCount(int32_t group) {
    return group == kWhiteBalanceGroup ? int32_t(WhiteBalanceChoices().size()) : 0;
}

brx::cstring BrowserModel::SettingChoiceName(int32_t group, int32_t index) {
    auto choices = WhiteBalanceChoices();
    // The sign is tested before the cast, as a negative index would turn into a huge size_t. An
    // index equal to the number of choices is already out of range.
    if (group != kWhiteBalanceGroup || index < 0 || size_t(index) >= choices.size())
        return {};
    return choices[size_t(index)].name;
}

bool BrowserModel::GetSettingState(int32_t group, int32_t* index) {
    if (group != kWhiteBalanceGroup)
        return false;
    CriticalSectionLock hold(lock_);
    WaitUntilNotLoading(nullptr);
    bool any = false;
    bool haveValue = false;
    uint32_t firstValue = 0;
    int32_t result = -1;
    const int32_t count = ItemCount();
    for (int32_t row = 0; row < count; ++row) {
        if (list_->IsSelected(row) != S_OK)
            continue;
        ComPtr<IPicture> picture = PictureAt(row);
        ComPtr<IWhiteBalanceSetting> setting = Query<IWhiteBalanceSetting>(picture.get());
        if (!setting)
            continue;
        uint32_t value = 0;
        int32_t position = -1;
        bool hasValue = CurrentChoice(setting.get(), &value, &position);
        if (!any) {
            any = true;
            haveValue = hasValue;
            firstValue = value;
            result = hasValue ? position : -1;
        } else if (hasValue != haveValue || (hasValue && value != firstValue)) {
            result = -1;
            break;
        }
    }
    if (index)
        *index = any ? result : -1;
    return any;
}

bool BrowserModel::ApplySetting(int32_t mode, const void* argument) {
    if (!argument)
        return false;
    CriticalSectionLock hold(lock_);
    WaitUntilNotLoading(nullptr);
    const int32_t count = ItemCount();
    auto forSelectedSettings = [&](auto&& work) BRX_REQUIRES(lock_) {
        for (int32_t row = 0; row < count; ++row) {
            if (list_->IsSelected(row) != S_OK)
                continue;
            ComPtr<IPicture> picture = PictureAt(row);
            ComPtr<IWhiteBalanceSetting> setting = Query<IWhiteBalanceSetting>(picture.get());
            if (setting)
                work(row, picture.get(), setting.get());
        }
    };
    auto reloadSelected = [&]() BRX_REQUIRES(lock_) {
        for (int32_t row = 0; row < count; ++row) {
            if (list_->IsSelected(row) != S_OK)
                continue;
            ComPtr<IPicture> picture = PictureAt(row);
            if (!picture)
                continue;
            picture->FreeThumbnail();
            ReloadItem(row);
        }
    };

    if (mode == kApplyChoice) {
        const int32_t choice = *static_cast<const int32_t*>(argument);
        forSelectedSettings(
            [&](int32_t, IPicture*, IWhiteBalanceSetting* s) { ChoicesOf(s)->SetIndex(choice); });
        reloadSelected();
        return true;
    }
    if (mode != kApplySample)
        return false;

    const auto& hit = *static_cast<const SettingHit*>(argument);
    ComPtr<IPicture> picture = PictureAt(hit.index);
    if (!picture)
        return true;
    uint32_t geometry[3] = {0, 0, 0};
    if (FAILED(picture->GetGeometry(geometry)) || geometry[0] == 0 || geometry[1] == 0)
        return true;
    const double rw = double(hit.right - hit.left), rh = double(hit.bottom - hit.top);
    if (rw <= 0 || rh <= 0)
        return true;
    const double scale = std::min(rw / geometry[0], rh / geometry[1]);
    const double fw = geometry[0] * scale, fh = geometry[1] * scale;
    const double left = hit.left + (rw - fw) / 2, top = hit.top + (rh - fh) / 2;
    const double x = hit.x, y = hit.y;
    // Outside the fitted image (the letterbox margin) nothing is sampled.
    if (x < left || x >= left + fw || y < top || y >= top + fh)
        return true;
    const float fx = float((x - left) / fw), fy = float((y - top) / fh);

    ComPtr<IWhiteBalanceSampler> sampler = Query<IWhiteBalanceSampler>(picture.get());
    if (!sampler)
        return true;
    float r = -1.0f, g = -1.0f, b = -1.0f;
    if (sampler->Sample(fx, fy, &r, &g, &b) != S_OK)
        return true;
    // Only the pictures whose setting changed are loaded again.
    forSelectedSettings([&](int32_t row, IPicture* p, IWhiteBalanceSetting* s) {
        ChoicesOf(s)->SetValue(white_balance::kCalculate);
        s->SetCustom(r, g, b);
        p->FreeThumbnail();
        ReloadItem(row);
    });
    return true;
}

}  // namespace lumora
