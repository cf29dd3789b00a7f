/*
 * Answers the program's questions with Qt windows. Each method of the class first asks whether a
 * modal window can run and otherwise hands the same arguments to the silent answerer, so callers
 * need no check of their own. The file picker and the catalogue dialogs also require the
 * application object before they make a widget. The class keeps no state, and one shared object
 * serves its callers.
 */
#include "catalogue/dialogs/window_interaction.h"

#include <QFileDialog>

#include "catalogue/dialogs/all_cameras_dialog.h"
#include "catalogue/dialogs/all_lenses_dialog.h"
#include "catalogue/dialogs/prompt_dialog.h"
#include "frame/resource_scope.h"
#include "platform/qt/window_system.h"

namespace lumora {

namespace {

using ui::Q;

// "Name|pattern|Name|pattern||" -> "Name (pattern);;Name (pattern)". A name that already
// shows its pattern ("DAT Files (*.dat)") keeps only the name, as Qt adds the patterns.
QString NameFilters(std::string_view filter) {
    // "DAT Files (*.dat)|*.dat|All Files (*.*)|*.*||" splits into six parts, the last two empty.
    // The empty name at index 4 ends the loop, and the result is "DAT Files (*.dat);;All Files
    // (*.*)".
    QStringList parts = Q(filter).split('|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QString name = parts[i];
        // Qt separates the patterns of one filter with blanks, so "*.dat;*.txt" becomes "*.dat
        // *.txt".
        const QString pattern = QString(parts[i + 1]).replace(';', ' ');
        // The test below is > 0, not >= 0, because cutting a name that starts with its bracket
        // would leave it empty.
        const qsizetype open = name.lastIndexOf('(');
        if (open > 0)
            name = name.left(open).trimmed();
        out << QString("%1 (%2)").arg(name, pattern);
    }
    return out.join(";;");
}

class Windows final : public Interaction {
  public:
    void Message(WindowHandle owner, const brx::cstring& text,
                 const brx::cstring& caption) override {
        if (!ui::CanRunModal())
            return SilentInteraction().Message(owner, text, caption);
        ui::MessageBox(ui::WidgetOf(owner), Q(text.view()), Q(caption.view()));
    }
    bool AskYesNo(WindowHandle owner, const brx::cstring& text,
                  const brx::cstring& caption) override {
        if (!ui::CanRunModal())
            return SilentInteraction().AskYesNo(owner, text, caption);
        return ui::MessageBox(ui::WidgetOf(owner), Q(text.view()), Q(caption.view()),
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    std::optional<std::string> ChooseFile(const FileDialogRequest& r) override {
        if (!ui::CanRunModal() || !ui::EnsureApplication())
            return SilentInteraction().ChooseFile(r);
        QFileDialog dialog(ui::WidgetOf(r.owner), Q(r.title.view()), Q(r.initialFolder.view()),
                           NameFilters(r.filter.view()));
        dialog.setObjectName("FileDialog");
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // AnyFile lets the user name a file that does not exist yet, as the choice of a master
        // directory allows.
        dialog.setFileMode(r.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        // The leading dot is dropped: ".dat" becomes "dat", and an extension without a dot stays
        // as it is.
        dialog.setDefaultSuffix(Q(r.defaultExtension.view())
                                    .remove(0, r.defaultExtension.view().starts_with('.') ? 1 : 0));
        if (!r.initialName.empty())
            dialog.selectFile(Q(r.initialName.view()));
        if (ui::RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().front().toStdString();
    }
    bool Prompt(PromptRequest& request) override {
        if (!ui::CanRunModal() || !ui::EnsureApplication())
            return SilentInteraction().Prompt(request);
        return PromptDialog::Run(request);
    }
    bool AllCameras(AllCamerasRequest& request) override {
        if (!ui::CanRunModal() || !ui::EnsureApplication())
            return SilentInteraction().AllCameras(request);
        return AllCamerasDialog::Run(request);
    }
    bool AllLenses(AllLensesRequest& request) override {
        if (!ui::CanRunModal() || !ui::EnsureApplication())
            return SilentInteraction().AllLenses(request);
        return AllLensesDialog::Run(request);
    }
};

}  // namespace

// The object is built on the first call and lives until the program ends, so the reference may be
// kept.
Interaction& WindowInteraction() {
    static Windows windows;
    return windows;
}

}  // namespace lumora
