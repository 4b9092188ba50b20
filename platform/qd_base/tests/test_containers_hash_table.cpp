#include "qd_base/core_hash_table.h"

#include <gtest/gtest.h>

#include "qd_base/testing/allocation/core_allocation_counter.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

template <class K>
K make_key(uint32_t i);
template <>
uint32_t make_key<uint32_t>(uint32_t i) { return i * 2654435761u; }
template <>
int* make_key<int*>(uint32_t i) { return reinterpret_cast<int*>(uintptr_t(0x10000) + uintptr_t(i) * 16); }
template <>
CoreString make_key<CoreString>(uint32_t i) { return CoreString(("key_" + std::to_string(i)).c_str()); }

template <class K>
std::vector<K> keys_in_order(const CoreHashTable<K, uint32_t>& table) {
    std::vector<K> keys;
    for (auto it = table.begin(); it != table.end(); ++it) keys.push_back(it.get_key());
    return keys;
}

template <class K>
class HashTableTest : public ::testing::Test {};
using KeyTypes = ::testing::Types<uint32_t, int*, CoreString>;
TYPED_TEST_SUITE(HashTableTest, KeyTypes);

// The list form holds 256 pairs in insertion order; the 257th makes it
// dense; removing down to 256 keeps it dense, 255 makes it a list again.
TYPED_TEST(HashTableTest, FormChangesAt256And255WithLookupsIntact) {
    CoreHashTable<TypeParam, uint32_t> table;
    for (uint32_t i = 0; i < 256; ++i) EXPECT_TRUE(table.add(make_key<TypeParam>(i), i));
    EXPECT_FALSE(table.is_dense());
    const std::vector<TypeParam> keys = keys_in_order(table);
    ASSERT_EQ(keys.size(), 256u);
    for (uint32_t i = 0; i < 256; ++i) EXPECT_TRUE(keys[i] == make_key<TypeParam>(i)) << i;

    EXPECT_TRUE(table.add(make_key<TypeParam>(256), 256));
    EXPECT_TRUE(table.is_dense());
    EXPECT_GE(table.get_slot_count(), 16u);
    EXPECT_LE(table.get_count(), table.get_slot_count() * 4 / 5);
    for (uint32_t i = 0; i <= 256; ++i) {
        const uint32_t* value = table.get(make_key<TypeParam>(i));
        ASSERT_NE(value, nullptr) << i;
        EXPECT_EQ(*value, i);
    }

    EXPECT_TRUE(table.remove(make_key<TypeParam>(0)));
    EXPECT_EQ(table.get_count(), 256u);
    EXPECT_TRUE(table.is_dense());
    const std::vector<TypeParam> slot_order = keys_in_order(table);

    EXPECT_TRUE(table.remove(make_key<TypeParam>(1)));
    EXPECT_EQ(table.get_count(), 255u);
    EXPECT_FALSE(table.is_dense());
    // Back in the list form, the pairs keep the dense slot order.
    std::vector<TypeParam> expected;
    for (const TypeParam& key : slot_order) {
        if (!(key == make_key<TypeParam>(1))) expected.push_back(key);
    }
    EXPECT_TRUE(keys_in_order(table) == expected);
    EXPECT_FALSE(table.contains(make_key<TypeParam>(0)));
    EXPECT_FALSE(table.contains(make_key<TypeParam>(1)));
    for (uint32_t i = 2; i <= 256; ++i) {
        uint32_t value = 0;
        ASSERT_TRUE(table.get(make_key<TypeParam>(i), value)) << i;
        EXPECT_EQ(value, i);
    }
    // And it grows dense again at 257.
    table.add(make_key<TypeParam>(0), 0);
    EXPECT_FALSE(table.is_dense());
    table.add(make_key<TypeParam>(1), 1);
    EXPECT_TRUE(table.is_dense());
}

