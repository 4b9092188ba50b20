/*
 * Tests a pool that hands out items from blocks of a fixed number of slots. A new item takes the
 * most recently freed slot first, then the next unused slot of the block, and only then a new
 * block. The tests compare addresses to see which slot was used, and count destructor calls to see
 * that live items are destroyed with the pool.
 */
#include "qd_base/core_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

struct Counted {
    explicit Counted(int v, int* d) : value(v), destroyed(d) {}
    ~Counted() { ++*destroyed; }
    int value;
    int* destroyed;
    std::string text = "a string long enough to own heap memory, so leaks show";
};

TEST(PoolTest, ReusesMostRecentlyFreedThenFillsBlocksThenAppends) {
    CorePool<double> pool(4);
    std::vector<double*> items;
    for (int i = 0; i < 4; ++i) items.push_back(pool.new_item(i));
    EXPECT_EQ(pool.get_block_count(), 1u);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(items[i], items[i - 1] + 1);  // next slot of the block

    pool.delete_item(items[1]);
    pool.delete_item(items[3]);
    EXPECT_EQ(pool.new_item(7.0), items[3]);  // last freed comes back first
    EXPECT_EQ(pool.new_item(8.0), items[1]);
    EXPECT_EQ(pool.get_block_count(), 1u);
    // Both freed slots are taken again and the block of four is full, so this item needs a second
    // block.
    double* fifth = pool.new_item(9.0);
    EXPECT_EQ(pool.get_block_count(), 2u);
    EXPECT_EQ(*fifth, 9.0);
    EXPECT_EQ(pool.get_used_count(), 5u);
}

// Items still in use when the pool goes are destroyed once; freed ones not again.
TEST(PoolTest, DestroysLiveItemsOnce) {
    int destroyed = 0;
    {
        CorePool<Counted> pool(3);
        std::vector<Counted*> items;
        // Eight items in blocks of three leave one slot of the last block unused, and no
        // destructor may run on it. Two early deletions and six live items give the final count of
        // 8.
        for (int i = 0; i < 8; ++i) items.push_back(pool.new_item(i, &destroyed));
        pool.delete_item(items[2]);
        pool.delete_item(items[6]);
        EXPECT_EQ(destroyed, 2);
        EXPECT_EQ(items[7]->value, 7);
    }
    EXPECT_EQ(destroyed, 8);
}

struct alignas(32) Wide {
    unsigned char bytes[40];
};

TEST(PoolTest, SlotsKeepAlignment) {
    CorePool<Wide> pool(5);
    // insert reports false for an address already present, so a slot handed out twice fails the
    // test.
    std::set<Wide*> seen;
    for (int i = 0; i < 12; ++i) {
        Wide* w = pool.new_item();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 32, 0u);
        EXPECT_TRUE(seen.insert(w).second);
    }
    pool.remove_all();
    EXPECT_EQ(pool.get_block_count(), 0u);
    EXPECT_EQ(pool.get_used_count(), 0u);
}

}  // namespace
