/*
 * Turns a text resource chosen by number into live Qt controls. LoadDialogTemplate reads it line
 * by line, SplitLine cuts each line into fields, and BuildDialog makes a widget for each control
 * record, handing kinds it doesn't know to the caller's factory. Every lookup first checks that
 * the library's resource handle is current, so dialogs must be built while it is.
 */
#include "platform/qt/dialog_template.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTextStream>

#include "brx/error.h"
#include "frame/resource_scope.h"

namespace lumora::ui {

namespace {

bool OursQ() {
    return CurrentResourceHandle() == ResourceModuleHandle();
}

// `word word ... "text with blanks"`
QStringList SplitLine(const QString& line) {
    QStringList parts;
    const int quote = line.indexOf('"');
    const QString head = quote < 0 ? line : line.left(quote);
    parts = head.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    if (quote >= 0) {
        const int end = line.lastIndexOf('"');
        parts << (end > quote ? line.mid(quote + 1, end - quote - 1) : QString());
    }
    return parts;
}

}  // namespace

std::optional<DialogTemplate> LoadDialogTemplate(int id) {
    if (!OursQ())
        return std::nullopt;
    QFile file(QString(":/lumora/dialogs/%1.txt").arg(id));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    DialogTemplate t;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList p = SplitLine(line);
        // Only the quoted text may be missing: "dialog 5 300 200" gives an empty caption. Lines
        // with too few fields are dropped, and toInt turns a malformed number into 0.
        if (p.size() >= 4 && p[0] == "dialog") {
            t.id = p[1].toInt();
            t.size = QSize(p[2].toInt(), p[3].toInt());
            t.caption = p.size() > 4 ? p[4] : QString();
        } else if (p.size() >= 6) {
            t.controls.push_back({p[0], p[1].toInt(),
                                  QRect(p[2].toInt(), p[3].toInt(), p[4].toInt(), p[5].toInt()),
                                  p.size() > 6 ? p[6] : QString()});
        }
    }
    return t;
}

QIcon LoadIcon(int id) {
    if (!OursQ())
        return {};
    return QIcon(QString(":/lumora/images/icon_%1.xpm").arg(id));
}

QPixmap LoadBitmap(int id) {
    if (!OursQ())
        return {};
    return QPixmap(QString(":/lumora/images/bitmap_%1.xpm").arg(id));
}

std::optional<QCursor> LoadCursor(int id) {
    if (!OursQ())
        return std::nullopt;
    QPixmap image(QString(":/lumora/images/cursor_%1.xpm").arg(id));
    if (image.isNull())
        return std::nullopt;
    // For an image 32 pixels high the hot spot is (0, 31), its lower left pixel.
    return QCursor(image, 0, image.height() - 1);  // the tip of the dropper
}

ControlMap BuildDialog(QDialog& dialog, int templateId, const ControlFactory& custom) {
    const std::optional<DialogTemplate> t = LoadDialogTemplate(templateId);
    if (!t)
        brx::ThrowError(QString("Dialog template %1 not found").arg(templateId).toStdString());
    dialog.resize(t->size);
    if (!t->caption.isEmpty())
        dialog.setWindowTitle(t->caption);
    ControlMap controls;
    for (const ControlTemplate& c : t->controls) {
        QWidget* w = nullptr;
        if (c.kind == "static") {
            auto* label = new QLabel(c.text, &dialog);
            // Wraps only when the label is higher than two text lines: at a font height of 16, 32
            // stays unwrapped and 33 wraps.
            label->setWordWrap(c.rect.height() > 2 * label->fontMetrics().height());
            w = label;
        } else if (c.kind == "edit" || c.kind == "edit-ro") {
            auto* edit = new QLineEdit(c.text, &dialog);
            edit->setReadOnly(c.kind == "edit-ro");
            w = edit;
        } else if (c.kind == "button" || c.kind == "default-button") {
            auto* button = new QPushButton(c.text, &dialog);
            // Qt turns autoDefault on for buttons in a dialog; Enter would then press the focused
            // button instead of the template's default one.
            button->setAutoDefault(false);
            button->setDefault(c.kind == "default-button");
            w = button;
        } else if (c.kind == "check") {
            w = new QCheckBox(c.text, &dialog);
        } else if (c.kind == "radio") {
            w = new QRadioButton(c.text, &dialog);
        } else if (c.kind == "combo") {
            w = new QComboBox(&dialog);
        } else if (custom) {
            w = custom(c, &dialog);
        }
        // A skipped control gets no map entry either, so callers must expect a missing id.
        if (!w)
            continue;
        w->setGeometry(c.rect);
        w->setObjectName(QString("%1_%2").arg(c.kind).arg(c.id));
        controls[c.id] = w;
    }
    return controls;
}

}  // namespace lumora::ui
