// The browse dialogs: CBrowsePanel (the thumbnail list alone, template 186, embedded in a
// host window) and CBrowseModal ("Browse for images", template 185: folder tree, list,
// view buttons, the white-balance controls, OK and Cancel). Each embeds one browser model.
#pragma once

#include <QDialog>
#include <QTimer>
#include <memory>

#include <lumora/browser/picture_list_interface.h>
#include "browser/browser_model.h"
#include "browser/ui/anchored_layout.h"
#include "brx/cstring.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace lumora {

class SListCtrl;
class CFolderTree;
class SplitterBar;
class WhiteBalanceCombo;
class WhiteBalanceLabel;
class WhiteBalancePicker;

inline constexpr int kSelectAllCommand = 111;

class CBrowsePanel : public QDialog {
  public:
    // Raises brx::ErrorX when the model cannot be made.
    explicit CBrowsePanel(QWidget* parent, int templateId = 186);
    ~CBrowsePanel() override;

    // Builds the controls from the template and starts showing the folder (the dialog's
    // initialisation); raises brx::ErrorX when the template is missing.
    virtual void Initialize();

    BrowserModel& model() { return *model_; }
    SListCtrl* list() const { return list_; }
    brx::cstring folder;

    // A panel does not end on Enter, Escape or a double click: its host closes it.
    void accept() override {}
    void reject() override {}

  protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Posted by Ctrl+A in the dialog's other controls.
    virtual void OnCommand(int command);
    void ForwardSelectAll(QWidget* control);
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::unique_ptr<BrowserModel> model_;
    SListCtrl* list_ = nullptr;
    AnchoredLayout layout_;
    int templateId_;
};

class CBrowseModal final : public CBrowsePanel {
  public:
    // Reads "view_type" from the profile section "CBrowseModal".
    CBrowseModal(QWidget* parent, brx::cstring folder, brx::cstring caption);
    // Stores "view_type", "size_width" and "size_height".
    ~CBrowseModal() override;

    void Initialize() override;
    CFolderTree* tree() const { return tree_; }
    QLineEdit* pathBar() const { return pathBar_; }
    QLabel* statusLine() const { return status_; }
    // The icon views' size (the thumbnails' width in pixels; stored as "thumbnail_size") and
    // the kind filter (all, JPEG, raw).
    QSlider* sizeSlider() const { return sizeSlider_; }
    QComboBox* kindFilter() const { return kindFilter_; }
    // "12 of 200 selected", "loading 150 of 200" while the scan runs, and the picture under
    // the mouse (name, date, time, serial number, camera, size in pixels, file size). A
    // selection that changed without a notification (a new listing drops it) has the
    // white-balance views read the setting again.
    void UpdateStatus();
    int32_t viewType() const { return viewType_; }

    // OK: refuses an empty selection ("There is no selection"), else stops the scan and
    // closes. Cancel: stops the scan and closes.
    void accept() override;
    void reject() override;

  private:
    int32_t viewType_ = 0;
    brx::cstring caption_;
    CFolderTree* tree_ = nullptr;
    WhiteBalanceCombo* combo_ = nullptr;
    WhiteBalancePicker* picker_ = nullptr;
    WhiteBalanceLabel* label_ = nullptr;
    SplitterBar* splitter_ = nullptr;
    QLineEdit* pathBar_ = nullptr;
    QLabel* status_ = nullptr;
    QSlider* sizeSlider_ = nullptr;
    QComboBox* kindFilter_ = nullptr;
    QTimer statusTimer_;
    int32_t lastSelected_ = -1;
    ComPtr<IPictureList> lastList_;  // held, so that a new list cannot take its address
    // The slider and the filter, placed under the white-balance controls.
    void AddBrowseControls();
    // Shows a typed folder: the tree goes to it, the list shows it; anything else is refused
    // in words on the status line and the bar goes back to the folder shown.
    void OpenTypedPath();
    // Enter in the path bar opens the folder typed instead of pressing OK.
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace lumora
