// Anchored layout: each control keeps its rectangle at the dialog's initialisation and four
// factors (0 or 1) for its left, top, right and bottom edges; on a resize by (dx, dy) each
// edge moves by its factor times the change, so a factor 1 keeps that edge at a fixed distance
// from the dialog's right or bottom edge. The dialog's initial size is its minimum size.
#pragma once

#include <QRect>
#include <QSize>
#include <functional>
#include <vector>

class QWidget;

namespace lumora {

struct Anchors {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class AnchoredLayout {
  public:
    // Records the dialog's size now as the initial one (and, with minimum, its minimum size).
    void Start(QWidget* dialog, bool minimum);
    void Add(QWidget* control, Anchors anchors);
    // A unit placed by a function (the splitter and its two panes).
    void AddUnit(QRect initial, Anchors anchors, std::function<void(const QRect&)> place);
    // Places every control for the dialog's current size.
    void Apply();

  private:
    struct Entry {
        QRect initial;
        Anchors anchors;
        QWidget* control = nullptr;
        std::function<void(const QRect&)> place;
    };
    QWidget* dialog_ = nullptr;
    QSize initial_;
    std::vector<Entry> entries_;
};

}  // namespace lumora
