// PTP/IP and PTP protocol numbers: the packet types of the TCP transport (CIPA DC-005) and the
// PTP operation, response, event, property and data-type codes (ISO 15740) that the simulated
// camera speaks and that tests check against. Every multi-byte field on the wire is little-endian.
#pragma once

#include <cstdint>

namespace ptpip {

// The port a PTP/IP camera listens on; the command and event connections both go to it.
inline constexpr uint16_t kDefaultPort = 15740;

// PTP/IP packets: a 32-bit length (header included), a 32-bit type, then the payload.
inline constexpr uint32_t kHeaderSize = 8;
enum PacketType : uint32_t {
    kInitCommandRequest = 1,  // GUID[16], friendly name (UTF-16, NUL), version u32
    kInitCommandAck = 2,      // connection number u32, GUID[16], friendly name, version u32
    kInitEventRequest = 3,    // connection number u32
    kInitEventAck = 4,        // empty
    kInitFail = 5,            // reason u32
    kOperationRequest = 6,    // data phase u32, code u16, transaction u32, params u32[0..5]
    kOperationResponse = 7,   // code u16, transaction u32, params u32[0..5]
    kEvent = 8,               // code u16, transaction u32, params u32[0..3]
    kStartData = 9,           // transaction u32, total length u64
    kData = 10,               // transaction u32, bytes
    kCancel = 11,             // transaction u32
    kEndData = 12,            // transaction u32, bytes
    kProbeRequest = 13,       // empty
    kProbeResponse = 14,      // empty
};
// Data phase of an operation request.
enum DataPhase : uint32_t {
    kNoDataOrDataIn = 1,  // nothing, or data from the camera
    kDataOut = 2,         // data from the host follow the request
};
// Reasons of an InitFail.
enum InitFailReason : uint32_t {
    kFailRejected = 1,
    kFailBusy = 2,
    kFailUnspecified = 3,
};
inline constexpr uint32_t kProtocolVersion = 0x00010000;  // 1.0

enum Operation : uint16_t {
    kGetDeviceInfo = 0x1001,
    kOpenSession = 0x1002,
    kCloseSession = 0x1003,
    kGetStorageIDs = 0x1004,
    kGetStorageInfo = 0x1005,
    kGetNumObjects = 0x1006,
    kGetObjectHandles = 0x1007,
    kGetObjectInfo = 0x1008,
    kGetObject = 0x1009,
    kGetThumb = 0x100A,
    kDeleteObject = 0x100B,
    kInitiateCapture = 0x100E,
    kGetDevicePropDesc = 0x1014,
    kGetDevicePropValue = 0x1015,
    kSetDevicePropValue = 0x1016,
    kGetPartialObject = 0x101B,
};

enum Response : uint16_t {
    kOK = 0x2001,
    kGeneralError = 0x2002,
    kSessionNotOpen = 0x2003,
    kInvalidTransactionID = 0x2004,
    kOperationNotSupported = 0x2005,
    kParameterNotSupported = 0x2006,
    kIncompleteTransfer = 0x2007,
    kInvalidStorageID = 0x2008,
    kInvalidObjectHandle = 0x2009,
    kDevicePropNotSupported = 0x200A,
    kInvalidObjectFormatCode = 0x200B,
    kStoreFull = 0x200C,
    kObjectWriteProtected = 0x200D,
    kStoreReadOnly = 0x200E,
    kAccessDenied = 0x200F,
    kNoThumbnailPresent = 0x2010,
    kDeviceBusy = 0x2019,
    kInvalidDevicePropFormat = 0x201B,
    kInvalidDevicePropValue = 0x201C,
    kInvalidParameter = 0x201D,
    kSessionAlreadyOpen = 0x201E,
    kTransactionCancelled = 0x201F,
};

enum Event : uint16_t {
    kEventObjectAdded = 0x4002,
    kEventObjectRemoved = 0x4003,
    kEventDevicePropChanged = 0x4006,
    kEventStoreFull = 0x400A,
    kEventCaptureComplete = 0x400D,
};

enum DeviceProperty : uint16_t {
    kPropBatteryLevel = 0x5001,      // UINT8, percent, read-only
    kPropImageSize = 0x5003,         // STR "WxH"
    kPropWhiteBalance = 0x5005,      // UINT16, see WhiteBalance
    kPropFNumber = 0x5007,           // UINT16, f-number x 100
    kPropExposureTime = 0x500D,      // UINT32, seconds x 10000
    kPropExposureIndex = 0x500F,     // UINT16, ISO speed
    kPropExposureBiasComp = 0x5010,  // INT16, EV x 1000
};

enum WhiteBalance : uint16_t {
    kWbManual = 1,
    kWbAutomatic = 2,
    kWbOnePushAutomatic = 3,
    kWbDaylight = 4,
    kWbFluorescent = 5,
    kWbTungsten = 6,
    kWbFlash = 7,
};

enum DataType : uint16_t {
    kTypeInt8 = 0x0001,
    kTypeUint8 = 0x0002,
    kTypeInt16 = 0x0003,
    kTypeUint16 = 0x0004,
    kTypeInt32 = 0x0005,
    kTypeUint32 = 0x0006,
    kTypeInt64 = 0x0007,
    kTypeUint64 = 0x0008,
    kTypeString = 0xFFFF,
};
// The form that follows the values of a property description.
enum PropForm : uint8_t {
    kFormNone = 0,
    kFormRange = 1,
    kFormEnumeration = 2,
};

enum ObjectFormat : uint16_t {
    kFormatUndefined = 0x3000,
    kFormatAssociation = 0x3001,
    kFormatExifJpeg = 0x3801,
    kFormatTiffEp = 0x3802,  // DNG is a TIFF/EP profile
};

enum StorageType : uint16_t { kStorageRemovableRam = 0x0004 };
enum FilesystemType : uint16_t { kFilesystemGenericHierarchical = 0x0002 };
enum AccessCapability : uint16_t { kAccessReadWrite = 0x0000 };

// The one card of the simulated camera.
inline constexpr uint32_t kStorageId = 0x00010001;
// Parent handle that stands for the root of a storage in GetObjectHandles.
inline constexpr uint32_t kRootParent = 0xFFFFFFFF;
inline constexpr uint32_t kAllObjects = 0xFFFFFFFF;

}  // namespace ptpip
