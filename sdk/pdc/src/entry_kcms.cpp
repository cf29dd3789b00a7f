// The colour-management entry points. The binding passes them through for hosts that ask;
// the stand-in keeps their state (mode, profiles, cache size) without transforming pixels,
// which the library's own colour subsystem does.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "sim_state.h"

using namespace pdc;

namespace {
// Keeps the colour-management settings of open images and reports how the last call on them went.
// Each entry point builds a Call and gives up if that has failed; those that work on an image's
// settings then find its ImageEntry in World. Their results pass through Remember into this one
// variable, which is shared by all images, so a query sees the latest outcome whichever image
// caused it. The status, error text and cache calls return directly and leave it unchanged.
uint32_t lastKcmsStatus = 0;

PdcStatus Remember(PdcStatus s) {
    lastKcmsStatus = s;
    return s;
}
}  // namespace

// Expands to bare statements that return from the calling function and leave e declared in its
// scope. Use it once per function, at block level, and never as the body of an unbraced if. The
// caller's semicolon ends the last return.
#define PDC_KCMS_IMAGE(call, image)            \
    if ((call).Failed())                       \
        return Remember((call).status());      \
    ImageEntry* e = World::Get().Image(image); \
    if (!e)                                    \
    return Remember(PDC_ERR_NOT_OPEN)

