// libDCSPro3SLR.so: our stand-in for the Kodak DCS Pro SDK "DCSPro3SLR.dll".
//
// It simulates attached DCS Pro cameras (one by default, a "DCS 760") and reads raw files: DNG
// files from lumora-rawgen or a simulated capture, and any camera raw LibRaw reads. Records and
// handles are defined here once; handles are pointers.
//
// Objects: every KPDCAlloc* and KPDCIteratorNext/Find hands out a reference the caller frees
// with KPDCFreeRef. Attributes of
//   a camera:     501 serial (String), 502 model (String)
//   a property:   1001 name, 1002 display name, 1009 help (String); 1003 value type (UInt32);
//                 1004 value; 1006 flags (UInt32: bit 0 writable, bit 1 in the short list);
//                 1007, 1008 minimum and maximum (Enum: the highest value); for an Enum, the
//                 attribute numbered by a value is that value's name (String)
//   a folder item: 601 file name (String), 602 size (UInt32), 604 is a folder (Bool)
//   an image:     300 development multipliers, 301 tungsten, 302 flash, 303 fluorescent,
//                 305 daylight, 306 auto (UInt16Array[3], the largest 65535); 401, 402 size;
//                 403, 404 size at resolution 1 (half); 405, 406 thumbnail size (resolution 2);
//                 501 serial, 502 model, 521 capture date "YYYY:MM:DD HH:MM:SS" (String);
//                 1840 white balance at capture (UInt16: 0 daylight, 1 tungsten, 2
//                 fluorescent, 3 flash, 4 custom, 5 auto); 1950 linear development (Bool)
// Sizes are of the upright picture: development turns a picture taken upright, so the size it
// hands back is the one these attributes give.
//
// A file without our private values (a real camera's raw) gets: 1840 auto (5); every preset
// the camera's own multipliers; no serial number (501 is absent) unless LibRaw has one.
//
// Captures: KPDCSendCommand(camera, kKpdcCommandCapture) stores a raw file under "MEMORY" after
// the capture delay and, on the SDK's own event thread, calls the camera's event callback with
// kKpdcEventImageAdded and the file's path ("MEMORY/DCS00001.DCR"); deletions give
// kKpdcEventImageDeleted. Removing a callback waits for a running call of it to end.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KPDC_API __attribute__((visibility("default")))

typedef int32_t KPDCStatus;
typedef struct KPDCSessionRec* KPDCSession;
typedef struct KPDCObjectRec* KPDCRef;

enum {
    kKpdcOk = 0,
    kKpdcErrBadRef = 0x101,  // a null, freed or wrong kind of reference
    kKpdcErrNoAttribute = 0x102,
    kKpdcErrAttributeType = 0x103,  // type or size does not match the attribute
    kKpdcErrReadOnly = 0x104,
    kKpdcErrRange = 0x105,
    kKpdcErrEndOfList = 0x106,
    kKpdcErrNotFound = 0x107,
    kKpdcErrBadArgument = 0x108,
    kKpdcErrTooBright = 0x202,  // KPDCSampleBalance
    kKpdcErrTooDark = 0x203,
    kKpdcErrNoBalance = 0x204,
    kKpdcErrCommand = 0x301,
    kKpdcErrIo = 0x401,
    kKpdcErrPosition = 0x402,
    kKpdcErrCameraGone = 0x501,
    kKpdcErrNotRaw = 0x601,
    kKpdcErrBadRectangle = 0x602,
    kKpdcErrDevelop = 0x603,
    kKpdcErrInternal = 0x701,  // the SDK failed inside itself (out of memory, say)
};

enum { kKpdcCommandCapture = 8 };
enum { kKpdcEventImageAdded = 9, kKpdcEventImageDeleted = 10 };

