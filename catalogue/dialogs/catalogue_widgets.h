// What the catalogue dialogs share: their report lists and the save that closes them.
#pragma once

#include <QStringList>
#include <QTreeWidget>

#include "platform/qt/dialog_template.h"
#include "platform/window.h"

namespace lumora {

class CameraList;

// Builds a dialog from its template, its list controls made as report lists.
ui::ControlMap BuildCatalogueDialog(QDialog& dialog, int templateId);

// A list control of a template in report view: the columns, each an equal share of the width.
QTreeWidget* ReportList(QWidget* list, const QStringList& columns);

// Saves the catalogue to the registry; a failure is shown (caption: the dialog's) and the
// dialog goes on. After a save, camera keys the dialog deleted are gone from the registry
// and the models forget them.
bool SaveCatalogue(CameraList& catalogue, WindowHandle owner, const char* caption);

}  // namespace lumora
