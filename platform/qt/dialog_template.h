// The library's dialog templates, icons, bitmaps and cursors (resources/), and the builder
// that makes a dialog's controls from its template.
//
// Resources are the library's own only while its resource handle is current (a
// ResourceScope is open, frame/resource_scope.h): outside one, a lookup answers nothing, as
// it would find the host's resources and not ours.
#pragma once

#include <QCursor>
#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace lumora::ui {

struct ControlTemplate {
    QString kind;  // static, edit, edit-ro, button, default-button, check, radio, combo, list, tree
    int id = 0;
    QRect rect;
    QString text;
};

struct DialogTemplate {
    int id = 0;
    QSize size;
    QString caption;
    std::vector<ControlTemplate> controls;
};

// The template by number; nothing when it is not ours or cannot be read.
std::optional<DialogTemplate> LoadDialogTemplate(int id);
QIcon LoadIcon(int id);
QPixmap LoadBitmap(int id);
std::optional<QCursor> LoadCursor(int id);

// The controls of a built dialog by identifier (several static labels may share id 0: only
// the last is kept).
using ControlMap = std::map<int, QWidget*>;
// Makes a control for a kind the builder does not know (list, tree); null skips it.
using ControlFactory = std::function<QWidget*(const ControlTemplate&, QWidget* parent)>;

// Sizes the dialog, sets its caption (when the template has one) and creates every control
// at its place. Raises brx::ErrorX when the template is missing.
ControlMap BuildDialog(QDialog& dialog, int templateId, const ControlFactory& custom = {});

}  // namespace lumora::ui
