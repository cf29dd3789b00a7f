// The Kodak PDC SDK as this system's stand-in provides it (libPDC_SDK.so, loaded by the name
// "PDC_SDK.dll"): the records the SDK fills and reads, its status values and event codes,
// and the types of its 57 entry points.
//
// The original SDK was a 32-bit library whose records held addresses in 32-bit words. Here
// every record is defined once, in the original's field order, with address fields
// pointer-sized; the binding reads fields by name through this header, never by byte offset.
// Records are plain data: the binding copies the source record by value (camera search).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t PdcStatus;

// Status values. 0x6F02 counts as success for the binding ("already so").
enum {
    PDC_OK = 0,
    PDC_ALREADY_DONE = 0x6F02,             // e.g. the driver was open already
    PDC_ERR_GENERIC = 0x4101,              // nothing succeeded / not open
    PDC_ERR_API_VERSION = 0x4102,          // "API Version is incorrect"
    PDC_ERR_BAD_PARAMETER = 0x4103,        // a null record, an unknown id or type
    PDC_ERR_NOT_FOUND = 0x4104,            // no such camera, folder, image, property, file
    PDC_ERR_NOT_OPEN = 0x4105,             // the record was not opened by this SDK
    PDC_ERR_FILE = 0x4106,                 // a file could not be read or written
    PDC_ERR_BAD_FILE = 0x4107,             // not a raw picture this SDK develops
    PDC_ERR_READ_ONLY = 0x4108,            // the property cannot be written
    PDC_ERR_NO_DRIVER = 0x410D,            // "Driver object is not created"
    PDC_ERR_CONTROL_BITS = 0x411B,         // "unused fields of dwControlBits must be zero"
    PDC_ERR_CONTROL_CHANGED = 0x411D,      // "dwControlBits not same as in first call"
    PDC_FW_CHECKSUM_ERR = 0x5701,          // a transfer arrived damaged
    PDC_CAPTURE_TIMEOUT = 0x5E0D,          // the capture command timed out (retry)
    PDC_PSLR_OUT_OF_MEMORY = 0xD0000,      // the camera's buffer is full for now
    PDC_SBP_STATUS_TIMEOUT = 0x1020000,    // the bus timed out; the command may have run
    PDC_SBP2_AGENT_STATE_DEAD = 0x110324,  // the camera is gone
    PDC_PSLR_NO_CARD = 0x220000,           // no card in the camera
};

// Event codes handed to a source's event procedure.
enum {
    PDC_EVENT_CARD_MOUNT = 1,
    PDC_EVENT_CARD_UNMOUNT = 2,
    PDC_EVENT_FOLDER_CHANGED = 3,
    PDC_EVENT_FOLDER_CONTENT_CHANGED = 4,
    PDC_EVENT_SHUTTER_OPEN = 5,
    PDC_EVENT_CAMERA_REMOVED = 0x100,
    PDC_EVENT_CAMERA_ADDED = 0x101,
};

// Source kinds (PdcSource.kind) and folder kinds (PdcSource.folderKind).
enum { PDC_SOURCE_DISK = 0, PDC_SOURCE_CAMERA = 4 };
enum { PDC_FOLDER_DISK = 0, PDC_FOLDER_CAMERA = 1, PDC_FOLDER_CAMERA_FOLDER = 2 };

// Image types (PdcImage.imageType, DCSetImageType).
enum {
    PDC_IMAGE_PRODUCTION_8 = 4,   // rendered, 8 bits per channel
    PDC_IMAGE_PRODUCTION_16 = 6,  // rendered, 16 bits per channel
    PDC_IMAGE_LINEAR_8 = 12,      // linear light, 8 bits per channel
    PDC_IMAGE_LINEAR_16 = 13,     // linear light, 16 bits per channel
};

// Image extensions (DCGetExtension, DCSetExtension).
enum {
    PDC_EXT_EXPOSURE_TIME = 4,   // double, seconds
    PDC_EXT_APERTURE = 5,        // double, f-number
    PDC_EXT_EXPOSURE = 6,        // two uint32: exposure program, ISO speed
    PDC_EXT_EXPOSURE_BIAS = 14,  // double, EV
    PDC_EXT_FOCAL_LENGTH = 16,   // double, millimetres
    PDC_EXT_WHITE_BALANCE = 20,  // set only: count 1, mode, custom, word1, word2
};

// White-balance modes of PDC_EXT_WHITE_BALANCE.
enum {
    PDC_WB_DAYLIGHT = 0,
    PDC_WB_TUNGSTEN = 1,
    PDC_WB_FLUORESCENT = 2,
    PDC_WB_FLASH = 3,  // with custom 1: the multipliers of word1 (green << 16 | red), word2 (blue)
    PDC_WB_AUTO = 5,
};

