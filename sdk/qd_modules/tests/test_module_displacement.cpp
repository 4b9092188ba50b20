// A displacement's unique id: from 1, one more for each displacement made,
// never reused when a displacement goes and another takes its memory.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "qd_modules/module_displacement.h"

TEST(ModuleDisplacement, EachDisplacementHasAnIdOfItsOwn)
{
    std::set<uint64_t> seen;
    uint64_t last = 0;
    for (int i = 0; i < 64; ++i) {
        auto displacement = std::make_unique<ModuleDisplacement>();
        EXPECT_GT(displacement->get_unique_id(), last);
        last = displacement->get_unique_id();
        EXPECT_TRUE(seen.insert(last).second);
        // Freed before the next is made, which may take the same address.
    }
    EXPECT_EQ(seen.size(), 64u);
    EXPECT_GE(*seen.begin(), 1u);
}
