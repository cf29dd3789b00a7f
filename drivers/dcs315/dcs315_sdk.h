// The DCS315 SDK interface: the "Kodak DCS315 Camera" driver object's view of the Kodak PDC
// SDK, one operation per SDK entry point. The DCS315 camera and the DCS315 raw picture kind
// reach the SDK only through it (the picture kind finds it by asking the registry's driver
// for this identifier).
//
// Entry-point operations pass their arguments through unchanged, keep the SDK's raw status
// (GetLastStatus) and answer S_OK for the statuses 0 and 0x6F02, E_FAIL otherwise. The
// argument types are the stand-in's (sdk/pdc/include/pdc/api.h): address arguments are
// pointers, never 32-bit words.
#pragma once

#include <cstdint>

#include <lumora/frame/com.h>
#include "brx/vendor_library.h"
#include "pdc/api.h"

// X(name, parameters, arguments) for each entry point of slots 5 to 59, in slot order.
#define LUMORA_PDC_SLOT_ENTRY_POINTS(X)                                                            \
    X(DCOpenSource, (PdcSource * a), (a))                                                          \
    X(DCCloseSource, (PdcSource * a), (a))                                                         \
    X(DCOpenImage, (PdcSource * a, int32_t b, const char* c, PdcImage* d), (a, b, c, d))           \
    X(DCCloseImage, (PdcImage * a), (a))                                                           \
    X(DCSetImageType, (PdcImage * a, uint32_t b), (a, b))                                          \
    X(DCGetImageType, (PdcImage * a, uint32_t * b), (a, b))                                        \
    X(DCSetRotateType, (PdcImage * a, uint32_t b), (a, b))                                         \
    X(DCGetRotateType, (PdcImage * a, uint32_t * b), (a, b))                                       \
    X(DCSetSubSample, (PdcImage * a, uint32_t b), (a, b))                                          \
    X(DCGetSubSample, (PdcImage * a, uint32_t * b), (a, b))                                        \
    X(DCSetImagePadBytes, (PdcImage * a, uint8_t b), (a, b))                                       \
    X(DCGetImagePadBytes, (PdcImage * a, uint8_t * b), (a, b))                                     \
    X(DCSetOutputWindow, (PdcImage * a, const PdcWindow16* b), (a, b))                             \
    X(DCGetOutputWindow, (PdcImage * a, PdcWindow16 * b), (a, b))                                  \
    X(DCGetThumbnail, (PdcImage * a, void* b), (a, b))                                             \
    X(DCGetImage, (PdcImage * a, const PdcBuffer* b, PdcProgressProc c), (a, b, c))                \
    X(DCFindFirstCamera, (PdcSource * a), (a))                                                     \
    X(DCFindNextCamera, (PdcSource * a), (a))                                                      \
    X(DCFindFirstProperty, (PdcSource * a, PdcProperty * b), (a, b))                               \
    X(DCFindNextProperty, (PdcSource * a, PdcProperty * b), (a, b))                                \
    X(DCGetPropertyList, (PdcSource * a, uint32_t * b, const uint8_t** c), (a, b, c))              \
    X(DCGetProperty, (PdcSource * a, uint32_t b, uint32_t c, void* d), (a, b, c, d))               \
    X(DCSetProperty, (PdcSource * a, uint32_t b, uint32_t c, const void* d), (a, b, c, d))         \
    X(DCCaptureImage, (PdcSource * a), (a))                                                        \
    X(DCGetConfig, (PdcSource * a, PdcConfig * b), (a, b))                                         \
    X(DCSetConfig, (PdcSource * a, const PdcConfig* b), (a, b))                                    \
    X(DCPollImages, (PdcSource * a, PdcPollInfo * b), (a, b))                                      \
    X(DCCopyImageToFolder, (PdcSource * a, int32_t b, const char* c, uint32_t d, uint32_t e),      \
      (a, b, c, d, e))                                                                             \
    X(DCCopyImageToFolderWithProgressCB,                                                           \
      (PdcSource * a, int32_t b, const char* c, PdcProgressProc d, void* e), (a, b, c, d, e))      \
    X(DCOpenCameraFolder, (PdcSource * a, PdcSource * b), (a, b))                                  \
    X(DCGetPropertyStructByName, (PdcSource * a, PdcProperty * b), (a, b))                         \
    X(DCResetCamera, (PdcSource * a), (a))                                                         \
    X(DCTestCamera, (PdcSource * a, uint32_t * b), (a, b))                                         \
    X(DCDeleteImage, (PdcSource * a, int32_t b, uint32_t c), (a, b, c))                            \
    X(DCFindFirstFolder, (PdcSource * a, const char* b, PdcFolder* c), (a, b, c))                  \
    X(DCFindNextFolder, (PdcSource * a, PdcFolder * b), (a, b))                                    \
    X(DCGetFolderList, (PdcSource * a, const char* b, uint32_t* c, PdcFolder* d), (a, b, c, d))    \
    X(DCModifyFolder, (PdcSource * a, const char* b, uint32_t c, uint32_t d), (a, b, c, d))        \
    X(DCGetStatus, (PdcSource * a, PdcCameraStatus * b), (a, b))                                   \
    X(DCSetWhiteBalance, (PdcImage * a, uint32_t b, const PdcWhiteBalance* c), (a, b, c))          \
    X(DCGetWhiteBalance, (PdcImage * a, uint32_t * b, PdcWhiteBalance * c), (a, b, c))             \
    X(DCCalculateWhiteBalance, (PdcImage * a, const PdcRegion* b, PdcWhiteBalance* c), (a, b, c))  \
    X(DCSetExtension,                                                                              \
      (PdcImage * a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g),      \
      (a, b, c, d, e, f, g))                                                                       \
    X(DCGetExtension, (PdcImage * a, uint32_t b, void* c), (a, b, c))                              \
    X(DCKCMSOpen, (PdcImage * a, uint32_t b), (a, b))                                              \
    X(DCKCMSClose, (PdcImage * a, uint32_t b), (a, b))                                             \
    X(DCKCMSSetMode, (PdcImage * a, uint32_t b), (a, b))                                           \
    X(DCKCMSGetMode, (PdcImage * a, uint32_t * b), (a, b))                                         \
    X(DCKCMSSetProfile,                                                                            \
      (PdcImage * a, uint32_t b, const char* c, uint32_t d, uint32_t e, uint32_t f),               \
      (a, b, c, d, e, f))                                                                          \
    X(DCKCMSGetProfileInfo,                                                                        \
      (PdcImage * a, uint32_t b, PdcKcmsProfileInfo * c, uint32_t d, uint32_t e), (a, b, c, d, e)) \
    X(DCKCMSGetLastStatus, (PdcImage * a, uint32_t * b), (a, b))                                   \
    X(DCKCMSGetErrorText, (uint32_t a, char* b, uint32_t c), (a, b, c))                            \
    X(DCKCMSSetCacheControl, (uint32_t a), (a))                                                    \
    X(DCKCMSGetCacheControl, (uint32_t * a), (a))                                                  \
    X(DCKCMSSenseCache, (uint32_t * a), (a))

