// The studio's side of an embedded browse panel: the host window the library's panel joins.
#pragma once

#include <QWidget>

#include <lumora/browser/ui/directory_picker_interface.h>

namespace lumora::studio {

class PanelHost final : public IPanelHost, public IPanelSite {
  public:
    // The panel fills `area`.
    explicit PanelHost(QWidget* area) : area_(area) {}

    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override { return --refs_; }
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT AddChildWindow(WindowHandle window, const int32_t* placement) override;
    HRESULT RemoveChildWindow(WindowHandle window) override;
    WindowHandle GetWindow() override { return reinterpret_cast<WindowHandle>(area_); }
    IPanelHost* GetPanelHost() override { return this; }

  private:
    QWidget* area_;
    uint32_t refs_ = 0;
};

}  // namespace lumora::studio
