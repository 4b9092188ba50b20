/*
 * Tests a first-in, first-out queue of strings that own heap memory. One long run pushes thousands
 * of items, takes out half, adds one more and drains the rest, so order must hold while pushes and
 * pops are mixed. Popping from an empty queue returns false and leaves the output as it was.
 */
#include "qd_base/core_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// First in, first out across many item segments; items left in the queue
// are destroyed with it (the leak checker sees any that are not).
TEST(QueueTest, FifoAcrossSegmentsAndLeftoversDestroyed) {
    CoreQueue<std::string> queue;
    std::string out = "untouched";
    EXPECT_TRUE(queue.is_empty());
    EXPECT_FALSE(queue.pop(out));
    EXPECT_EQ(out, "untouched");

    const int count = 5000;
    for (int i = 0; i < count; ++i) queue.push("item number " + std::to_string(i) + " with heap-sized text");
    EXPECT_EQ(queue.get_count(), uint32_t(count));
    for (int i = 0; i < count / 2; ++i) {
        ASSERT_TRUE(queue.try_pop(out));
        ASSERT_EQ(out, "item number " + std::to_string(i) + " with heap-sized text");
    }
    EXPECT_EQ(queue.get_count(), uint32_t(count - count / 2));
    std::string moved = "moved in, long enough to own heap memory";
    // Goes in behind the 2500 items still queued, so it must come out after all of them.
    queue.push(std::move(moved));
    for (int i = count / 2; i < count; ++i) {
        ASSERT_TRUE(queue.pop(out));
        ASSERT_EQ(out, "item number " + std::to_string(i) + " with heap-sized text");
    }
    ASSERT_TRUE(queue.pop(out));
    EXPECT_EQ(out, "moved in, long enough to own heap memory");
    EXPECT_FALSE(queue.pop(out));

    // Never popped: the destructor of the queue has to free these strings.
    for (int i = 0; i < 300; ++i) queue.push("left behind, long enough to own heap memory " + std::to_string(i));
    CoreQueue<std::string> emptied;
    emptied.push("x");
    emptied.remove_all();
    EXPECT_TRUE(emptied.is_empty());
}

}  // namespace
