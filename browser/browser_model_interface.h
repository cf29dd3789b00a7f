// The browser model as its views see it, and the views as the model calls them. Both are
// plain interfaces inside the library (no reference counting): the model is a member of the
// browse dialog and outlives every view registered with it.
#pragma once

#include <cstdint>
#include <memory>

#include <lumora/frame/int_array.h>
#include "brx/cstring.h"
#include "brx/snap.h"

struct IBrowserModel;

struct IBrowserView {
    virtual bool OnModelChanged(IBrowserModel* model) = 0;
    // Called after a row's state changed; false stops notifying the views after this one.
    virtual bool OnItemChanged(IBrowserModel* model) = 0;
    virtual void Reset() = 0;
    // Start showing the model.
    virtual void Attach(IBrowserModel* model) = 0;
    virtual void Detach() = 0;
    virtual bool IsItemVisible(int32_t index) = 0;

  protected:
    ~IBrowserView() = default;
};

// Columns of the rows, in order.
enum BrowserColumn : int32_t {
    kColumnName = 0,
    kColumnDate = 1,
    kColumnTime = 2,
    kColumnSerialNumber = 3,
};

// What the report view shows after the four columns, and the status line beside them: the
// picture's file size, its size in pixels and its camera, where the picture has them.
enum BrowserDetail : int32_t {
    kDetailFileSize = 0,
    kDetailPixels = 1,
    kDetailCamera = 2,
};
inline constexpr int32_t kDetailCount = 3;
inline const char* DetailTitle(int32_t detail) {
    static constexpr const char* titles[kDetailCount] = {"File size", "Pixels", "Camera"};
    return detail >= 0 && detail < kDetailCount ? titles[detail] : "";
}

// ItemState / SetItemState selectors.
inline constexpr int32_t kStateSelected = -1;
inline constexpr int32_t kStateThumbnailLoaded = -2;

// ApplySetting modes.
inline constexpr int32_t kApplyChoice = 0;  // argument: const int32_t*, a choice index
inline constexpr int32_t kApplySample = 1;  // argument: const SettingHit*

// Where the user clicked on a row's thumbnail. The rectangle is the row's icon rectangle,
// right and bottom exclusive.
struct SettingHit {
    int32_t x = 0;
    int32_t y = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t index = -1;
};

struct IBrowserModel {
    virtual int32_t ColumnCount() = 0;
    virtual int32_t ItemCount() = 0;
    virtual brx::cstring ItemText(int32_t index, int32_t column) = 0;
    virtual brx::cstring ColumnTitle(int32_t column) = 0;
    // kStateSelected: 1 selected, 0 not; kStateThumbnailLoaded: 1 loaded, 0 not; other
    // selectors -1. A row that does not exist answers 0.
    virtual int32_t ItemState(int32_t index, int32_t which) = 0;
    virtual bool IsDirty(int32_t index) = 0;
    virtual void ClearDirty(int32_t index) = 0;
    virtual void AddView(IBrowserView* view) = 0;
    virtual void RemoveView(IBrowserView* view) = 0;
    // Restarts the scan of the folder; a full refresh starts from an empty list and renews
    // the folder watchers.
    virtual void Refresh(bool full) = 0;
    virtual void ReloadItem(int32_t index) = 0;
    // The row's thumbnail as 24-bit pixels (blue, green, red; bottom row first), or null.
    virtual std::unique_ptr<brx::Snap> GetThumbnail(int32_t index) = 0;
    // <0, 0, >0; 0 when a value cannot be read.
    virtual int32_t CompareItems(int32_t i, int32_t j, int32_t column) = 0;
    virtual brx::cstring ItemName(int32_t index) = 0;
    virtual void Sort(int32_t column, bool ascending) = 0;
    virtual int32_t SettingGroupCount() = 0;
    virtual brx::cstring SettingGroupName(int32_t group) = 0;
    virtual int32_t SettingChoiceCount(int32_t group) = 0;
    virtual brx::cstring SettingChoiceName(int32_t group, int32_t index) = 0;
    // The choice index shared by the selected pictures (-1 when they differ); false when no
    // selected picture has the setting.
    virtual bool GetSettingState(int32_t group, int32_t* index) = 0;
    // False for an unknown mode or a null argument.
    virtual bool ApplySetting(int32_t mode, const void* argument) = 0;
    virtual bool SetItemState(IBrowserView* source, int32_t index, int32_t which,
                              int32_t value) = 0;
    // The rows the thumbnail list shows now, loaded first by the scan.
    virtual void SetVisibleItems(const lumora::IntArray& indices) = 0;
    // A row's detail ("2.4 MB", "6000 × 4000", "ILCE-7M3"); empty when the picture has none.
    virtual brx::cstring DetailText(int32_t, int32_t) { return {}; }
    // The EXIF orientation of a row's picture (1..8; 1 when it says none), to show the
    // picture upright where it is decoded anew (the preview).
    virtual uint32_t ItemOrientation(int32_t) { return 1; }
    // The view has just drawn the row, so that its thumbnail is kept, or loaded again in the
    // background when the model had dropped it (true: the row shows its placeholder until
    // then, and is worth asking about again soon).
    virtual bool ItemDrawn(int32_t /*index*/) { return false; }

  protected:
    ~IBrowserModel() = default;
};
