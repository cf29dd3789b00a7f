// The MAID module interface as our D1 module stand-in (libD1_Mod.so) speaks it: one entry
// point, "MAIDEntryPoint", through which every command reaches one object of the module's
// tree (module, sources, items, data objects). The records below are the module's; a client
// reads and writes them only through this header. Fields that carry addresses are
// pointer-sized.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Object levels.
enum MaidObjectType : uint32_t {
    kMaidObjectModule = 1,
    kMaidObjectSource = 2,
    kMaidObjectItem = 3,
    kMaidObjectData = 4,
};

// The identifier of a data object that holds an item's image.
#define kMaidDataObjectImage 1u

// One open object. The client allocates it and passes it to Open; the module fills type, id
// and moduleData and leaves client to the client (its own node, say).
struct MaidObject {
    uint32_t type;
    uint32_t id;
    void* moduleData;
    void* client;
};

enum MaidCommand : uint32_t {
    kMaidAsync = 0,
    kMaidOpen = 1,
    kMaidClose = 2,
    kMaidGetCapCount = 3,
    kMaidGetCapInfo = 4,
    kMaidCapStart = 5,
    kMaidCapSet = 6,
    kMaidCapGet = 7,
    kMaidCapGetDefault = 8,
    kMaidCapGetArray = 9,
};

// What the data argument of a command holds.
enum MaidDataType : uint32_t {
    kMaidDataNull = 0,
    kMaidDataBoolean = 1,       // value
    kMaidDataInteger = 2,       // value
    kMaidDataUnsigned = 3,      // value
    kMaidDataBooleanPtr = 4,    // uint8_t*
    kMaidDataIntegerPtr = 5,    // int32_t*
    kMaidDataUnsignedPtr = 6,   // uint32_t*
    kMaidDataFloatPtr = 7,      // double*
    kMaidDataStringPtr = 10,    // MaidString*
    kMaidDataEnumPtr = 12,      // MaidEnum*
    kMaidDataCallbackPtr = 13,  // MaidCallback*
    kMaidDataRangePtr = 14,     // MaidRange*
    kMaidDataArrayPtr = 15,     // MaidArray*
    kMaidDataObjectPtr = 17,    // MaidObject*
    kMaidDataCapInfoPtr = 18,   // MaidCapInfo[]
};

enum MaidResult : int32_t {
    kMaidResultOk = 0,
    kMaidResultPending = 1,  // accepted; completion follows in a later Async
    kMaidResultNotSupported = -127,
    kMaidResultInvalidObject = -126,
    kMaidResultParameter = -125,
    kMaidResultCapsChanged = -124,  // the capability count changed: count again
    kMaidResultBufferSize = -123,
    kMaidResultDeviceGone = -122,  // the camera was disconnected
    kMaidResultNotReady = -121,
    kMaidResultFileError = -117,
    kMaidResultOutOfMemory = -118,
    kMaidResultUnexpected = -128,  // the module failed inside itself
};

enum MaidCapType : uint32_t {
    kMaidCapProcess = 0,
    kMaidCapBoolean = 1,
    kMaidCapInteger = 2,
    kMaidCapUnsigned = 3,
    kMaidCapFloat = 4,
    kMaidCapString = 8,
    kMaidCapCallback = 10,
    kMaidCapEnum = 11,
    kMaidCapArray = 12,
    kMaidCapRange = 13,
};

// Allowed operations (a mask).
enum MaidCapOperation : uint32_t {
    kMaidOpStart = 1,
    kMaidOpGet = 2,
    kMaidOpSet = 4,
};

// Capabilities the module offers.
enum MaidCapability : uint32_t {
    kMaidCapProgressProc = 2,
    kMaidCapEventProc = 3,
    kMaidCapDataProc = 4,
    kMaidCapUiRequestProc = 5,
    kMaidCapChildren = 7,
    kMaidCapName = 9,
    kMaidCapDataTypes = 12,
    kMaidCapCapture = 17,
    kMaidCapAcquire = 20,
    kMaidCapClearItems = 52,
    kMaidCapModuleMode = 0x8101,
    kMaidCapExposureMode = 0x8111,
    kMaidCapShutterSpeed = 0x8112,
    kMaidCapAperture = 0x8113,
    kMaidCapSensitivity = 0x8117,
    kMaidCapWhiteBalance = 0x8118,
    kMaidCapWbTune = 0x8119,
    kMaidCapPictureSize = 0x8157,
    kMaidCapColorAdjust = 0x815e,
};

// One capability as GetCapInfo describes it: 272 bytes.
struct MaidCapInfo {
    uint32_t id;
    uint32_t type;        // MaidCapType
    uint32_t visibility;  // 0 shown, 1 hidden
    uint32_t operations;  // MaidCapOperation mask
    char description[256];
};

