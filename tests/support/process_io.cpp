/*
 * Scans the name and number pairs of /proc/self/io for rchar; 0 when it is not found.
 */
#include "support/process_io.h"

#include <fstream>
#include <string>

namespace lumora::test {

uint64_t BytesReadByProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

}  // namespace lumora::test
