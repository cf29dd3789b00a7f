// A MAID command's completion as a test sees it: how often it came and with which result.
// Pass OnDone as the completion and the Done's address as its reference.
#pragma once

#include <stdint.h>

#include "maid/api.h"

namespace lumora::test {

struct Done {
    int count = 0;
    int32_t result = 0;
};

inline void OnDone(MaidObject*, uint32_t, uint32_t, uint32_t, intptr_t, intptr_t ref,
                   int32_t result) {
    auto* d = reinterpret_cast<Done*>(ref);
    ++d->count;
    d->result = result;
}

}  // namespace lumora::test
