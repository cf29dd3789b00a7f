// A growable array of interface pointers that holds one reference per non-null entry.
// Storage grows as IntArray's does. Clearing releases every non-null entry, shrinking
// releases the dropped ones; an array over borrowed storage (Borrow) never releases or frees
// anything: clearing it only forgets the storage.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "brx/mem.h"

namespace lumora {

template <class I>
class InterfaceArray {
  public:
    InterfaceArray() = default;
    ~InterfaceArray() { Clear(); }
    InterfaceArray(const InterfaceArray&) = delete;
    InterfaceArray& operator=(const InterfaceArray&) = delete;
    InterfaceArray(InterfaceArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          count_(std::exchange(other.count_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    InterfaceArray& operator=(InterfaceArray&& other) noexcept {
        if (this != &other) {
            Clear();
            data_ = std::exchange(other.data_, nullptr);
            count_ = std::exchange(other.count_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }

    // Uses `count` entries at data without owning them or their references.
    void Borrow(I** data, size_t count) {
        Clear();
        data_ = data;
        count_ = data ? count : 0;
    }
    bool Borrowed() const { return data_ && capacity_ == 0; }

    // Appends p with a reference of the array's own.
    void Append(I* p) {
        GrowFor(count_ + 1);
        if (p)
            p->AddRef();
        data_[count_++] = p;
    }
    // Appends p, taking over a reference the caller owns.
    void AppendAdopted(I* p) {
        try {
            GrowFor(count_ + 1);
        } catch (...) {
            if (p)
                p->Release();
            throw;
        }
        data_[count_++] = p;
    }
    // Replaces the entry at i (holding-pointer rules: the new one is added first).
    void Set(size_t i, I* p) {
        I* old = data_[i];
        if (old == p)
            return;
        if (Borrowed()) {
            data_[i] = p;
            return;
        }
        if (p)
            p->AddRef();
        data_[i] = p;
        if (old)
            old->Release();
    }
    // The index of the first entry equal to p, or -1.
    ptrdiff_t Find(const I* p) const {
        for (size_t i = 0; i < count_; ++i)
            if (data_[i] == p)
                return ptrdiff_t(i);
        return -1;
    }
    // Removes the entry at index (released), moving later ones down; false when outside.
    bool RemoveAt(size_t index) {
        if (index >= count_)
            return false;
        I* dropped = data_[index];
        std::memmove(data_ + index, data_ + index + 1, (count_ - index - 1) * sizeof(I*));
        --count_;
        if (dropped && !Borrowed())
            dropped->Release();
        return true;
    }
    // Grows with null entries, or shrinks releasing the dropped entries (last first).
    void Resize(size_t n) {
        if (n >= count_) {
            GrowFor(n);
            std::fill(data_ + count_, data_ + n, nullptr);
            count_ = n;
            return;
        }
        while (count_ > n) {
            I* dropped = data_[--count_];
            if (dropped && !Borrowed())
                dropped->Release();
        }
    }
    // Releases every non-null entry and frees the storage; borrowed storage is forgotten.
    void Clear() {
        bool borrowed = Borrowed();
        I** data = std::exchange(data_, nullptr);
        size_t count = std::exchange(count_, 0);
        capacity_ = 0;
        if (borrowed)
            return;
        // Detached first: a Release that reaches back into this array finds it empty.
        for (size_t i = 0; i < count; ++i)
            if (data[i])
                data[i]->Release();
        brx::free_chk(data);
    }

    size_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    size_t Capacity() const { return capacity_; }
    I* operator[](size_t i) const { return data_[i]; }
    I** data() const { return data_; }
    I* const* begin() const { return data_; }
    I* const* end() const { return data_ + count_; }

  private:
    void GrowFor(size_t needed) {
        if (needed <= capacity_)
            return;
        size_t capacity = std::max(capacity_ * 2, needed);
        if (Borrowed()) {
            // The borrowed entries become owned ones: each gets a reference of the array's.
            auto* own = static_cast<I**>(brx::malloc_chk(capacity * sizeof(I*)));
            std::memcpy(own, data_, count_ * sizeof(I*));
            for (size_t i = 0; i < count_; ++i)
                if (own[i])
                    own[i]->AddRef();
            data_ = own;
        } else {
            data_ = static_cast<I**>(brx::realloc_chk(data_, capacity * sizeof(I*)));
        }
        capacity_ = capacity;
    }

    I** data_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
};

}  // namespace lumora
