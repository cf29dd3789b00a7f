/*
 * Serves picture bytes by offset from a block of memory or a regular file, behind one interface.
 * Open picks the source and hands the caller a stream of its own.
 */
#include "pictures/byte_stream.h"

#include <cstring>
#include <utility>

#include "brx/regular_file.h"

namespace lumora {
namespace {

class MemoryStream final : public ByteStream {
  public:
    // Keeps only the pointer, so the block must outlive the stream and stay in place; resizing a
    // ByteBuffer meanwhile may move it.
    MemoryStream(const void* data, size_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    uint64_t Size() const override { return size_; }
    const uint8_t* Memory() const override { return data_; }
    bool ReadAt(uint64_t offset, void* dst, size_t n) override {
        // The offset is tested first so that size_ - offset cannot wrap. With 10 bytes, offset 8
        // and n 4, the test 4 > 2 refuses the read.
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
    explicit FileStream(brx::RegularFile file) : file_(std::move(file)) {}
    uint64_t Size() const override { return file_.Size(); }
    bool ReadAt(uint64_t offset, void* dst, size_t n) override {
        return file_.ReadAt(offset, dst, n);
    }

  private:
    brx::RegularFile file_;
};

}  // namespace

std::unique_ptr<ByteStream> ByteStream::FromMemory(const void* data, size_t size) {
    return std::make_unique<MemoryStream>(data, size);
}

std::unique_ptr<ByteStream> ByteStream::FromFile(const char* path) {
    brx::RegularFile file;
    if (!file.Open(path))
        return nullptr;
    return std::make_unique<FileStream>(std::move(file));
}

std::unique_ptr<ByteStream> ByteStream::Open(IByteBuffer* bytes, const brx::cstring& path) {
    if (bytes && bytes->GetSize() > 0)
        return FromMemory(bytes->GetData(), bytes->GetSize());
    if (!path.empty())
        return FromFile(path.c_str());
    return nullptr;
}

}  // namespace lumora