// Property types (PdcProperty.type) and flags.
enum {
    PDC_PROP_BOOLEAN = 1,
    PDC_PROP_RANGE = 2,
    PDC_PROP_TEXT = 3,
    PDC_PROP_ENUM = 4,
    PDC_PROP_BLOCK = 5,
    PDC_PROP_SECONDS = 6,
    PDC_PROP_SEPARATOR = 7,
    PDC_PROP_END = 8,
};
enum { PDC_PROP_WRITABLE = 1, PDC_PROP_CAPTURE_SET = 2 };

#define PDC_PATH_MAX 260

typedef struct PdcSource PdcSource;

// Called on the SDK's own event thread; must not call back into the SDK for the same source
// and should return quickly.
typedef void (*PdcEventProc)(uint32_t event, PdcSource* source, void* context);
// Transfer progress: bytes done of total; answering non-zero stops the transfer.
typedef int32_t (*PdcProgressProc)(uint32_t done, uint32_t total, void* context);

// The parameter block of DCOpenDriver (10 bytes, as the original).
#pragma pack(push, 2)
typedef struct PdcDriverParams {
    uint16_t versionMajor;  // 1
    uint16_t versionMinor;  // 7
    uint32_t controlBits;   // 0: no optional behaviour
    uint16_t clientId;      // 27
} PdcDriverParams;
#pragma pack(pop)

// A source: a folder on disk, a camera, or a folder in a camera (480 bytes on the original).
struct PdcSource {
    uint32_t kind;          // PDC_SOURCE_*; 4 for a camera and a camera folder
    uint32_t handle;        // the SDK's: set when opened, 0 when closed
    uint32_t cameraNumber;  // the SDK's: which attached camera (camera search)
    char model[50];         // the camera's model text, after a camera search
    char serialNumber[32];  // the camera's serial-number text, after a camera search
    uint8_t sdkReserved[70];
    uint32_t folderKind;            // PDC_FOLDER_*
    char folderPath[PDC_PATH_MAX];  // folder on disk, or "\CARD0\MFLASH", "MEMORY"
    PdcEventProc eventProc;         // null: no events for this source
    void* eventContext;
    uint8_t sdkPrivate[44];
};

// An image opened in a source (200 bytes on the original).
typedef struct PdcImage {
    uint32_t imageType;     // PDC_IMAGE_*, as the development currently stands
    uint32_t handle;        // the SDK's: set when opened
    uint32_t sourceHandle;  // the source it was opened in
    int32_t index;          // its number in the source, -1 for a file opened by name
    char fileName[24];      // short name of the image in its source
    const char* model;      // camera model text, owned by the SDK while open
    uint32_t reserved44;
    const char* serialNumber;  // camera serial-number text, owned by the SDK while open
    uint8_t reserved52[40];
    // Capture time: second, minute, hour + 1, day of month, month (0-11), year - 1900.
    uint16_t date[6];
    uint32_t reserved104[2];
    uint32_t channels;        // 3
    uint32_t bitsPerChannel;  // of the current image type
    uint32_t subSample;       // 1: full size
    uint32_t padBytes;        // bytes added at the end of every developed row
    uint32_t thumbWidth;
    uint32_t thumbHeight;
    uint32_t thumbBytes;  // thumbHeight rows of thumbWidth * 3 + padBytes bytes
    uint32_t width;
    uint32_t height;
    uint32_t rotation;
    uint32_t imageBytes;  // height rows of width * channels * bytes + padBytes bytes
    uint8_t sdkPrivate[44];
} PdcImage;

// A property description (84 bytes, the original layout: no addresses in it).
typedef struct PdcProperty {
    char name[32];    // key name, e.g. "cameraShutter"
    char label[32];   // display name
    uint32_t number;  // for DCGetProperty / DCSetProperty
    uint32_t type;    // PDC_PROP_*
    uint16_t reserved72;
    uint8_t flags;  // PDC_PROP_WRITABLE | PDC_PROP_CAPTURE_SET
    uint8_t reserved75;
    int32_t a;  // range: low; text: value size; enumeration: highest value index
    int32_t b;  // range: high; enumeration: offset in the property block of the names
} PdcProperty;

// The output window of a development (four 16-bit values, as the original).
typedef struct PdcWindow16 {
    uint16_t left, top, right, bottom;
} PdcWindow16;

