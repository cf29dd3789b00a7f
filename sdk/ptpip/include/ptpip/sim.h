// The control side of the simulated PTP/IP camera (libptpip_sim.so): a camera that listens on a
// loopback address and answers the PTP/IP handshake and the PTP operations of a capture, so that
// libgphoto2's own PTP driver (camlib "ptp2", port "ptpip:127.0.0.1:PORT") drives it as it drives
// a real camera on the network. Tests, the demo and lumora-ptpcam-sim start cameras, script their
// settings and inject faults through these calls; they may be called from any thread, and what
// they change is seen by the next PTP operation.
//
// Each client connection is served on threads of its own; a capture stores its pictures on the
// camera's card (real files: a JPEG with EXIF make, model and serial number, and with raw a DNG
// made by the raw kit), announces them with ObjectAdded events and ends with CaptureComplete.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PtpipSimCamera PtpipSimCamera;

struct PtpipSimConfig {
    const char* address;       // dotted IPv4 loopback address; null: "127.0.0.1"
    uint16_t port;             // 0: a free port picked by the system
    const char* model;         // null: "Lumora PTP Camera"
    const char* manufacturer;  // null: "Lumora". A maker libgphoto2 knows ("Canon", "Nikon",
                               // ...) switches it to that maker's private operations.
    const char* serial;        // null: "LPC000001"
    int raw;                   // nonzero: each capture stores a JPEG and a DNG (raw last)
    int width, height;         // picture size; 0: 320 x 240
    uint64_t cardBytes;        // card capacity; 0: 256 MiB
    uint32_t chunkBytes;       // bytes per Data packet of a download; 0: 64 KiB
};

// Faults, injected with sim_ptpip_set_fault; one at a time, kept until replaced.
enum PtpipSimFault {
    kPtpipFaultNone = 0,
    // InitiateCapture is accepted but no ObjectAdded or CaptureComplete ever follows.
    kPtpipFaultCaptureNeverCompletes = 1,
    // A download (GetObject, GetPartialObject) stops after param bytes (0: half the file) and the
    // camera drops both connections, as a camera that is switched off or walks out of range.
    kPtpipFaultDropMidTransfer = 2,
    // InitiateCapture answers DeviceBusy, param times (0: until the fault is replaced).
    kPtpipFaultBusy = 3,
    // The card is full: InitiateCapture answers StoreFull and the card reports no free space.
    kPtpipFaultStoreFull = 4,
};

// Starts a camera and its listener. Answers null when it cannot (an address that is not
// loopback, a port in use), with the reason in error (errorSize bytes, NUL-terminated).
PtpipSimCamera* sim_ptpip_start(const struct PtpipSimConfig* config, char* error, size_t errorSize);
// Drops every connection, stops the listener and frees the camera.
void sim_ptpip_stop(PtpipSimCamera* camera);

// The port it listens on, and its libgphoto2 port path "ptpip:ADDRESS:PORT" (NUL-terminated;
// answers the length it needs, without the NUL).
uint16_t sim_ptpip_port(PtpipSimCamera* camera);
size_t sim_ptpip_path(PtpipSimCamera* camera, char* buffer, size_t size);

void sim_ptpip_set_fault(PtpipSimCamera* camera, int fault, uint32_t param);

// Sets the current value of a setting (0x5001 battery level, 0x5005 white balance, ...) as the
// camera's own dials would; answers 0 for a code the camera does not have or a value outside its
// choices. sim_ptpip_property_value answers the current value (-1 for an unknown code); string
// settings (0x5003 image size) use the _text forms.
int sim_ptpip_set_property(PtpipSimCamera* camera, uint16_t code, int64_t value);
int64_t sim_ptpip_property_value(PtpipSimCamera* camera, uint16_t code);
int sim_ptpip_set_property_text(PtpipSimCamera* camera, uint16_t code, const char* value);
size_t sim_ptpip_property_text(PtpipSimCamera* camera, uint16_t code, char* buffer, size_t size);
// From now on SetDevicePropValue of this setting answers `response` (a PTP response code such as
// 0x200F AccessDenied or 0x2019 DeviceBusy), as a camera whose mode dial locks it; 0 lifts it.
void sim_ptpip_refuse_property(PtpipSimCamera* camera, uint16_t code, uint16_t response);

// Objects on the card; captures accepted so far.
uint32_t sim_ptpip_object_count(PtpipSimCamera* camera);
uint32_t sim_ptpip_capture_count(PtpipSimCamera* camera);
// Sessions open now (command connections that finished the handshake).
uint32_t sim_ptpip_session_count(PtpipSimCamera* camera);
// Waits until exactly `count` sessions are open or timeoutMs passes; answers nonzero on success.
int sim_ptpip_wait_sessions(PtpipSimCamera* camera, uint32_t count, uint32_t timeoutMs);
// Connections closed by the camera because a packet was malformed.
uint32_t sim_ptpip_rejected_packets(PtpipSimCamera* camera);

#ifdef __cplusplus
}
#endif
