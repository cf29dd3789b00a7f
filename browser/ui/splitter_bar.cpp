/*
 * Keeps two panes and the bar between them side by side in one rectangle. The constructor reads
 * that rectangle, the left width and the gap from the panes' geometry, so they must be laid out
 * beforehand. Later changes, drags included, update these fields and go through Place, which sets
 * all three geometries.
 */
#include "browser/ui/splitter_bar.h"

#include <QMouseEvent>
#include <QPainter>

namespace lumora {

SplitterBar::SplitterBar(QWidget* parent, QWidget* left, QWidget* right)
    : QWidget(parent), left_(left), right_(right) {
    setObjectName("SplitterBar");
    setCursor(Qt::SizeHorCursor);
    const QRect l = left->geometry(), r = right->geometry();
    pair_ = l.united(r);
    leftWidth_ = l.width();
    // QRect::right() is the last column inside: a left pane ending at 199 and a right one starting
    // at 204 give 204 - 199 - 1 = 4.
    gap_ = std::max(2, r.left() - l.right() - 1);
    Place();
}

void SplitterBar::SetPairRect(const QRect& pair) {
    pair_ = pair;
    Place();
}

void SplitterBar::SetLeftWidth(int width) {
    if (width > 0 && pair_.width() - width - gap_ > 0) {
        leftWidth_ = width;
        Place();
    }
}

void SplitterBar::Place() {
    const int rightWidth = pair_.width() - leftWidth_ - gap_;
    left_->setGeometry(pair_.left(), pair_.top(), leftWidth_, pair_.height());
    setGeometry(pair_.left() + leftWidth_, pair_.top(), gap_, pair_.height());
    right_->setGeometry(pair_.left() + leftWidth_ + gap_, pair_.top(), std::max(0, rightWidth),
                        pair_.height());
}

void SplitterBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    dragStart_ = mapToParent(event->position().toPoint()).x();
    dragLeftWidth_ = leftWidth_;
}

void SplitterBar::mouseMoveEvent(QMouseEvent* event) {
    if (dragStart_ < 0)
        return;
    // Measured from the press, in the parent's coordinates because the bar itself moves: width
    // 200, pressed at 202, now at 252 gives 250.
    const int wanted = dragLeftWidth_ + mapToParent(event->position().toPoint()).x() - dragStart_;
    if (wanted > 0 && pair_.width() - wanted - gap_ > 0 && pair_.height() > 0) {
        leftWidth_ = wanted;
        Place();
    }
}

void SplitterBar::mouseReleaseEvent(QMouseEvent*) {
    dragStart_ = -1;
}

void SplitterBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
}

}  // namespace lumora