// The region DCCalculateWhiteBalance samples.
typedef struct PdcRegion {
    int32_t left, top, width, height;
} PdcRegion;

// What DCCalculateWhiteBalance answers: multipliers in units of 1/65535 (0 to 32767) that
// make the region neutral, the largest being 32767.
typedef struct PdcWhiteBalance {
    int16_t red, green, blue, reserved;
} PdcWhiteBalance;

// Where DCGetImage develops to.
typedef struct PdcBuffer {
    void* data;
    uint32_t size;  // bytes at data; at least PdcImage.imageBytes
    uint32_t reserved1;
    uint32_t reserved2;
} PdcBuffer;

// What DCPollImages answers about a store.
typedef struct PdcPollInfo {
    uint32_t imageCount;  // images waiting in the store
    uint32_t bytesUsed;   // kilobytes the images take
    uint32_t bytesFree;   // kilobytes left
    uint32_t reserved[3];
    uint32_t storeFull;  // 1 when the store can take no further image
    uint32_t reserved2;
} PdcPollInfo;

// What DCGetStatus answers about a camera.
typedef struct PdcCameraStatus {
    uint16_t previewWidth, previewHeight;
    uint32_t state;        // 0 idle, 1 capturing
    uint32_t sensorWidth;  // pixels of a full picture
    uint32_t sensorHeight;
    uint32_t batteryLevel;  // percent
    uint32_t imagesInMemory;
    uint32_t reserved[6];
} PdcCameraStatus;

// A folder of a camera's card (DCFindFirstFolder, DCFindNextFolder, DCGetFolderList).
typedef struct PdcFolder {
    char name[32];            // the folder's own name, e.g. "MFLASH"
    char path[PDC_PATH_MAX];  // its full path, e.g. "\CARD0\MFLASH"
    uint32_t imageCount;
    uint32_t searchHandle;  // the SDK's: where DCFindNextFolder goes on
} PdcFolder;

// Camera configuration (DCGetConfig, DCSetConfig).
typedef struct PdcConfig {
    uint32_t maxMemoryImages;
    uint32_t saveToCard;
    uint32_t reserved[6];
} PdcConfig;

// Colour-management state of an image (DCKCMS*).
typedef struct PdcKcmsProfileInfo {
    char description[64];
    uint32_t colorSpace;  // 0 none, 1 RGB
    uint32_t reserved;
} PdcKcmsProfileInfo;

// The entry points, in the binding's resolution order.
typedef PdcStatus (*DCOpenDriver_t)(const PdcDriverParams* params, uint32_t count);
typedef PdcStatus (*DCCloseDriver_t)(void);
typedef PdcStatus (*DCOpenSource_t)(PdcSource* source);
typedef PdcStatus (*DCCloseSource_t)(PdcSource* source);
typedef PdcStatus (*DCOpenImage_t)(PdcSource* source, int32_t index, const char* name,
                                   PdcImage* image);
typedef PdcStatus (*DCCloseImage_t)(PdcImage* image);
typedef PdcStatus (*DCSetImageType_t)(PdcImage* image, uint32_t type);
typedef PdcStatus (*DCGetImageType_t)(PdcImage* image, uint32_t* type);
typedef PdcStatus (*DCSetRotateType_t)(PdcImage* image, uint32_t rotation);
typedef PdcStatus (*DCGetRotateType_t)(PdcImage* image, uint32_t* rotation);
typedef PdcStatus (*DCSetSubSample_t)(PdcImage* image, uint32_t factor);
typedef PdcStatus (*DCGetSubSample_t)(PdcImage* image, uint32_t* factor);
typedef PdcStatus (*DCSetImagePadBytes_t)(PdcImage* image, uint8_t pad);
typedef PdcStatus (*DCGetImagePadBytes_t)(PdcImage* image, uint8_t* pad);
typedef PdcStatus (*DCSetOutputWindow_t)(PdcImage* image, const PdcWindow16* window);
typedef PdcStatus (*DCGetOutputWindow_t)(PdcImage* image, PdcWindow16* window);
typedef PdcStatus (*DCGetThumbnail_t)(PdcImage* image, void* buffer);
typedef PdcStatus (*DCGetImage_t)(PdcImage* image, const PdcBuffer* buffer,
                                  PdcProgressProc progress);
