/*
 * Shows a modal prompt whose start text comes from a request and whose checked result goes back
 * into the same request. Run makes the dialog on the stack, the constructor fills it and wires the
 * buttons, and accept decides whether OK may close it. The request is held by reference, so it
 * must outlive the dialog.
 */
#include "catalogue/dialogs/prompt_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "frame/resource_scope.h"
#include "platform/qt/dialog_template.h"
#include "platform/qt/window_system.h"

namespace lumora {

using ui::Q;

PromptDialog::PromptDialog(PromptRequest& request, QWidget* owner)
    : QDialog(owner), request_(request) {
    setObjectName("PromptDialog");
    ui::ControlMap controls = ui::BuildDialog(*this, 175);
    setWindowTitle(Q(request.title.view()));
    label_ = qobject_cast<QLabel*>(controls[1066]);
    edit_ = qobject_cast<QLineEdit*>(controls[1065]);
    label_->setText(Q(request.label.view()));
    edit_->setText(Q(request.value.view()));
    edit_->selectAll();
    edit_->setFocus();
    connect(qobject_cast<QPushButton*>(controls[1]), &QPushButton::clicked, this,
            [this] { accept(); });
    connect(qobject_cast<QPushButton*>(controls[2]), &QPushButton::clicked, this,
            [this] { reject(); });
}

void PromptDialog::accept() {
    // The validator works on this local copy and may rewrite it. The request's value is assigned
    // only after the check has passed, so a refused entry leaves it unchanged and the dialog open.
    brx::cstring value(edit_->text().toStdString());
    if (request_.validator) {
        brx::cstring error;
        if (!request_.validator->Validate(error, value)) {
            CurrentInteraction().Message(ui::HandleOf(this), error, request_.title);
            return;
        }
    }
    edit_->setText(Q(value.view()));
    request_.value = value;
    QDialog::accept();
}

bool PromptDialog::Run(PromptRequest& request) {
    ResourceScope resources;
    PromptDialog dialog(request, ui::WidgetOf(request.owner));
    return ui::RunModal(dialog) == QDialog::Accepted;
}

}  // namespace lumora
