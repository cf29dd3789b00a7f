// Start-up and shut-down of the component runtime, per thread. Nothing on this platform needs
// the runtime itself; the count keeps the pairing rules that callers were written for: the
// first initialisation on a thread answers S_OK, each further one S_FALSE, and each must be
// matched by one CoUninitialize.
#pragma once

#include <cstdint>

#include <lumora/frame/com.h>

namespace lumora {

// The argument is reserved and must be null; anything else is refused with E_INVALIDARG.
HRESULT CoInitialize(void* reserved);
// Undoes one CoInitialize of this thread; without one it does nothing.
void CoUninitialize();
// How many CoInitialize calls of this thread are not yet undone.
int32_t CoInitializeCount();

}  // namespace lumora
