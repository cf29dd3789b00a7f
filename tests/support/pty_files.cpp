/*
 * Counts the entries of /proc/self/fd whose link target equals path, which is resolved first
 * because those links hold resolved names; unreadable links are skipped.
 */
#include "support/pty_files.h"

#include <filesystem>
#include <system_error>

namespace lumora::test {

int OpenDescriptorsOf(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path want = fs::weakly_canonical(path, ec);
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        fs::path target = fs::read_symlink(entry.path(), linkError);
        if (!linkError && target == want)
            ++count;
    }
    return count;
}

}  // namespace lumora::test
