// A browser model that only counts the refreshes asked of it, for the folder watchers' tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "browser/browser_model_interface.h"

namespace lumora::test {

class CountingModel final : public IBrowserModel {
  public:
    // Waits until at least n refreshes came; false when none came for a long while (a hang
    // guard, not a timing check).
    bool WaitForRefreshes(int n) {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, std::chrono::seconds(60), [&] { return partial_ >= n; });
    }
    int partial() {
        std::lock_guard<std::mutex> hold(mutex_);
        return partial_;
    }
    int full() {
        std::lock_guard<std::mutex> hold(mutex_);
        return full_;
    }
    // Runs on the notifier's thread inside Refresh, once.
    std::function<void()> onRefresh;

    void Refresh(bool full) override {
        std::function<void()> once;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            (full ? full_ : partial_)++;
            once.swap(onRefresh);
        }
        if (once)
            once();
        changed_.notify_all();
    }

    int32_t ColumnCount() override { return 4; }
    int32_t ItemCount() override { return 0; }
    brx::cstring ItemText(int32_t, int32_t) override { return {}; }
    brx::cstring ColumnTitle(int32_t) override { return {}; }
    int32_t ItemState(int32_t, int32_t) override { return 0; }
    bool IsDirty(int32_t) override { return false; }
    void ClearDirty(int32_t) override {}
    void AddView(IBrowserView*) override {}
    void RemoveView(IBrowserView*) override {}
    void ReloadItem(int32_t) override {}
    std::unique_ptr<brx::Snap> GetThumbnail(int32_t) override { return nullptr; }
    int32_t CompareItems(int32_t, int32_t, int32_t) override { return 0; }
    brx::cstring ItemName(int32_t) override { return {}; }
    void Sort(int32_t, bool) override {}
    int32_t SettingGroupCount() override { return 0; }
    brx::cstring SettingGroupName(int32_t) override { return {}; }
    int32_t SettingChoiceCount(int32_t) override { return 0; }
    brx::cstring SettingChoiceName(int32_t, int32_t) override { return {}; }
    bool GetSettingState(int32_t, int32_t*) override { return false; }
    bool ApplySetting(int32_t, const void*) override { return false; }
    bool SetItemState(IBrowserView*, int32_t, int32_t, int32_t) override { return false; }
    void SetVisibleItems(const IntArray&) override {}

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int partial_ = 0;
    int full_ = 0;
};

}  // namespace lumora::test
