#include "pictures/byte_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumora {
namespace {

class MemoryStream final : public ByteStream {
  public:
    MemoryStream(const void* data, size_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    uint64_t Size() const override { return size_; }
    const uint8_t* Memory() const override { return data_; }
    bool ReadAt(uint64_t offset, void* dst, size_t n) override {
        if (offset > size_ || n > size_ - offset)
            return false;
        if (n)
            std::memcpy(dst, data_ + offset, n);
        return true;
    }

  private:
    const uint8_t* data_;
    size_t size_;
};

class FileStream final : public ByteStream {
  public:
    FileStream(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~FileStream() override { ::close(fd_); }
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* dst, size_t n) override {
        if (offset > size_ || n > size_ - offset)
            return false;
        auto* p = static_cast<uint8_t*>(dst);
        while (n > 0) {
            ssize_t got = ::pread(fd_, p, n, off_t(offset));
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

  private:
    int fd_;
    uint64_t size_;
};

}  // namespace

std::unique_ptr<ByteStream> ByteStream::FromMemory(const void* data, size_t size) {
    return std::make_unique<MemoryStream>(data, size);
}

std::unique_ptr<ByteStream> ByteStream::FromFile(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FileStream>(fd, uint64_t(st.st_size));
}

std::unique_ptr<ByteStream> ByteStream::Open(IByteBuffer* bytes, const brx::cstring& path) {
    if (bytes && bytes->GetSize() > 0)
        return FromMemory(bytes->GetData(), bytes->GetSize());
    if (!path.empty())
        return FromFile(path.c_str());
    return nullptr;
}

}  // namespace lumora
