/*
 * Runs the modal browse dialog and returns the pictures selected in it, or embeds a browse panel
 * in a host's window. Both modal entry points go through RunModal, which makes the dialog, waits
 * for it and reduces its list to the selected rows while the dialog still exists. The panel calls
 * share the host, the panel and its window handle: CreatePanel sets them and DestroyPanel clears
 * them. A brx::ErrorX raised while a dialog or panel is set up or run is logged and becomes
 * E_FAIL.
 */
#include "browser/ui/directory_picker.h"

#include <lumora/frame/int_array.h>
#include "browser/ui/browse_dialogs.h"
#include "brx/error.h"
#include "brx/log.h"
#include "frame/resource_scope.h"
#include "platform/qt/window_system.h"

namespace lumora {

namespace {

constexpr int32_t kPlacement[4] = {0, 2, 3, 3};

void LogFailure(const char* what, const brx::ErrorX& e) {
    if (brx::LogEnabledQ()) {
        brx::cstring line;
        line << "DirectoryPicker: " << what << ": " << e.what();
        brx::LogLine(line.view());
    }
}

// The list the dialog showed, reduced to its selected rows; null when it cannot be read.
ComPtr<IPictureList> TakeSelection(BrowserModel& model) {
    ComPtr<IPictureList> list = ComPtr<IPictureList>::Adopt(model.GetList());
    if (!list)
        return nullptr;
    int32_t count = 0;
    if (FAILED(list->GetCount(&count)) || count < 0)
        return nullptr;
    // The indices are gathered first and removed in one call, so none shifts during the loop. With
    // rows 1 and 3 of 5 selected, 0, 2 and 4 are removed. A row whose query fails counts as
    // unselected.
    IntArray unselected;
    for (int32_t i = 0; i < count; ++i)
        if (list->IsSelected(i) != S_OK)
            unselected.Append(i);
    if (!unselected.Empty() && FAILED(list->RemoveItems(&unselected)))
        return nullptr;
    return list;
}

}  // namespace

DirectoryPicker::~DirectoryPicker() = default;

HRESULT DirectoryPicker::Browse(IPictureList** out, const char* folder, const char* caption) {
    return RunModal(out, folder, caption, nullptr, 0);
}

HRESULT DirectoryPicker::BrowseWithPreselection(IPictureList** out, const char* folder,
                                                const char* caption, const brx::cstring* paths,
                                                int32_t count) {
    return RunModal(out, folder, caption, paths, count);
}

HRESULT DirectoryPicker::RunModal(IPictureList** out, const char* folder, const char* caption,
                                  const brx::cstring* paths, int32_t count) {
    if (!out)
        return E_POINTER;
    ResourceScope resources;
    // Nobody could answer the dialog: it is cancelled before it is made.
    if (!ui::CanRunModal() || !ui::EnsureApplication())
        return E_FAIL;
    try {
        CBrowseModal dialog(nullptr, brx::cstring(folder ? folder : ""),
                            brx::cstring(caption ? caption : ""));
        // Preselections have to be entered before Initialize, which sets the folder and starts its
        // listing.
        for (int32_t i = 0; paths && i < count; ++i) {
            brx::cstring lower = paths[i];
            dialog.model().AddPreselection(lower.MakeLower().view());
        }
        dialog.Initialize();
        if (ui::RunModal(dialog) != QDialog::Accepted)
            return E_FAIL;
        *out = TakeSelection(dialog.model()).Detach();
        return *out ? S_OK : E_FAIL;
    } catch (const brx::ErrorX& e) {
        LogFailure("browse", e);
        return E_FAIL;
    }
}

HRESULT DirectoryPicker::CreatePanel(const char* folder, IPanelSite* site) {
    // An earlier panel goes first, even when the call then fails for want of a site.
    DestroyPanel();
    ResourceScope resources;
    if (!site || !ui::EnsureApplication())
        return E_FAIL;
    panelHost_ = site->GetPanelHost();
    QWidget* parent = panelHost_ ? ui::WidgetOf(panelHost_->GetWindow()) : nullptr;
    if (!parent)
        return E_FAIL;
    try {
        auto* panel = new CBrowsePanel(parent);
        panel->folder = folder ? folder : "";
        panel->setWindowFlags(Qt::Widget);  // a child window, not a top-level dialog
        panel->Initialize();
        panel->show();
        // Set only after Initialize has succeeded, so IsPanelClosed reports a failed panel as
        // closed.
        panel_ = panel;
    } catch (const brx::ErrorX& e) {
        LogFailure("panel", e);
        return E_FAIL;
    }
    panelWindow_ = ui::HandleOf(panel_);
    panelHost_->AddChildWindow(panelWindow_, kPlacement);
    return S_OK;
}

HRESULT DirectoryPicker::DestroyPanel() {
    // The host is told while the window still exists. panel_ is a QPointer and already null if the
    // parent has deleted the panel; the delete below then does nothing, so the call can be
    // repeated.
    if (panelHost_ && panel_)
        panelHost_->RemoveChildWindow(panelWindow_);
    delete panel_.data();
    panel_ = nullptr;
    panelHost_.Reset();
    panelWindow_ = nullptr;
    return S_OK;
}

HRESULT DirectoryPicker::GetPanelSelection(IPictureList** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!panel_)
        return E_FAIL;
    *out = panel_->model().CopySelected();
    return *out ? S_OK : E_FAIL;
}

// Also 1 before the first CreatePanel and after the parent window has deleted the panel.
int32_t DirectoryPicker::IsPanelClosed() {
    return !panelHost_ || !panel_ ? 1 : 0;
}

IUnknown* NewDirectoryPickerObject() {
    return static_cast<IDirectoryPicker*>(new DirectoryPicker);
}

}  // namespace lumora
