// The picture opener that the factory hands out: it opens a picture file by name, choosing
// the format by the file's extension.
#pragma once

#include <lumora/pictures/picture_interfaces.h>
#include "frame/object.h"

namespace lumora {

class PictureOpener final : public Object<PictureOpener, IPictureOpener> {
  public:
    HRESULT Reserved3(uint32_t, uint32_t) override { return E_NOTIMPL; }
    // Camera JPEG then plain JPEG for ".jpg" and ".jpeg" (any case), a format that a driver
    // registered for the extension where one is available (pictures/picture_format_table.h:
    // the DCS315 format for ".tif", the DCS Pro format for ".dcr"), the generic format for the
    // rest.
    HRESULT OpenPicture(const char* path, IPicture** out) override;
};

// A new opener with reference count 0, as its IPictureOpener, for the factory.
IUnknown* NewPictureOpenerObject();

}  // namespace lumora