// Attribute numbers (the header comment says which object has which, and of what type).
enum {
    // An image's development multipliers, and the presets the binding copies into them.
    kKpdcAttrMultipliers = 300,
    kKpdcAttrTungsten = 301,
    kKpdcAttrFlash = 302,
    kKpdcAttrFluorescent = 303,
    kKpdcAttrDayLight = 305,
    kKpdcAttrAuto = 306,
    // An image's size at full, half (sampling resolution 1) and thumbnail resolution.
    kKpdcAttrWidth = 401,
    kKpdcAttrHeight = 402,
    kKpdcAttrSampleWidth = 403,
    kKpdcAttrSampleHeight = 404,
    kKpdcAttrThumbWidth = 405,
    kKpdcAttrThumbHeight = 406,
    // A camera's or an image's serial number and model; an image's capture date.
    kKpdcAttrSerial = 501,
    kKpdcAttrModel = 502,
    kKpdcAttrCaptureDate = 521,
    // A folder item.
    kKpdcAttrFileName = 601,
    kKpdcAttrFileSize = 602,
    kKpdcAttrIsFolder = 604,
    // A property. For an Enum, the attribute numbered by a value is that value's name.
    kKpdcAttrPropName = 1001,
    kKpdcAttrPropDisplayName = 1002,
    kKpdcAttrPropType = 1003,
    kKpdcAttrPropValue = 1004,
    kKpdcAttrPropFlags = 1006,
    kKpdcAttrPropMin = 1007,
    kKpdcAttrPropMax = 1008,
    kKpdcAttrPropHelp = 1009,
    // An image's white balance at capture, and whether development is linear.
    kKpdcAttrCaptureWhiteBalance = 1840,
    kKpdcAttrLinear = 1950,
};

// Bits of a property's flags (kKpdcAttrPropFlags).
enum { kKpdcPropWritable = 1, kKpdcPropShortList = 2 };

// Attribute value types, with their element sizes in bytes.
enum {
    kKpdcUnknown = 0,
    kKpdcBool = 1,
    kKpdcInt32 = 2,
    kKpdcString = 3,
    kKpdcEnum = 4,
    kKpdcByteBlock = 5,
    kKpdcTime = 6,
    kKpdcGroupSeparator = 7,
    kKpdcInt32Array = 8,
    kKpdcInt16Array = 9,
    kKpdcFloat = 10,
    kKpdcInt8 = 11,
    kKpdcUInt8 = 12,
    kKpdcInt16 = 13,
    kKpdcUInt16 = 14,
    kKpdcUInt32 = 15,
    kKpdc4CharCode = 16,
    kKpdcUInt16Array = 17,
    kKpdcRect = 18,
};

typedef struct KPDCRect {
    int32_t left, top, right, bottom;
} KPDCRect;

// Where KPDCGetImageRectangle puts the pixels: three 16-bit channels.
typedef struct KPDCBufferDesc {
    void* data;
    int32_t channels;        // 3
    int32_t bitsPerChannel;  // 16
    int32_t pixelBytes;      // 6
    int32_t rowBytes;        // at least 6 x the rectangle's width
    int32_t bottomUp;        // the first row in memory is the bottom row
    int32_t bgr;             // channels blue, green, red (else red, green, blue)
} KPDCBufferDesc;

// Image modes and sampling resolutions: full size, half size, thumbnail.
enum { kKpdcFull = 0, kKpdcHalf = 1, kKpdcThumbnail = 2 };

typedef void (*KPDCCameraEventFn)(KPDCRef camera, int32_t event, const char* text, int32_t length,
                                  void* context);
typedef void (*KPDCCameraAddedFn)(KPDCSession session, void* context);

KPDC_API KPDCStatus KPDCInitialize(int32_t version, KPDCSession* session);
KPDC_API KPDCStatus KPDCTerminate(KPDCSession session);
KPDC_API KPDCStatus KPDCFreeRef(KPDCRef ref);
KPDC_API KPDCStatus KPDCSetCameraAddedNotification(KPDCSession session, KPDCCameraAddedFn fn,
                                                   void* context);
