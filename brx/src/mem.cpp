/*
 * Provides checked heap allocation, a pool of equal-sized nodes and the primes used as hash table
 * sizes. The pool carves nodes out of malloc'ed blocks and chains the free ones through their own
 * first bytes, so New and Delete only move the top of that list. Blocks are linked through their
 * headers and go back to the heap together in FreeAll. New reports failure by returning null,
 * while Reserve and the checked functions throw.
 */
#include "brx/mem.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "brx/error.h"

namespace brx {

namespace {

[[noreturn]] void OutOfMemory(size_t size) {
    cstring msg;
    msg.Format("Out of memory allocating %zu bytes", size);
    ThrowError(msg);
}

constexpr size_t kAlign = alignof(std::max_align_t);

// Integer division drops the remainder: 20 rounded to 16 is 35 / 16 * 16 = 32.
size_t RoundUp(size_t n, size_t to) {
    return (n + to - 1) / to * to;
}

// Primes, each a little more than twice the one before.
constexpr uint32_t kPrimes[] = {
    3u,        7u,         17u,        37u,        79u,         163u,        331u,      673u,
    1361u,     2729u,      5471u,      10949u,     21911u,      43853u,      87719u,    175447u,
    350899u,   701819u,    1403641u,   2807303u,   5614657u,    11229331u,   22458671u, 44917381u,
    89834777u, 179669557u, 359339171u, 718678369u, 1437356741u, 2147483647u,
};

}  // namespace

void* malloc_chk(size_t size) {
    // malloc(0) may return null without having failed, so at least one byte is requested.
    void* p = std::malloc(size ? size : 1);
    if (!p)
        OutOfMemory(size);
    return p;
}

void* realloc_chk(void* p, size_t size) {
    void* q = std::realloc(p, size ? size : 1);
    if (!q)
        OutOfMemory(size);  // p is still valid and owned by the caller
    return q;
}

void free_chk(void* p) {
    std::free(p);
}

// Block layout: a header word (the next block) padded to kAlign, then the nodes.
MemMgrBase::MemMgrBase(size_t nodeSize, size_t nodesPerBlock)
    : nodeSize_(RoundUp(std::max(nodeSize, sizeof(void*)), kAlign)),
      nodesPerBlock_(nodesPerBlock ? nodesPerBlock : 1) {}

MemMgrBase::~MemMgrBase() {
    FreeAll();
}

bool MemMgrBase::AddBlock() noexcept {
    size_t header = RoundUp(sizeof(void*), kAlign);
    // Dividing instead of multiplying keeps the test itself from overflowing; past it, the size
    // computed below fits in size_t.
    if (nodesPerBlock_ > (SIZE_MAX - header) / nodeSize_)
        return false;
    char* block = static_cast<char*>(std::malloc(header + nodeSize_ * nodesPerBlock_));
    if (!block)
        return false;
    *reinterpret_cast<void**>(block) = blocks_;
    blocks_ = block;
    // Thread the new nodes onto the free list, first node on top.
    for (size_t i = nodesPerBlock_; i-- > 0;) {
        char* node = block + header + i * nodeSize_;
        *reinterpret_cast<void**>(node) = freeList_;
        freeList_ = node;
    }
    freeCount_ += nodesPerBlock_;
    return true;
}

void* MemMgrBase::New() noexcept {
    if (!freeList_ && !AddBlock())
        return nullptr;
    void* node = freeList_;
    // The first bytes of a free node hold the link to the next one, so the caller gets memory with
    // leftover content.
    freeList_ = *static_cast<void**>(node);
    --freeCount_;
    ++inUse_;
    return node;
}

// The link overwrites the start of the node, so any object in it must be destroyed beforehand. The
// node must come from this pool.
void MemMgrBase::Delete(void* node) noexcept {
    if (!node)
        return;
    *static_cast<void**>(node) = freeList_;
    freeList_ = node;
    ++freeCount_;
    --inUse_;
}

void MemMgrBase::Reserve(size_t n) {
    // Counts free nodes, not those in use; blocks added before a failure stay in the pool.
    while (freeCount_ < n) {
        if (!AddBlock())
            OutOfMemory(nodeSize_ * nodesPerBlock_);
    }
}

void MemMgrBase::FreeAll() noexcept {
    while (blocks_) {
        // The link lies inside the block, so it is read before the block is freed.
        void* next = *static_cast<void**>(blocks_);
        std::free(blocks_);
        blocks_ = next;
    }
    freeList_ = nullptr;
    freeCount_ = 0;
    inUse_ = 0;
}

// Picks the smallest listed prime not below n, so 20 gives 37; beyond the end of the table it
// gives the last prime.
uint32_t FindHashPrime(uint32_t n) {
    for (uint32_t p : kPrimes)
        if (p >= n)
            return p;
    return kPrimes[std::size(kPrimes) - 1];
}

// Strictly greater, except that the last prime returns itself, which the maps' Grow takes as the
// sign to stop.
uint32_t FindNextHashPrime(uint32_t p) {
    for (uint32_t q : kPrimes)
        if (q > p)
            return q;
    return kPrimes[std::size(kPrimes) - 1];
}

}  // namespace brx
