/*
 * Checks an index array that stores each index plus one in the fewest whole bytes, so that "no
 * index" is stored as zero. The first test walks the limits of each width through the bulk copy,
 * the raw masked read and single sets. The others cover arrays that must widen after they were
 * sized, then copies, moves, range reads and clearing. Expected widths come from the largest real
 * index, as NONE entries do not count towards it.
 */
#include "qd_base/core_index_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

const uint32_t NONE = 0xFFFFFFFFu;

// The width follows the largest index (stored plus one), and "no index"
// reads back in every width.
TEST(IndexArrayTest, WidthsAndNoIndexInEveryWidth) {
    struct Case {
        uint32_t largest;
        uint32_t bytes;
    };
    // The pairs sit on both sides of each limit: 254 is stored as 255 and fits one byte, while 255
    // is stored as 256 and needs two. NONE plus one would wrap to zero, yet as a largest index it
    // must still give four bytes.
    const Case cases[] = {{0, 1},          {254, 1},        {255, 2},        {65534, 2},  {65535, 3},
                          {0xFFFFFE, 3},   {0xFFFFFF, 4},   {0xFFFFFFFE, 4}, {NONE, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.largest);
        const std::vector<uint32_t> values = {0, c.largest, NONE, c.largest / 2, NONE};
        CoreIndexArray array;
        array.copy_from(values.data(), uint32_t(values.size()));
        EXPECT_EQ(array.get_bytes_per_entry(), c.bytes);
        EXPECT_EQ(array.get_count(), values.size());
        for (uint32_t i = 0; i < values.size(); ++i) EXPECT_EQ(array.get(i), values[i]) << i;

        // The documented raw read: masked 32-bit word minus one.
        const uint32_t last = uint32_t(values.size()) - 1;
        uint32_t word;
        std::memcpy(&word, array.get_data() + last * array.get_bytes_per_entry(), 4);
        EXPECT_EQ((word & array.get_mask()) - 1, NONE);
        // The 3 extra bytes let a 32-bit read start at the last entry: with one-byte entries it
        // starts at offset 4 and ends at 7, the last of 5 + 3 bytes.
        EXPECT_EQ(array.get_memory_size(), sizeof(CoreIndexArray) + values.size() * c.bytes + 3);

        CoreIndexArray fresh;
        fresh.init(4, c.largest);
        EXPECT_EQ(fresh.get_bytes_per_entry(), c.bytes);
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(fresh.get(i), NONE);
        fresh.set(3, c.largest);
        // Set after its upper neighbour, so a write that spilled past its own entry would damage
        // entry 3, which is read back next.
        fresh.set(2, 7);
        EXPECT_EQ(fresh.get(3), c.largest);
        EXPECT_EQ(fresh.get(2), 7u);
        EXPECT_EQ(fresh.get(1), NONE);
    }
}

// A too-small largest index or a too-large set value widens the array
// instead of cutting the value.
TEST(IndexArrayTest, LargerValuesWidenInsteadOfTruncating) {
    const std::vector<uint32_t> values = {1, 2, 70000, NONE};
    CoreIndexArray array;
    // The 10 claims a largest index that would fit one byte, but 70000 is stored as 70001, above
    // 65535, and forces three.
    array.copy_from(values.data(), 4, 10);
    EXPECT_EQ(array.get_bytes_per_entry(), 3u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(array.get(i), values[i]);

    CoreIndexArray small;
    small.init(3, 200);
    small.set(0, 5);
    // 300 does not fit the one-byte width chosen for 200, so the 5 already stored and the unset
    // entry 2 must both survive the change of width.
    small.set(1, 300);
    EXPECT_EQ(small.get_bytes_per_entry(), 2u);
    EXPECT_EQ(small.get(0), 5u);
    EXPECT_EQ(small.get(1), 300u);
    EXPECT_EQ(small.get(2), NONE);
}

TEST(IndexArrayTest, CopiesArraysAndRanges) {
    CoreArray<unsigned int> plain = {4, NONE, 9, 1000};
    CoreIndexArray array;
    array.copy_from(plain);
    CoreIndexArray copy(array);
    CoreIndexArray assigned;
    assigned = array;
    EXPECT_TRUE(copy == array);
    EXPECT_TRUE(assigned == array);
    EXPECT_EQ(copy.get_bytes_per_entry(), 2u);

    CoreArray<unsigned int> back;
    copy.get_array(back);
    ASSERT_EQ(back.get_count(), 4u);
    for (unsigned int i = 0; i < 4; ++i) EXPECT_EQ(back[i], plain[i]);
    uint32_t range[2] = {0, 0};
    array.get_indices(1, 2, range);
    EXPECT_EQ(range[0], NONE);
    EXPECT_EQ(range[1], 9u);

    CoreIndexArray moved(std::move(copy));
    EXPECT_TRUE(moved == array);
    EXPECT_EQ(copy.get_count(), 0u);
    array.remove_all();
    EXPECT_TRUE(array.is_empty());
    EXPECT_EQ(array.get_memory_size(), sizeof(CoreIndexArray));
}

}  // namespace
