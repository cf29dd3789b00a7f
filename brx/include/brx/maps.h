// Hash maps from strings and from integers to untyped values, on the node pool and the
// prime bucket counts. Values are void*: owners store pointers (or small integers) and keep
// the pointed-to objects alive themselves. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "brx/api.h"
#include "brx/cstring.h"
#include "brx/mem.h"

namespace brx {

// Keys are characters and a length (a zero byte is an ordinary character), compared exactly.
class BRX_API StrMapBase {
  public:
    struct Node {
        Node* next;
        uint32_t hash;
        cstring key;
        void* value;
    };

    explicit StrMapBase(uint32_t buckets = 17);
    ~StrMapBase();
    StrMapBase(const StrMapBase&) = delete;
    StrMapBase& operator=(const StrMapBase&) = delete;

    // The node for key, or null.
    Node* FindNode(strptr key) const;
    // The value for key, or null when absent (use FindNode when null is a stored value).
    void* Find(strptr key) const;
    bool Contains(strptr key) const { return FindNode(key) != nullptr; }
    // Sets key to value, adding the key or replacing its value.
    void Add(strptr key, void* value);
    // The node for key, added with a null value when absent; *isNew says which.
    Node* AddNoValue(strptr key, bool* isNew);
    // Adds key -> value only when key is absent; an existing key keeps its value.
    // True when it added.
    bool MaybeAdd(strptr key, void* value);
    // True when the key was there.
    bool Remove(strptr key);
    void Flush();

    size_t Count() const { return count_; }
    uint32_t BucketCount() const { return uint32_t(buckets_.size()); }

    // Visits every node in bucket order; fn(const Node&).
    template <class Fn>
    void ForEach(Fn&& fn) const {
        for (Node* head : buckets_)
            for (Node* n = head; n; n = n->next) fn(static_cast<const Node&>(*n));
    }
    // Iteration in bucket order: for (auto* n = map.First(); n; n = map.Next(n)) ...
    const Node* First() const;
    const Node* Next(const Node* node) const;

  private:
    static uint32_t Hash(strptr key);
    Node** Slot(strptr key, uint32_t hash) const;
    Node* Insert(strptr key, uint32_t hash, void* value);
    void Grow();

    std::vector<Node*> buckets_;
    size_t count_ = 0;
    MemMgrBase pool_;
};

class BRX_API IntMapBase {
  public:
    struct Node {
        Node* next;
        int64_t key;
        void* value;
    };

    explicit IntMapBase(uint32_t buckets = 17);
    ~IntMapBase();
    IntMapBase(const IntMapBase&) = delete;
    IntMapBase& operator=(const IntMapBase&) = delete;

    Node* FindNode(int64_t key) const;
    // The value for key, or null when absent.
    void* Find(int64_t key) const;
    bool Contains(int64_t key) const { return FindNode(key) != nullptr; }
    // Sets key to value, adding the key or replacing its value.
    void Add(int64_t key, void* value);
    bool Remove(int64_t key);
    void Flush();

    size_t Count() const { return count_; }
    uint32_t BucketCount() const { return uint32_t(buckets_.size()); }

    // Iteration in bucket order:
    //   for (auto* n = map.First(); n; n = map.Next(n)) use(n->key, n->value);
    const Node* First() const;
    const Node* Next(const Node* node) const;

  private:
    uint32_t BucketOf(int64_t key) const;
    void Grow();

    std::vector<Node*> buckets_;
    size_t count_ = 0;
    MemMgrBase pool_;
};

}  // namespace brx
