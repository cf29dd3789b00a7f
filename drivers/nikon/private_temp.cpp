#include "drivers/nikon/private_temp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "brx/error.h"
#include "platform/temp_file.h"

namespace lumora::nikon {

namespace {

// Ours when it is a real folder (not a link), owned by us and closed to everybody else.
bool PrivateFolderQ(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 0077) == 0;
}

struct Folder {
    std::mutex mutex;
    std::string path;
    ~Folder() {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
};

Folder& TheFolder() {
    static Folder folder;
    return folder;
}

}  // namespace

brx::cstring PrivateTempFolder() {
    Folder& f = TheFolder();
    std::lock_guard lock(f.mutex);
    if (f.path.empty() || !PrivateFolderQ(f.path)) {
        std::string pattern = std::string(GetTempDirectory().view()) + "/lumora-nikon-XXXXXX";
        // mkdtemp makes the folder with mode 0700.
        if (!mkdtemp(pattern.data()))
            brx::ThrowError("Can't make a private temporary folder in " +
                            std::string(GetTempDirectory().view()) + ": " + std::strerror(errno));
        f.path = pattern;
    }
    return brx::cstring(f.path);
}

}  // namespace lumora::nikon