// A text capability: read into a fixed buffer.
struct MaidString {
    char text[256];
};

// An enumeration. CapGet fills the header (data stays as given); CapGetArray copies the
// elements into data, which holds count * elementSize bytes. Unsigned elements are 4 bytes;
// strings are either packed one after another (elementSize 1: count is the bytes, current
// the index of the string) or fixed 256-byte texts.
struct MaidEnum {
    uint32_t elementType;  // kMaidCapUnsigned or kMaidCapString
    uint32_t count;
    uint32_t current;
    uint32_t elementSize;
    void* data;
};

// An array (the children of an object, say): as MaidEnum without a current element.
struct MaidArray {
    uint32_t elementType;
    uint32_t count;
    uint32_t elementSize;
    uint32_t reserved;
    void* data;
};

// A range: with steps > 1 the value is lower + (upper - lower) * stepIndex / (steps - 1);
// with steps 0 value is free within the bounds.
struct MaidRange {
    double value;
    uint32_t stepIndex;
    uint32_t steps;
    double lower;
    double upper;
};

// Kinds of data (a mask): capability 12 of an item and MaidDataInfo.type.
enum MaidDataKind : uint32_t {
    kMaidDataKindImage = 1,
    kMaidDataKindSound = 2,
    kMaidDataKindImageOffered = 8,  // capability 12: the item holds an image
    kMaidDataKindFile = 16,
};

enum MaidFileType : uint32_t {
    kMaidFileJpeg = 1,
    kMaidFileTiff = 2,
    kMaidFileNef = 4,
};

enum MaidDataFlags : uint32_t {
    kMaidDataFinal = 1,  // the last piece of the item's last file
};

// Describes one piece handed to the data callback.
struct MaidDataInfo {
    uint32_t type;         // MaidDataKind mask
    uint32_t fileType;     // MaidFileType
    uint32_t totalLength;  // of the whole file
    uint32_t offset;       // of this piece within it
    uint32_t length;       // of this piece
    uint32_t flags;        // MaidDataFlags
};

// User-interface request kinds and answers.
enum MaidUiKind : uint32_t {
    kMaidUiOk = 0,
    kMaidUiOkCancel = 1,
    kMaidUiYesNo = 2,
    kMaidUiYesNoCancel = 3,
};
enum MaidUiAnswer : uint32_t {
    kMaidUiAnswerNone = 0,
    kMaidUiAnswerOk = 1,
    kMaidUiAnswerCancel = 2,
    kMaidUiAnswerYes = 3,
    kMaidUiAnswerNo = 4,
};
struct MaidUiRequest {
    uint32_t kind;
    uint32_t reserved;
    const char* text;   // may be null
    const char* text2;  // may be null
};

enum MaidEvent : uint32_t {
    kMaidEventAddChild = 0,
    kMaidEventRemoveChild = 1,
    kMaidEventWarmingUp = 2,
    kMaidEventWarmedUp = 3,
    kMaidEventCapsChanged = 4,
    kMaidEventOrphanedChildren = 5,
    kMaidEventCapValueChanged = 6,
};

// Called once for every command given a completion procedure, and only inside an Async call.
typedef void (*MaidCompletionProc)(MaidObject* object, uint32_t command, uint32_t param,
                                   uint32_t dataType, intptr_t data, intptr_t reference,
                                   int32_t result);
typedef void (*MaidEventProc)(intptr_t reference, uint32_t event, uint32_t data);
typedef void (*MaidProgressProc)(uint32_t command, uint32_t param, intptr_t reference,
                                 uint32_t done, uint32_t total);
typedef uint32_t (*MaidUiRequestProc)(intptr_t reference, const MaidUiRequest* request);
// Answers 0 to accept the piece; anything else stops the transfer with that result.
typedef int32_t (*MaidDataProc)(intptr_t reference, const MaidDataInfo* info, const void* data);

// What CapSet takes (data type 13) for capabilities 2, 3, 4 and 5.
struct MaidCallback {
    void* proc;
    intptr_t reference;
};

// The entry point. object is null only for the Open that opens the module.
typedef int32_t (*MaidEntryPointProc)(MaidObject* object, uint32_t command, uint32_t param,
                                      uint32_t dataType, intptr_t data,
                                      MaidCompletionProc completion, intptr_t reference);

#define MAID_ENTRY_POINT_NAME "MAIDEntryPoint"

// The entry point itself, for clients that link the module instead of loading it.
int32_t MAIDEntryPoint(MaidObject* object, uint32_t command, uint32_t param, uint32_t dataType,
                       intptr_t data, MaidCompletionProc completion, intptr_t reference);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(MaidCapInfo) == 272, "a capability description is 272 bytes");
static_assert(sizeof(void*) == 8 && sizeof(MaidObject) == 24, "pointer fields are pointer-sized");
#endif
