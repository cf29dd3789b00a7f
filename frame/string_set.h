// Sets and maps keyed by strings, iterated in bucket order (see hash_chains.h).
//
//   StringSet: case-insensitive (file and key names), no values.
//   StringMap<V>: case-sensitive, a value per key.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "brx/cstring.h"
#include "frame/hash_chains.h"
#include "frame/string_hash.h"

namespace lumora {

class StringSet {
  public:
    struct Node {
        explicit Node(std::string_view k) : key(k) {}
        Node* next = nullptr;
        const brx::cstring key;
    };

  private:
    struct Traits {
        using KeyArg = std::string_view;
        static uint32_t Hash(std::string_view key) { return HashNoCase(key); }
        static bool Equal(const brx::cstring& stored, std::string_view key) {
            return stored.length() == key.size() &&
                   brx::strptr(stored).CompareNoCase(brx::strptr(key)) == 0;
        }
    };
    using Table = detail::HashChains<Node, Traits>;

  public:
    explicit StringSet(uint32_t buckets = 17) : table_(buckets) {}
    StringSet(StringSet&&) noexcept = default;
    StringSet& operator=(StringSet&&) noexcept = default;

    // The node holding key, added when absent (*isNew tells which); null when no node could
    // be had, and then nothing was added. An existing key keeps the spelling it was added with.
    Node* Insert(std::string_view key, bool* isNew = nullptr) { return table_.Insert(key, isNew); }
    bool Contains(std::string_view key) const { return table_.Find(key) != nullptr; }
    const Node* Find(std::string_view key) const { return table_.Find(key); }
    bool Remove(std::string_view key) { return table_.Remove(key); }
    void Clear() { table_.Clear(); }
    // Makes this set hold the keys of other (and nothing else).
    void CopyFrom(const StringSet& other) {
        if (&other == this)
            return;
        Clear();
        for (const Node* n = other.First(); n; n = other.Next(n)) Insert(n->key);
    }

    size_t Count() const { return table_.Count(); }
    bool Empty() const { return table_.Count() == 0; }
    uint32_t BucketCount() const { return table_.BucketCount(); }
    // Whether insertions may grow the bucket count (they do unless switched off).
    bool Grows() const { return table_.Grows(); }
    void SetGrows(bool grows) { table_.SetGrows(grows); }

    typename Table::Iterator begin() const { return table_.begin(); }
    typename Table::Iterator end() const { return table_.end(); }
    const Node* First() const { return table_.First(); }
    const Node* Next(const Node* n) const { return table_.Next(n); }

  private:
    Table table_;
};

template <class V>
class StringMap {
  public:
    struct Node {
        template <class... Args>
        explicit Node(std::string_view k, Args&&... args)
            : key(k), value(std::forward<Args>(args)...) {}
        Node* next = nullptr;
        const brx::cstring key;
        V value;
    };

  private:
    struct Traits {
        using KeyArg = std::string_view;
        static uint32_t Hash(std::string_view key) { return HashExact(key); }
        static bool Equal(const brx::cstring& stored, std::string_view key) {
            return stored.length() == key.size() && stored.view() == key;
        }
    };
    using Table = detail::HashChains<Node, Traits>;

  public:
    explicit StringMap(uint32_t buckets = 17) : table_(buckets) {}
    StringMap(StringMap&&) noexcept = default;
    StringMap& operator=(StringMap&&) noexcept = default;

    // The node for key, added with a value made from args when absent (*isNew tells which);
    // an existing key keeps its value. Null when no node could be had.
    template <class... Args>
    Node* Insert(std::string_view key, bool* isNew, Args&&... args) {
        return table_.Insert(key, isNew, std::forward<Args>(args)...);
    }
    // Sets key to value, adding the key when absent. False when no node could be had.
    template <class T>
    bool Set(std::string_view key, T&& value) {
        bool isNew = false;
        Node* n = table_.Insert(key, &isNew, value);
        if (n && !isNew)
            n->value = std::forward<T>(value);
        return n != nullptr;
    }
    V* Find(std::string_view key) {
        Node* n = table_.Find(key);
        return n ? &n->value : nullptr;
    }
    const V* Find(std::string_view key) const {
        const Node* n = table_.Find(key);
        return n ? &n->value : nullptr;
    }
    bool Contains(std::string_view key) const { return table_.Find(key) != nullptr; }
    bool Remove(std::string_view key) { return table_.Remove(key); }
    void Clear() { table_.Clear(); }

    size_t Count() const { return table_.Count(); }
    bool Empty() const { return table_.Count() == 0; }
    uint32_t BucketCount() const { return table_.BucketCount(); }
    bool Grows() const { return table_.Grows(); }
    void SetGrows(bool grows) { table_.SetGrows(grows); }

    typename Table::Iterator begin() const { return table_.begin(); }
    typename Table::Iterator end() const { return table_.end(); }
    Node* First() const { return table_.First(); }
    Node* Next(const Node* n) const { return table_.Next(n); }

  private:
    Table table_;
};

}  // namespace lumora
