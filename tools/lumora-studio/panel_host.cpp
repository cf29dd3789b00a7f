#include "tools/lumora-studio/panel_host.h"

#include <QLayout>
#include <QVBoxLayout>

namespace lumora::studio {

HRESULT PanelHost::QueryInterface(const GUID& iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = iid == IUnknown::IID ? static_cast<IUnknown*>(static_cast<IPanelSite*>(this)) : nullptr;
    return *out ? S_OK : E_NOINTERFACE;
}

// In a Qt host a window handle is the QWidget*: the panel becomes the area's one child.
HRESULT PanelHost::AddChildWindow(WindowHandle window, const int32_t*) {
    auto* panel = reinterpret_cast<QWidget*>(window);
    if (!area_->layout()) {
        auto* layout = new QVBoxLayout(area_);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    area_->layout()->addWidget(panel);
    return S_OK;
}

HRESULT PanelHost::RemoveChildWindow(WindowHandle window) {
    if (area_->layout())
        area_->layout()->removeWidget(reinterpret_cast<QWidget*>(window));
    return S_OK;
}

}  // namespace lumora::studio
