// The control side of the D1 module stand-in: tests and the demo script the simulated
// cameras, their pictures and the faults through these calls. They may be called from any
// thread; what they change is seen by the next MAID command.
//
// After loading (and after sim_maid_reset) one camera named "NIKON D1X" is connected with an
// empty card; a capture lands a JPEG picture 500 ms later.
#pragma once

#include <stdint.h>

#include "maid/api.h"

#ifdef __cplusplus
extern "C" {
#endif

// Faults, injected with sim_maid_set_fault.
enum MaidSimFault : uint32_t {
    kMaidFaultNone = 0,
    // Commands of the given number (param) never complete: their completion is never called.
    kMaidFaultNoCompletion = 1,
    // The transfer stops before the piece numbered param (0-based) and never goes on.
    kMaidFaultPieceNeverDelivered = 2,
    // Captures are accepted but no picture ever lands.
    kMaidFaultCaptureNeverLands = 3,
    // The camera is disconnected after the piece numbered param has been delivered.
    kMaidFaultRemovedMidTransfer = 4,
    // The next capability count of any object changes before its descriptions are read, so
    // that GetCapInfo answers -124 once.
    kMaidFaultCapsChangedOnce = 5,
    // Reading a source's children (capability 7) fails.
    kMaidFaultChildrenUnreadable = 6,
    // The module object has no module-mode capability (0x8101).
    kMaidFaultNoModuleMode = 7,
    // Opening the module fails.
    kMaidFaultModuleOpenFails = 8,
    // A delivered piece claims more bytes than the file has left (param extra bytes).
    kMaidFaultOversizedPiece = 9,
    // Every GetCapInfo answers -124, as a module whose capability list never holds still.
    kMaidFaultCapsKeepChanging = 10,
    // The next command of the given number (param) runs out of memory inside the module,
    // which answers kMaidResultOutOfMemory; the fault then ends.
    kMaidFaultOutOfMemory = 11,
};

// Back to the state after loading: one camera, no pictures, no faults, default timings.
// Objects still open are forgotten (their records must not be used again).
void sim_maid_reset(void);
// No camera connected at all (as sim_maid_reset, then every camera removed silently).
void sim_maid_clear_cameras(void);

// Connects a camera; answers its source identifier. With notify, an add-child event is
// posted to the module.
uint32_t sim_maid_add_camera(const char* name, int notify);
// Disconnects a camera: its objects answer kMaidResultDeviceGone from now on and the module
// posts a remove-child event.
void sim_maid_remove_camera(uint32_t source);

// Stores a picture of width x height in the camera as the given file type (MaidFileType);
// answers its item identifier. With notify, an add-child event is posted to the source.
uint32_t sim_maid_add_picture(uint32_t source, uint32_t fileType, int width, int height,
                              int notify);
// Pictures stored in the camera.
uint32_t sim_maid_picture_count(uint32_t source);

// What a capture stores: file type, size, and the delay before it lands (ms).
void sim_maid_set_capture(uint32_t source, uint32_t fileType, int width, int height, int delayMs);
// Bytes of each piece of a transfer (at least 1).
void sim_maid_set_piece_size(uint32_t bytes);

void sim_maid_set_fault(uint32_t fault, uint32_t param);

// Posts an event to the event callback of an open object: the module (source 0), a source
// (item 0) or one of its items. Delivered by the next Async on that object or an ancestor.
void sim_maid_post_event(uint32_t source, uint32_t item, uint32_t event, uint32_t data);
// Posts a user-interface request to the request callback of the module (source 0) or of a
// source's open object; the answer shows in sim_maid_last_ui_answer once delivered
// (0xFFFFFFFF before).
void sim_maid_post_ui_request(uint32_t source, uint32_t kind, const char* text, const char* text2);
uint32_t sim_maid_last_ui_answer(void);

// Objects open now (a client that closed everything leaves 0), and commands whose completion
// is still waiting for an Async.
uint32_t sim_maid_open_objects(void);
uint32_t sim_maid_pending_completions(void);
// How often a command was issued since the last reset.
uint32_t sim_maid_command_count(uint32_t command);
// The module mode last set (0 when never set).
uint32_t sim_maid_module_mode(void);

#ifdef __cplusplus
}  // extern "C"
#endif