// Random adds, replacements and removals against std::unordered_map, around
// both form changes; every key is checked after each round.
TYPED_TEST(HashTableTest, RandomisedAgainstUnorderedMap) {
    std::mt19937 random(1234);
    CoreHashTable<TypeParam, uint32_t> table;
    std::unordered_map<uint32_t, uint32_t> reference;  // key number -> value
    const uint32_t universe = 2000;
    // Target sizes that cross 256/255 many times, then go large.
    const std::vector<uint32_t> targets = {250, 262, 240, 300, 255, 257, 256, 100, 1200, 200, 1500, 0};
    for (uint32_t target : targets) {
        while (reference.size() != target) {
            const uint32_t n = random() % universe;
            const uint32_t value = random();
            if (reference.size() < target) {
                const bool added = table.add(make_key<TypeParam>(n), value);
                EXPECT_EQ(added, reference.count(n) == 0);
                reference[n] = value;
            } else {
                EXPECT_EQ(table.remove(make_key<TypeParam>(n)), reference.erase(n) == 1);
            }
            ASSERT_EQ(table.get_count(), reference.size());
            if (table.get_count() > 256) {
                ASSERT_TRUE(table.is_dense());
            }
            if (table.get_count() < 256) {
                ASSERT_FALSE(table.is_dense());
            }
        }
        for (uint32_t n = 0; n < universe; ++n) {
            const uint32_t* value = table.find(make_key<TypeParam>(n));
            auto it = reference.find(n);
            if (it == reference.end()) {
                ASSERT_EQ(value, nullptr) << n;
            } else {
                ASSERT_NE(value, nullptr) << n;
                ASSERT_EQ(*value, it->second);
            }
        }
        uint32_t iterated = 0;
        for (const auto& entry : table) {
            ++iterated;
            EXPECT_TRUE(table.contains(entry.key));
        }
        EXPECT_EQ(iterated, reference.size());
        if (table.is_dense()) {
            EXPECT_LE(table.get_count(), table.get_slot_count() * 4 / 5);
        }
    }
    EXPECT_TRUE(table.is_empty());
}

TEST(HashTableTest, DenseSizingFollowsMinimumLoadLimitAndGrowth) {
    CoreHashTable<uint32_t, uint32_t> table;
    uint32_t slots = 0;
    std::vector<uint32_t> sizes;
    for (uint32_t i = 0; i < 5000; ++i) {
        table.add(i, i);
        if (table.is_dense() && table.get_slot_count() != slots) {
            slots = table.get_slot_count();
            sizes.push_back(slots);
        }
        if (table.is_dense()) {
            ASSERT_LE(table.get_count(), table.get_slot_count() * 4 / 5) << i;
        }
    }
    // 16 slots grown by 1.8 until 257 pairs fit under the limit, then by 1.8.
    const std::vector<uint32_t> expected = {523, 941, 1693, 3047, 5484, 9871};
    EXPECT_EQ(sizes, expected);
}

TEST(HashTableTest, AddReplacesValueAndGetForms) {
    CoreHashTable<CoreString, int> table;
    EXPECT_TRUE(table.add("a", 1));
    EXPECT_FALSE(table.add("a", 2));
    EXPECT_EQ(table.get_count(), 1u);
    int out = 0;
    EXPECT_TRUE(table.get("a", out));
    EXPECT_EQ(out, 2);
    out = 7;
    EXPECT_FALSE(table.get("b", out));
    EXPECT_EQ(out, 7);
    EXPECT_EQ(table.get("b"), nullptr);
    table["b"] += 5;
    EXPECT_EQ(*table.get("b"), 5);
    EXPECT_FALSE(table.remove("c"));
    table.remove_all();
    EXPECT_TRUE(table.is_empty());
    EXPECT_TRUE(table.begin() == table.end());
}

