/*
 * Gives the catalogue dialogs their tree-widget lists and a common save step that reports a
 * registry failure without closing the dialog.
 */
#include "catalogue/dialogs/catalogue_widgets.h"

#include <QHeaderView>

#include <lumora/frame/interaction.h>
#include "brx/error.h"
#include "catalogue/camera_list.h"

namespace lumora {

ui::ControlMap BuildCatalogueDialog(QDialog& dialog, int templateId) {
    return ui::BuildDialog(dialog, templateId,
                           [](const ui::ControlTemplate& c, QWidget* parent) -> QWidget* {
                               return c.kind == "list" ? new QTreeWidget(parent) : nullptr;
                           });
}

QTreeWidget* ReportList(QWidget* control, const QStringList& columns) {
    auto* list = qobject_cast<QTreeWidget*>(control);
    if (!list)
        brx::ThrowError("The dialog template has no list control");
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setAllColumnsShowFocus(true);
    list->setColumnCount(int(columns.size()));
    list->setHeaderLabels(columns);
    list->header()->setStretchLastSection(false);
    // Four pixels are kept back from the width, and integer division drops any remainder: a list
    // 304 wide with four columns gets 75 for each. An empty column list never reaches the
    // division.
    const int width = list->geometry().width() - 4;
    for (int c = 0; c < columns.size(); ++c) list->setColumnWidth(c, width / int(columns.size()));
    return list;
}

bool SaveCatalogue(CameraList& catalogue, WindowHandle owner, const char* caption) {
    try {
        catalogue.SaveToRegistry();
    } catch (const brx::ErrorX& e) {
        brx::cstring text("Save failed, error: '");
        text << e.what() << "'\n";
        CurrentInteraction().Message(owner, text, caption);
        return false;
    }
    // Cleared only after a successful save. After a failure the sets must stay, or the next save
    // would leave the deleted cameras' keys in the registry.
    for (auto& node : catalogue.models) node.value->pendingDeletion.Clear();
    return true;
}

}  // namespace lumora
