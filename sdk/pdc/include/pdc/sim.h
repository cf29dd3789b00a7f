// The control API of the PDC SDK stand-in: tests and the demo attach simulated DCS315
// cameras, fill their cards, and inject the faults a real camera shows. Exported by
// libPDC_SDK.so beside the entry points; a host that loads the library by path reaches the
// same instance the binding uses.
//
// Cameras are numbered from 0 in the order attached. Every function is safe to call from any
// thread. Without any call the SDK sees the cameras named by the environment variable
// PDC_SIM_CAMERAS (a count, default 0), each with the default model, serial number, sensor
// and an empty card.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Detaches every camera, forgets every fault and call count and the default raw file.
void sim_reset(void);

// Attaches a camera; answers its number. It sees a card with the folder "\CARD0" and an
// empty memory; its properties list "cameraExpMode" (see sim_set_property_style).
int32_t sim_add_camera(const char* model, const char* serialNumber);
// Unplugs a camera: it answers every later call with SBP2_AGENT_STATE_DEAD and its sources
// get EVENT_CAMERA_REMOVED.
void sim_unplug_camera(int32_t camera);
// The size of a full picture (default 1524 x 1012).
void sim_set_sensor(int32_t camera, uint32_t width, uint32_t height);
// The raw file (a DNG) a capture stores, copied as the camera's picture; null or "" makes a
// capture store a picture generated from the camera's built-in test scene.
void sim_set_capture_file(int32_t camera, const char* rawPath);
// What the camera's captures see, as width x height red-green-blue pixels, top row first (the
// bytes are copied; the picture takes that size); null: the built-in test scene. A capture file
// comes first.
void sim_set_capture_scene(int32_t camera, const uint8_t* rgb, uint32_t width, uint32_t height);
// Inserts or removes the camera's card (no card: PSLR_NO_CARD for card folders).
void sim_set_card(int32_t camera, int32_t present);
// Adds a folder to the card, e.g. "\CARD0\MFLASH"; answers 0, or -1 for a bad path.
int32_t sim_add_folder(int32_t camera, const char* path);
// Whether the card has the folder.
int32_t sim_has_folder(int32_t camera, const char* path);
// Puts a copy of a raw file into a store ("MEMORY" or a card folder); answers 0 or -1.
int32_t sim_put_image(int32_t camera, const char* store, const char* rawPath);
// Images in a store, or -1 for no such store.
int32_t sim_image_count(int32_t camera, const char* store);

// Which exposure-mode key the camera lists: 0 "cameraExpMode" (default), 1
// "cameraExposureMode", 2 both ("cameraExposureMode" first), 3 none of them.
void sim_set_property_style(int32_t camera, int32_t style);
// Reads or writes a property's raw value by key name (4 bytes, or 1 for booleans); answers 0
// or -1 for an unknown name.
int32_t sim_set_property(int32_t camera, const char* name, int32_t value);
int32_t sim_get_property(int32_t camera, const char* name, int32_t* value);
// Writes to the property are accepted but not kept (a typed setter then reads back the old
// value).
void sim_ignore_writes(int32_t camera, const char* name, int32_t ignore);

// Timing of a capture: the shutter opens `shutterMs` after DCCaptureImage, the picture is in
// its store `storeMs` after that (defaults 20 and 80). "asyncCommandBusy" reads 1 from the
// capture until the picture is stored.
void sim_set_capture_timing(int32_t camera, uint32_t shutterMs, uint32_t storeMs);
// The folder-content event after DCDeleteImage comes `ms` later (default 50).
void sim_set_delete_timing(int32_t camera, uint32_t ms);
// "asyncCommandBusy" reads 1 for the next `ms` milliseconds.
void sim_set_busy(int32_t camera, uint32_t ms);

// The next `times` calls of the named entry point answer `status` and do nothing else (a
// status of 0xD0000 or 0x1020000 on DCCaptureImage, DCCopyImageToFolder or DCDeleteImage
// still does the work: the camera did it, the answer was lost).
void sim_fail_next(const char* entryPoint, uint32_t status, int32_t times);
// The next call of the named entry point throws a C++ exception out of the SDK, as a vendor
// library may: the one exception the entry points let through (sim::Escape).
void sim_throw_next(const char* entryPoint);
// The next call of the named entry point runs out of memory inside the SDK, which answers
// PDC_ERR_GENERIC and stays usable.
void sim_out_of_memory_next(const char* entryPoint);
// The next `times` events of a kind (PDC_EVENT_*) from a camera never arrive.
void sim_drop_events(int32_t camera, uint32_t event, int32_t times);
// The next copy of an image writes only `bytes` bytes and answers `status`.
void sim_cut_transfer(int32_t camera, uint32_t bytes, uint32_t status);

// How often an entry point has been called since the last reset.
int32_t sim_call_count(const char* entryPoint);
// The arguments of the last call of an entry point, as integers (addresses as such, 8-bit
// and 16-bit values widened; DCCalculateWhiteBalance's region as its four fields); answers
// how many, 0 when never called.
int32_t sim_last_args(const char* entryPoint, uint64_t* args, int32_t capacity);
// Sources the SDK holds open, and images.
int32_t sim_open_sources(void);
int32_t sim_open_images(void);
// Events delivered so far.
int32_t sim_events_delivered(void);

#ifdef __cplusplus
}
#endif