PDC_EXPORT PdcStatus DCKCMSOpen(PdcImage* image, uint32_t flags) try {
    Call call("DCKCMSOpen", {Arg(image), flags});
    PDC_KCMS_IMAGE(call, image);
    // Opening twice succeeds, and the mode and profiles already held are kept.
    e->kcmsOpen = true;
    return Remember(PDC_OK);
}
// A function try block needs its handler straight after the closing brace, so nothing may come
// between the two. A throw leaves without passing Remember, and the last status then still shows
// an earlier result.
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCKCMSClose(PdcImage* image, uint32_t flags) try {
    Call call("DCKCMSClose", {Arg(image), flags});
    PDC_KCMS_IMAGE(call, image);
    // A second close is refused with the same status as an unknown image.
    if (!e->kcmsOpen)
        return Remember(PDC_ERR_NOT_OPEN);
    e->kcmsOpen = false;
    return Remember(PDC_OK);
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCKCMSSetMode(PdcImage* image, uint32_t mode) try {
    Call call("DCKCMSSetMode", {Arg(image), mode});
    PDC_KCMS_IMAGE(call, image);
    if (!e->kcmsOpen)
        return Remember(PDC_ERR_NOT_OPEN);
    // Modes 0, 1 and 2 are accepted; a refused one leaves the old mode in force.
    if (mode > 2)
        return Remember(PDC_ERR_BAD_PARAMETER);
    e->kcmsMode = mode;
    return Remember(PDC_OK);
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCKCMSGetMode(PdcImage* image, uint32_t* mode) try {
    Call call("DCKCMSGetMode", {Arg(image), Arg(mode)});
    // Unlike setting the mode, reading it does not need kcmsOpen, so it also works before opening
    // and after closing.
    PDC_KCMS_IMAGE(call, image);
    if (!mode)
        return Remember(PDC_ERR_BAD_PARAMETER);
    *mode = e->kcmsMode;
    return Remember(PDC_OK);
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCKCMSSetProfile(PdcImage* image, uint32_t which, const char* path,
                                      uint32_t intent, uint32_t flags, uint32_t reserved) try {
    Call call("DCKCMSSetProfile", {Arg(image), which, Arg(path), intent, flags, reserved});
    PDC_KCMS_IMAGE(call, image);
    if (!e->kcmsOpen)
        return Remember(PDC_ERR_NOT_OPEN);
    if (which > 1 || !path || intent > 3)
        return Remember(PDC_ERR_BAD_PARAMETER);
    // Only readability at this moment is tested, and any reason for failure counts as not found.
    // The file is not parsed, and the previous profile stays in place on failure.
    if (::access(path, R_OK) != 0)
        return Remember(PDC_ERR_NOT_FOUND);
    e->profiles[which] = path;
    return Remember(PDC_OK);
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCKCMSGetProfileInfo(PdcImage* image, uint32_t which, PdcKcmsProfileInfo* info,
                                          uint32_t size, uint32_t reserved) try {
    Call call("DCKCMSGetProfileInfo", {Arg(image), which, Arg(info), size, reserved});
    PDC_KCMS_IMAGE(call, image);
    // A caller's larger structure is accepted, but only sizeof *info bytes are cleared and filled.
    if (which > 1 || !info || size < sizeof *info)
        return Remember(PDC_ERR_BAD_PARAMETER);
    if (e->profiles[which].empty())
        return Remember(PDC_ERR_NOT_FOUND);
    std::memset(info, 0, sizeof *info);
    const std::string& p = e->profiles[which];
    // Keeps the part after the last slash: for "/a/b.icc" rfind gives 2 and the text from 3 is
    // "b.icc". Without a slash rfind gives npos, which wraps to 0 when 1 is added, so the whole
    // path is used.
    CopyText(info->description, sizeof info->description, p.substr(p.rfind('/') + 1));
    info->colorSpace = 1;
    return Remember(PDC_OK);
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCKCMSGetLastStatus(PdcImage* image, uint32_t* status) try {
    // The image is passed to Call but never looked up, so the status can be asked for even when
    // the image is no longer open.
    Call call("DCKCMSGetLastStatus", {Arg(image), Arg(status)});
    if (call.Failed())
        return call.status();
    if (!status)
        return PDC_ERR_BAD_PARAMETER;
    *status = lastKcmsStatus;
    return PDC_OK;
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCKCMSGetErrorText(uint32_t status, char* text, uint32_t size) try {
    Call call("DCKCMSGetErrorText", {status, Arg(text), size});
    if (call.Failed())
        return call.status();
    if (!text || size == 0)
        return PDC_ERR_BAD_PARAMETER;
    const char* what = "unknown status";
    switch (status) {
        case PDC_OK:
            what = "no error";
            break;
        case PDC_ERR_NOT_OPEN:
            what = "colour management is not open for the image";
            break;
        case PDC_ERR_BAD_PARAMETER:
            what = "bad parameter";
            break;
        case PDC_ERR_NOT_FOUND:
            what = "profile not found";
            break;
    }
    // Text that does not fit is cut but still terminated, and the call succeeds: a size of 4 turns
    // "no error" into "no ".
    std::snprintf(text, size, "%s", what);
    return PDC_OK;
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCKCMSSetCacheControl(uint32_t bytes) try {
    Call call("DCKCMSSetCacheControl", {bytes});
    if (call.Failed())
        return call.status();
    // One setting for the whole World, not for an image; any value is stored as given.
    World::Get().kcmsCache = bytes;
    return PDC_OK;
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCKCMSGetCacheControl(uint32_t* bytes) try {
    Call call("DCKCMSGetCacheControl", {Arg(bytes)});
    if (call.Failed())
        return call.status();
    if (!bytes)
        return PDC_ERR_BAD_PARAMETER;
    *bytes = World::Get().kcmsCache;
    return PDC_OK;
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

// A second build of the stand-in leaves this entry point out, to stand for an SDK of the
// wrong version.
#ifndef PDC_OMIT_SENSE_CACHE
PDC_EXPORT PdcStatus DCKCMSSenseCache(uint32_t* bytes) try {
    // Reports the same stored number as DCKCMSGetCacheControl, not a measurement.
    Call call("DCKCMSSenseCache", {Arg(bytes)});
    if (call.Failed())
        return call.status();
    if (!bytes)
        return PDC_ERR_BAD_PARAMETER;
    *bytes = World::Get().kcmsCache;
    return PDC_OK;
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)
#endif
