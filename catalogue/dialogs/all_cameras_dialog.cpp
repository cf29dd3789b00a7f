/*
 * Shows the cameras as a list with a detail area for the selected one, and applies edits directly
 * to the catalogue. Fill rebuilds the rows and restores a selection, OnSelectionChanged maps the
 * selected row back to model_ and camera_, and RefreshDetails shows these two. The edit handlers
 * work on those pointers, which point into the catalogue, so code that removes an entry has to
 * clear them and fill the list again. While refreshing_ is set, changes made by the code itself
 * are not taken for user input.
 */
#include "catalogue/dialogs/all_cameras_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "brx/error.h"
#include "catalogue/camera_list.h"
#include "catalogue/catalogue_rows.h"
#include "catalogue/checks.h"
#include "catalogue/dialogs/catalogue_widgets.h"
#include "catalogue/dialogs/validators.h"
#include "catalogue/master_file.h"
#include "frame/format.h"
#include "frame/resource_scope.h"
#include "platform/qt/dialog_template.h"
#include "platform/qt/window_system.h"

namespace lumora {

using ui::Q;

namespace {

constexpr const char* kCaption = "All Cameras";
// The order must match the headings given to ReportList and the strings that Fill puts in each
// row.
enum Column { kNameColumn, kModelColumn, kSerialColumn, kLensColumn, kFocalColumn };

// Gives null when the control is of another widget class than T, so the id and T must agree with
// the dialog template.
template <class T>
T* As(ui::ControlMap& controls, int id) {
    return qobject_cast<T*>(controls[id]);
}

brx::cstring Text(const QTreeWidgetItem* item, int column) {
    return brx::cstring(item->text(column).toStdString());
}

}  // namespace

// Collects the controls, connects them, then sets the filters and fills the list. The order
// matters: Fill reads the check boxes and the handlers use the control pointers, so these must be
// set first.
AllCamerasDialog::AllCamerasDialog(AllCamerasRequest& request, QWidget* owner)
    : QDialog(owner), request_(request), catalogue_(*request.catalogue) {
    setObjectName("AllCamerasDialog");
    ui::ControlMap controls = BuildCatalogueDialog(*this, 170);
    list_ =
        ReportList(controls[1061], {"Name", "Model", "Serial number", "Lens", "Focal len (mm)"});
    onlyModel_ = As<QCheckBox>(controls, 1064);
    onlySerial_ = As<QCheckBox>(controls, 1065);
    pixelSize_ = As<QLineEdit>(controls, 1050);
    cameraFocal_ = As<QLineEdit>(controls, 1051);
    cameraLens_ = As<QLineEdit>(controls, 1055);
    defaultLens_ = As<QLineEdit>(controls, 1056);
    useLens_ = As<QRadioButton>(controls, 1062);
    specify_ = As<QRadioButton>(controls, 1063);
    changeCameraLens_ = As<QPushButton>(controls, 1054);
    changePixelSize_ = As<QPushButton>(controls, 1057);
    changeDefaultLens_ = As<QPushButton>(controls, 1058);
    deleteCamera_ = As<QPushButton>(controls, 5);
    rename_ = As<QPushButton>(controls, 9);

    auto on = [this](QPushButton* b, auto fn) { connect(b, &QPushButton::clicked, this, fn); };
    on(changeCameraLens_, [this] { ChangeLens(false); });
    on(changeDefaultLens_, [this] { ChangeLens(true); });
    on(changePixelSize_, [this] { ChangePixelSize(); });
    on(deleteCamera_, [this] { DeleteCamera(); });
    on(rename_, [this] { RenameCamera(); });
    on(As<QPushButton>(controls, 7), [this] {  // ReLoad
        Save();
        try {
            catalogue_.LoadFromRegistry();
        } catch (const brx::ErrorX& e) {
            CurrentInteraction().Message(ui::HandleOf(this), e.what(), kCaption);
        }
        Fill(request_.filterModel, request_.filterSerial, -1);
    });
    on(As<QPushButton>(controls, 8), [this] { Save(); });
    on(As<QPushButton>(controls, 3), [this] { ExportCommand(catalogue_, ui::HandleOf(this)); });
    on(As<QPushButton>(controls, 4), [this] {
        ImportCommand(catalogue_, ui::HandleOf(this));
        Fill({}, {}, -1);
    });
    on(As<QPushButton>(controls, 6),
       [this] { ChooseMasterDirectory(catalogue_, ui::HandleOf(this)); });
    on(As<QPushButton>(controls, 1), [this] { accept(); });
    on(As<QPushButton>(controls, 2), [this] { reject(); });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
    connect(cameraFocal_, &QLineEdit::textChanged, this, [this] { OnFocalEdited(); });
    // The radio buttons and check boxes use clicked, which Qt emits for user actions but not for
    // setChecked, so setting them from code does not call OnRadio or OnOnly. The text field's
    // textChanged also fires on setText and therefore needs the refreshing_ guard.
    connect(useLens_, &QRadioButton::clicked, this, [this] { OnRadio(); });
    connect(specify_, &QRadioButton::clicked, this, [this] { OnRadio(); });
    connect(onlyModel_, &QCheckBox::clicked, this, [this] { OnOnly(); });
    connect(onlySerial_, &QCheckBox::clicked, this, [this] { OnOnly(); });

    // Opening: the filters, the filtered camera added when missing, the list.
    onlyModel_->setChecked(request.onlyModel);
    onlySerial_->setChecked(request.onlySerial);
    onlyModel_->setVisible(request.onlyModel);
    onlySerial_->setEnabled(request.onlySerial);
    As<QLineEdit>(controls, 1052)
        ->setText(request.filterModel.empty() ? "All models" : Q(request.filterModel.view()));
    As<QLineEdit>(controls, 1053)
        ->setText(request.filterSerial.empty() ? "All cameras" : Q(request.filterSerial.view()));
    if (!request.filterModel.empty()) {
        CameraModel* model = catalogue_.FindOrAddModel(request.filterModel.view()).first;
        if (model && !request.filterSerial.empty()) {
            CameraList::FindOrAddCamera(*model, request.filterSerial.view());
            // The camera may have been deleted earlier and still be marked for removal; the mark
            // is taken off so that the next save does not remove the key of a camera that is
            // wanted again.
            model->pendingDeletion.Remove(request.filterSerial.view());
        }
    }
    Fill(request.filterModel, request.filterSerial, -1);
}

// Selects the preferred camera, else the row nearest preferredIndex, else nothing. If the model or
// serial number is empty, the current selection is taken as the preference, so Fill({}, {}, -1)
// means refresh and stay on the same camera. The strings are copies, as model_ and camera_ are
// reset before they are used.
void AllCamerasDialog::Fill(brx::cstring preferredModel, brx::cstring preferredSerial,
                            int preferredIndex) {
    if (preferredModel.empty() || preferredSerial.empty()) {
        preferredModel = model_ ? model_->name : brx::cstring();
        preferredSerial.Flush();
        // The serial number is the node's key in the map, so it is found by comparing the
        // addresses of the entries.
        if (model_ && camera_)
            for (const auto& node : model_->cameras)
                if (&node.value == camera_)
                    preferredSerial = node.key;
        preferredIndex = std::max(preferredIndex, selectedRow_);
    }
    // Clearing the list can emit a selection change; the flag keeps OnSelectionChanged from acting
    // on a half-built list.
    refreshing_ = true;
    list_->clear();
    selectedRow_ = -1;
    model_ = nullptr;
    camera_ = nullptr;
    const bool onlyModel = onlyModel_->isChecked();
    for (const CameraRow& row :
         CameraRows(catalogue_, request_.filterModel.view(), request_.filterSerial.view(),
                    onlyModel, onlyModel && onlySerial_->isChecked()))
        list_->addTopLevelItem(new QTreeWidgetItem(
            QStringList{Q(row.name.view()), Q(row.model.view()), Q(row.serial.view()),
                        Q(row.lens.view()), Q(row.focal.view())}));
    refreshing_ = false;
    int select = -1;
    for (int i = 0; i < list_->topLevelItemCount() && select < 0; ++i) {
        const QTreeWidgetItem* item = list_->topLevelItem(i);
        if (Text(item, kModelColumn) == preferredModel &&
            Text(item, kSerialColumn) == preferredSerial)
            select = i;
    }
    // The wanted camera is no longer listed, so the selection stays at its old position, limited
    // to the last row. After deleting row 3 of rows 0 to 4, min(3, 3) selects the camera that
    // followed it; after deleting row 4, min(4, 3) selects the new last row.
    if (select < 0 && list_->topLevelItemCount() > 0 && preferredIndex >= 0)
        select = std::min(preferredIndex, list_->topLevelItemCount() - 1);
    if (select >= 0) {
        QTreeWidgetItem* item = list_->topLevelItem(select);
        list_->setCurrentItem(item);
        item->setSelected(true);
        list_->scrollToItem(item);
    }
    // Called directly because no signal comes when nothing gets selected, and the details must
    // then be emptied.
    OnSelectionChanged();
}

// The rows hold only text, so model and camera are looked up again by the model name and serial
// number shown. Both pointers are null when no row is selected or the lookup fails.
void AllCamerasDialog::OnSelectionChanged() {
    if (refreshing_)
        return;
    const QList<QTreeWidgetItem*> items = list_->selectedItems();
    QTreeWidgetItem* item = items.isEmpty() ? nullptr : items.front();
    selectedRow_ = item ? list_->indexOfTopLevelItem(item) : -1;
    model_ = nullptr;
    camera_ = nullptr;
    if (item) {
        brx::cstring modelName = Text(item, kModelColumn);
        modelName.TrimRight();
        model_ = catalogue_.FindModel(modelName.view());
        camera_ =
            model_ ? CameraList::FindCamera(*model_, Text(item, kSerialColumn).view()) : nullptr;
    }
    RefreshDetails();
}

// Shows model_ and camera_ and enables only the controls that have something to act on. Writing
// cameraFocal_ emits textChanged, so without refreshing_ the displayed text would be handled as an
// edit of the camera's focal length.
void AllCamerasDialog::RefreshDetails() {
    refreshing_ = true;
    double ownFocal = -1;
    if (model_ && camera_) {
        auto [lens, inherited] = CameraList::EffectiveLens(*model_, *camera_);
        cameraLens_->setText(Q(LensText(catalogue_, lens.view(), inherited).view()));
        // The field shows the camera's own focal length, which may be unknown, while the list
        // column shows the effective one that may come from the lens.
        ownFocal = camera_->properties.xgetfloat(kFocalLenMM, -1);
        cameraFocal_->setText(Q(ValueText(ownFocal).view()));
        const bool fromLens = catalogue_.EffectiveFocalLength(*model_, *camera_).second;
        useLens_->setChecked(fromLens);
        specify_->setChecked(!fromLens);
        // A source can be chosen only if it has a positive value: the lens needs a known focal
        // length, and the camera one of its own.
        useLens_->setEnabled(catalogue_.LensFocal(lens.view()) > 0);
        specify_->setEnabled(ownFocal > 0);
    } else {
        cameraLens_->clear();
        cameraFocal_->clear();
        useLens_->setEnabled(false);
        specify_->setEnabled(false);
    }
    if (model_) {
        pixelSize_->setText(Q(ValueText(CameraList::PixelSize(*model_)).view()));
        defaultLens_->setText(Q(
            LensText(catalogue_, model_->defaultEntry->properties.xgetstr(kLens, "").view(), false)
                .view()));
    } else {
        pixelSize_->clear();
        defaultLens_->clear();
    }
    deleteCamera_->setEnabled(camera_);
    rename_->setEnabled(camera_);
    changeCameraLens_->setEnabled(camera_);
    changePixelSize_->setEnabled(model_);
    changeDefaultLens_->setEnabled(model_);
    cameraFocal_->setEnabled(model_ && camera_);
    refreshing_ = false;
}

// Changes one cell in place, which keeps the selection and the input focus that a full Fill would
// disturb. With selectedRow_ at -1 Qt returns a null item and nothing happens.
void AllCamerasDialog::UpdateRowFocal() {
    QTreeWidgetItem* item = list_->topLevelItem(selectedRow_);
    if (!item || !model_ || !camera_)
        return;
    item->setText(kFocalColumn,
                  Q(ValueText(catalogue_.EffectiveFocalLength(*model_, *camera_).first).view()));
}

// With defaultLens the model's default entry is changed, which also affects the cameras that
// inherit from it; otherwise just the selected camera is.
void AllCamerasDialog::ChangeLens(bool defaultLens) {
    CameraEntry* entry = defaultLens ? (model_ ? model_->defaultEntry : nullptr) : camera_;
    if (!entry)
        return;
    AllLensesRequest lenses{ui::HandleOf(this), &catalogue_, entry->properties.xgetstr(kLens, ""),
                            nullptr};
    const brx::cstring before = lenses.selectedLens;
    CurrentInteraction().AllLenses(lenses);  // OK or Cancel: the selection at closing counts
    // An empty selection leaves the lens as it was, so a lens cannot be cleared this way.
    if (!lenses.selectedLens.empty() && lenses.selectedLens != before)
        entry->properties.setstr(kLens, lenses.selectedLens.view());
    // Done even when the selection did not change, since lenses may have been renamed or given
    // another focal length in the dialog, and several rows can show them.
    Fill({}, {}, -1);
}

void AllCamerasDialog::ChangePixelSize() {
    if (!model_)
        return;
    PixelSizeValidator validator;
    const double current = CameraList::PixelSize(*model_);
    // An unknown pixel size is offered as -1, and the test below ignores a result that is not
    // positive, so leaving the prompt unchanged stores nothing.
    PromptRequest prompt{ui::HandleOf(this), Format("Camera type '%1'", model_->name),
                         "Pixel size (mcm)", &validator,
                         brx::cstring::FromReal(current > 0 ? current : -1)};
    if (!CurrentInteraction().Prompt(prompt))
        return;
    const double typed = TypedValue(prompt.value.view());
    if (typed > 0 && typed != current)
        model_->properties.setfloat(kPixelSizeMCM, typed);
    // Pixel size has no column in the list, so refreshing the details is enough.
    RefreshDetails();
}

// Runs on each change of the text, so typing 35 into an empty field stores 3 and then 35.
// RefreshDetails is not called here because it would rewrite the field under the user's cursor;
// only the list cell and the radio buttons are brought up to date.
void AllCamerasDialog::OnFocalEdited() {
    if (refreshing_ || !model_ || !camera_)
        return;
    const double typed = TypedValue(cameraFocal_->text().toStdString());
    if (typed == camera_->properties.xgetfloat(kFocalLenMM, -1))
        return;
    camera_->properties.setfloat(kFocalLenMM, typed);
    UpdateRowFocal();
    const bool fromLens = catalogue_.EffectiveFocalLength(*model_, *camera_).second;
    auto [lens, inherited] = CameraList::EffectiveLens(*model_, *camera_);
    refreshing_ = true;
    useLens_->setChecked(fromLens);
    specify_->setChecked(!fromLens);
    useLens_->setEnabled(catalogue_.LensFocal(lens.view()) > 0);
    specify_->setEnabled(typed > 0);
    refreshing_ = false;
}

void AllCamerasDialog::OnRadio() {
    if (refreshing_ || !camera_)
        return;
    // Both buttons lead here, and the state of useLens_ alone tells which source was chosen.
    camera_->properties.setbool(kUseLens, useLens_->isChecked());
    UpdateRowFocal();
}

void AllCamerasDialog::OnOnly() {
    // CameraRows ignores the serial filter without the model filter, so the box is usable only
    // while the model filter is on.
    onlySerial_->setEnabled(onlyModel_->isChecked() && !request_.filterModel.empty());
    Fill({}, {}, -1);
}

// Removes the camera from the map and selects the row that takes its place. The serial number is
// copied first, because the key goes away with the entry and is still needed for pendingDeletion.
void AllCamerasDialog::DeleteCamera() {
    if (!model_ || !camera_)
        return;
    brx::cstring serial;
    for (const auto& node : model_->cameras)
        if (&node.value == camera_)
            serial = node.key;
    const brx::cstring question =
        Format("Are you sure you want to delete camera '%1' Model '%2' Serial number '%3')",
               camera_->properties.xgetstr(kName, ""), model_->name, serial);
    if (!CurrentInteraction().AskYesNo(ui::HandleOf(this), question, "Confirm delete camera"))
        return;
    const int index = selectedRow_;
    model_->cameras.Remove(serial.view());
    model_->pendingDeletion.Insert(serial.view());
    // The entry is gone, and Fill reads camera_ to find the selection, so the pointer is cleared
    // before the call.
    camera_ = nullptr;
    Fill({}, {}, index);
}

void AllCamerasDialog::RenameCamera() {
    if (!camera_)
        return;
    // No table of taken names is passed: cameras are found by model and serial number, so their
    // names need not be unique.
    NameValidator rule("Camera name", nullptr);
    const brx::cstring old = camera_->properties.xgetstr(kName, "");
    PromptRequest prompt{ui::HandleOf(this), "Rename camera", "Camera name", &rule, old};
    if (!CurrentInteraction().Prompt(prompt) || prompt.value.empty() || prompt.value == old)
        return;
    camera_->properties.setstr(kName, prompt.value.view());
    if (QTreeWidgetItem* item = list_->topLevelItem(selectedRow_))
        item->setText(kNameColumn, Q(prompt.value.view()));
}

void AllCamerasDialog::Save() {
    SaveCatalogue(catalogue_, ui::HandleOf(this), kCaption);
}

// Saving comes before the checks, so the edits are saved even if a check fails and the dialog
// stays open.
void AllCamerasDialog::accept() {
    Save();
    if (RunChecks(request_.checks, true, ui::HandleOf(this)))
        return;
    QDialog::accept();
}

// Cancel does not undo edits. Qt also sends Escape and the window's close button through reject,
// so these save as well.
void AllCamerasDialog::reject() {
    Save();
    QDialog::reject();
}

bool AllCamerasDialog::Run(AllCamerasRequest& request) {
    // Declared before the dialog so that it is destroyed after it and covers the dialog's whole
    // life.
    ResourceScope resources;
    AllCamerasDialog dialog(request, ui::WidgetOf(request.owner));
    return ui::RunModal(dialog) == QDialog::Accepted;
}

}  // namespace lumora
