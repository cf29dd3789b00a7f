/*
 * Formats a picture's capture values as one line of text. ExposureText asks the picture for
 * IExposureInfo, then calls its getters one after another and appends each value, or a dash when
 * the getter does not return S_OK.
 */
#include "tools/lumora/exposure_host.h"

#include <cstdio>

#include <lumora/frame/com_ptr.h>

namespace lumora::host {

std::string ExposureText(IPicture* picture) {
    ComPtr<IExposureInfo> held;
    if (!picture || picture->QueryInterface(IExposureInfo::IID, held.OutVoid()) != S_OK || !held)
        return "";
    // A borrowed pointer: held keeps the reference until the function returns.
    IExposureInfo* info = held.get();
    // Each getter runs before its value is formatted.
    auto number = [](IExposureInfo* i, HRESULT (IExposureInfo::*get)(float*), const char* format) {
        float v = 0;
        char text[32] = "-";
        if ((i->*get)(&v) == S_OK)
            std::snprintf(text, sizeof text, format, double(v));
        return std::string(text);
    };
    std::string out = "exposure " + number(info, &IExposureInfo::GetExtension4, "%g s");
    out += ", " + number(info, &IExposureInfo::GetExtension5, "f/%g");
    uint32_t program = 0, iso = 0;
    // Program and ISO come from one call, so they are printed together or both as dashes.
    if (info->GetExtension6(&program, &iso) == S_OK)
        out += ", program " + std::to_string(program) + ", ISO " + std::to_string(iso);
    else
        out += ", program -, ISO -";
    out += ", bias " + number(info, &IExposureInfo::GetExtension14, "%g EV");
    out += ", focal length " + number(info, &IExposureInfo::GetFocalLength, "%g mm");
    return out;
}

}  // namespace lumora::host
