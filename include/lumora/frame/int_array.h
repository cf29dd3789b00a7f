// A growable array of 32-bit integers. Storage comes from the core library's checked
// allocation and grows to the larger of twice the capacity and the count needed.
//
// An array can borrow storage it does not own (Borrow: a data pointer with capacity 0). A
// borrowed array reads and writes that storage in place but never frees it: clearing only
// forgets it, and the first growth copies the elements into storage of the array's own.
//
// A host frees an array the library hands out (ICameraProperties::GetPropertyIds) with
// delete: destruction and Clear are defined here, over the core library's free, so that a
// program linking libbrxcore.so alone has them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brx/mem.h"

namespace lumora {

class IntArray {
  public:
    IntArray() = default;
    ~IntArray() { Clear(); }
    IntArray(const IntArray& other);
    IntArray& operator=(const IntArray& other);
    IntArray(IntArray&& other) noexcept;
    IntArray& operator=(IntArray&& other) noexcept;

    // Forgets (or frees) the current storage and uses `count` integers at data, unowned.
    void Borrow(int32_t* data, size_t count);
    bool Borrowed() const { return data_ && capacity_ == 0; }

    void Append(int32_t value);
    // Makes room for at least n elements.
    void Reserve(size_t n);
    // New elements are 0.
    void Resize(size_t n);
    // Ascending.
    void Sort();
    // The index of the first element equal to value, or -1.
    ptrdiff_t Find(int32_t value) const;
    // Removes the element at index, moving the later ones down; false when index is outside.
    bool RemoveAt(size_t index);
    // No elements; owned storage is freed, borrowed storage is forgotten untouched.
    void Clear() {
        if (!Borrowed())
            brx::free_chk(data_);
        data_ = nullptr;
        count_ = 0;
        capacity_ = 0;
    }

    size_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    size_t Capacity() const { return capacity_; }
    int32_t* data() { return data_; }
    const int32_t* data() const { return data_; }
    int32_t& operator[](size_t i) { return data_[i]; }
    int32_t operator[](size_t i) const { return data_[i]; }
    int32_t* begin() { return data_; }
    int32_t* end() { return data_ + count_; }
    const int32_t* begin() const { return data_; }
    const int32_t* end() const { return data_ + count_; }

  private:
    void GrowFor(size_t needed);

    int32_t* data_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
};

// The sort behind IntArray::Sort, for any span of integers: insertion sort below 20
// elements, otherwise quicksort on the median of first, middle and last with a budget of 70
// levels, heap sort for what is left when the budget runs out.
void SortIntegers(int32_t* data, size_t count);

}  // namespace lumora
