// DirectoryPicker: the IDirectoryPicker that the object factory hands out. It runs the
// modal browse dialog and hands back the selected pictures, or embeds a browse panel in a
// host window.
#pragma once

#include <QPointer>

#include <lumora/browser/ui/directory_picker_interface.h>
#include <lumora/frame/com_ptr.h>
#include "browser/ui/picker_factory.h"
#include "frame/object.h"

namespace lumora {

class CBrowsePanel;

class DirectoryPicker final : public Object<DirectoryPicker, IDirectoryPicker> {
  public:
    DirectoryPicker() = default;

    HRESULT BrowseWithPreselection(IPictureList** out, const char* folder, const char* caption,
                                   const brx::cstring* paths, int32_t count) override;
    HRESULT Browse(IPictureList** out, const char* folder, const char* caption) override;
    HRESULT CreatePanel(const char* folder, IPanelSite* site) override;
    HRESULT DestroyPanel() override;
    int32_t IsPanelClosed() override;
    HRESULT GetPanelSelection(IPictureList** out) override;

    CBrowsePanel* panel() const { return panel_; }

  private:
    // Releasing the last reference releases the host only; the panel stays with its parent.
    ~DirectoryPicker() override;
    HRESULT RunModal(IPictureList** out, const char* folder, const char* caption,
                     const brx::cstring* paths, int32_t count);

    ComPtr<IPanelHost> panelHost_;
    QPointer<CBrowsePanel> panel_;
    WindowHandle panelWindow_ = nullptr;
};

}  // namespace lumora
