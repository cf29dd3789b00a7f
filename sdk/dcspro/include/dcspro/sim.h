// The control API of the DCS Pro SDK stand-in: tests and the demo attach simulated cameras,
// give their captures a scene or a raw file, fill their memory and inject the faults a real
// camera shows. Exported by libDCSPro3SLR.so beside the KPDC entry points.
#pragma once

#include <stdint.h>

#include "dcspro/api.h"

#ifdef __cplusplus
extern "C" {
#endif

// Control for tests and the demo. Cameras are numbered from 0 in iteration order.
enum {
    kSimNoAddedEvent = 1,          // a capture stores its file but sends no event
    kSimDuplicateAddedEvent = 2,   // a capture's event comes twice
    kSimDeleteDuringTransfer = 3,  // the file is deleted (with its event) at the first read
    kSimReadFails = 4,             // a read of a captured file fails half-way through it
    kSimCommandFails = 5,          // KPDCSendCommand answers kKpdcErrCommand
    kSimOutOfMemory = 6,           // KPDCSendCommand runs out of memory: kKpdcErrInternal
};
KPDC_API void sim_dcspro_reset(void);  // one camera, no faults, no files, default timings
KPDC_API void sim_dcspro_set_cameras(int32_t count);
KPDC_API void sim_dcspro_set_capture_delay_ms(int32_t ms);
KPDC_API void sim_dcspro_set_capture_size(int32_t width, int32_t height);
// The raw file a camera's captures store (copied at each capture); null: the test card.
KPDC_API void sim_dcspro_set_capture_file(int32_t camera, const char* path);
// What the camera's captures see, as width x height red-green-blue pixels, top row first (the
// bytes are copied); null: the test card. The camera's own settings are stored with it.
KPDC_API void sim_dcspro_set_capture_scene(int32_t camera, const uint8_t* rgb, int32_t width,
                                           int32_t height);
// The fault applies to the next `count` captures of the camera (-1: all).
KPDC_API void sim_dcspro_fault(int32_t camera, int32_t fault, int32_t count);
// The camera goes away: it leaves the iteration and every reference to it fails.
KPDC_API void sim_dcspro_unplug(int32_t camera);
KPDC_API int32_t sim_dcspro_add_file(int32_t camera, const char* path, const void* bytes,
                                     uint32_t size);
// Files and folders below path ("" for all) in the camera.
KPDC_API int32_t sim_dcspro_count_items(int32_t camera, const char* path);
// Waits until no capture is pending and no event is being delivered; 0 on time-out.
KPDC_API int32_t sim_dcspro_wait_idle(int32_t timeoutMs);
KPDC_API int32_t sim_dcspro_live_refs(void);
// The area of the last KPDCSampleBalance call.
KPDC_API KPDCRect sim_dcspro_last_sample_area(void);

#ifdef __cplusplus
}
#endif
