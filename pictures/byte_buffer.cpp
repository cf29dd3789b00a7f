/*
 * Keeps the bytes in one realloc block whose size and capacity are int32_t. Growth goes through
 * Reserve, which raises past INT32_MAX; SetSize passes it the exact size, Assign at least twice
 * the old capacity.
 */
#include "pictures/byte_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "brx/error.h"

namespace lumora {

ByteBuffer::~ByteBuffer() {
    std::free(data_);
}

void ByteBuffer::Reserve(size_t n) {
    if (n > size_t(std::numeric_limits<int32_t>::max()))
        brx::ThrowError("Ary failed");
    // The result goes to data_ only after the check, because a failed realloc leaves the old block
    // allocated.
    void* p = std::realloc(data_, n);
    if (!p)
        brx::ThrowError("Ary failed");
    data_ = static_cast<uint8_t*>(p);
    capacity_ = int32_t(n);
}

HRESULT ByteBuffer::SetSize(int32_t n) {
    if (n < 0)
        return E_INVALIDARG;
    if (n == 0) {
        std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
        return S_OK;
    }
    if (n > capacity_)
        Reserve(size_t(n));
    size_ = n;
    return S_OK;
}

void ByteBuffer::Assign(const void* bytes, size_t n) {
    size_ = 0;
    if (n > size_t(capacity_))
        Reserve(std::max(2 * size_t(capacity_), n));
    if (n)
        std::memcpy(data_, bytes, n);
    size_ = int32_t(n);
}

}  // namespace lumora