namespace lumora::dcs315 {

// SDK statuses the binding acts on.
inline constexpr uint32_t kStatusNone = PDC_ERR_GENERIC;  // nothing has succeeded yet
inline constexpr uint32_t kStatusAlreadyDone = PDC_ALREADY_DONE;
inline constexpr uint32_t kStatusCaptureTimeout = PDC_CAPTURE_TIMEOUT;
inline constexpr uint32_t kStatusOutOfMemory = PDC_PSLR_OUT_OF_MEMORY;
inline constexpr uint32_t kStatusBusTimeout = PDC_SBP_STATUS_TIMEOUT;
inline constexpr uint32_t kStatusAgentDead = PDC_SBP2_AGENT_STATE_DEAD;
inline constexpr uint32_t kStatusNoCard = PDC_PSLR_NO_CARD;
inline constexpr uint32_t kStatusChecksum = PDC_FW_CHECKSUM_ERR;

// The statuses that count as success.
constexpr bool StatusOk(uint32_t status) {
    return status == 0 || status == kStatusAlreadyDone;
}

// The SDK's 57 entry points: DCOpenDriver, DCCloseDriver, then slots 5 to 59.
struct PdcEntryPoints {
    DCOpenDriver_t DCOpenDriver = nullptr;
    DCCloseDriver_t DCCloseDriver = nullptr;
#define LUMORA_PDC_FIELD(name, params, args) name##_t name = nullptr;
    LUMORA_PDC_SLOT_ENTRY_POINTS(LUMORA_PDC_FIELD)
#undef LUMORA_PDC_FIELD
};

// Binds every entry point in that order; on a missing one nothing is bound and
// lib.missing() names it.
bool BindEntryPoints(brx::VendorLibrary& lib, PdcEntryPoints& entries);

}  // namespace lumora::dcs315

struct IDcs315Sdk : IUnknown {
    static constexpr GUID IID = MakeGuid("c76f6501-f561-11d3-a948-005004a35095");

    // The SDK's raw status of the last call; 0x4101 when nothing has succeeded yet.
    virtual uint32_t GetLastStatus() = 0;
    // Loads the SDK and opens its driver: S_OK (also when open already), S_FALSE while a
    // command runs, E_FAIL when the SDK is missing or refuses.
    virtual HRESULT OpenDriver() = 0;

#define LUMORA_PDC_DECLARE(name, params, args) virtual HRESULT name params = 0;
    LUMORA_PDC_SLOT_ENTRY_POINTS(LUMORA_PDC_DECLARE)
#undef LUMORA_PDC_DECLARE

    // The command flag: TryBeginCommand answers 1 when a command was running already (and
    // 0 when this call began one); EndCommand answers 0 when one was running, else 1.
    virtual uint32_t TryBeginCommand() = 0;
    virtual uint32_t EndCommand() = 0;
    virtual uint32_t IsIdle() = 0;

  protected:
    ~IDcs315Sdk() = default;
};
