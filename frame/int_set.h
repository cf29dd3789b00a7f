// Sets and maps keyed by 32-bit integers: the bucket is the key (as unsigned) modulo the
// bucket count; iteration in bucket order (see hash_chains.h).
#pragma once

#include <cstdint>
#include <utility>

#include "frame/hash_chains.h"

namespace lumora {

namespace detail {
struct IntKeyTraits {
    using KeyArg = int32_t;
    // The cast keeps negative keys in range: with 17 buckets, -1 becomes 4294967295 and lands in
    // bucket 0.
    static uint32_t Hash(int32_t key) { return uint32_t(key); }
    static bool Equal(int32_t stored, int32_t key) { return stored == key; }
};
}  // namespace detail

class IntSet {
  public:
    struct Node {
        explicit Node(int32_t k) : key(k) {}
        Node* next = nullptr;
        // Constant because the key decides the bucket: a changed key would make lookups miss the
        // node and send the bucket walk on from the wrong place.
        const int32_t key;
    };

  private:
    using Table = detail::HashChains<Node, detail::IntKeyTraits>;

  public:
    explicit IntSet(uint32_t buckets = 17) : table_(buckets) {}
    // Moving hands over the nodes without relocating them, so node pointers stay valid. The source
    // is left empty and makes a new table on its next insertion.
    IntSet(IntSet&&) noexcept = default;
    IntSet& operator=(IntSet&&) noexcept = default;

    // True when key was added, false when it was there already or no node could be had.
    bool Insert(int32_t key) {
        bool isNew = false;
        table_.Insert(key, &isNew);
        return isNew;
    }
    bool Contains(int32_t key) const { return table_.Find(key) != nullptr; }
    bool Remove(int32_t key) { return table_.Remove(key); }
    void Clear() { table_.Clear(); }

    size_t Count() const { return table_.Count(); }
    bool Empty() const { return table_.Count() == 0; }
    uint32_t BucketCount() const { return table_.BucketCount(); }
    bool Grows() const { return table_.Grows(); }
    // With growth off, the bucket count stays and chains just get longer. With it on, 17 buckets
    // grow when the 36th key is inserted.
    void SetGrows(bool grows) { table_.SetGrows(grows); }

    // Step past a node before removing it, since the increment reads that node's link and key.
    typename Table::Iterator begin() const { return table_.begin(); }
    typename Table::Iterator end() const { return table_.end(); }

  private:
    Table table_;
};

// Growth relinks nodes without moving them, so pointers from Insert and Find hold until the entry
// is removed or the map is cleared, assigned to or destroyed.
template <class V>
class IntMap {
  public:
    struct Node {
        template <class... Args>
        explicit Node(int32_t k, Args&&... args) : key(k), value(std::forward<Args>(args)...) {}
        Node* next = nullptr;
        const int32_t key;
        V value;
    };

  private:
    using Table = detail::HashChains<Node, detail::IntKeyTraits>;

  public:
    explicit IntMap(uint32_t buckets = 17) : table_(buckets) {}
    IntMap(IntMap&&) noexcept = default;
    IntMap& operator=(IntMap&&) noexcept = default;

    // The arguments construct the value only for a new key; an existing entry is returned with its
    // value unchanged.
    template <class... Args>
    Node* Insert(int32_t key, bool* isNew, Args&&... args) {
        return table_.Insert(key, isNew, std::forward<Args>(args)...);
    }
    template <class T>
    bool Set(int32_t key, T&& value) {
        bool isNew = false;
        // Passed as an lvalue, so a new entry gets a copy even of an rvalue, and value is still
        // intact for the assignment to an existing entry below.
        Node* n = table_.Insert(key, &isNew, value);
        if (n && !isNew)
            n->value = std::forward<T>(value);
        return n != nullptr;
    }
    V* Find(int32_t key) {
        Node* n = table_.Find(key);
        return n ? &n->value : nullptr;
    }
    const V* Find(int32_t key) const {
        const Node* n = table_.Find(key);
        return n ? &n->value : nullptr;
    }
    bool Contains(int32_t key) const { return table_.Find(key) != nullptr; }
    bool Remove(int32_t key) { return table_.Remove(key); }
    void Clear() { table_.Clear(); }

    size_t Count() const { return table_.Count(); }
    bool Empty() const { return table_.Count() == 0; }
    uint32_t BucketCount() const { return table_.BucketCount(); }

    typename Table::Iterator begin() const { return table_.begin(); }
    typename Table::Iterator end() const { return table_.end(); }

  private:
    Table table_;
};

}  // namespace lumora