// Copies keep form and order; removed slots are reused without losing
// entries that probed past them.
TEST(HashTableTest, CopyAndRemovedSlotReuse) {
    CoreHashTable<CoreString, CoreString> table;
    for (uint32_t i = 0; i < 1000; ++i) table.add(make_key<CoreString>(i), make_key<CoreString>(i + 1));
    for (uint32_t i = 0; i < 1000; i += 2) table.remove(make_key<CoreString>(i));
    for (uint32_t i = 0; i < 1000; i += 4) table.add(make_key<CoreString>(i), "again");
    CoreHashTable<CoreString, CoreString> copy(table);
    CoreHashTable<CoreString, CoreString> assigned;
    assigned = copy;
    CoreHashTable<CoreString, CoreString> moved(std::move(copy));
    EXPECT_TRUE(copy.is_empty());
    for (const CoreHashTable<CoreString, CoreString>* t : {&table, &assigned, &moved}) {
        EXPECT_EQ(t->get_count(), 750u);
        for (uint32_t i = 0; i < 1000; ++i) {
            const CoreString* value = t->get(make_key<CoreString>(i));
            if (i % 4 == 0) {
                ASSERT_NE(value, nullptr);
                EXPECT_TRUE(*value == "again");
            } else if (i % 2 == 0) {
                EXPECT_EQ(value, nullptr);
            } else {
                ASSERT_NE(value, nullptr);
                EXPECT_TRUE(*value == make_key<CoreString>(i + 1));
            }
        }
    }
    std::vector<CoreString> a, b;
    for (const auto& e : table) a.push_back(e.key);
    for (const auto& e : assigned) b.push_back(e.key);
    EXPECT_TRUE(a == b);
}

// Keys whose hash is one of the two slot markers are still found.
struct MarkerKey {
    uint32_t id;
    uint32_t get_hash() const { return id % 2 ? 0xFFFFFFFFu : 0xFFFFFFFEu; }
    bool operator==(const MarkerKey& o) const { return id == o.id; }
};

TEST(HashTableTest, KeysHashingToMarkerValues) {
    CoreHashTable<MarkerKey, uint32_t> table;
    for (uint32_t i = 0; i < 300; ++i) table.add(MarkerKey{i}, i);
    ASSERT_TRUE(table.is_dense());
    for (uint32_t i = 0; i < 300; ++i) {
        const uint32_t* v = table.get(MarkerKey{i});
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(*v, i);
    }
    uint32_t iterated = 0;
    for (auto it = table.begin(); it != table.end(); ++it) ++iterated;
    EXPECT_EQ(iterated, 300u);
}

// Keys whose probes all start at the last slot (the table scales the hash
// times 0x9E3779B9 to the slot count; these hashes make that product just
// below 2^32), all hashes distinct: every key but the first sits past the
// wrap to slot 0, where only the slot-by-slot probe finds it.
struct LastSlotKey {
    uint32_t id;
    uint32_t get_hash() const { return (0xFFFFFFFFu - id) * 0x144CBC89u; }
    bool operator==(const LastSlotKey& o) const { return id == o.id; }
};

TEST(HashTableTest, ProbesWrappingPastTheLastSlot) {
    CoreHashTable<LastSlotKey, uint32_t> table;
    for (uint32_t i = 0; i < 400; ++i) ASSERT_TRUE(table.add(LastSlotKey{i}, i * 7));
    ASSERT_TRUE(table.is_dense());
    ASSERT_EQ(table.get_slot_count(), 523u);
    auto check = [](const CoreHashTable<LastSlotKey, uint32_t>& t, auto present) {
        uint32_t count = 0;
        for (uint32_t i = 0; i < 450; ++i) {
            const uint32_t* value = t.get(LastSlotKey{i});
            ASSERT_EQ(value != nullptr, present(i)) << i;
            if (value) {
                ASSERT_EQ(*value, i * 7) << i;
                ++count;
            }
        }
        ASSERT_EQ(t.get_count(), count);
    };
    check(table, [](uint32_t i) { return i < 400; });
    // Removed slots in the wrapped run, then some of them reused.
    for (uint32_t i = 0; i < 400; i += 3) ASSERT_TRUE(table.remove(LastSlotKey{i}));
    check(table, [](uint32_t i) { return i < 400 && i % 3 != 0; });
    for (uint32_t i = 0; i < 400; i += 6) ASSERT_TRUE(table.add(LastSlotKey{i}, i * 7));
    const auto after = [](uint32_t i) { return i < 400 && (i % 3 != 0 || i % 6 == 0); };
    check(table, after);
    check(CoreHashTable<LastSlotKey, uint32_t>(table), after);
}

