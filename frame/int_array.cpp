/*
 * Keeps a growable run of 32-bit integers, either owned or borrowed from the caller, and sorts
 * such runs in place. Append, Reserve and Resize get their room from GrowFor, which leaves new
 * slots unset for its callers to fill. Sort and RemoveAt rewrite the current block directly, so on
 * borrowed storage they change the lender's data. SortIntegers uses insertion sort for short runs
 * and otherwise quicksort, which hands over to heap sort when its splits go too deep.
 */
#include <lumora/frame/int_array.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "brx/mem.h"

namespace lumora {

IntArray::IntArray(const IntArray& other) {
    if (other.count_ == 0)
        return;
    GrowFor(other.count_);
    std::memcpy(data_, other.data_, other.count_ * sizeof(int32_t));
    count_ = other.count_;
}

IntArray& IntArray::operator=(const IntArray& other) {
    if (this != &other) {
        // The copy is complete before the move assignment clears the old contents.
        IntArray copy(other);
        *this = std::move(copy);
    }
    return *this;
}

IntArray::IntArray(IntArray&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      count_(std::exchange(other.count_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

IntArray& IntArray::operator=(IntArray&& other) noexcept {
    if (this != &other) {
        Clear();
        data_ = std::exchange(other.data_, nullptr);
        count_ = std::exchange(other.count_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

// The caller's memory must outlive its use here. A null data gives an empty array whatever count
// says.
void IntArray::Borrow(int32_t* data, size_t count) {
    Clear();
    data_ = data;
    count_ = data ? count : 0;
}

void IntArray::GrowFor(size_t needed) {
    if (needed <= capacity_)
        return;
    // Doubling keeps repeated appends cheap: from empty, the capacity goes 1, 2, 4, 8.
    size_t capacity = std::max(capacity_ * 2, needed);
    if (Borrowed()) {
        auto* own = static_cast<int32_t*>(brx::malloc_chk(capacity * sizeof(int32_t)));
        std::memcpy(own, data_, count_ * sizeof(int32_t));
        data_ = own;
    } else {
        data_ = static_cast<int32_t*>(brx::realloc_chk(data_, capacity * sizeof(int32_t)));
    }
    capacity_ = capacity;
}

void IntArray::Append(int32_t value) {
    GrowFor(count_ + 1);
    data_[count_++] = value;
}

void IntArray::Reserve(size_t n) {
    GrowFor(n);
}

void IntArray::Resize(size_t n) {
    GrowFor(n);
    // Slots past the old count may hold leftovers, also after an earlier shrink, so they are
    // zeroed.
    if (n > count_)
        std::memset(data_ + count_, 0, (n - count_) * sizeof(int32_t));
    count_ = n;
}

void IntArray::Sort() {
    SortIntegers(data_, count_);
}

ptrdiff_t IntArray::Find(int32_t value) const {
    for (size_t i = 0; i < count_; ++i)
        if (data_[i] == value)
            return ptrdiff_t(i);
    return -1;
}

bool IntArray::RemoveAt(size_t index) {
    if (index >= count_)
        return false;
    // The check above keeps count_ - index - 1 from wrapping; for the last entry it is 0 and
    // nothing moves.
    std::memmove(data_ + index, data_ + index + 1, (count_ - index - 1) * sizeof(int32_t));
    --count_;
    return true;
}

namespace {

constexpr size_t kInsertionSortBelow = 20;
constexpr int kDepthBudget = 70;

void InsertionSort(int32_t* a, size_t n) {
    for (size_t i = 1; i < n; ++i) {
        int32_t v = a[i];
        size_t j = i;
        for (; j > 0 && a[j - 1] > v; --j) a[j] = a[j - 1];
        a[j] = v;
    }
}

void SiftDown(int32_t* a, size_t root, size_t n) {
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= n)
            return;
        if (child + 1 < n && a[child + 1] > a[child])
            ++child;
        if (a[root] >= a[child])
            return;
        std::swap(a[root], a[child]);
        root = child;
    }
}

void HeapSort(int32_t* a, size_t n) {
    // Starts at the last element that has a child: for n = 20 that is index 9, whose child is 19.
    for (size_t i = n / 2; i-- > 0;) SiftDown(a, i, n);
    for (size_t end = n; end-- > 1;) {
        std::swap(a[0], a[end]);
        SiftDown(a, 0, end);
    }
}

// For 5, 1, 3 the first swap gives 1, 5, 3, the second 1, 3, 5, and the larger of the first two is
// 3.
int32_t MedianOfThree(int32_t x, int32_t y, int32_t z) {
    if (x > y)
        std::swap(x, y);
    if (y > z)
        std::swap(y, z);
    return std::max(x, y);
}

void QuickSort(int32_t* a, size_t n, int depth) {
    while (n >= kInsertionSortBelow) {
        // Each split uses up one unit, so bad pivots cannot lead to quadratic time.
        if (depth-- == 0) {
            HeapSort(a, n);
            return;
        }
        // As a median, the pivot has another sample at least as large at 0 or n / 2 when it comes
        // from the end. So i first stops by n / 2, a swap follows, and both sides end up
        // non-empty.
        int32_t pivot = MedianOfThree(a[0], a[n / 2], a[n - 1]);
        // Hoare partition: [0, j] <= pivot <= [j + 1, n).
        size_t i = 0;
        size_t j = n - 1;
        for (;;) {
            while (a[i] < pivot) ++i;
            while (a[j] > pivot) --j;
            if (i >= j)
                break;
            std::swap(a[i], a[j]);
            ++i;
            --j;
        }
        size_t left = j + 1;
        // Recurse into the smaller side, loop on the larger: the stack stays shallow.
        if (left < n - left) {
            QuickSort(a, left, depth);
            a += left;
            n -= left;
        } else {
            QuickSort(a + left, n - left, depth);
            n = left;
        }
    }
    InsertionSort(a, n);
}

}  // namespace

void SortIntegers(int32_t* data, size_t count) {
    if (count < 2)
        return;
    if (count < kInsertionSortBelow) {
        InsertionSort(data, count);
        return;
    }
    QuickSort(data, count, kDepthBudget);
}

}  // namespace lumora
