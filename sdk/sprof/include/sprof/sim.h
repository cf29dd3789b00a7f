// The control API of the colour-management stand-in, for tests. Exported by libsprof32.so
// beside the Sp entry points.
#pragma once

#include <stdint.h>

#include "sprof/api.h"

#ifdef __cplusplus
extern "C" {
#endif

// Control for tests: entry (an entry point's name) answers status for the next `count` calls
// (-1: every call; 0 ends the fault); a status gets a text of the caller's; the calls made
// to an entry; the profiles, transforms and callers alive.
SPROF_API void sim_sprof_reset(void);
SPROF_API void sim_sprof_fail(const char* entry, SpStatus status, int32_t count);
SPROF_API void sim_sprof_set_error_text(SpStatus status, const char* text);
SPROF_API int32_t sim_sprof_calls(const char* entry);
// The next call of entry runs out of memory inside the library, which answers kSpErrNoMemory.
SPROF_API void sim_sprof_out_of_memory(const char* entry);
SPROF_API int32_t sim_sprof_live_objects(void);
// How many multi-profile transforms the library has built since it was loaded (evaluations of
// a combination whose profiles and pixel formats were seen before reuse the built one).
SPROF_API int32_t sim_sprof_transforms_built(void);

#ifdef __cplusplus
}
#endif
