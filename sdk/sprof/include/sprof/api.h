// libsprof32.so: our stand-in for the colour-management library "sprof32.dll", over LittleCMS 2.
//
// Profiles are ICC files, found by name in LUMORA_PROFILE_PATH (a ':' list) when set, else in
// "profiles" beside this library, "../resources/profiles" (a build tree) and
// "../share/lumora/profiles" (an installation). A transform of one profile is its direction,
// chosen by the selector: kSpSelectorInput (device to connection space, or an abstract
// profile) or kSpSelectorOutput (connection space to device). Three combine into one
// transform that runs 8- or 16-bit three-channel rows.
//
// Every call between SpInitThread and SpTermThread of the same caller on the calling thread;
// others answer kSpErrThread. Handles are pointer-sized.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPROF_API __attribute__((visibility("default")))

typedef int32_t SpStatus;
typedef uintptr_t SpCallerId;
typedef struct SpProfileRec* SpProfile;
typedef struct SpXformRec* SpXform;

enum {
    kSpOk = 0,
    kSpErrNotInitialized = 501,  // the caller id is not one SpInitialize gave
    kSpErrBadArgument = 502,
    kSpErrProfileNotFound = 503,
    kSpErrBadProfile = 504,
    kSpErrBadSelector = 505,
    kSpErrBadSequence = 506,
    kSpErrBadLayout = 507,
    kSpErrThread = 508,
    kSpErrBufferTooSmall = 509,  // SpGetErrorText: the text was cut to the buffer
    kSpErrUnknownStatus = 510,   // SpGetErrorText: no text for that status
    kSpErrNoMemory = 511,
    kSpErrEvaluate = 512,
    kSpErrNotRegularFile = 513,   // the profile's name leads to a FIFO, a device, a folder
    kSpErrProfileTooLarge = 514,  // larger than kSpMaxProfileBytes
    kSpErrInternal = 515,         // the library failed inside itself
};

// The largest profile file read: a profile with big tables is well below it, and a name that
// leads to something endless is refused instead of read.
enum { kSpMaxProfileBytes = 8 << 20 };

enum { kSpSelectorInput = 1, kSpSelectorOutput = 2 };

// Rows of three-channel pixels. rowBytes is the distance from one row in memory to the next;
// with bottomUp the first row in memory is the bottom row of the picture.
typedef struct SpPixelLayout {
    void* data;
    int32_t width;
    int32_t height;
    int32_t bitsPerSample;  // 8 or 16
    int32_t rowBytes;
    int32_t bottomUp;
    int32_t bgr;  // channel order blue, green, red (else red, green, blue)
} SpPixelLayout;

SPROF_API SpStatus SpInitialize(SpCallerId* callerId, void* reserved1, void* reserved2);
SPROF_API SpStatus SpTerminate(SpCallerId* callerId);
SPROF_API SpStatus SpProfileLoadProfile(SpCallerId callerId, const char* name, void* reserved,
                                        SpProfile* out);
SPROF_API SpStatus SpProfileLoadFromBuffer(SpCallerId callerId, const void* bytes, uint32_t size,
                                           SpProfile* out);
SPROF_API SpStatus SpXformGet(SpProfile profile, int32_t reserved, int32_t selector, SpXform* out);
SPROF_API SpStatus SpCombineXforms(int32_t count, const SpXform* xforms, SpXform* out,
                                   int32_t* failedIndex, void* reserved1, void* reserved2);
SPROF_API SpStatus SpEvaluate(SpXform xform, const SpPixelLayout* source,
                              const SpPixelLayout* destination, void* reserved1, void* reserved2);
SPROF_API SpStatus SpProfileFree(SpProfile* profile);
SPROF_API SpStatus SpXformFree(SpXform* xform);
SPROF_API SpStatus SpGetErrorText(SpStatus status, int32_t bufferSize, char* buffer);
SPROF_API SpStatus SpInitThread(SpCallerId callerId, void* reserved1, void* reserved2);
SPROF_API SpStatus SpTermThread(SpCallerId callerId);

// Entry-point types for bindings that look the names up.
typedef SpStatus (*SpInitializeFn)(SpCallerId*, void*, void*);
typedef SpStatus (*SpTerminateFn)(SpCallerId*);
typedef SpStatus (*SpProfileLoadProfileFn)(SpCallerId, const char*, void*, SpProfile*);
typedef SpStatus (*SpProfileLoadFromBufferFn)(SpCallerId, const void*, uint32_t, SpProfile*);
typedef SpStatus (*SpXformGetFn)(SpProfile, int32_t, int32_t, SpXform*);
typedef SpStatus (*SpCombineXformsFn)(int32_t, const SpXform*, SpXform*, int32_t*, void*, void*);
typedef SpStatus (*SpEvaluateFn)(SpXform, const SpPixelLayout*, const SpPixelLayout*, void*, void*);
typedef SpStatus (*SpProfileFreeFn)(SpProfile*);
typedef SpStatus (*SpXformFreeFn)(SpXform*);
typedef SpStatus (*SpGetErrorTextFn)(SpStatus, int32_t, char*);
typedef SpStatus (*SpInitThreadFn)(SpCallerId, void*, void*);
typedef SpStatus (*SpTermThreadFn)(SpCallerId);

#ifdef __cplusplus
}
#endif
