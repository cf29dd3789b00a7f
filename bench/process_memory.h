// The benchmarks' view of the process's own memory, from /proc/self/status.
#pragma once

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace lumora::bench {

// A field of /proc/self/status in kB ("VmHWM:", "VmRSS:"), as MiB; 0 when it is missing.
inline double StatusMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    const size_t n = std::strlen(field);
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, n, field) == 0)
            return std::atof(line.c_str() + n) / 1024.0;
    return 0;
}

// Starts the peak (VmHWM) again from what is resident now. Memory the allocator kept from
// earlier runs goes back first, so that each run counts from what it needs.
inline void ResetPeak() {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace lumora::bench
