#include "brx/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "brx/error.h"

namespace brx {

RegularFile::~RegularFile() {
    Close();
}

RegularFile::RegularFile(RegularFile&& other) noexcept : fd_(other.fd_), size_(other.size_) {
    other.fd_ = -1;
    other.size_ = 0;
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        size_ = other.size_;
        other.fd_ = -1;
        other.size_ = 0;
    }
    return *this;
}

void RegularFile::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

bool RegularFile::Open(const char* path, cstring* error) {
    Close();
    if (!path || !*path) {
        if (error)
            *error = "no file name";
        return false;
    }
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, and a
    // terminal could become ours. A regular file reads the same either way.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (error)
            *error = errstr();
        return false;
    }
    struct stat st {};
    const bool statted = ::fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        if (error)
            *error = statted ? cstring("not a regular file") : errstr();
        ::close(fd);
        return false;
    }
    fd_ = fd;
    size_ = uint64_t(st.st_size);
    return true;
}

bool RegularFile::ReadAt(uint64_t offset, void* dst, size_t n) const {
    if (fd_ < 0 || offset > size_ || n > size_ - offset)
        return false;
    auto* p = static_cast<uint8_t*>(dst);
    while (n > 0) {
        const ssize_t got = ::pread(fd_, p, n, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        offset += uint64_t(got);
        n -= size_t(got);
    }
    return true;
}

bool ReadRegularFile(const char* path, uint64_t maxBytes, std::vector<uint8_t>& bytes,
                     cstring* error) {
    bytes.clear();
    RegularFile file;
    if (!file.Open(path, error))
        return false;
    if (file.Size() > maxBytes) {
        if (error)
            error->Format("the file is larger than %llu bytes",
                          static_cast<unsigned long long>(maxBytes));
        return false;
    }
    try {
        bytes.resize(size_t(file.Size()));
    } catch (const std::bad_alloc&) {
        if (error)
            *error = "out of memory";
        return false;
    }
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(file.fd(), bytes.data() + got, bytes.size() - got, off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (error)
                *error = errstr();
            bytes.clear();
            return false;
        }
        if (n == 0)
            break;  // shrank while we read: what is there
        got += size_t(n);
    }
    bytes.resize(got);
    return true;
}

}  // namespace brx
