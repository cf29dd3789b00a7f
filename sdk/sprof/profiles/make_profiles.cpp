// lumora-make-profiles DIR: writes the colour profiles the DCS Pro development uses, as ICC
// files made with LittleCMS.
//
//   DCSRGB.pf               output: sRGB
//   DCSProductLookComp.pf   abstract: the product look (neutral tone and colour)
//   <model>DayComp.pf, <model>TungComp.pf, <model>FluorComp.pf, <model>FlashComp.pf
//                           input: the camera's RGB as the SDK delivers it (the sRGB primaries
//                           and tone curve of our simulated sensors), one per light
#include <lcms2.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "profile_models.h"

namespace {

bool Save(cmsHPROFILE h, const std::filesystem::path& path, const std::string& description) {
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description.c_str());
    cmsWriteTag(h, cmsSigProfileDescriptionTag, text);
    cmsMLU* copyright = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(copyright, "en", "US", "Lumora; no rights reserved");
    cmsWriteTag(h, cmsSigCopyrightTag, copyright);
    bool ok = cmsSaveProfileToFile(h, path.c_str());
    cmsMLUfree(text);
    cmsMLUfree(copyright);
    cmsCloseProfile(h);
    if (!ok)
        std::fprintf(stderr, "lumora-make-profiles: can't write %s\n", path.c_str());
    return ok;
}

cmsHPROFILE CameraProfile() {
    // The sRGB primaries and tone curve under D65.
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {
        {0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};
    const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    if (h)
        cmsSetDeviceClass(h, cmsSigInputClass);
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumora-make-profiles DIR\n");
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    bool ok = Save(cmsCreate_sRGBProfile(), dir / "DCSRGB.pf", "DCS RGB output (sRGB)");
    ok = Save(cmsCreateBCHSWabstractProfile(17, 0, 1.0, 0, 0, 6504, 6504),
              dir / "DCSProductLookComp.pf", "DCS product look") &&
         ok;
    for (const char* model : lumora::profiles::kModels) {
        for (const auto& light : lumora::profiles::kLights) {
            std::string name = std::string(model) + light.suffix;
            ok = Save(CameraProfile(), dir / name,
                      std::string(model) + " camera RGB, " + light.description) &&
                 ok;
        }
    }
    return ok ? 0 : 1;
}
