// Development and sampling of a raw image (see dcspro/api.h for the attributes).
#pragma once

#include "sim_state.h"

namespace dcspro {

KPDCStatus ModeSize(const Image& image, int32_t mode, int* w, int* h);
KPDCStatus Rectangle(Image& image, int32_t mode, KPDCRect* rect, const KPDCBufferDesc* buffer);
// The thumbnail (mode kKpdcThumbnail at the as-shot balance, production) made from the file's
// embedded 8-bit RGB preview; null when the preview cannot serve (a JPEG, or one standing the
// other way or smaller than the thumbnail).
std::shared_ptr<rawkit::Developed> ThumbnailFromPreview(const Image& image,
                                                        const rawkit::Preview& preview);
KPDCStatus Sample(Image& image, int32_t resolution, const KPDCRect* area, uint16_t out[3]);

}  // namespace dcspro
