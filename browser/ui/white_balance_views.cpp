/*
 * Shows the state of one model setting in three widgets and sends the user's choice or sampled
 * point back through ApplySetting. Model notifications end in RefreshNow, which queries the model
 * and hands the result to each widget's ShowState. The picker also filters the whole application's
 * events between BeginPick and EndPick, to catch the press that samples a thumbnail or cancels.
 */
#include "browser/ui/white_balance_views.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include "browser/ui/slist_ctrl.h"
#include "platform/qt/dialog_template.h"
#include "platform/qt/window_system.h"

namespace lumora {

namespace {
constexpr int32_t kWhiteBalanceGroup = 0;
constexpr int kPickerCursor = 183;
}  // namespace

bool SettingView::OnModelChanged(IBrowserModel*) {
    Schedule();
    return true;
}

bool SettingView::OnItemChanged(IBrowserModel*) {
    Schedule();
    return true;
}

void SettingView::Attach(IBrowserModel* model) {
    model_ = model;
    model->AddView(this);
    RefreshNow();
}

void SettingView::Detach() {
    if (model_)
        model_->RemoveView(this);
    model_ = nullptr;
}

void SettingView::Schedule() {
    if (scheduled_)
        return;
    scheduled_ = true;
    // With self_ as context, the call is dropped if the widget is destroyed first. The flag is
    // cleared before the refresh so that a notification arriving during it schedules another.
    QTimer::singleShot(0, self_, [this] {
        scheduled_ = false;
        RefreshNow();
    });
}

void SettingView::RefreshNow() {
    int32_t index = -1;
    // Without a model this yields unavailable and -1, so a refresh still queued when Detach runs
    // just disables the control.
    const bool available = model_ && model_->GetSettingState(kWhiteBalanceGroup, &index);
    ShowState(available, index);
}

WhiteBalanceCombo::WhiteBalanceCombo(QWidget* parent) : QComboBox(parent), SettingView(this) {
    // activated comes only from the user's choice, not from setCurrentIndex, so ShowState never
    // writes the setting back to the model.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (!model_)
            return;
        const int32_t choice = index;
        model_->ApplySetting(kApplyChoice, &choice);
    });
}

void WhiteBalanceCombo::Attach(IBrowserModel* model) {
    clear();
    for (int32_t i = 0; i < model->SettingChoiceCount(kWhiteBalanceGroup); ++i)
        addItem(ui::Q(model->SettingChoiceName(kWhiteBalanceGroup, i).view()));
    setCurrentIndex(-1);  // nothing chosen until a selected picture has the setting
    // Comes after the items are filled, because it refreshes at once and the index shown must
    // already exist in the list.
    SettingView::Attach(model);
}

void WhiteBalanceCombo::ShowState(bool available, int32_t index) {
    if (available)
        setCurrentIndex(index);  // -1 clears it
    setEnabled(available);
}

WhiteBalanceLabel::WhiteBalanceLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent), SettingView(this) {
    setWordWrap(true);
}

WhiteBalancePicker::WhiteBalancePicker(QWidget* parent, SListCtrl* list)
    : QPushButton(parent), SettingView(this), list_(list) {
    connect(this, &QPushButton::clicked, this, [this] { BeginPick(); });
}

void WhiteBalancePicker::BeginPick() {
    if (!model_ || picking_)
        return;
    picking_ = true;
    setEnabled(false);
    QWidget* surface = list_->viewport();
    // Tells a cursor set on the viewport itself from an inherited one, which EndPick restores by
    // unsetting instead.
    hadCursor_ = surface->testAttribute(Qt::WA_SetCursor);
    previousCursor_ = surface->cursor();
    if (std::optional<QCursor> dropper = ui::LoadCursor(kPickerCursor))
        surface->setCursor(*dropper);
    else
        surface->setCursor(Qt::CrossCursor);
    // The next left press anywhere in the application ends the pick.
    qApp->installEventFilter(this);
}

void WhiteBalancePicker::EndPick() {
    qApp->removeEventFilter(this);
    QWidget* surface = list_->viewport();
    if (hadCursor_)
        surface->setCursor(previousCursor_);
    else
        surface->unsetCursor();
    // Cleared before the refresh, since the picker's ShowState keeps the button disabled while a
    // pick is on.
    picking_ = false;
    RefreshNow();
}

bool WhiteBalancePicker::eventFilter(QObject* watched, QEvent* event) {
    if (!picking_ || event->type() != QEvent::MouseButtonPress)
        return false;
    auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() != Qt::LeftButton)
        return false;
    // A press from the window system reaches the top-level window (a QWindow) first, which
    // hands it to the widget under the cursor: the pick is decided there.
    if (!watched->isWidgetType())
        return false;
    // The press position is relative to the watched widget, so it suits HitTest only when that is
    // the viewport.
    if (watched == list_->viewport() && model_) {
        const QPoint at = press->position().toPoint();
        const int32_t row = list_->HitTest(at);
        const QRect icon = row >= 0 ? list_->IconRect(row) : QRect();
        if (row >= 0 && icon.contains(at)) {
            // The right and bottom edges are passed as exclusive: an icon at left 10, 160 wide,
            // has right() 169 and sends 170.
            const SettingHit hit{
                at.x(), at.y(), icon.left(), icon.top(), icon.right() + 1, icon.bottom() + 1, row};
            model_->ApplySetting(kApplySample, &hit);
            list_->viewport()->update();
        }
    }
    // A press that misses every thumbnail ends the pick too, without applying anything.
    EndPick();
    return true;  // the press was the pick, not a click on the list
}

}  // namespace lumora
