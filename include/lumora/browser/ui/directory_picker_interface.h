// IDirectoryPicker, as a host reaches it through the object factory, and the host's panel
// interfaces that an embedded browse panel calls. Free of any window toolkit: a host
// includes it as it is.
//
// Window handles: in a Qt host a WindowHandle is the host's QWidget*.
#pragma once

#include <cstdint>

#include <lumora/browser/picture_list_interface.h>
#include <lumora/frame/com.h>
#include <lumora/frame/window_handle.h>
#include "brx/cstring.h"

// The host window that embeds a browse panel. Not an IUnknown: AddRef and Release are its
// first two operations; the others stand at the documented places.
struct IPanelHost {
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual HRESULT Reserved2() { return E_NOTIMPL; }
    virtual HRESULT Reserved3() { return E_NOTIMPL; }
    // Registers a child window with the host; placement is four integers the host defines
    // ({0, 2, 3, 3} from the browse panel).
    virtual HRESULT AddChildWindow(WindowHandle window, const int32_t* placement) = 0;
    virtual HRESULT RemoveChildWindow(WindowHandle window) = 0;
    virtual HRESULT Reserved6() { return E_NOTIMPL; }
    // The window that becomes the panel's parent.
    virtual WindowHandle GetWindow() = 0;

  protected:
    ~IPanelHost() = default;
};

// What the host passes to CreatePanel; the panel only asks it for its host (the sixteenth
// operation). The operations before it belong to the host and are not called here.
struct IPanelSite : IUnknown {
    virtual HRESULT SiteOperation3() { return E_NOTIMPL; }
    virtual HRESULT SiteOperation4() { return E_NOTIMPL; }
    virtual HRESULT SiteOperation5() { return E_NOTIMPL; }
    virtual HRESULT SiteOperation6() { return E_NOTIMPL; }
    virtual HRESULT SiteOperation7() { return E_NOTIMPL; }
    virtual HRESULT SiteOperation8() { return E_NOTIMPL; }
    virtual HRESULT SiteOperation9() { return E_NOTIMPL; }
    virtual HRESULT SiteOperation10() { return E_NOTIMPL; }
    virtual HRESULT SiteOperation11() { return E_NOTIMPL; }
    virtual HRESULT SiteOperation12() { return E_NOTIMPL; }
    virtual HRESULT SiteOperation13() { return E_NOTIMPL; }
    virtual HRESULT SiteOperation14() { return E_NOTIMPL; }
    // The host, without a reference added.
    virtual IPanelHost* GetPanelHost() = 0;

  protected:
    ~IPanelSite() = default;
};

struct IDirectoryPicker : IUnknown {
    static constexpr GUID IID = MakeGuid("9694a611-90dc-11d4-852b-0050da64c7eb");

    // The modal "Browse for images" dialog on folder (null: the current directory), the
    // files of paths selected as the scan lists them. S_OK with the selected pictures in
    // *out; E_FAIL on Cancel (out not written) or when the selection cannot be taken (null).
    virtual HRESULT BrowseWithPreselection(IPictureList** out, const char* folder,
                                           const char* caption, const brx::cstring* paths,
                                           int32_t count) = 0;
    virtual HRESULT Browse(IPictureList** out, const char* folder, const char* caption) = 0;
    // A list-only browse panel inside the site's host window.
    virtual HRESULT CreatePanel(const char* folder, IPanelSite* site) = 0;
    virtual HRESULT DestroyPanel() = 0;
    // 1 when there is no host or no panel window, else 0.
    virtual int32_t IsPanelClosed() = 0;
    // The pictures selected in the embedded panel now, in its order, as a list of their own
    // (the panel goes on showing its folder): S_OK, also for an empty selection; E_FAIL
    // without a panel; E_POINTER for a null out.
    virtual HRESULT GetPanelSelection(IPictureList** out) = 0;

  protected:
    ~IDirectoryPicker() = default;
};
