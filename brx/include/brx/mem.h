// Checked allocation, the fixed-size node pool and the hash-table prime sizes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brx/api.h"

namespace brx {

// malloc/realloc/free that raise ErrorX ("Out of memory allocating N bytes") instead of
// answering null. A size of 0 still gives a distinct pointer; free_chk(nullptr) does nothing.
BRX_API void* malloc_chk(size_t size);
BRX_API void* realloc_chk(void* p, size_t size);
BRX_API void free_chk(void* p);

// A pool of fixed-size nodes carved from blocks of nodesPerBlock nodes. Freed nodes are kept
// for reuse; all memory goes back when the pool is destroyed or FreeAll is called. Nodes are
// aligned for any type. Not thread-safe: the owner serialises access.
class BRX_API MemMgrBase {
  public:
    explicit MemMgrBase(size_t nodeSize, size_t nodesPerBlock = 32);
    ~MemMgrBase();
    MemMgrBase(const MemMgrBase&) = delete;
    MemMgrBase& operator=(const MemMgrBase&) = delete;

    // An uninitialised node, or null when memory is exhausted (callers then insert nothing).
    void* New() noexcept;
    // Gives a node from New back to the pool; null is ignored.
    void Delete(void* node) noexcept;
    // Makes sure at least n nodes can be handed out without another allocation; raises
    // ErrorX when memory is exhausted.
    void Reserve(size_t n);
    // Releases every block; every node handed out becomes invalid.
    void FreeAll() noexcept;

    size_t NodeSize() const { return nodeSize_; }
    size_t NodesPerBlock() const { return nodesPerBlock_; }
    // Nodes handed out and not yet deleted.
    size_t InUse() const { return inUse_; }

  private:
    bool AddBlock() noexcept;

    size_t nodeSize_;
    size_t nodesPerBlock_;
    void* blocks_ = nullptr;    // singly linked through each block's header
    void* freeList_ = nullptr;  // singly linked through the first word of each free node
    size_t freeCount_ = 0;
    size_t inUse_ = 0;
};

// Bucket counts for hash tables: a fixed table of primes, each roughly twice the one before
// (3, 7, 17, 37, 79, ..., 2147483647).
// The smallest table prime >= n (the largest one when n is beyond it).
BRX_API uint32_t FindHashPrime(uint32_t n);
// The next larger table prime after p (p itself when p is the largest).
BRX_API uint32_t FindNextHashPrime(uint32_t p);

}  // namespace brx
