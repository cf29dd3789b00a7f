// The base of image sinks that live on the caller's stack, as IStringSink adapters do: not
// reference-counted and serving no interface, so a picture may call only Allocate.
#pragma once

#include "pictures/picture_interfaces.h"

namespace lumora {

class CallerImageSink : public IImageSink {
  public:
    HRESULT QueryInterface(const GUID&, void** out) override {
        if (out)
            *out = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }

  protected:
    ~CallerImageSink() = default;
};

}  // namespace lumora
