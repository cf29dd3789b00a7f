// What this process has read: the kernel's own count, which sees every read of every library
// (a test of "reads only the directories" must not trust a counter of the code it checks).
#pragma once

#include <cstdint>

namespace lumora::test {

// The bytes this process has read from files so far (rchar of /proc/self/io).
uint64_t BytesReadByProcess();

}  // namespace lumora::test
