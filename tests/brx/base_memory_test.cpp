/*
 * Checks the allocation layer: checked malloc and realloc that raise an error on exhaustion, a
 * pool that carves fixed-size nodes out of blocks, and the table of primes used as hash sizes.
 * Sizes that cannot be satisfied are requested on purpose, which relies on the sanitizer option
 * set here to get null instead of an abort. The pool tests track handed-out pointers in a set to
 * prove that live nodes are distinct.
 */
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "brx/error.h"
#include "brx/mem.h"

// Under AddressSanitizer an impossible allocation must answer null, as the C library does,
// so that the checked functions can report it.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

bool IsPrime(uint32_t n) {
    if (n < 2)
        return false;
    // The divisor is 64 bits wide because d * d can pass the 32-bit range: for n near 2^32 the
    // loop reaches 65536, whose square would wrap to 0 and keep the loop going.
    for (uint64_t d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

TEST(CheckedAllocation, AllocatesAndGrowsKeepingContents) {
    char* p = static_cast<char*>(brx::malloc_chk(16));
    std::memcpy(p, "0123456789abcdef", 16);
    p = static_cast<char*>(brx::realloc_chk(p, 1 << 20));
    EXPECT_EQ(std::memcmp(p, "0123456789abcdef", 16), 0);
    brx::free_chk(p);
    // The C library may answer a zero-size request with null; the checked version must still
    // return a block, as null would look like failure.
    void* zero = brx::malloc_chk(0);
    EXPECT_NE(zero, nullptr);
    brx::free_chk(zero);
    brx::free_chk(nullptr);
}

TEST(CheckedAllocation, ExhaustionRaisesAndKeepsTheOldBlock) {
    // Beyond any address space.
    const size_t huge = std::numeric_limits<size_t>::max() / 2;
    try {
        brx::malloc_chk(huge);
        FAIL() << "no error";
    } catch (const brx::ErrorX& e) {
        EXPECT_NE(e.message().view().find("Out of memory"), std::string_view::npos);
    }
    char* p = static_cast<char*>(brx::malloc_chk(4));
    std::memcpy(p, "keep", 4);
    // The failed call has not released or moved the block, so p still owns it and is freed below.
    EXPECT_THROW(brx::realloc_chk(p, huge), brx::ErrorX);
    EXPECT_EQ(std::memcmp(p, "keep", 4), 0);
    brx::free_chk(p);
}

TEST(NodePool, HandsOutDistinctAlignedNodesAndReusesFreedOnes) {
    brx::MemMgrBase pool(3, 4);  // smaller than a pointer: rounded up
    EXPECT_GE(pool.NodeSize(), sizeof(void*));
    std::set<void*> seen;
    std::vector<void*> nodes;
    for (int i = 0; i < 10; ++i) {  // spans three blocks
        void* n = pool.New();
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(n) % alignof(std::max_align_t), 0u);
        EXPECT_TRUE(seen.insert(n).second);
        // Filling the node would overwrite a neighbour or pool bookkeeping if the stated size were
        // larger than the real one.
        std::memset(n, 0xAB, pool.NodeSize());  // the whole node is ours (ASan checks)
        nodes.push_back(n);
    }
    EXPECT_EQ(pool.InUse(), 10u);
    pool.Delete(nodes[3]);
    pool.Delete(nullptr);
    EXPECT_EQ(pool.InUse(), 9u);
    // The same pointer returns, so nodes again lists ten live nodes and the loop below frees each
    // exactly once.
    EXPECT_EQ(pool.New(), nodes[3]);  // the freed node comes back first
    for (void* n : nodes) pool.Delete(n);
    EXPECT_EQ(pool.InUse(), 0u);
    pool.FreeAll();
    EXPECT_NE(pool.New(), nullptr);  // usable again after FreeAll
}

TEST(NodePool, ReserveAvoidsLaterAllocation) {
    brx::MemMgrBase pool(24);
    EXPECT_EQ(pool.NodesPerBlock(), 32u);
    pool.Reserve(40);
    // The reserved nodes come from at most two blocks carved in one go: all of them are
    // available without failure and distinct.
    std::set<void*> seen;
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(seen.insert(pool.New()).second);
    EXPECT_EQ(pool.InUse(), 40u);
}

TEST(NodePool, ImpossibleNodeSizeGivesNoNode) {
    // 32 nodes of an eighth of the size range need about four times what size_t can express, so
    // the block size must be checked before multiplying. New answers null, whereas Reserve raises.
    brx::MemMgrBase pool(std::numeric_limits<size_t>::max() / 8, 32);
    EXPECT_EQ(pool.New(), nullptr);
    EXPECT_THROW(pool.Reserve(1), brx::ErrorX);
}

TEST(HashPrimes, TableIsPrimeAndRoughlyDoubling) {
    uint32_t p = brx::FindHashPrime(0);
    EXPECT_TRUE(IsPrime(p));
    int steps = 0;
    // The last prime is its own successor, which ends the walk.
    for (;;) {
        uint32_t next = brx::FindNextHashPrime(p);
        if (next == p)
            break;
        EXPECT_TRUE(IsPrime(next)) << next;
        EXPECT_GT(next, p);
        // Multiplied in 64 bits, since three times a prime above 1431655765 does not fit in 32.
        EXPECT_LE(next, uint64_t(p) * 3) << "too large a step after " << p;
        p = next;
        ++steps;
    }
    EXPECT_EQ(p, 2147483647u);
    EXPECT_GT(steps, 20);
}

TEST(HashPrimes, Lookups) {
    struct Case {
        uint32_t n, smallestAtLeast, nextAfter;
    };
    // The first lookup accepts n itself and the second must go beyond it: 17 gives 17 and 37,
    // while 18 gives 37 for both. Past the end of the table both stay at the last prime.
    constexpr Case cases[] = {
        {0, 3, 3},
        {3, 3, 7},
        {4, 7, 7},
        {17, 17, 37},
        {18, 37, 37},
        {2147483647u, 2147483647u, 2147483647u},
        {4000000000u, 2147483647u, 2147483647u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(brx::FindHashPrime(c.n), c.smallestAtLeast);
        EXPECT_EQ(brx::FindNextHashPrime(c.n), c.nextAfter);
    }
}

}  // namespace
