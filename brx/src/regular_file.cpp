/*
 * Opens files by path, refuses whatever isn't a regular file, and reads them within a caller's
 * byte limit. OpenRegularFile does the checked open, on which RegularFile builds an owned
 * descriptor plus the size seen at opening. That size bounds the reads that go through
 * RegularFile: ReadAt and ReadRegularFile both end in ReadUpTo, which uses pread and so leaves the
 * descriptor's position alone. ReadBounded instead takes a bare descriptor and reads on from its
 * current position to the end.
 */
#include "brx/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "brx/error.h"

namespace brx {

int OpenRegularFile(strptr path, int flags, unsigned mode) {
    const std::string name(path.view());
    // Without O_NONBLOCK, opening a FIFO waits for its other end, forever.
    const int fd = ::open(name.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode_t(mode));
    if (fd < 0)
        return -1;
    struct stat st {};
    // The type is checked on the open descriptor, not the path, so the file tested is the file
    // later read.
    const int err = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (err != 0) {
        ::close(fd);
        // Set after close, which may itself change errno; callers read the cause from there.
        errno = err;
        return -1;
    }
    // O_NONBLOCK was needed just for the open, so it is taken off again, even if the caller's
    // flags had it.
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
    // Spares reading a file already known to be too large. The loop still counts, since the file
    // may grow and other descriptors have no useful size.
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
        // Checked before appending, so bytes never exceeds maxBytes; exactly maxBytes is accepted.
        if (bytes.size() + size_t(n) > maxBytes) {
            reason.Format("larger than %zu bytes", maxBytes);
            bytes.clear();
            return false;
        }
        bytes.append(buffer, size_t(n));
    }
}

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
    const int fd = OpenRegularFile(path, O_RDONLY);
    struct stat st {};
    // When the open failed, fstat is skipped and errno still holds the open's cause.
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = RegularFileError(err);
        return false;
    }
    fd_ = fd;
    size_ = uint64_t(st.st_size);
    return true;
}

bool RegularFile::ReadAt(uint64_t offset, void* dst, size_t n) const {
    // Subtracting after the offset check avoids the overflow that offset + n could have. With size
    // 10 and offset 8, n = 2 passes and n = 4 is refused.
    if (fd_ < 0 || offset > size_ || n > size_ - offset)
        return false;
    size_t got = 0;
    return ReadUpTo(*this, offset, dst, n, got) && got == n;
}

bool ReadRegularFile(const char* path, uint64_t maxBytes, FileBytes& bytes, cstring* error) {
    bytes = FileBytes{};
    RegularFile file;
    return file.Open(path, error) && ReadRegularFile(file, maxBytes, bytes, error);
}

bool ReadRegularFile(const RegularFile& file, uint64_t maxBytes, FileBytes& bytes, cstring* error) {
    bytes = FileBytes{};
    if (!SizeWithin(file, maxBytes, error))
        return false;
    try {
        bytes.buffer = std::make_unique_for_overwrite<uint8_t[]>(size_t(file.Size()));
    } catch (const std::bad_alloc&) {
        if (error)
            *error = "out of memory";
        return false;
    }
    size_t got = 0;
    if (!ReadUpTo(file, 0, bytes.buffer.get(), size_t(file.Size()), got, error)) {
        bytes = FileBytes{};
        return false;
    }
    // May be less than the allocated size if the file shrank after opening.
    bytes.length = got;
    return true;
}

bool SizeWithin(const RegularFile& file, uint64_t maxBytes, cstring* error) {
    if (file.Size() <= maxBytes)
        return true;
    if (error)
        error->Format("the file is larger than %llu bytes",
                      static_cast<unsigned long long>(maxBytes));
    return false;
}

bool ReadUpTo(const RegularFile& file, uint64_t offset, void* dst, size_t n, size_t& got,
              cstring* error) {
    got = 0;
    if (offset >= file.Size())
        return true;
    // Clamps instead of failing: with size 10, offset 8 and n = 4, got ends at 2 and the result is
    // true.
    if (n > file.Size() - offset)
        n = size_t(file.Size() - offset);
    auto* p = static_cast<uint8_t*>(dst);
    while (got < n) {
        const ssize_t r = ::pread(file.fd(), p + got, n - got, off_t(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            if (error)
                *error = errstr();
            return false;
        }
        if (r == 0)
            break;  // shrank while we read: what is there
        got += size_t(r);
    }
    return true;
}

}  // namespace brx
