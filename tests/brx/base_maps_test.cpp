/*
 * Exercises a string-keyed and an integer-keyed hash map that hold untyped pointers. Each map is
 * driven by hand-picked keys and then by a larger mix of operations mirrored into a std::map. The
 * mirror serves as the expected answer for lookups, counts and iteration, so each change to the
 * map under test has to be repeated in it. The bigger tests start from a size hint of 1 so that
 * the table has to cope with many more entries than it was created for.
 */
#include <cstdint>
#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "brx/maps.h"

namespace {

// Packs a small integer into a pointer that is compared but not dereferenced. V(0) would be null,
// which Find also returns for an absent key, so the stored numbers start at 1.
void* V(intptr_t v) {
    return reinterpret_cast<void*>(v);
}

TEST(StrMap, AddFindReplaceRemove) {
    brx::StrMapBase m;
    m.Add("Kodak", V(1));
    m.Add("kodak", V(2));  // exact compare: a different key
    EXPECT_EQ(m.Count(), 2u);
    EXPECT_EQ(m.Find("Kodak"), V(1));
    EXPECT_EQ(m.Find("kodak"), V(2));
    EXPECT_EQ(m.Find("KODAK"), nullptr);
    m.Add("Kodak", V(3));
    EXPECT_EQ(m.Count(), 2u);
    EXPECT_EQ(m.Find("Kodak"), V(3));
    EXPECT_TRUE(m.Remove("Kodak"));
    EXPECT_FALSE(m.Remove("Kodak"));
    EXPECT_FALSE(m.Contains("Kodak"));
    EXPECT_EQ(m.Count(), 1u);
}

TEST(StrMap, KeysAreCharactersAndLength) {
    brx::StrMapBase m;
    const char raw[] = "ab\0cd";
    // The explicit length carries the key past its embedded zero: five characters here, against
    // two for "ab" on the next line.
    m.Add(brx::strptr(raw, 5), V(5));
    m.Add(brx::strptr(raw, 2), V(2));
    m.Add(brx::strptr(raw, 0), V(9));  // the empty key is a key
    EXPECT_EQ(m.Find(brx::strptr(raw, 5)), V(5));
    EXPECT_EQ(m.Find("ab"), V(2));
    EXPECT_EQ(m.Find(""), V(9));
    // Three characters, "ab" plus the zero byte, form a third key that was not added, so a prefix
    // of one key and an extension of another both miss.
    EXPECT_EQ(m.Find(brx::strptr(raw, 3)), nullptr);
    EXPECT_EQ(m.Count(), 3u);
}

TEST(StrMap, MaybeAddKeepsTheFirstValue) {
    brx::StrMapBase m;
    EXPECT_TRUE(m.MaybeAdd("Kodak DCS7XX Camera", nullptr));  // null values are values
    EXPECT_FALSE(m.MaybeAdd("Kodak DCS7XX Camera", V(7)));
    // Find returns null for a missing key and for a stored null alike; only the node tells them
    // apart.
    ASSERT_NE(m.FindNode("Kodak DCS7XX Camera"), nullptr);
    EXPECT_EQ(m.FindNode("Kodak DCS7XX Camera")->value, nullptr);
    EXPECT_EQ(m.Count(), 1u);
}

TEST(StrMap, AddNoValueTellsWhetherTheKeyIsNew) {
    brx::StrMapBase m;
    bool isNew = false;
    brx::StrMapBase::Node* n = m.AddNoValue("x", &isNew);
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(isNew);
    EXPECT_EQ(n->value, nullptr);
    n->value = V(4);
    // The second call returns the existing node and leaves its value alone, so the 4 stored
    // through the pointer is still found below.
    EXPECT_EQ(m.AddNoValue("x", &isNew), n);
    EXPECT_FALSE(isNew);
    EXPECT_EQ(m.Find("x"), V(4));
    EXPECT_EQ(n->key, "x");
}

// Against std::map as a reference, through growth, removals and a flush.
TEST(StrMap, AgreesWithAReferenceThroughGrowth) {
    brx::StrMapBase m(1);
    std::map<std::string, intptr_t> ref;
    std::mt19937 rng(7);
    uint32_t firstBuckets = m.BucketCount();
    for (int i = 0; i < 5000; ++i) {
        std::string key = "k" + std::to_string(rng() % 2000);
        switch (rng() % 3) {
            case 0:
            case 1:
                // i + 1 keeps the value from being null, so a lost entry cannot pass for a stored
                // one.
                m.Add(key, V(i + 1));
                ref[key] = i + 1;
                break;
            default:
                EXPECT_EQ(m.Remove(key), ref.erase(key) == 1);
        }
    }
    EXPECT_GT(m.BucketCount(), firstBuckets);
    // Growth has to keep the average chain at two nodes or fewer.
    EXPECT_LE(m.Count(), 2u * m.BucketCount());
    ASSERT_EQ(m.Count(), ref.size());
    for (auto& [k, v] : ref) EXPECT_EQ(m.Find(k), V(v)) << k;

    std::map<std::string, intptr_t> seen;
    for (auto* n = m.First(); n; n = m.Next(n))
        seen[std::string(n->key.view())] = reinterpret_cast<intptr_t>(n->value);
    EXPECT_EQ(seen, ref);
    // Assigning into seen would hide a node visited twice, so the ForEach visits are counted as
    // well.
    size_t visited = 0;
    m.ForEach([&](const brx::StrMapBase::Node&) { ++visited; });
    EXPECT_EQ(visited, ref.size());

    m.Flush();
    EXPECT_EQ(m.Count(), 0u);
    EXPECT_EQ(m.First(), nullptr);
    EXPECT_EQ(m.Find(ref.begin()->first), nullptr);
    m.Add("again", V(1));
    EXPECT_EQ(m.Find("again"), V(1));
}

TEST(IntMap, AddFindReplaceRemoveIterate) {
    brx::IntMapBase m(1);
    std::map<int64_t, intptr_t> ref;
    // Zero, a negative key, both ends of the range and a key above 32 bits. 0, 37 and 74 leave the
    // same remainder modulo 37, so they collide in a table that reduces keys that way.
    const int64_t keys[] = {0, 1, -1, 37, 74, INT64_MIN, INT64_MAX, 1ll << 40};
    for (int round = 0; round < 2; ++round)
        for (int64_t k : keys) {
            // The mask keeps values small and the added 1 keeps them non-null: INT64_MIN gives 0 +
            // 0 + 1 = 1 in the first round. The second round replaces each value without adding an
            // entry.
            m.Add(k, V(intptr_t(k & 0xffff) + round + 1));
            ref[k] = intptr_t(k & 0xffff) + round + 1;
        }
    // Multiples of 17 up to 5083. Only 0 is already present, so the count becomes 8 + 299 = 307.
    for (int i = 0; i < 300; ++i) {
        m.Add(i * 17, V(i + 1));
        ref[i * 17] = i + 1;
    }
    EXPECT_EQ(m.Count(), ref.size());
    for (auto& [k, v] : ref) EXPECT_EQ(m.Find(k), V(v)) << k;
    EXPECT_FALSE(m.Contains(5));
    EXPECT_TRUE(m.Remove(INT64_MIN));
    EXPECT_FALSE(m.Remove(INT64_MIN));
    ref.erase(INT64_MIN);

    std::map<int64_t, intptr_t> seen;
    for (auto* n = m.First(); n; n = m.Next(n)) seen[n->key] = reinterpret_cast<intptr_t>(n->value);
    EXPECT_EQ(seen, ref);

    m.Flush();
    EXPECT_EQ(m.Count(), 0u);
    EXPECT_EQ(m.First(), nullptr);
}

}  // namespace