// The list form's index of positions: keys sharing a few hashes (long
// probe runs) are added and removed one at a time from empty to the form
// change, through the list capacities with and without an index, in copies
// and moves too; after every step each key is found or not, and iteration
// keeps insertion order.
struct FewHashesKey {
    uint32_t id;
    uint32_t get_hash() const { return id % 5; }
    bool operator==(const FewHashesKey& o) const { return id == o.id; }
};

TEST(HashTableTest, ListIndexFollowsEveryAddAndRemove) {
    std::mt19937 random(99);
    CoreHashTable<FewHashesKey, uint32_t> table;
    std::vector<uint32_t> order;  // the ids in insertion order
    auto check = [&](const CoreHashTable<FewHashesKey, uint32_t>& t) {
        ASSERT_FALSE(t.is_dense());
        ASSERT_EQ(t.get_count(), order.size());
        std::vector<uint32_t> iterated;
        for (const auto& entry : t) iterated.push_back(entry.key.id);
        ASSERT_EQ(iterated, order);
        for (uint32_t id = 0; id < 300; ++id) {
            const uint32_t* value = t.get(FewHashesKey{id});
            const bool present = std::find(order.begin(), order.end(), id) != order.end();
            ASSERT_EQ(value != nullptr, present) << id;
            if (value) {
                ASSERT_EQ(*value, id * 3);
            }
        }
    };
    // Up past the index's start, down near empty, then up to the full list.
    for (uint32_t target : {40u, 3u, 120u, 20u, 256u}) {
        while (order.size() != target) {
            if (order.size() < target) {
                uint32_t id;
                do id = random() % 300; while (std::find(order.begin(), order.end(), id) != order.end());
                ASSERT_TRUE(table.add(FewHashesKey{id}, id * 3));
                order.push_back(id);
            } else {
                const size_t at = random() % order.size();
                ASSERT_TRUE(table.remove(FewHashesKey{order[at]}));
                order.erase(order.begin() + at);
            }
            check(table);
        }
        const CoreHashTable<FewHashesKey, uint32_t> copy(table);
        check(copy);
        CoreHashTable<FewHashesKey, uint32_t> moved(std::move(CoreHashTable<FewHashesKey, uint32_t>(copy)));
        check(moved);
    }
    // From the dense form back to the list: the index is made again.
    table.add(FewHashesKey{1000}, 3000);
    ASSERT_TRUE(table.is_dense());
    table.remove(FewHashesKey{1000});
    table.remove(FewHashesKey{order.front()});
    std::vector<uint32_t> slot_order;
    for (const auto& entry : table) slot_order.push_back(entry.key.id);
    order = slot_order;
    check(table);
}

// Adding a key or value read from the table itself, across every growth of
// the list form, the change to the dense form and dense growth.
TEST(HashTableTest, AddingKeysAndValuesReadFromTheTable) {
    auto name = [](uint32_t i) { return CoreString(("k" + std::to_string(i)).c_str()); };
    CoreHashTable<CoreString, CoreString> values;
    values.add(name(0), CoreString("shared"));
    CoreHashTable<CoreString, CoreString> keys;
    keys.add(name(0), name(1));
    for (uint32_t i = 1; i < 1000; ++i) {
        ASSERT_TRUE(values.add(name(i), *values.get(name(i - 1))));
        ASSERT_TRUE(keys.add(*keys.get(name(i - 1)), name(i + 1)));  // the value k<i> becomes the key
    }
    for (uint32_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(*values.get(name(i)), CoreString("shared")) << i;
        ASSERT_EQ(*keys.get(name(i)), name(i + 1)) << i;
    }
}

}  // namespace

