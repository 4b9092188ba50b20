/*
 * Tests a set that keeps its items in one dense sequence, searches it linearly while small and
 * through an index above 32 items. Removal fills the hole with the last item, so a position holds
 * only until the next removal. The tests check positions across the switch in both directions,
 * compare a long random run with std::unordered_set, and make allocations fail inside add to see
 * that the set stays unchanged.
 */
#include "qd_base/core_set.h"

#include <gtest/gtest.h>

#include "qd_base/testing/allocation/core_allocation_counter.h"

#include <new>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

template <class T>
std::vector<T> items_of(const CoreSet<T>& set) {
    return std::vector<T>(set.begin(), set.end());
}

TEST(SetTest, InsertionOrderNoRepetitionAndRemovalMovesLastIntoHole) {
    CoreSet<int> set;
    for (int v : {10, 20, 30, 40, 50}) EXPECT_TRUE(set.add(v));
    EXPECT_FALSE(set.add(30));
    EXPECT_EQ(items_of(set), (std::vector<int>{10, 20, 30, 40, 50}));

    // 20 sat at position 1, so the last item, 50, moves there and the others keep their places.
    EXPECT_TRUE(set.remove(20));
    EXPECT_EQ(items_of(set), (std::vector<int>{10, 50, 30, 40}));
    EXPECT_TRUE(set.remove(40));  // the last item: nothing moves
    EXPECT_EQ(items_of(set), (std::vector<int>{10, 50, 30}));
    EXPECT_FALSE(set.remove(40));
    EXPECT_EQ(set.find(30), 2u);
    EXPECT_EQ(set.find(99), 0xFFFFFFFFu);
    EXPECT_EQ(set[1], 50);
    set.remove_all();
    EXPECT_TRUE(set.is_empty());
    EXPECT_EQ(set.find(10), 0xFFFFFFFFu);
}

// Linear up to 32 items, indexed above; positions stay right across the
// switch and after removals that move the last item.
TEST(SetTest, IndexFromThe33rdItemWithPositionsKept) {
    CoreSet<CoreString> set;
    for (int i = 0; i < 32; ++i) set.add(CoreString(std::to_string(i).c_str()));
    EXPECT_FALSE(set.has_index());
    set.add("32");
    EXPECT_TRUE(set.has_index());
    for (int i = 0; i <= 32; ++i) EXPECT_EQ(set.find(CoreString(std::to_string(i).c_str())), uint32_t(i));

    EXPECT_TRUE(set.remove("5"));  // "32" moves to position 5
    // The count is back to 32, so the index is dropped again and the finds below search linearly.
    EXPECT_FALSE(set.has_index());
    EXPECT_TRUE(set[5] == "32");
    EXPECT_EQ(set.find("32"), 5u);
    EXPECT_EQ(set.find("5"), 0xFFFFFFFFu);
}

TEST(SetTest, RandomisedAgainstUnorderedSet) {
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 random(99);
    CoreSet<uint32_t> set;
    std::unordered_set<uint32_t> reference;
    // The targets cross 32 several times both ways and end at zero, so the index is made, grown
    // and dropped repeatedly.
    for (uint32_t target : {20u, 40u, 31u, 33u, 500u, 10u, 3000u, 32u, 0u}) {
        while (reference.size() != target) {
            // Values repeat within 4000, so some adds meet an item already present and some
            // removals an absent one; both containers must then give the same answer.
            const uint32_t v = random() % 4000;
            if (reference.size() < target) {
                ASSERT_EQ(set.add(v), reference.insert(v).second);
            } else {
                ASSERT_EQ(set.remove(v), reference.erase(v) == 1);
            }
            ASSERT_EQ(set.get_count(), reference.size());
            ASSERT_EQ(set.has_index(), set.get_count() > 32);
        }
        // Tries each possible value, so stale index entries for removed items are found as well as
        // wrong positions.
        for (uint32_t v = 0; v < 4000; ++v) {
            const uint32_t position = set.find(v);
            if (reference.count(v)) {
                ASSERT_NE(position, 0xFFFFFFFFu) << v;
                ASSERT_EQ(set[position], v);
            } else {
                ASSERT_EQ(position, 0xFFFFFFFFu) << v;
            }
        }
    }
}

TEST(SetTest, PointerItemsAndCopies) {
    std::vector<int> storage(100);
    CoreSet<int*> set;
    for (int& i : storage) set.add(&i);
    CoreSet<int*> copy = set;
    set.remove(&storage[0]);
    EXPECT_EQ(copy.get_count(), 100u);
    EXPECT_TRUE(copy.contains(&storage[0]));
    EXPECT_FALSE(set.contains(&storage[0]));
    // The removed item was first, so the last of the 100 pointers takes position 0; the copy made
    // earlier keeps its own order.
    EXPECT_EQ(set[0], &storage[99]);
    EXPECT_EQ(copy.find(&storage[42]), 42u);
}

}  // namespace

// Each allocation of an add fails in turn where the index is made (the 33rd
// item) and where it grows: the set is as it was, finds all it held and not
// the item, and the add then works.
TEST(SetTest, WithoutMemoryAnAddChangesNothing) {
    auto name = [](int i) { return CoreString(("item" + std::to_string(i)).c_str()); };
    for (const int count : {0, 32, 48, 96}) {
        SCOPED_TRACE(count);
        int failures = 0;
        // Fails the first allocation, then the second and so on, until an add finishes before the
        // nth allocation is reached. The limit of 20 keeps a mistake from looping for ever.
        for (long nth = 1;; ++nth) {
            SCOPED_TRACE("allocation " + std::to_string(nth));
            ASSERT_LT(nth, 20);
            // Built anew for each round, as the retry at the end of a failed round adds the item.
            CoreSet<CoreString> set;
            for (int i = 0; i < count; ++i) set.add(name(i));
            const std::vector<CoreString> before = items_of(set);
            // Made outside the call, so the allocations of building the name are not among those
            // that fail.
            const CoreString item = name(count);
            const auto [failed, threw] = call_with_failed_allocation(nth, [&]() { set.add(item); });
            if (!failed) {
                EXPECT_FALSE(threw);
                break;
            }
            ++failures;
            EXPECT_TRUE(threw);
            ASSERT_EQ(items_of(set), before);
            EXPECT_EQ(set.find(item), CoreSet<CoreString>::npos);
            for (int i = 0; i < count; ++i) ASSERT_EQ(set.find(name(i)), uint32_t(i));
            EXPECT_TRUE(set.add(item));
            EXPECT_EQ(set.find(item), uint32_t(count));
            EXPECT_FALSE(set.add(item));
        }
        // Without at least one failed allocation, the loop would have ended in its first round and
        // the checks on the unchanged set would not have run.
        EXPECT_GT(failures, 0);
    }
}
