// lumora-make-profiles DIR: writes the colour profiles the DCS Pro development uses, as ICC
// files made with LittleCMS.
//
//   DCSRGB.pf               output: sRGB
//   DCSProductLookComp.pf   abstract: the product look (neutral tone and colour)
//   <model>DayComp.pf, <model>TungComp.pf, <model>FluorComp.pf, <model>FlashComp.pf
//                           input: the camera's RGB as the SDK delivers it (white-balanced,
//                           the sRGB tone curve) to XYZ, from the model's colour matrix (the
//                           ColorMatrix1 of its raw files), one per light
#include <lcms2.h>
#include <lcms2_plugin.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "profile_models.h"
#include "rawkit/rawkit.h"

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

// White-balanced camera RGB to XYZ, from the DNG colour matrix (XYZ -> camera) calibrated
// under `white`: the matrix's inverse, each camera channel scaled so that the balanced neutral
// (1, 1, 1) is that white, as raw developers apply a DNG's ColorMatrix1.
cmsMAT3 BalancedCameraToXyz(const rawkit::Matrix3& colorMatrix, const cmsCIEXYZ& white) {
    cmsMAT3 m, inverse;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.v[r].n[c] = colorMatrix[r * 3 + c];
    _cmsMAT3inverse(&m, &inverse);
    const cmsVEC3 w = {{white.X, white.Y, white.Z}};
    cmsVEC3 neutral;
    _cmsMAT3eval(&neutral, &m, &w);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) inverse.v[r].n[c] *= neutral.n[c];
    return inverse;
}

cmsCIExyY Chromaticity(double x, double y, double z) {
    const cmsCIEXYZ xyz = {x, y, z};
    cmsCIExyY out;
    cmsXYZ2xyY(&out, &xyz);
    return out;
}

// A model's camera RGB under a light as the SDK delivers it (balanced, the sRGB tone curve):
// its primaries are the columns of the balanced camera-to-XYZ matrix. Our sensors are linear,
// so the matrix calibrated under D65 holds under every light.
cmsHPROFILE CameraProfile(const std::string& model) {
    const rawkit::Matrix3 toXyz = rawkit::SrgbToXyz();
    const cmsCIEXYZ d65 = {toXyz[0] + toXyz[1] + toXyz[2], toXyz[3] + toXyz[4] + toXyz[5],
                           toXyz[6] + toXyz[7] + toXyz[8]};
    const cmsMAT3 m = BalancedCameraToXyz(rawkit::SensorOf(model).colorMatrix, d65);
    auto column = [&](int c) { return Chromaticity(m.v[0].n[c], m.v[1].n[c], m.v[2].n[c]); };
    const cmsCIExyYTRIPLE primaries = {column(0), column(1), column(2)};
    const cmsCIExyY white = Chromaticity(d65.X, d65.Y, d65.Z);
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
            ok = Save(CameraProfile(model), dir / name,
                      std::string(model) + " camera RGB, " + light.description) &&
                 ok;
        }
    }
    return ok ? 0 : 1;
}
