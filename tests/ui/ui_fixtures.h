// Fixtures of the window suites: folders of pictures with known content and dates, and a
// browser model whose rows the test controls.
#pragma once

#include <QImage>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/browser_model_interface.h"
#include "support/image_files.h"
#include "support/temp_dir.h"

namespace lumora::test {

// Pictures whose top half is red and bottom half blue, so that a drawn thumbnail shows
// whether it is upright and in true colours.
inline ImageSpec TwoToneSpec() {
    ImageSpec spec;
    spec.width = 40;
    spec.height = 80;
    spec.pattern = Pattern::Checker;
    spec.cell = 40;
    spec.solid = {220, 30, 30};
    spec.other = {30, 30, 220};
    return spec;
}

// n two-tone JPEG files "pic<i>.jpg".
std::vector<std::filesystem::path> WritePictures(const std::filesystem::path& dir, int n);

// Whether a drawn colour is near a wanted one.
bool Near(QRgb got, Rgb want, int tolerance = 40);

// Rows the test sets up; thumbnails are the two-tone picture as the model hands them out
// (blue, green, red; bottom row first).
class ControlledModel final : public IBrowserModel {
  public:
    struct Row {
        std::string name;
        bool selected = false;
        bool loaded = false;
        bool dirty = false;
        // The thumbnail goes as it is fetched, as when the model drops it in between.
        bool goesWhenFetched = false;
    };
    std::vector<Row> rows;
    std::vector<std::vector<int32_t>> visibleCalls;
    std::vector<std::pair<int32_t, bool>> sorts;

    explicit ControlledModel(int n) {
        for (int i = 0; i < n; ++i) rows.push_back({"picture " + std::to_string(i) + ".jpg"});
    }
    int32_t ColumnCount() override { return 4; }
    int32_t ItemCount() override { return int32_t(rows.size()); }
    brx::cstring ItemText(int32_t i, int32_t c) override {
        return Valid(i) && c == 0 ? brx::cstring(rows[i].name) : brx::cstring();
    }
    brx::cstring ColumnTitle(int32_t c) override {
        static const char* titles[] = {"Name", "Date", "Time", "Serial number"};
        return c >= 0 && c < 4 ? titles[c] : "";
    }
    int32_t ItemState(int32_t i, int32_t which) override {
        if (!Valid(i))
            return 0;
        if (which == kStateSelected)
            return rows[i].selected;
        if (which == kStateThumbnailLoaded)
            return rows[i].loaded;
        return -1;
    }
    bool IsDirty(int32_t i) override { return Valid(i) && rows[i].dirty; }
    void ClearDirty(int32_t i) override {
        if (Valid(i))
            rows[i].dirty = false;
    }
    void AddView(IBrowserView*) override {}
    void RemoveView(IBrowserView*) override {}
    void Refresh(bool) override {}
    void ReloadItem(int32_t) override {}
    std::unique_ptr<brx::Snap> GetThumbnail(int32_t i) override;
    int32_t CompareItems(int32_t, int32_t, int32_t) override { return 0; }
    brx::cstring ItemName(int32_t i) override { return ItemText(i, 0); }
    void Sort(int32_t column, bool ascending) override { sorts.push_back({column, ascending}); }
    int32_t SettingGroupCount() override { return 1; }
    brx::cstring SettingGroupName(int32_t) override { return {}; }
    int32_t SettingChoiceCount(int32_t) override { return 0; }
    brx::cstring SettingChoiceName(int32_t, int32_t) override { return {}; }
    bool GetSettingState(int32_t, int32_t*) override { return false; }
    bool ApplySetting(int32_t, const void*) override { return false; }
    bool SetItemState(IBrowserView*, int32_t i, int32_t which, int32_t value) override {
        if (which != kStateSelected)
            return false;
        if (i < 0)
            for (Row& r : rows) r.selected = value >= 1;
        else if (Valid(i))
            rows[i].selected = value >= 1;
        return true;
    }
    void SetVisibleItems(const IntArray& indices) override {
        visibleCalls.emplace_back(indices.begin(), indices.end());
    }
    bool ItemDrawn(int32_t i) override {
        drawnCalls.push_back(i);
        return false;
    }
    std::vector<int32_t> drawnCalls;
    bool Valid(int32_t i) const { return i >= 0 && i < int32_t(rows.size()); }
};

}  // namespace lumora::test