typedef PdcStatus (*DCFindFirstCamera_t)(PdcSource* camera);
typedef PdcStatus (*DCFindNextCamera_t)(PdcSource* camera);
typedef PdcStatus (*DCFindFirstProperty_t)(PdcSource* camera, PdcProperty* property);
typedef PdcStatus (*DCFindNextProperty_t)(PdcSource* camera, PdcProperty* property);
typedef PdcStatus (*DCGetPropertyList_t)(PdcSource* camera, uint32_t* count, const uint8_t** block);
typedef PdcStatus (*DCGetProperty_t)(PdcSource* camera, uint32_t number, uint32_t size,
                                     void* value);
typedef PdcStatus (*DCSetProperty_t)(PdcSource* camera, uint32_t number, uint32_t size,
                                     const void* value);
typedef PdcStatus (*DCCaptureImage_t)(PdcSource* camera);
typedef PdcStatus (*DCGetConfig_t)(PdcSource* camera, PdcConfig* config);
typedef PdcStatus (*DCSetConfig_t)(PdcSource* camera, const PdcConfig* config);
typedef PdcStatus (*DCPollImages_t)(PdcSource* store, PdcPollInfo* info);
typedef PdcStatus (*DCCopyImageToFolder_t)(PdcSource* store, int32_t index, const char* path,
                                           uint32_t flags, uint32_t reserved);
typedef PdcStatus (*DCCopyImageToFolderWithProgressCB_t)(PdcSource* store, int32_t index,
                                                         const char* path, PdcProgressProc progress,
                                                         void* context);
typedef PdcStatus (*DCOpenCameraFolder_t)(PdcSource* camera, PdcSource* folder);
typedef PdcStatus (*DCGetPropertyStructByName_t)(PdcSource* camera, PdcProperty* property);
typedef PdcStatus (*DCResetCamera_t)(PdcSource* camera);
typedef PdcStatus (*DCTestCamera_t)(PdcSource* camera, uint32_t* result);
typedef PdcStatus (*DCDeleteImage_t)(PdcSource* store, int32_t index, uint32_t flags);
typedef PdcStatus (*DCFindFirstFolder_t)(PdcSource* camera, const char* parent, PdcFolder* folder);
typedef PdcStatus (*DCFindNextFolder_t)(PdcSource* camera, PdcFolder* folder);
typedef PdcStatus (*DCGetFolderList_t)(PdcSource* camera, const char* parent, uint32_t* count,
                                       PdcFolder* folders);
typedef PdcStatus (*DCModifyFolder_t)(PdcSource* camera, const char* path, uint32_t operation,
                                      uint32_t reserved);
typedef PdcStatus (*DCGetStatus_t)(PdcSource* camera, PdcCameraStatus* status);
typedef PdcStatus (*DCSetWhiteBalance_t)(PdcImage* image, uint32_t mode,
                                         const PdcWhiteBalance* custom);
typedef PdcStatus (*DCGetWhiteBalance_t)(PdcImage* image, uint32_t* mode, PdcWhiteBalance* custom);
typedef PdcStatus (*DCCalculateWhiteBalance_t)(PdcImage* image, const PdcRegion* region,
                                               PdcWhiteBalance* result);
typedef PdcStatus (*DCSetExtension_t)(PdcImage* image, uint32_t id, uint32_t count, uint32_t mode,
                                      uint32_t custom, uint32_t word1, uint32_t word2);
typedef PdcStatus (*DCGetExtension_t)(PdcImage* image, uint32_t id, void* value);
typedef PdcStatus (*DCKCMSOpen_t)(PdcImage* image, uint32_t flags);
typedef PdcStatus (*DCKCMSClose_t)(PdcImage* image, uint32_t flags);
typedef PdcStatus (*DCKCMSSetMode_t)(PdcImage* image, uint32_t mode);
typedef PdcStatus (*DCKCMSGetMode_t)(PdcImage* image, uint32_t* mode);
typedef PdcStatus (*DCKCMSSetProfile_t)(PdcImage* image, uint32_t which, const char* path,
                                        uint32_t intent, uint32_t flags, uint32_t reserved);
typedef PdcStatus (*DCKCMSGetProfileInfo_t)(PdcImage* image, uint32_t which,
                                            PdcKcmsProfileInfo* info, uint32_t size,
                                            uint32_t reserved);
typedef PdcStatus (*DCKCMSGetLastStatus_t)(PdcImage* image, uint32_t* status);
typedef PdcStatus (*DCKCMSGetErrorText_t)(uint32_t status, char* text, uint32_t size);
typedef PdcStatus (*DCKCMSSetCacheControl_t)(uint32_t bytes);
typedef PdcStatus (*DCKCMSGetCacheControl_t)(uint32_t* bytes);
typedef PdcStatus (*DCKCMSSenseCache_t)(uint32_t* bytes);

#ifdef __cplusplus
}
#endif
