#include "drivers/nikon/nikon_private_temp.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "brx/error.h"
#include "platform/temp_file.h"

namespace lumora::nikon {

namespace {

constexpr const char* kPrefix = "lumora-nikon-";

// Ours when it is a real folder (not a link), owned by us and closed to everybody else.
bool OursQ(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0077) == 0;
}

bool SameFileQ(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct Folder {
    std::mutex mutex;
    std::string path;
    int fd = -1;  // holds the lock that marks the folder as in use

    // Still the folder we made and locked: nobody removed or replaced it meanwhile.
    bool ValidQ() const {
        struct stat byPath {
        }, byFd{};
        return fd >= 0 && lstat(path.c_str(), &byPath) == 0 && fstat(fd, &byFd) == 0 &&
               OursQ(byPath) && SameFileQ(byPath, byFd);
    }
    void Remove() {
        std::error_code ignored;
        // Removed while still locked, so that no other process takes it for a stale one and
        // removes it under us.
        if (!path.empty() && ValidQ())
            std::filesystem::remove_all(path, ignored);
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        path.clear();
    }
    ~Folder() { Remove(); }
};

Folder& TheFolder() {
    static Folder folder;
    return folder;
}

// Opens path as a folder of ours and takes its lock without waiting; -1 when it is not ours
// or another process holds it.
int OpenLocked(int parentFd, const char* name) {
    int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !OursQ(st) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int RemoveStalePrivateTempFolders(const std::string& parent) {
    DIR* dir = ::opendir(parent.c_str());
    if (!dir)
        return 0;
    const std::string own = CurrentPrivateTempFolder();
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strncmp(e->d_name, kPrefix, std::strlen(kPrefix)) != 0)
            continue;
        const std::string path = parent + "/" + e->d_name;
        if (path == own)
            continue;
        int fd = OpenLocked(::dirfd(dir), e->d_name);
        if (fd < 0)
            continue;  // somebody else's, or in use
        struct stat byPath {
        }, byFd{};
        if (lstat(path.c_str(), &byPath) == 0 && fstat(fd, &byFd) == 0 && SameFileQ(byPath, byFd)) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
            removed += !ec;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

std::string CurrentPrivateTempFolder() {
    Folder& f = TheFolder();
    std::lock_guard lock(f.mutex);
    return f.path;
}

brx::cstring PrivateTempFolder() {
    const std::string parent(GetTempDirectory().view());
    Folder& f = TheFolder();
    {
        std::lock_guard lock(f.mutex);
        if (!f.path.empty() && f.ValidQ())
            return brx::cstring(f.path);
        f.Remove();
    }
    RemoveStalePrivateTempFolders(parent);
    std::lock_guard lock(f.mutex);
    int error = 0;
    // A few tries: another process clearing stale folders may take a new one before we lock it.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string pattern = parent + "/" + kPrefix + "XXXXXX";
        // mkdtemp makes the folder with mode 0700.
        if (!mkdtemp(pattern.data())) {
            error = errno;
            break;
        }
        f.path = pattern;
        f.fd = OpenLocked(AT_FDCWD, pattern.c_str());
        if (f.ValidQ())
            return brx::cstring(f.path);
        error = EAGAIN;
        if (f.fd >= 0)
            ::close(f.fd);
        f.fd = -1;
        f.path.clear();
    }
    brx::ThrowError("Can't make a private temporary folder in " + parent + ": " +
                    std::strerror(error));
}

void RemovePrivateTempFolder() {
    Folder& f = TheFolder();
    std::lock_guard lock(f.mutex);
    f.Remove();
}

}  // namespace lumora::nikon
