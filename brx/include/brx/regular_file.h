// Reading files by path only when they are regular files, without ever blocking: a FIFO, a
// terminal or a device that bears a picture's name must be refused at once, not waited on or
// read without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "brx/api.h"
#include "brx/cstring.h"

namespace brx {

class BRX_API RegularFile {
  public:
    RegularFile() = default;
    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // Opens path for reading. False, with the reason in `error` ("not a regular file", or the
    // system's words), when it cannot be opened or is anything but a regular file; the open
    // itself never waits for a writer.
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

// The whole of a regular file. A file larger than maxBytes is refused before anything is
// read, and no more than the size at opening is ever read (a file that grows meanwhile is cut
// there; one that shrinks gives what is left). False with the reason in `error`.
BRX_API bool ReadRegularFile(const char* path, uint64_t maxBytes, std::vector<uint8_t>& bytes,
                             cstring* error = nullptr);

}  // namespace brx
