/*
 * Implements two chained hash maps to void pointers, one keyed by strings and one by 64-bit
 * integers. Nodes come from a memory pool and hang in singly linked chains from a vector of
 * buckets whose size is a prime. An insertion first enlarges that vector if the chains have grown
 * long, then puts the node at the head of its chain. Value pointers are stored as given, and
 * nothing here frees what they point to. Iteration goes bucket by bucket, so its order does not
 * follow the insertions.
 */
#include "brx/maps.h"

#include <cstring>
#include <new>

#include "brx/error.h"

namespace brx {

namespace {

// The walks both maps share over their chains of nodes, bucket by bucket.
template <class Node, class Free>
void FreeChains(std::vector<Node*>& buckets, Free free) {
    // The head is taken by reference, so each bucket is null once its chain is freed and the map
    // can be used again.
    for (Node*& head : buckets) {
        while (head) {
            Node* n = head;
            head = n->next;
            free(n);
        }
    }
}

template <class Node>
const Node* FirstNode(const std::vector<Node*>& buckets) {
    for (Node* head : buckets)
        if (head)
            return head;
    return nullptr;
}

// The node after `node`, whose bucket is `bucket`.
template <class Node>
const Node* NextNode(const std::vector<Node*>& buckets, const Node* node, size_t bucket) {
    if (node->next)
        return node->next;
    for (size_t b = bucket + 1; b < buckets.size(); ++b)
        if (buckets[b])
            return buckets[b];
    return nullptr;
}

}  // namespace

namespace {

// Grow once the chains average more than two nodes.
bool NeedsGrowth(size_t count, size_t buckets) {
    // Callers pass the count including the new entry: with 7 buckets the 14th entry still fits and
    // the 15th makes the map grow.
    return count > 2 * buckets;
}

[[noreturn]] void NoNode() {
    ThrowError("Out of memory adding a map entry");
}

}  // namespace

// ---- StrMapBase

StrMapBase::StrMapBase(uint32_t buckets)
    : buckets_(FindHashPrime(buckets ? buckets : 1), nullptr), pool_(sizeof(Node)) {}

StrMapBase::~StrMapBase() {
    Flush();
}

// Multiplies by 33 and adds each byte as a signed value, wrapping at 32 bits: "ab" gives 97 * 33 +
// 98 = 3299. The explicit signed char gives bytes above 127 the same hash whether plain char is
// signed or not.
uint32_t StrMapBase::Hash(strptr key) {
    uint32_t h = 0;
    for (size_t i = 0; i < key.len; ++i)
        h = h * 33u + uint32_t(int32_t(static_cast<signed char>(key.ptr[i])));
    return h;
}

// Returns the address of the link that points to the matching node, or of the null link that ends
// the chain. Remove can therefore unlink a node by writing through it, with no special case for
// the head of a bucket.
StrMapBase::Node** StrMapBase::Slot(strptr key, uint32_t hash) const {
    Node** slot = const_cast<Node**>(&buckets_[hash % buckets_.size()]);
    for (; *slot; slot = &(*slot)->next) {
        const Node* n = *slot;
        // The stored hash and the length rule out most other keys before the bytes are compared.
        // An empty key skips memcmp, as its pointer may be null.
        if (n->hash == hash && n->key.length() == key.len &&
            (key.len == 0 || std::memcmp(n->key.c_str(), key.ptr, key.len) == 0))
            break;
    }
    return slot;
}

StrMapBase::Node* StrMapBase::FindNode(strptr key) const {
    return *Slot(key, Hash(key));
}

// A null result means either a missing key or a stored null value.
void* StrMapBase::Find(strptr key) const {
    Node* n = FindNode(key);
    return n ? n->value : nullptr;
}

void StrMapBase::Grow() {
    uint32_t next = FindNextHashPrime(uint32_t(buckets_.size()));
    // At the largest prime there is nothing bigger to move to; the map keeps working with longer
    // chains.
    if (next <= buckets_.size())
        return;
    // Allocated before any node is touched, so a failure here leaves the map as it was. The loop
    // below only relinks nodes, so their addresses survive the growth.
    std::vector<Node*> fresh(next, nullptr);
    for (Node* head : buckets_) {
        while (head) {
            Node* n = head;
            head = n->next;
            Node*& b = fresh[n->hash % next];
            n->next = b;
            b = n;
        }
    }
    buckets_.swap(fresh);
}

// The caller must have found the key absent, since no duplicate check is made here.
StrMapBase::Node* StrMapBase::Insert(strptr key, uint32_t hash, void* value) {
    if (NeedsGrowth(count_ + 1, buckets_.size()))
        Grow();
    void* mem = pool_.New();
    if (!mem)
        NoNode();
    Node* n;
    try {
        n = new (mem) Node{nullptr, hash, cstring(key.ptr ? key.ptr : "", key.len), value};
    } catch (...) {
        // Copying the key may throw; the raw node then goes back to the pool, and neither chain
        // nor count has changed.
        pool_.Delete(mem);
        throw;
    }
    // The bucket is picked after Grow, because the hash may map to another one in the enlarged
    // vector.
    Node*& b = buckets_[hash % buckets_.size()];
    n->next = b;
    b = n;
    ++count_;
    return n;
}

void StrMapBase::Add(strptr key, void* value) {
    uint32_t h = Hash(key);
    if (Node* n = *Slot(key, h))
        n->value = value;
    else
        Insert(key, h, value);
}

// Gives a new node a null value and leaves the value of an existing one alone; isNew may be null.
StrMapBase::Node* StrMapBase::AddNoValue(strptr key, bool* isNew) {
    uint32_t h = Hash(key);
    Node* n = *Slot(key, h);
    bool added = n == nullptr;
    if (added)
        n = Insert(key, h, nullptr);
    if (isNew)
        *isNew = added;
    return n;
}

bool StrMapBase::MaybeAdd(strptr key, void* value) {
    uint32_t h = Hash(key);
    if (*Slot(key, h))
        return false;
    Insert(key, h, value);
    return true;
}

bool StrMapBase::Remove(strptr key) {
    Node** slot = Slot(key, Hash(key));
    Node* n = *slot;
    if (!n)
        return false;
    *slot = n->next;
    // The pool handles raw memory only, so the node's key has to be destroyed by hand first.
    n->~Node();
    pool_.Delete(n);
    --count_;
    return true;
}

void StrMapBase::Flush() {
    FreeChains(buckets_, [this](Node* n) {
        n->~Node();
        pool_.Delete(n);
    });
    count_ = 0;
}

const StrMapBase::Node* StrMapBase::First() const {
    return FirstNode(buckets_);
}

// Reads the link and hash of the given node, so that node must still be in the map: fetch the next
// node before removing the current one.
const StrMapBase::Node* StrMapBase::Next(const Node* node) const {
    return NextNode(buckets_, node, node->hash % buckets_.size());
}

// ---- IntMapBase

IntMapBase::IntMapBase(uint32_t buckets)
    : buckets_(FindHashPrime(buckets ? buckets : 1), nullptr), pool_(sizeof(Node)) {}

IntMapBase::~IntMapBase() {
    Flush();
}

// A negative key is taken modulo 2^64, which keeps the index in range: with 7 buckets, key -1
// falls in bucket 1.
uint32_t IntMapBase::BucketOf(int64_t key) const {
    return uint32_t(uint64_t(key) % buckets_.size());
}

IntMapBase::Node* IntMapBase::FindNode(int64_t key) const {
    for (Node* n = buckets_[BucketOf(key)]; n; n = n->next)
        if (n->key == key)
            return n;
    return nullptr;
}

void* IntMapBase::Find(int64_t key) const {
    Node* n = FindNode(key);
    return n ? n->value : nullptr;
}

void IntMapBase::Grow() {
    uint32_t next = FindNextHashPrime(uint32_t(buckets_.size()));
    if (next <= buckets_.size())
        return;
    std::vector<Node*> fresh(next, nullptr);
    for (Node* head : buckets_) {
        while (head) {
            Node* n = head;
            head = n->next;
            Node*& b = fresh[uint64_t(n->key) % next];
            n->next = b;
            b = n;
        }
    }
    buckets_.swap(fresh);
}

void IntMapBase::Add(int64_t key, void* value) {
    if (Node* n = FindNode(key)) {
        n->value = value;
        return;
    }
    if (NeedsGrowth(count_ + 1, buckets_.size()))
        Grow();
    void* mem = pool_.New();
    if (!mem)
        NoNode();
    Node*& b = buckets_[BucketOf(key)];
    // The initializer reads the old head from b before the assignment replaces it, which links the
    // new node in front.
    b = new (mem) Node{b, key, value};
    ++count_;
}

bool IntMapBase::Remove(int64_t key) {
    for (Node** slot = &buckets_[BucketOf(key)]; *slot; slot = &(*slot)->next) {
        Node* n = *slot;
        if (n->key != key)
            continue;
        *slot = n->next;
        pool_.Delete(n);
        --count_;
        return true;
    }
    return false;
}

void IntMapBase::Flush() {
    FreeChains(buckets_, [this](Node* n) { pool_.Delete(n); });
    count_ = 0;
}

const IntMapBase::Node* IntMapBase::First() const {
    return FirstNode(buckets_);
}

const IntMapBase::Node* IntMapBase::Next(const Node* node) const {
    return NextNode(buckets_, node, BucketOf(node->key));
}

}  // namespace brx
