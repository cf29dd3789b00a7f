/*
 * Moves controls when a dialog is resized, working from the rectangles recorded at set-up and not
 * from the current ones, so repeated resizes add up no error. Start empties the list, so it must
 * come before Add and AddUnit.
 */
#include "browser/ui/anchored_layout.h"

#include <QWidget>

namespace lumora {

void AnchoredLayout::Start(QWidget* dialog, bool minimum) {
    dialog_ = dialog;
    initial_ = dialog->size();
    entries_.clear();
    if (minimum)
        dialog->setMinimumSize(initial_);
}

void AnchoredLayout::Add(QWidget* control, Anchors anchors) {
    if (control)
        entries_.push_back({control->geometry(), anchors, control, {}});
}

void AnchoredLayout::AddUnit(QRect initial, Anchors anchors,
                             std::function<void(const QRect&)> place) {
    entries_.push_back({initial, anchors, nullptr, std::move(place)});
}

void AnchoredLayout::Apply() {
    if (!dialog_ || dialog_->isMinimized())
        return;
    const int dx = dialog_->width() - initial_.width();
    const int dy = dialog_->height() - initial_.height();
    for (const Entry& e : entries_) {
        const QRect& r = e.initial;
        // With dx = 100, a control spanning 10 to 109 goes to 110 to 209 under left = right = 1,
        // and stretches to 10 to 209 under right = 1 alone.
        const QRect now(
            QPoint(r.left() + e.anchors.left * dx, r.top() + e.anchors.top * dy),
            QPoint(r.right() + e.anchors.right * dx, r.bottom() + e.anchors.bottom * dy));
        if (e.place) {
            e.place(now);
        } else {
            e.control->setGeometry(now);
            e.control->update();
        }
    }
}

}  // namespace lumora
