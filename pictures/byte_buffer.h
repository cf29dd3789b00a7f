// The growable byte array behind IByteBuffer: thumbnail pixels and whole files.
#pragma once

#include <cstddef>
#include <cstdint>

#include <lumora/pictures/picture_interfaces.h>
#include "frame/object.h"

namespace lumora {

class ByteBuffer final : public Object<ByteBuffer, IByteBuffer> {
  public:
    ByteBuffer() = default;

    uint32_t GetSize() override { return uint32_t(size_); }
    uint8_t* GetData() override { return data_; }
    // n < 0: E_INVALIDARG. 0 frees the memory. Shrinking keeps the memory; growing past the
    // capacity reallocates to exactly n. New bytes are not cleared. No memory: ErrorX
    // "Ary failed" (the boundary of the caller turns it into E_FAIL).
    HRESULT SetSize(int32_t n) override;

    // Replaces the contents by a copy of n bytes, growing to max(2 x capacity, n).
    void Assign(const void* bytes, size_t n);

    int32_t capacity() const { return capacity_; }

    ~ByteBuffer() override;

  private:
    void Reserve(size_t n);

    uint8_t* data_ = nullptr;
    int32_t size_ = 0;
    int32_t capacity_ = 0;
};

}  // namespace lumora
