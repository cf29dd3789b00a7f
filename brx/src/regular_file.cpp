#include "brx/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "brx/error.h"

namespace brx {

int OpenRegularFile(strptr path, int flags, unsigned mode) {
    const std::string name(path.view());
    // Without O_NONBLOCK, opening a FIFO waits for its other end, forever.
    const int fd = ::open(name.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode_t(mode));
    if (fd < 0)
        return -1;
    struct stat st {};
    const int err = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (err != 0) {
        ::close(fd);
        errno = err;
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

cstring RegularFileError(int err) {
    return err == EINVAL ? cstring("not a regular file") : errstr(err);
}

bool ReadBounded(int fd, size_t maxBytes, std::string& bytes, cstring& reason) {
    bytes.clear();
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) > maxBytes) {
        reason.Format("larger than %zu bytes", maxBytes);
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = errstr();
            return false;
        }
        if (n == 0)
            return true;
        if (bytes.size() + size_t(n) > maxBytes) {
            reason.Format("larger than %zu bytes", maxBytes);
            bytes.clear();
            return false;
        }
        bytes.append(buffer, size_t(n));
    }
}

}  // namespace brx
