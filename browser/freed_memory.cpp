#include "browser/freed_memory.h"

#include <malloc.h>

namespace lumora {

void GiveBackFreedMemory() {
    ::malloc_trim(0);
}

}  // namespace lumora
