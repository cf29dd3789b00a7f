// A stand-in's sources as the guard check reads them: one exported function guarded, one not.
#include "sdk/entry_guard.h"

extern "C" {

int guarded_entry(int x) try { return x + 1; }
SIM_CATCH_ALL(-1)

int unguarded_entry(int x) {
    return x - 1;
}

}  // extern "C"
