// The hash table under the typed sets and maps: buckets of singly linked nodes from a node
// pool, a prime bucket count, head insertion and iteration in bucket order.
//
// The order is part of the behaviour: callers list and save entries in the order they are
// iterated, so it must stay exactly this. A new node goes to the head of its bucket. Before a
// new node is inserted while the table grows (the default), a count above twice the bucket
// count moves the table to the next prime: every node is first unlinked onto one chain
// (walking the buckets in order, each node pushed on the chain's head), then the chain is
// re-inserted node by node at the head of the new buckets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "brx/mem.h"

namespace lumora::detail {

// Traits: `using Key` (the stored key), `using KeyArg` (the lookup form),
// `static uint32_t Hash(KeyArg)`, `static bool Equal(const Key&, KeyArg)`.
// Node: `Node* next; Key key;` and optionally a value, constructed from (key, values...).
template <class Node, class Traits>
class HashChains {
  public:
    using KeyArg = typename Traits::KeyArg;

    explicit HashChains(uint32_t buckets) : minBuckets_(buckets) {}
    ~HashChains() { Clear(); }
    HashChains(const HashChains&) = delete;
    HashChains& operator=(const HashChains&) = delete;
    HashChains(HashChains&& other) noexcept { Take(other); }
    HashChains& operator=(HashChains&& other) noexcept {
        if (this != &other) {
            Clear();
            Take(other);
        }
        return *this;
    }

    Node* Find(KeyArg key) const {
        if (buckets_.empty())
            return nullptr;
        for (Node* n = buckets_[Traits::Hash(key) % BucketCount()]; n; n = n->next)
            if (Traits::Equal(n->key, key))
                return n;
        return nullptr;
    }

    // The node for key, made when absent (*isNew says which). Null when no node could be
    // had from the pool: nothing was inserted.
    template <class... Values>
    Node* Insert(KeyArg key, bool* isNew, Values&&... values) {
        if (isNew)
            *isNew = false;
        if (Node* n = Find(key))
            return n;
        Prepare();
        if (grows_ && count_ > 2 * size_t(BucketCount()))
            Grow();
        void* raw = pool_->New();
        if (!raw)
            return nullptr;
        Node* n;
        try {
            n = new (raw) Node(key, std::forward<Values>(values)...);
        } catch (...) {
            pool_->Delete(raw);
            throw;
        }
        Node*& head = buckets_[Traits::Hash(key) % BucketCount()];
        n->next = head;
        head = n;
        ++count_;
        if (isNew)
            *isNew = true;
        return n;
    }

    bool Remove(KeyArg key) {
        if (buckets_.empty())
            return false;
        for (Node** link = &buckets_[Traits::Hash(key) % BucketCount()]; *link;
             link = &(*link)->next) {
            Node* n = *link;
            if (!Traits::Equal(n->key, key))
                continue;
            *link = n->next;
            --count_;
            Destroy(n);
            return true;
        }
        return false;
    }

    // Empties the table; the bucket count stays.
    void Clear() {
        for (Node*& head : buckets_) {
            for (Node* n = head; n;) {
                Node* next = n->next;
                Destroy(n);
                n = next;
            }
            head = nullptr;
        }
        count_ = 0;
        if (pool_)
            pool_->FreeAll();
    }

    size_t Count() const { return count_; }
    // The current number of buckets (the first prime at or above the requested one until the
    // first insertion makes the table).
    uint32_t BucketCount() const {
        return buckets_.empty() ? brx::FindHashPrime(minBuckets_) : uint32_t(buckets_.size());
    }
    bool Grows() const { return grows_; }
    void SetGrows(bool grows) { grows_ = grows; }

    // Bucket-order walk: for (auto* n = t.First(); n; n = t.Next(n)) ...
    Node* First() const { return FirstFrom(0); }
    Node* Next(const Node* n) const {
        if (n->next)
            return n->next;
        return FirstFrom(size_t(Traits::Hash(n->key) % BucketCount()) + 1);
    }

    class Iterator {
      public:
        Iterator(const HashChains* t, Node* n) : table_(t), node_(n) {}
        Node& operator*() const { return *node_; }
        Node* operator->() const { return node_; }
        Iterator& operator++() {
            node_ = table_->Next(node_);
            return *this;
        }
        bool operator==(const Iterator& o) const { return node_ == o.node_; }

      private:
        const HashChains* table_;
        Node* node_;
    };
    Iterator begin() const { return Iterator(this, First()); }
    Iterator end() const { return Iterator(this, nullptr); }

  private:
    Node* FirstFrom(size_t bucket) const {
        for (; bucket < buckets_.size(); ++bucket)
            if (buckets_[bucket])
                return buckets_[bucket];
        return nullptr;
    }

    // The bucket array and the pool are made on first insertion (and again after a move).
    void Prepare() {
        if (!pool_)
            pool_ = std::make_unique<brx::MemMgrBase>(sizeof(Node), 32);
        if (buckets_.empty())
            buckets_.assign(brx::FindHashPrime(minBuckets_), nullptr);
    }

    void Grow() {
        uint32_t next = brx::FindNextHashPrime(BucketCount());
        if (next == BucketCount())
            return;
        std::vector<Node*> fresh(next, nullptr);  // before any node is unlinked
        Node* chain = nullptr;
        for (Node*& head : buckets_) {
            for (Node* n = head; n;) {
                Node* following = n->next;
                n->next = chain;
                chain = n;
                n = following;
            }
            head = nullptr;
        }
        buckets_.swap(fresh);
        while (chain) {
            Node* following = chain->next;
            Node*& head = buckets_[Traits::Hash(chain->key) % next];
            chain->next = head;
            head = chain;
            chain = following;
        }
    }

    void Destroy(Node* n) {
        n->~Node();
        pool_->Delete(n);
    }

    void Take(HashChains& other) noexcept {
        buckets_ = std::move(other.buckets_);
        pool_ = std::move(other.pool_);
        count_ = std::exchange(other.count_, 0);
        grows_ = other.grows_;
        minBuckets_ = other.minBuckets_;
        other.buckets_.clear();
    }

    std::vector<Node*> buckets_;
    std::unique_ptr<brx::MemMgrBase> pool_;
    size_t count_ = 0;
    bool grows_ = true;
    uint32_t minBuckets_;
};

}  // namespace lumora::detail