// Each allocation of an add fails in turn, at each change of storage (the
// list's growth, its index, the change to the dense form, dense growth): the
// table is as it was, and the add then works. A removal that would go back
// to the list form without the memory for it still removes, and the table
// stays dense until a later removal can.
TEST(HashTableTest, WithoutMemoryAnAddChangesNothingAndARemovalStillRemoves) {
    auto name = [](uint32_t i) { return CoreString(("k" + std::to_string(i)).c_str()); };
    using Table = CoreHashTable<CoreString, CoreString>;
    auto pairs_of = [](const Table& table) {
        std::vector<std::string> pairs;
        for (const auto& entry : table)
            pairs.push_back(std::string(entry.key.get_data()) + "=" + entry.value.get_data());
        return pairs;
    };
    for (const uint32_t count : {0u, 4u, 16u, 128u, 256u, 418u}) {
        SCOPED_TRACE(count);
        int failures = 0;
        for (long nth = 1;; ++nth) {
            SCOPED_TRACE("allocation " + std::to_string(nth));
            ASSERT_LT(nth, 20);
            Table table;
            for (uint32_t i = 0; i < count; ++i) table.add(name(i), name(i + 1000));
            const std::vector<std::string> before = pairs_of(table);
            const uint32_t slots = table.get_slot_count();
            const CoreString key = name(count);
            const CoreString value("added");
            const auto [failed, threw] = call_with_failed_allocation(nth, [&]() { table.add(key, value); });
            if (!failed) {
                EXPECT_FALSE(threw);
                break;
            }
            ++failures;
            EXPECT_TRUE(threw);
            ASSERT_EQ(pairs_of(table), before);
            EXPECT_EQ(table.get_slot_count(), slots);
            EXPECT_EQ(table.get(key), nullptr);
            for (uint32_t i = 0; i < count; ++i) ASSERT_NE(table.get(name(i)), nullptr) << i;
            EXPECT_TRUE(table.add(key, value));
            ASSERT_NE(table.get(key), nullptr);
            EXPECT_TRUE(*table.get(key) == "added");
            EXPECT_EQ(table.get_count(), count + 1);
        }
        EXPECT_GT(failures, 0);
    }

    Table table;
    for (uint32_t i = 0; i < 257; ++i) table.add(name(i), name(i + 1000));
    ASSERT_TRUE(table.is_dense());
    const CoreString first = name(0), second = name(1);
    bool removed[2] = {};
    bool failed = false;
    {
        FailedAllocation failure(1, FailedAllocation::EVERY_LATER_ONE_FAILS);
        removed[0] = table.remove(first);
        removed[1] = table.remove(second);
        failed = failure.happened();
    }
    EXPECT_TRUE(removed[0]);
    EXPECT_TRUE(removed[1]);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(table.is_dense());
    EXPECT_EQ(table.get_count(), 255u);
    EXPECT_EQ(table.get(name(0)), nullptr);
    EXPECT_EQ(table.get(name(1)), nullptr);
    for (uint32_t i = 2; i < 257; ++i) ASSERT_NE(table.get(name(i)), nullptr) << i;
    EXPECT_TRUE(table.remove(name(2)));
    EXPECT_FALSE(table.is_dense());
    EXPECT_EQ(table.get_count(), 254u);
    for (uint32_t i = 3; i < 257; ++i) {
        ASSERT_NE(table.get(name(i)), nullptr) << i;
        EXPECT_TRUE(*table.get(name(i)) == name(i + 1000));
    }
}
