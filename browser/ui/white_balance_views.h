// The browse dialog's white-balance controls, each a view of the model's setting group 0:
// the combo box of the seven choices, its label and the picker button (sample a neutral point
// on a thumbnail). They follow the selected pictures: enabled exactly when a selected picture
// has the setting, and the combo shows the shared choice (none when they differ).
//
// A selection change notifies the views once per changed row; the state is read back once
// per burst of notifications (on the next turn of the event loop), so selecting ten thousand
// pictures costs one walk over the selection, not ten thousand.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "browser/browser_model_interface.h"

namespace lumora {

class SListCtrl;

// What the three views share: registration and the coalesced refresh.
class SettingView : public IBrowserView {
  public:
    bool OnModelChanged(IBrowserModel* model) override;
    bool OnItemChanged(IBrowserModel* model) override;
    void Reset() override {}
    void Attach(IBrowserModel* model) override;
    void Detach() override;
    bool IsItemVisible(int32_t) override { return false; }
    // Reads the setting's state now.
    void RefreshNow();

  protected:
    explicit SettingView(QObject* self) : self_(self) {}
    ~SettingView() = default;
    virtual void ShowState(bool available, int32_t index) = 0;
    IBrowserModel* model_ = nullptr;

  private:
    void Schedule();
    QObject* self_;
    bool scheduled_ = false;
};

class WhiteBalanceCombo final : public QComboBox, public SettingView {
  public:
    explicit WhiteBalanceCombo(QWidget* parent);
    void Attach(IBrowserModel* model) override;

  private:
    void ShowState(bool available, int32_t index) override;
};

class WhiteBalanceLabel final : public QLabel, public SettingView {
  public:
    WhiteBalanceLabel(const QString& text, QWidget* parent);

  private:
    void ShowState(bool available, int32_t) override { setEnabled(available); }
};

class WhiteBalancePicker final : public QPushButton, public SettingView {
  public:
    WhiteBalancePicker(QWidget* parent, SListCtrl* list);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ShowState(bool available, int32_t) override { setEnabled(available && !picking_); }
    void BeginPick();
    void EndPick();

    SListCtrl* list_;
    bool picking_ = false;
    bool hadCursor_ = false;
    QCursor previousCursor_;
};

}  // namespace lumora
