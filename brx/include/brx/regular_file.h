// Files opened by a path that came from outside (a setting, a shared folder, a picture's
// name): only a regular file is taken, a FIFO, a terminal or a device never blocks the caller,
// and a whole-file read is bounded, so that a path leading to a pipe or to /dev/zero gives an
// error instead of a hang or a runaway allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "brx/api.h"
#include "brx/cstring.h"

namespace brx {

// Opens path with flags (O_RDONLY, O_WRONLY or O_RDWR, optionally O_CREAT / O_EXCL with mode)
// and O_NONBLOCK | O_CLOEXEC | O_NOCTTY. Answers the descriptor, switched back to blocking
// mode, when it is a regular file; otherwise -1 with errno set: open's own (ENOENT for a
// missing file, EACCES, ...), or EINVAL for something that is not a regular file.
BRX_API int OpenRegularFile(strptr path, int flags, unsigned mode = 0666);

// The reason for an errno of OpenRegularFile, for messages ("not a regular file" for EINVAL).
BRX_API cstring RegularFileError(int err);

// Reads the open file from where it stands to its end into bytes. A file longer than
// maxBytes is refused as soon as the read passes maxBytes (whatever its size claims: a file
// may grow while it is read). Answers false with the reason on a failure.
BRX_API bool ReadBounded(int fd, size_t maxBytes, std::string& bytes, cstring& reason);

// A regular file open for reading at known offsets, its size taken when it was opened.
class BRX_API RegularFile {
  public:
    RegularFile() = default;
    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // Opens path for reading (OpenRegularFile). False, with the reason in `error` ("not a
    // regular file", or the system's words), when it cannot be opened or is anything but a
    // regular file.
    bool Open(const char* path, cstring* error = nullptr);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();
    // The size when the file was opened.
    uint64_t Size() const { return size_; }
    // Reads exactly n bytes at offset; false when they are not all there (the file shrank, or
    // the range lies past the size at opening).
    bool ReadAt(uint64_t offset, void* dst, size_t n) const;
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// A file's bytes, in memory that is not cleared first: the read writes every byte of it.
struct FileBytes {
    std::unique_ptr<uint8_t[]> buffer;
    size_t length = 0;
    const uint8_t* data() const { return buffer.get(); }
    size_t size() const { return length; }
    bool empty() const { return length == 0; }
};

// The whole of a regular file. A file larger than maxBytes is refused before anything is
// read, and no more than the size at opening is ever read (a file that grows meanwhile is cut
// there; one that shrinks gives what is left). False with the reason in `error`.
BRX_API bool ReadRegularFile(const char* path, uint64_t maxBytes, FileBytes& bytes,
                             cstring* error = nullptr);
// The same for a file already open.
BRX_API bool ReadRegularFile(const RegularFile& file, uint64_t maxBytes, FileBytes& bytes,
                             cstring* error = nullptr);

// Whether the file's size at opening is at most maxBytes; else false, with "the file is
// larger than ... bytes" in `error`.
BRX_API bool SizeWithin(const RegularFile& file, uint64_t maxBytes, cstring* error = nullptr);

// Reads up to n bytes at offset into dst, never past the size at opening, and answers in
// `got` how many came (fewer at the end, or when the file shrank). False, with the system's
// reason in `error`, only when a read fails.
BRX_API bool ReadUpTo(const RegularFile& file, uint64_t offset, void* dst, size_t n, size_t& got,
                      cstring* error = nullptr);

}  // namespace brx
