// Where the benchmarks keep the inputs they generate once: $LUMORA_BENCH_CACHE, else
// ~/.cache/lumora-bench.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace lumora::bench {

inline std::filesystem::path CacheRoot() {
    if (const char* env = std::getenv("LUMORA_BENCH_CACHE"))
        return env;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/tmp") / ".cache" / "lumora-bench";
}

}  // namespace lumora::bench
