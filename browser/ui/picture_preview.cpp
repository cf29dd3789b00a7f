/*
 * Decodes one row of the browser model into an upright image that fits the given bounds and shows
 * it in a modeless window, which P, Escape or a click closes. Show picks the source: FromFile
 * reads the file and Upright turns the result, while a raw file, or one that yields no image,
 * falls back to FromThumbnail. Either way the QImage owns its pixels by the time it is scaled and
 * kept.
 */
#include "browser/ui/picture_preview.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "browser/kind_filter.h"
#include "brx/image.h"
#include "brx/path.h"
#include "platform/qt/window_system.h"

namespace lumora {

using ui::Q;

namespace {

constexpr int kMaxThumbnailZoom = 4;  // a thumbnail blown up further shows only its blocks

QImage FromFile(const brx::cstring& path, const QSize& bounds) {
    // The box is a square of the longer side because the picture is still unturned here:
    // orientations 5 to 8 swap its width and height afterwards.
    const int side = std::max(bounds.width(), bounds.height());
    int width = 0, height = 0;
    std::unique_ptr<brx::Snap> snap =
        brx::ReadImagePreview(path.c_str(), side, side, &width, &height);
    if (!snap || snap->channels() != 3 || snap->width() <= 0 || snap->height() <= 0)
        return {};
    // The QImage only wraps the snap's buffer, which is freed when this function returns, so
    // copy() has to take the pixels first.
    return QImage(snap->data(), snap->width(), snap->height(), snap->stride(),
                  QImage::Format_RGB888)
        .copy();
}

QImage FromThumbnail(IBrowserModel* model, int32_t row) {
    if (model->ItemState(row, kStateThumbnailLoaded) != 1)
        return {};
    std::unique_ptr<brx::Snap> snap = model->GetThumbnail(row);
    if (!snap || snap->channels() != 3 || snap->width() <= 0 || snap->height() <= 0)
        return {};
    snap->swapcomp();  // blue, green, red -> red, green, blue
    return QImage(snap->data(), snap->width(), snap->height(), snap->stride(),
                  QImage::Format_RGB888)
        .mirrored(false, true);  // bottom row first -> top row first (a copy)
}

}  // namespace

// Positive degrees turn clockwise, so a 300 x 200 image with orientation 6 becomes 200 x 300.
// Orientations 5 and 7 need the turn first and the left-right mirror second; the other order would
// flip about the opposite diagonal.
QImage Upright(const QImage& image, uint32_t orientation) {
    const auto turned = [&](int degrees) {
        return image.transformed(QTransform().rotate(degrees));
    };
    switch (orientation) {
        case 2:
            return image.mirrored(true, false);
        case 3:
            return turned(180);
        case 4:
            return image.mirrored(false, true);
        case 5:
            return turned(90).mirrored(true, false);
        case 6:
            return turned(90);
        case 7:
            return turned(270).mirrored(true, false);
        case 8:
            return turned(270);
        default:
            return image;
    }
}

PicturePreview::PicturePreview(QWidget* parent) : QDialog(parent) {
    setObjectName("PicturePreview");
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    picture_ = new QLabel(this);
    picture_->setAlignment(Qt::AlignCenter);
    caption_ = new QLabel(this);
    caption_->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture_, 1);
    layout->addWidget(caption_);
}

bool PicturePreview::Show(IBrowserModel* model, int32_t row, const QSize& bounds) {
    if (!model || row < 0 || row >= model->ItemCount() || bounds.isEmpty())
        return false;
    const brx::cstring path = model->ItemText(row, kColumnName);
    brx::cstring ext = brx::GetFileExt(path);
    ext.MakeLower();
    // A raw file decodes only through its kind's development, far too slow for a quick look.
    QImage image = KindShownQ(KindFilter::Raw, ext.view())
                       ? QImage()
                       : Upright(FromFile(path, bounds), model->ItemOrientation(row));
    fromThumbnail_ = image.isNull();
    QSize fit = bounds;
    if (fromThumbnail_) {
        image = FromThumbnail(model, row);  // already upright
        if (image.isNull())
            return false;
        // A 160 x 120 thumbnail may thus grow to 640 x 480 at most, or less where the bounds are
        // smaller.
        fit = fit.boundedTo(image.size() * kMaxThumbnailZoom);
    } else {
        fit = fit.boundedTo(image.size());  // never larger than the picture
    }
    image_ = image.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    row_ = row;
    picture_->setPixmap(QPixmap::fromImage(image_));
    const QString name = Q(model->ItemName(row).view());
    QString caption = name;
    if (const QString pixels = Q(model->DetailText(row, kDetailPixels).view()); !pixels.isEmpty())
        caption += "   " + pixels;
    if (fromThumbnail_)
        caption += "   (thumbnail)";
    caption_->setText(caption);
    setWindowTitle(name);
    // The labels hold the new picture and caption by now, so a window that is used again takes
    // their size rather than the previous picture's.
    adjustSize();
    show();
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    return true;
}

void PicturePreview::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_P || event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PicturePreview::mousePressEvent(QMouseEvent*) {
    close();
}

}  // namespace lumora
