// PicturePreview: a quick larger look at one picture of the thumbnail list, opened and closed
// with the P key (Space stays the list's selection key), closed also by Escape or a click.
//
// The picture is decoded anew from its file at the size shown (JPEG files at a reduced scale)
// and turned upright by its EXIF orientation. A raw file shows its thumbnail instead: its
// development takes seconds, which a quick look must not wait for.
#pragma once

#include <QDialog>
#include <QImage>

#include "browser/browser_model_interface.h"

class QLabel;

namespace lumora {

class PicturePreview final : public QDialog {
  public:
    explicit PicturePreview(QWidget* parent);

    // Shows the model's row within `bounds` pixels; false (and nothing shown) when the row
    // has neither a readable file nor a thumbnail.
    bool Show(IBrowserModel* model, int32_t row, const QSize& bounds);
    int32_t row() const { return row_; }
    // The picture as shown, and whether it is the row's thumbnail rather than its file.
    const QImage& image() const { return image_; }
    bool fromThumbnail() const { return fromThumbnail_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QLabel* picture_ = nullptr;
    QLabel* caption_ = nullptr;
    QImage image_;
    int32_t row_ = -1;
    bool fromThumbnail_ = false;
};

// An image turned as the EXIF orientation (1..8) says; other values leave it as it is.
QImage Upright(const QImage& image, uint32_t orientation);

}  // namespace lumora
