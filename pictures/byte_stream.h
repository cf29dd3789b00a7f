// Random-access reading of a picture's bytes: the bytes kept in memory when there are any,
// otherwise the file at the picture's path. Both JPEG kinds and the directory reader read
// through it, so that a picture opened from memory and one opened from a file behave alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <lumora/pictures/picture_interfaces.h>
#include "brx/cstring.h"

namespace lumora {

class ByteStream {
  public:
    virtual ~ByteStream() = default;
    virtual uint64_t Size() const = 0;
    // Reads exactly n bytes at offset; false (nothing promised in dst) when they are not all
    // there.
    virtual bool ReadAt(uint64_t offset, void* dst, size_t n) = 0;
    // The bytes themselves when the stream is memory (decoders then read them in place).
    virtual const uint8_t* Memory() const { return nullptr; }

    // Memory when `bytes` holds some, else the file at path, else null (nothing to read).
    static std::unique_ptr<ByteStream> Open(IByteBuffer* bytes, const brx::cstring& path);
    static std::unique_ptr<ByteStream> FromMemory(const void* data, size_t size);
    // Null when the file does not exist, cannot be opened for reading or is no regular file
    // (a FIFO or a device is refused without waiting on it).
    static std::unique_ptr<ByteStream> FromFile(const char* path);
};

}  // namespace lumora
