// Development and sampling of a raw image (see dcspro/api.h for the attributes).
#pragma once

#include "sim_state.h"

namespace dcspro {

KPDCStatus ModeSize(const Image& image, int32_t mode, int* w, int* h);
KPDCStatus Rectangle(Image& image, int32_t mode, KPDCRect* rect, const KPDCBufferDesc* buffer);
KPDCStatus Sample(Image& image, int32_t resolution, const KPDCRect* area, uint16_t out[3]);

}  // namespace dcspro
