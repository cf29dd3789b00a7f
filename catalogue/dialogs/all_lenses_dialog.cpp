/*
 * Edits the catalogue's lens table: names, focal lengths, new and deleted lenses. Fill rebuilds
 * the list and drops the selection, so an action that changes the table keeps the name or row it
 * needs, calls Fill and then SelectRow. OnSelectionChanged derives selected_, selectedRow_ and
 * useCount_ from the list, and the other handlers rely on these being current. While filling_ is
 * set, signals caused by the code's own updates are ignored.
 */
#include "catalogue/dialogs/all_lenses_dialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "catalogue/camera_list.h"
#include "catalogue/catalogue_rows.h"
#include "catalogue/checks.h"
#include "catalogue/dialogs/catalogue_widgets.h"
#include "catalogue/dialogs/validators.h"
#include "frame/format.h"
#include "frame/resource_scope.h"
#include "platform/qt/dialog_template.h"
#include "platform/qt/window_system.h"

namespace lumora {

using ui::Q;

namespace {
constexpr const char* kCaption = "All lenses";

// Reads the float only from an entry of that type; the -1 for others is shown as "?".
double TableFocal(const brx::SymEntry& e) {
    return e.type == brx::SymType::Float ? e.f : -1;
}
}  // namespace

AllLensesDialog::AllLensesDialog(AllLensesRequest& request, QWidget* owner)
    : QDialog(owner),
      request_(request),
      catalogue_(*request.catalogue),
      selected_(request.selectedLens) {
    setObjectName("AllLensesDialog");
    ui::ControlMap controls = BuildCatalogueDialog(*this, 174);
    list_ = ReportList(controls[1060], {"Lens", "Focal length (mm)"});
    focal_ = qobject_cast<QLineEdit*>(controls[1056]);
    uses_ = qobject_cast<QLineEdit*>(controls[1058]);
    delete_ = qobject_cast<QPushButton*>(controls[4]);
    rename_ = qobject_cast<QPushButton*>(controls[5]);
    connect(qobject_cast<QPushButton*>(controls[3]), &QPushButton::clicked, this,
            [this] { OnNew(); });
    connect(delete_, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(rename_, &QPushButton::clicked, this, [this] { OnRename(); });
    connect(qobject_cast<QPushButton*>(controls[1]), &QPushButton::clicked, this,
            [this] { accept(); });
    connect(qobject_cast<QPushButton*>(controls[2]), &QPushButton::clicked, this,
            [this] { reject(); });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
    connect(focal_, &QLineEdit::textChanged, this, [this] { OnFocalEdited(); });

    // Copied before Fill, which empties selected_.
    const QString initial = Q(selected_.view());
    Fill();
    const int row = FindRow(initial, true);
    // If the requested lens is not found the first row is selected; with an empty table SelectRow
    // clears the selection instead.
    SelectRow(row >= 0 ? row : 0);
}

int AllLensesDialog::FindRow(const QString& name, bool ignoreCase) const {
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (list_->topLevelItem(i)->text(0).compare(
                name, ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0)
            return i;
    return -1;
}

// Leaves no row selected and selected_ empty, so callers must copy what they need from both
// beforehand and select a row afterwards.
void AllLensesDialog::Fill() {
    filling_ = true;
    list_->clear();
    for (const brx::SymEntry& e : catalogue_.lenses)
        list_->addTopLevelItem(
            new QTreeWidgetItem(QStringList{Q(e.name.view()), Q(ValueText(TableFocal(e)).view())}));
    filling_ = false;
    selectedRow_ = -1;
    selected_.Flush();
    OnSelectionChanged();
}

// A negative row clears the selection, and one past the end becomes the last row: after deleting
// row 3 of four, min(3, 2) selects row 2.
void AllLensesDialog::SelectRow(int row) {
    if (row < 0 || list_->topLevelItemCount() == 0) {
        list_->clearSelection();
        OnSelectionChanged();
        return;
    }
    row = std::min(row, list_->topLevelItemCount() - 1);
    QTreeWidgetItem* item = list_->topLevelItem(row);
    list_->setCurrentItem(item);
    item->setSelected(true);
    list_->scrollToItem(item);
    OnSelectionChanged();
}

// Counts the entries that name the selected lens themselves. The models' default entries are in
// the same maps and count too, while a camera that merely inherits the lens does not: a lens used
// only as one model's default counts as 1.
void AllLensesDialog::OnSelectionChanged() {
    if (filling_)
        return;
    const QList<QTreeWidgetItem*> items = list_->selectedItems();
    QTreeWidgetItem* item = items.isEmpty() ? nullptr : items.front();
    selectedRow_ = item ? list_->indexOfTopLevelItem(item) : -1;
    selected_ = item ? brx::cstring(item->text(0).toStdString()) : brx::cstring();
    useCount_ = 0;
    if (item) {
        catalogue_.ForEachModel([&](const CameraModel& model) {
            for (const auto& node : model.cameras)
                if (node.value.properties.xgetstr(kLens, "") == selected_)
                    ++useCount_;
        });
    }
    // Setting the focal length text emits textChanged, which OnFocalEdited would otherwise take
    // for typing.
    filling_ = true;
    uses_->setText(item ? Q(Format("%1 cameras", int(useCount_)).view()) : QString());
    focal_->setText(item ? Q(ValueText(catalogue_.LensFocal(selected_.view())).view()) : QString());
    filling_ = false;
    delete_->setEnabled(item);
    rename_->setEnabled(item);
    focal_->setEnabled(item);
}

void AllLensesDialog::OnFocalEdited() {
    if (filling_ || selected_.empty())
        return;
    const double typed = TypedValue(focal_->text().toStdString());
    if (typed == catalogue_.LensFocal(selected_.view()))
        return;
    // Input that is not positive is stored as -1, the value for an unknown focal length, so an
    // emptied field does not keep the former number.
    catalogue_.lenses.setfloat(selected_.view(), typed > 0 ? typed : -1);
    if (QTreeWidgetItem* item = list_->topLevelItem(selectedRow_))
        item->setText(1, Q(ValueText(typed).view()));
}

// The new lens starts with the unknown focal length -1 and is selected at once, so that the user
// can type the value into the field.
void AllLensesDialog::OnNew() {
    NameValidator rule("Lens name", &catalogue_.lenses);
    PromptRequest prompt{ui::HandleOf(this), "New lens name", "Lens name", &rule, {}};
    if (!CurrentInteraction().Prompt(prompt))
        return;
    catalogue_.lenses.setfloat(prompt.value.view(), -1);
    Fill();
    SelectRow(FindRow(Q(prompt.value.view()), false));
}

void AllLensesDialog::OnDelete() {
    if (selected_.empty())
        return;
    // Cameras refer to a lens by name, so deleting one in use would leave them with a name that
    // the table lacks. The count comes from the last OnSelectionChanged.
    if (useCount_ > 0) {
        CurrentInteraction().Message(ui::HandleOf(this),
                                     "Lens can be deleted only if no camera uses it.", selected_);
        return;
    }
    const brx::cstring question =
        Format("Are you sure you want to delete lens '%1'?\n\n", selected_.view());
    if (!CurrentInteraction().AskYesNo(ui::HandleOf(this), question, "Confirm delete lens."))
        return;
    // Kept because Fill resets selectedRow_; the same position then selects the lens that followed
    // the deleted one.
    const int row = selectedRow_;
    catalogue_.lenses.remove(selected_.view());
    Fill();
    SelectRow(row);
}

void AllLensesDialog::OnRename() {
    if (selected_.empty())
        return;
    // A copy, since Fill empties selected_ while the old name is still needed for the prompt and
    // the replacement.
    const brx::cstring old = selected_;
    const brx::cstring question =
        Format("Are you sure you want to rename lens '%1'?\n\n", old.view());
    if (!CurrentInteraction().AskYesNo(ui::HandleOf(this), question, "Confirm rename lens."))
        return;
    NameValidator rule("Lens name", &catalogue_.lenses);
    PromptRequest prompt{ui::HandleOf(this), "Rename lens", "Lens name", &rule, old};
    if (!CurrentInteraction().Prompt(prompt) || prompt.value == old)
        return;
    // Cameras and default entries store the lens name, not a pointer, so each one naming the old
    // lens is changed together with the table. Otherwise they would show "<Unknown>" after the
    // rename.
    for (auto& model : catalogue_.models)
        for (auto& node : model.value->cameras)
            if (node.value.properties.xgetstr(kLens, "") == old)
                node.value.properties.setstr(kLens, prompt.value.view());
    catalogue_.lenses.rename(old.view(), prompt.value.view());
    Fill();
    SelectRow(FindRow(Q(prompt.value.view()), false));
}

void AllLensesDialog::Save() {
    SaveCatalogue(catalogue_, ui::HandleOf(this), kCaption);
}

// Saves first, so the edits are saved even when a check fails and keeps the dialog open.
void AllLensesDialog::accept() {
    Save();
    if (RunChecks(request_.checks, true, ui::HandleOf(this)))
        return;
    QDialog::accept();
}

// Cancel, Escape and the close button keep the edits too: they skip the checks but not the save.
void AllLensesDialog::reject() {
    Save();
    QDialog::reject();
}

// Returns true only when the dialog was closed by an OK whose checks passed. The resource scope is
// declared first so that it outlives the dialog.
bool AllLensesDialog::Run(AllLensesRequest& request) {
    ResourceScope resources;
    AllLensesDialog dialog(request, ui::WidgetOf(request.owner));
    return ui::RunModal(dialog) == QDialog::Accepted;
}

}  // namespace lumora
