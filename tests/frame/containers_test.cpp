// The typed containers: hashes, head insertion and bucket-order iteration, the growth rule,
// integer arrays with borrowed storage and the sort, interface arrays and holding pointers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "frame/containers.h"
#include "frame/string_hash.h"
#include "support/probe_object.h"

namespace lumora {
namespace {

using test::IProbe;
using test::Probe;

// The hash as a plain reading of its rule, in 64-bit arithmetic reduced modulo 2^32.
uint32_t ReferenceHash(const std::string& key, bool foldCase) {
    uint64_t h = 0;
    for (char c : key) {
        if (foldCase && c >= 'A' && c <= 'Z')
            c = char(c + 32);
        h = (h * 33 + uint64_t(int64_t(static_cast<signed char>(c)))) & 0xffffffffu;
    }
    return uint32_t(h);
}

TEST(StringHash, FollowsTheRule) {
    struct Case {
        std::string key;
        uint32_t exact;
        uint32_t noCase;
    } const cases[] = {
        {"", 0, 0},
        {"a", 97, 97},
        {"A", 65, 97},
        {"ab", 97 * 33 + 98, 97 * 33 + 98},
        {"[@", 91 * 33 + 64, 91 * 33 + 64},      // the neighbours of 'A'..'Z' are not folded
        {"\xe9", uint32_t(-23), uint32_t(-23)},  // bytes are signed characters
        {"\xe9z", uint32_t(-23 * 33 + 122), uint32_t(-23 * 33 + 122)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(HashExact(c.key), c.exact);
        EXPECT_EQ(HashNoCase(c.key), c.noCase);
    }
    // Long keys wrap at 32 bits.
    std::string path = "C:\\Program Files\\Quillon\\Tessary\\Hardware\\MasterCameraList.dat";
    EXPECT_EQ(HashExact(path), ReferenceHash(path, false));
    EXPECT_EQ(HashNoCase(path), ReferenceHash(path, true));
    EXPECT_NE(HashExact(path), HashNoCase(path));
}

TEST(StringSet, IgnoresCase) {
    StringSet set;
    bool isNew = false;
    const StringSet::Node* node = set.Insert("/STUDIO/PICTURES/IMG_0001.JPG", &isNew);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(isNew);
    EXPECT_TRUE(set.Contains("/studio/pictures/img_0001.jpg"));
    EXPECT_FALSE(set.Contains("/studio/pictures/img_0002.jpg"));
    EXPECT_EQ(set.Insert("/Studio/Pictures/Img_0001.jpg", &isNew), node);
    EXPECT_FALSE(isNew);
    EXPECT_EQ(node->key, "/STUDIO/PICTURES/IMG_0001.JPG");  // the first spelling stays
    EXPECT_EQ(set.Count(), 1u);
    EXPECT_TRUE(set.Remove("/studio/PICTURES/img_0001.jpg"));
    EXPECT_FALSE(set.Contains("/STUDIO/PICTURES/IMG_0001.JPG"));
    EXPECT_TRUE(set.Empty());
}

TEST(StringSet, CopyFromHoldsExactlyTheOtherKeys) {
    StringSet a, b;
    for (const char* k : {"one", "Two", "three"}) a.Insert(k);
    b.Insert("stale");
    b.CopyFrom(a);
    EXPECT_EQ(b.Count(), 3u);
    EXPECT_TRUE(b.Contains("TWO"));
    EXPECT_FALSE(b.Contains("stale"));
    b.CopyFrom(b);
    EXPECT_EQ(b.Count(), 3u);
}

TEST(StringMap, IsCaseSensitiveAndKeepsValues) {
    StringMap<int> map;
    EXPECT_TRUE(map.Set("Key", 1));
    EXPECT_TRUE(map.Set("key", 2));
    EXPECT_TRUE(map.Set(std::string_view("ke\0y", 4), 3));  // a zero byte is part of the key
    EXPECT_EQ(map.Count(), 3u);
    EXPECT_EQ(*map.Find("Key"), 1);
    EXPECT_EQ(*map.Find("key"), 2);
    EXPECT_EQ(*map.Find(std::string_view("ke\0y", 4)), 3);
    EXPECT_EQ(map.Find("KEY"), nullptr);
    EXPECT_EQ(map.Find("ke"), nullptr);
    EXPECT_TRUE(map.Set("Key", 10));  // replaces
    EXPECT_EQ(*map.Find("Key"), 10);
    bool isNew = true;
    EXPECT_EQ(map.Insert("Key", &isNew, 99)->value, 10);  // Insert keeps an existing value
    EXPECT_FALSE(isNew);
    EXPECT_TRUE(map.Remove("key"));
    EXPECT_FALSE(map.Remove("key"));
    EXPECT_EQ(map.Count(), 2u);
}

TEST(StringMap, HoldsValuesThatOwnResources) {
    StringMap<std::string> map(3);
    for (int i = 0; i < 50; ++i) map.Set(std::to_string(i), std::string(100, char('a' + i % 26)));
    EXPECT_EQ(map.Count(), 50u);
    EXPECT_EQ(*map.Find("27"), std::string(100, 'b'));
    StringMap<std::string> moved(std::move(map));
    EXPECT_EQ(moved.Count(), 50u);
    EXPECT_EQ(map.Count(), 0u);
    map.Set("again", "usable after the move");
    EXPECT_EQ(*map.Find("again"), "usable after the move");
}

template <class Set>
std::vector<int32_t> Keys(const Set& set) {
    std::vector<int32_t> keys;
    for (const auto& node : set) keys.push_back(node.key);
    return keys;
}

TEST(IntSet, IteratesInBucketOrderWithNewestFirst) {
    IntSet set(7);
    ASSERT_EQ(set.BucketCount(), 7u);
    for (int32_t k : {1, 8, 2, 15, -1}) EXPECT_TRUE(set.Insert(k));
    EXPECT_FALSE(set.Insert(8));
    // -1 is 4294967295 unsigned, which is 3 modulo 7.
    EXPECT_EQ(Keys(set), (std::vector<int32_t>{15, 8, 1, 2, -1}));
    EXPECT_TRUE(set.Remove(8));
    EXPECT_FALSE(set.Remove(8));
    EXPECT_EQ(Keys(set), (std::vector<int32_t>{15, 1, 2, -1}));
    set.Clear();
    EXPECT_TRUE(set.Empty());
    EXPECT_EQ(set.begin(), set.end());
    EXPECT_TRUE(set.Insert(8));
    EXPECT_EQ(Keys(set), (std::vector<int32_t>{8}));
}

TEST(IntSet, GrowsOnlyWhenTheCountExceedsTwiceTheBuckets) {
    IntSet set(3);
    for (int32_t k = 0; k < 6; ++k) set.Insert(k);
    // The insertion at count 2b does not grow ...
    set.Insert(6);
    EXPECT_EQ(set.Count(), 7u);
    EXPECT_EQ(set.BucketCount(), 3u);
    // ... an existing key inserts nothing ...
    set.Insert(6);
    EXPECT_EQ(set.BucketCount(), 3u);
    // ... the one at count 2b + 1 moves to the next prime first.
    set.Insert(7);
    EXPECT_EQ(set.BucketCount(), 7u);
    for (int32_t k = 0; k < 8; ++k) EXPECT_TRUE(set.Contains(k)) << k;
    // Without the grow flag the table keeps its size.
    IntSet fixed(3);
    fixed.SetGrows(false);
    for (int32_t k = 0; k < 100; ++k) fixed.Insert(k);
    EXPECT_EQ(fixed.BucketCount(), 3u);
    EXPECT_EQ(fixed.Count(), 100u);
}

TEST(IntSet, GrowthRelinksInTheFixedOrder) {
    // Seven keys that share one bucket after growing to 7 but spread over 3 buckets before.
    IntSet set(3);
    for (int32_t k : {0, 7, 14, 21, 28, 35, 42}) set.Insert(k);
    EXPECT_EQ(Keys(set), (std::vector<int32_t>{42, 21, 0, 28, 7, 35, 14}));
    set.Insert(49);
    ASSERT_EQ(set.BucketCount(), 7u);
    // Gathered by pushing each node, bucket by bucket, on one chain (14 35 7 28 0 21 42),
    // then re-inserted at the head one by one; 49 comes last, at the head.
    EXPECT_EQ(Keys(set), (std::vector<int32_t>{49, 42, 21, 0, 28, 7, 35, 14}));
}

TEST(StringSet, GrowsAtTheSameCountAsTheOtherTables) {
    StringSet set(3);
    for (int i = 0; i < 7; ++i) set.Insert("key" + std::to_string(i));
    EXPECT_EQ(set.BucketCount(), 3u);
    set.Insert("KEY0");  // already there in another case: no insertion, no growth
    EXPECT_EQ(set.BucketCount(), 3u);
    set.Insert("key7");
    EXPECT_EQ(set.BucketCount(), 7u);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(set.Contains("KEY" + std::to_string(i)));
}

TEST(IntMap, MapsKeysToValues) {
    IntMap<std::string> map;
    map.Set(-5, "minus five");
    map.Set(17, "seventeen");  // same bucket as 0 with 17 buckets
    map.Set(0, "zero");
    EXPECT_EQ(*map.Find(-5), "minus five");
    EXPECT_EQ(map.Find(1), nullptr);
    EXPECT_EQ(Keys(map).front(), 0);  // bucket 0, newest first
    map.Set(0, "nought");
    EXPECT_EQ(*map.Find(0), "nought");
    EXPECT_TRUE(map.Remove(17));
    EXPECT_EQ(map.Count(), 2u);
}

TEST(IntArray, GrowsToTwiceTheCapacityOrTheNeededCount) {
    IntArray a;
    std::vector<size_t> capacities;
    for (int32_t i = 0; i < 9; ++i) {
        a.Append(i);
        capacities.push_back(a.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<size_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    a.Reserve(40);  // more than twice 16
    EXPECT_EQ(a.Capacity(), 40u);
    a.Resize(41);
    EXPECT_EQ(a.Capacity(), 80u);
    EXPECT_EQ(a[40], 0);
    EXPECT_EQ(a[8], 8);
}

TEST(IntArray, FindAndRemoveAt) {
    IntArray a;
    for (int32_t v : {5, 3, 5, 9}) a.Append(v);
    EXPECT_EQ(a.Find(5), 0);
    EXPECT_EQ(a.Find(9), 3);
    EXPECT_EQ(a.Find(4), -1);
    EXPECT_FALSE(a.RemoveAt(4));
    EXPECT_TRUE(a.RemoveAt(0));
    EXPECT_EQ(std::vector<int32_t>(a.begin(), a.end()), (std::vector<int32_t>{3, 5, 9}));
    EXPECT_TRUE(a.RemoveAt(2));
    EXPECT_TRUE(a.RemoveAt(0));
    EXPECT_EQ(std::vector<int32_t>(a.begin(), a.end()), (std::vector<int32_t>{5}));
    a.Clear();
    EXPECT_EQ(a.Find(5), -1);
    EXPECT_FALSE(a.RemoveAt(0));
}

TEST(IntArray, BorrowedStorageIsNeverFreedOrChangedByClearing) {
    int32_t storage[4] = {4, 3, 2, 1};
    IntArray a;
    a.Borrow(storage, 4);
    EXPECT_TRUE(a.Borrowed());
    EXPECT_EQ(a.data(), storage);
    EXPECT_EQ(a.Find(2), 2);
    a.Clear();
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(std::vector<int32_t>(storage, storage + 4), (std::vector<int32_t>{4, 3, 2, 1}));

    // Growing copies into storage of the array's own and leaves the borrowed one alone.
    a.Borrow(storage, 4);
    a.Append(0);
    EXPECT_FALSE(a.Borrowed());
    EXPECT_NE(a.data(), storage);
    a.Sort();
    EXPECT_EQ(std::vector<int32_t>(a.begin(), a.end()), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(storage[0], 4);
}

std::vector<int32_t> Pattern(const std::string& kind, size_t n, std::mt19937& rng) {
    std::vector<int32_t> v(n);
    if (kind == "random") {
        std::uniform_int_distribution<int32_t> d(INT32_MIN, INT32_MAX);
        for (auto& x : v) x = d(rng);
    } else if (kind == "few distinct") {
        std::uniform_int_distribution<int32_t> d(-2, 2);
        for (auto& x : v) x = d(rng);
    } else if (kind == "ascending") {
        std::iota(v.begin(), v.end(), -int32_t(n / 2));
    } else if (kind == "descending") {
        std::iota(v.rbegin(), v.rend(), 0);
    } else if (kind == "equal") {
        std::fill(v.begin(), v.end(), 7);
    } else if (kind == "organ pipe") {
        for (size_t i = 0; i < n; ++i) v[i] = int32_t(std::min(i, n - 1 - i));
    } else if (kind == "sawtooth") {
        for (size_t i = 0; i < n; ++i) v[i] = int32_t(i % 5);
    }
    return v;
}

TEST(IntArray, SortsAscendingForEverySizeAndShape) {
    std::mt19937 rng(20001222);
    // Around the switch from insertion sort (below 20) and large enough for deep recursion.
    const size_t sizes[] = {0, 1, 2, 3, 19, 20, 21, 64, 1000, 50000};
    const char* shapes[] = {"random", "few distinct", "ascending", "descending",
                            "equal",  "organ pipe",   "sawtooth"};
    for (size_t n : sizes) {
        for (const char* shape : shapes) {
            SCOPED_TRACE(std::string(shape) + " " + std::to_string(n));
            std::vector<int32_t> values = Pattern(shape, n, rng);
            IntArray a;
            for (int32_t v : values) a.Append(v);
            a.Sort();
            std::sort(values.begin(), values.end());
            ASSERT_EQ(std::vector<int32_t>(a.begin(), a.end()), values);
        }
    }
}

// A sequence built against median-of-three pivots (Musser's "median-of-3 killer"): the
// partitions stay lopsided, so the depth budget runs out and heap sort finishes the job.
TEST(IntArray, SortsInputThatDefeatsTheMedianOfThree) {
    const size_t k = 4096;
    std::vector<int32_t> values(2 * k);
    for (size_t i = 1; i <= k; ++i) {
        values[i - 1] = int32_t(i % 2 ? i : k + i - 1);
        values[k + i - 1] = int32_t(2 * i);
    }
    std::vector<int32_t> expected = values;
    std::sort(expected.begin(), expected.end());
    SortIntegers(values.data(), values.size());
    EXPECT_EQ(values, expected);
}

// Interface arrays and holding pointers, observed through the probes' counts.
TEST(InterfaceArray, HoldsOneReferencePerEntry) {
    bool gone[3] = {};
    IProbe* probes[3];
    for (int i = 0; i < 3; ++i) probes[i] = MakeObject<Probe>(i, &gone[i]);
    {
        InterfaceArray<IProbe> list;
        for (IProbe* p : probes) list.Append(p);
        list.Append(nullptr);
        list.AppendAdopted(probes[2]);  // the caller's own reference goes to the list
        EXPECT_EQ(list.Count(), 5u);
        EXPECT_EQ(static_cast<Probe*>(probes[0])->RefCount(), 2);
        EXPECT_EQ(static_cast<Probe*>(probes[2])->RefCount(), 2);
        probes[0]->Release();
        probes[1]->Release();

        list.Resize(3);  // drops the adopted entry and the null
        EXPECT_EQ(static_cast<Probe*>(probes[2])->RefCount(), 1);
        EXPECT_TRUE(list.RemoveAt(0));
        EXPECT_TRUE(gone[0]);
        EXPECT_EQ(list.Find(probes[1]), 0);
        list.Set(0, probes[2]);  // replaces probe 1, its last reference
        EXPECT_TRUE(gone[1]);
        list.Set(0, probes[2]);  // the same again: nothing changes
        EXPECT_EQ(static_cast<Probe*>(probes[2])->RefCount(), 2);
    }
    EXPECT_TRUE(gone[2]);  // destroying the list released the rest
}

TEST(InterfaceArray, BorrowedArrayIsOnlyForgotten) {
    bool gone = false;
    IProbe* probe = MakeObject<Probe>(1, &gone);
    IProbe* storage[2] = {probe, nullptr};
    InterfaceArray<IProbe> list;
    list.Borrow(storage, 2);
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(storage[0], probe);
    EXPECT_EQ(static_cast<Probe*>(probe)->RefCount(), 1);
    // Growing a borrowed array makes the entries its own, with references of its own.
    list.Borrow(storage, 2);
    list.Append(nullptr);
    EXPECT_FALSE(list.Borrowed());
    EXPECT_EQ(static_cast<Probe*>(probe)->RefCount(), 2);
    list.Clear();
    EXPECT_FALSE(gone);
    probe->Release();
    EXPECT_TRUE(gone);
}

TEST(ComPtr, AddsTheNewReferenceBeforeReleasingTheOld) {
    // The holder is the only owner of the probe it holds: releasing the holder first would
    // destroy the probe being assigned.
    class Holder final : public Object<Holder, test::ISide> {
      public:
        explicit Holder(IUnknown* held) : held_(held) {}
        int32_t Side() override { return 0; }
        ComPtr<IUnknown> held_;
    };
    bool gone = false;
    auto* probe = new Probe(3, &gone);
    auto* holder = MakeObject<Holder>(probe->Identity());
    ComPtr<IUnknown> p = ComPtr<IUnknown>::Adopt(holder->Identity());
    IUnknown* inner = holder->held_.get();
    p = inner;
    EXPECT_FALSE(gone);
    EXPECT_EQ(probe->RefCount(), 1);
    p = inner;  // the same pointer: no change
    EXPECT_EQ(probe->RefCount(), 1);
    p = p;
    EXPECT_EQ(probe->RefCount(), 1);
    p = nullptr;
    EXPECT_TRUE(gone);
}

// The hand-overs of references between a ComPtr and raw out-parameters keep the count: a
// reference taken over is released once, one handed out is the caller's.
TEST(ComPtr, AttachDetachAndCopyKeepTheCount) {
    bool destroyed = false;
    auto* probe = MakeObject<Probe>(3, &destroyed);
    {
        ComPtr<IProbe> held;
        held.Attach(probe);  // takes over the creator's reference
        EXPECT_EQ(probe->RefCount(), 1);
        probe->AddRef();
        held.Attach(probe);  // the same object again: the reference held before is dropped
        EXPECT_EQ(probe->RefCount(), 1);
        IProbe* out = nullptr;
        held.CopyTo(&out);
        EXPECT_EQ(out, probe);
        EXPECT_EQ(probe->RefCount(), 2);
        auto again = ComPtr<IProbe>::Adopt(out);
        IProbe* detached = again.Detach();
        EXPECT_FALSE(again);
        EXPECT_EQ(probe->RefCount(), 2);
        detached->Release();
    }
    EXPECT_TRUE(destroyed);
}

TEST(ComPtr, CopyMoveAdoptDetachAndOut) {
    bool gone = false;
    IProbe* probe = MakeObject<Probe>(4, &gone);
    auto count = [&] { return static_cast<Probe*>(probe)->RefCount(); };
    {
        ComPtr<IProbe> a(probe);  // a reference of its own
        EXPECT_EQ(count(), 2);
        ComPtr<IProbe> b = a;
        EXPECT_EQ(count(), 3);
        ComPtr<IProbe> c = std::move(b);
        EXPECT_EQ(count(), 3);
        EXPECT_FALSE(b);
        EXPECT_EQ(c->Value(), 4);
        IProbe* detached = c.Detach();
        EXPECT_EQ(count(), 3);
        ComPtr<IProbe> d = ComPtr<IProbe>::Adopt(detached);
        EXPECT_EQ(count(), 3);
        // Out() lets go of what it holds before a callee stores a new reference.
        void** out = d.OutVoid();
        EXPECT_EQ(count(), 2);
        EXPECT_EQ(probe->QueryInterface(IProbe::IID, out), S_OK);
        EXPECT_EQ(d, probe);
        EXPECT_EQ(count(), 3);
    }
    EXPECT_EQ(count(), 1);
    probe->Release();
    EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace lumora
