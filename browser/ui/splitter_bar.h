// The splitter bar between the folder tree and the thumbnail list: a thin child window in
// the gap between them. When the pair is resized the tree keeps its width and the list takes
// the change; dragging the bar moves the boundary as long as both panes keep a positive size.
#pragma once

#include <QWidget>

namespace lumora {

class SplitterBar final : public QWidget {
  public:
    SplitterBar(QWidget* parent, QWidget* left, QWidget* right);

    // Places the two panes and the bar inside the pair's rectangle.
    void SetPairRect(const QRect& pair);
    QRect PairRect() const { return pair_; }
    int leftWidth() const { return leftWidth_; }
    // A stored width, kept within the pair (both panes keep a positive width).
    void SetLeftWidth(int width);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void Place();

    QWidget* left_;
    QWidget* right_;
    QRect pair_;
    int leftWidth_ = 0;
    int gap_ = 4;
    int dragStart_ = -1;  // the mouse's x in the parent when the drag began
    int dragLeftWidth_ = 0;
};

}  // namespace lumora
