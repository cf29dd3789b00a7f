// Profiles as the colour stand-in loads them: the bytes LittleCMS opens, the transform each
// selector gives, and a row of pixels through the profile between two shipped-like ones.
#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sprof/api.h"

namespace {

// An sRGB profile in memory, to stand on either side of the fuzzed one.
const std::vector<uint8_t>& Srgb() {
    // The first save has no buffer and only reports the size in n; the second fills a buffer of
    // that size. The bytes are built once and reused by every run.
    static const std::vector<uint8_t> bytes = [] {
        cmsHPROFILE h = cmsCreate_sRGBProfile();
        cmsUInt32Number n = 0;
        cmsSaveProfileToMem(h, nullptr, &n);
        std::vector<uint8_t> b(n);
        cmsSaveProfileToMem(h, b.data(), &n);
        cmsCloseProfile(h);
        return b;
    }();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Initialisation runs once, on the first input, and the same caller id serves every later
    // load.
    static const SpCallerId caller = [] {
        SpCallerId id = 0;
        SpInitialize(&id, nullptr, nullptr);
        SpInitThread(id, nullptr, nullptr);
        return id;
    }();
    if (size == 0 || size > kSpMaxProfileBytes)
        return 0;
    SpProfile fuzzed = nullptr, srgb = nullptr;
    if (SpProfileLoadFromBuffer(caller, data, uint32_t(size), &fuzzed) != kSpOk)
        return 0;
    SpProfileLoadFromBuffer(caller, Srgb().data(), uint32_t(Srgb().size()), &srgb);
    for (int32_t selector : {kSpSelectorInput, kSpSelectorOutput}) {
        SpXform in = nullptr, middle = nullptr, out = nullptr, all = nullptr;
        // Nothing else has been obtained for this selector yet, so moving on leaves no transform
        // behind.
        if (SpXformGet(fuzzed, 0, selector, &middle) != kSpOk)
            continue;
        SpXformGet(srgb, 0, kSpSelectorInput, &in);
        SpXformGet(srgb, 0, kSpSelectorOutput, &out);
        const SpXform parts[3] = {in, middle, out};
        // The pair keeps the fuzzed transform on the side its selector names: fuzzed then sRGB
        // output for the input selector, sRGB input then fuzzed for the output selector. It is
        // tried only when the chain of three cannot be combined.
        SpXform pair[2] = {selector == kSpSelectorInput ? middle : in,
                           selector == kSpSelectorInput ? out : middle};
        int32_t failed = -1;
        if (SpCombineXforms(3, parts, &all, &failed, nullptr, nullptr) != kSpOk)
            SpCombineXforms(2, pair, &all, &failed, nullptr, nullptr);
        if (all) {
            uint8_t row[3 * 16];
            // The 48 bytes are 16 pixels of three channels. i * 16 wraps at 256, so the values run
            // from 0 to 240 and start again at i = 16.
            for (size_t i = 0; i < sizeof row; ++i) row[i] = uint8_t(i * 16);
            SpPixelLayout layout{row, 16, 1, 8, sizeof row, 0, 0};
            // Source and destination share one layout, so the row is converted in place.
            SpEvaluate(all, &layout, &layout, nullptr, nullptr);
            SpXformFree(&all);
        }
        SpXformFree(&in);
        SpXformFree(&middle);
        SpXformFree(&out);
    }
    SpProfileFree(&srgb);
    SpProfileFree(&fuzzed);
    return 0;
}