KPDC_API KPDCStatus KPDCIteratorNext(KPDCRef iterator, KPDCRef* out);
KPDC_API KPDCStatus KPDCIteratorFind(KPDCRef iterator, const char* name, KPDCRef* out);
KPDC_API KPDCStatus KPDCIteratorReset(KPDCRef iterator);
KPDC_API KPDCStatus KPDCGetAttributeInfo(KPDCRef ref, uint32_t attribute, uint32_t* type,
                                         uint32_t* size);
KPDC_API KPDCStatus KPDCGetAttributeValue(KPDCRef ref, uint32_t attribute, uint32_t* size,
                                          void* buffer);
KPDC_API KPDCStatus KPDCSetAttributeValue(KPDCRef ref, uint32_t attribute, uint32_t type,
                                          uint32_t size, const void* buffer);
KPDC_API KPDCStatus KPDCAllocCameraIterator(KPDCSession session, KPDCRef* iterator);
KPDC_API KPDCStatus KPDCSendCommand(KPDCRef camera, uint32_t command);
KPDC_API KPDCStatus KPDCSetCameraEventNotification(KPDCRef camera, KPDCCameraEventFn fn,
                                                   void* context);
KPDC_API KPDCStatus KPDCAllocPropertyIterator(KPDCRef camera, KPDCRef* iterator);
KPDC_API KPDCStatus KPDCAllocDirectoryIterator(KPDCRef cameraOrFolder, KPDCRef* iterator);
KPDC_API KPDCStatus KPDCAllocDirItemByPath(KPDCRef camera, const char* path, KPDCRef* item);
KPDC_API KPDCStatus KPDCCreateDirItem(KPDCRef folder, const char* name, KPDCRef* item);
KPDC_API KPDCStatus KPDCStartCaptureSession(KPDCRef camera);
KPDC_API KPDCStatus KPDCEndCaptureSession(KPDCRef camera);
KPDC_API KPDCStatus KPDCSetDirectoryUpdateNotification(KPDCRef camera, KPDCCameraEventFn fn,
                                                       void* context);
KPDC_API KPDCStatus KPDCDeleteDirItem(KPDCRef item);
KPDC_API KPDCStatus KPDCAllocIORef(KPDCRef item, KPDCRef* stream);
// fd: an open file descriptor the stream owns from then on (closed when it is freed).
KPDC_API KPDCStatus KPDCAllocIORefFromFileHandleRef(KPDCSession session, intptr_t fd,
                                                    KPDCRef* stream);
KPDC_API KPDCStatus KPDCRead(KPDCRef stream, uint32_t count, void* buffer);
KPDC_API KPDCStatus KPDCWrite(KPDCRef stream, uint32_t count, const void* buffer);
KPDC_API KPDCStatus KPDCSetPosition(KPDCRef stream, int32_t position);
KPDC_API KPDCStatus KPDCGetPosition(KPDCRef stream, int32_t* position);
KPDC_API KPDCStatus KPDCAllocImage(KPDCRef stream, KPDCRef* image);
// rect: within the size of the mode (401/402, 403/404, 405/406); when the developed picture
// comes turned, right and bottom are exchanged on return.
KPDC_API KPDCStatus KPDCGetImageRectangle(KPDCRef image, int32_t mode, KPDCRect* rect,
                                          const KPDCBufferDesc* buffer, void* reserved1,
                                          void* reserved2);
// The multipliers (largest 65535) that make the area's mean neutral.
KPDC_API KPDCStatus KPDCSampleBalance(KPDCRef image, int32_t resolution, const KPDCRect* area,
                                      uint16_t multipliers[3], void* reserved);
KPDC_API KPDCStatus KPDCSavePersistentAttributes(KPDCRef camera);
KPDC_API KPDCStatus KPDCCheckImage(KPDCRef stream, int32_t* valid);

#ifdef __cplusplus
}
#endif
