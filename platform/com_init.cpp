/*
 * Counts initialisations separately for each thread, so one thread's calls never change the
 * answers another thread gets.
 */
#include "platform/com_init.h"

namespace lumora {

namespace {
thread_local int32_t initCount = 0;
}

HRESULT CoInitialize(void* reserved) {
    if (reserved)
        return E_INVALIDARG;
    return ++initCount == 1 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (initCount > 0)
        --initCount;
}

int32_t CoInitializeCount() {
    return initCount;
}

}  // namespace lumora
