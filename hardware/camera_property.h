// The property object a camera's ICameraProperties::GetProperty hands out: one camera
// setting, described for a host that shows and edits it. Drivers answer it from
// QueryInterface as IUnknown (it has no identifier of its own); the slots stand in this order.
#pragma once

#include <cstdint>

#include <lumora/frame/com.h>

struct ICameraProperty : IUnknown {
    // The display name.
    virtual HRESULT GetName(IStringSink* out) = 0;
    virtual bool IsReadOnly() = 0;
    // Number of named values (booleans and enumerations), else 0.
    virtual uint32_t GetValueCount() = 0;
    // The range of an integral property; false (and no range) for other kinds.
    virtual bool GetRange(int32_t* low, int32_t* high) = 0;
    // The name of a value.
    virtual HRESULT GetValueName(IStringSink* out, uint32_t value) = 0;
    virtual HRESULT GetDescription(IStringSink* out) = 0;
    virtual HRESULT GetHelpText(IStringSink* out) = 0;

  protected:
    ~ICameraProperty() = default;
};
