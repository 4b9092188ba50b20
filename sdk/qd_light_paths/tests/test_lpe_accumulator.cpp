/*
 * Drives the recording accumulator through nested scopes and unbalanced pops, then compares both
 * the written calls and the gathered colors. The weights that get multiplied are 0, 0.5 and 1,
 * which floats hold exactly, so the results can be compared for equality.
 */
#include <gtest/gtest.h>

#include <vector>

#include "qd_light_paths/lpe_accumulator.h"

namespace {

typedef RUzuzVec3<float> Color;

std::vector<CoreString> calls_of(const LpeRecordingAccumulator& lpe)
{
    // Copied into a std::vector so that a whole call list can be compared with a literal one.
    return std::vector<CoreString>(lpe.get_calls().begin(), lpe.get_calls().end());
}

// What a shadow catcher tracing behind itself leaves: its own light, then
// the scene behind seen through it.
TEST(LpeAccumulator, RecordsTheCallsAndWeighsEmissionByTheOpenScopes)
{
    const UniqueString catcher("C<RD>L"), behind("CT<RD>L");
    LpeRecordingAccumulator lpe;
    lpe.accumulate_emission(Color(0.5f, 0.25f, 1.0f), catcher);
    lpe.push_transparency(catcher, false, Color(0.5f, 1.0f, 0.0f));
    lpe.accumulate_emission(Color(1.0f, 1.0f, 1.0f), behind);
    lpe.push_transparency(behind, false, Color(0.5f, 0.5f, 0.5f));
    // Per channel: 0.5 * 0.5, 1 * 0.5 and 0 * 0.5.
    EXPECT_EQ(lpe.get_weight(), Color(0.25f, 0.5f, 0.0f));
    lpe.accumulate_emission(Color(2.0f, 2.0f, 2.0f), behind);
    EXPECT_TRUE(lpe.pop());
    lpe.push_transparency(behind, true, Color(0.1f, 0.2f, 0.3f));  // replaces the product
    EXPECT_EQ(lpe.get_weight(), Color(0.1f, 0.2f, 0.3f));
    // Closing the absolute scope uncovers the catcher's weight (0.5, 1, 0), which was never
    // overwritten.
    EXPECT_TRUE(lpe.pop());
    EXPECT_TRUE(lpe.pop());
    EXPECT_EQ(lpe.get_depth(), 0u);

    EXPECT_EQ(calls_of(lpe), (std::vector<CoreString>{"emission C<RD>L 0.5 0.25 1", "push C<RD>L 0 0.5 1 0",
                                                      "emission CT<RD>L 1 1 1", "push CT<RD>L 0 0.5 0.5 0.5",
                                                      "emission CT<RD>L 2 2 2", "pop", "push CT<RD>L 1 0.1 0.2 0.3",
                                                      "pop", "pop"}));
    EXPECT_EQ(lpe.get_emission(catcher), Color(0.5f, 0.25f, 1.0f));
    // White through the first scope gives (0.5, 1, 0); 2 through both scopes gives 2 * (0.25, 0.5,
    // 0), the same again.
    EXPECT_EQ(lpe.get_emission(behind), Color(0.5f + 0.5f, 1.0f + 1.0f, 0.0f));
    EXPECT_EQ(lpe.get_emission(UniqueString("other")), Color(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(lpe.get_label_count(), 2u);
}

TEST(LpeAccumulator, AnUnbalancedPopIsRefused)
{
    LpeRecordingAccumulator lpe;
    EXPECT_FALSE(lpe.pop());
    lpe.push_transparency(UniqueString("a"), false, Color(0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(lpe.pop());
    EXPECT_FALSE(lpe.pop());
    // The pop between the two refusals had a scope to close and is not counted.
    EXPECT_EQ(lpe.get_refused_pop_count(), 2u);
    EXPECT_EQ(lpe.get_depth(), 0u);
    EXPECT_EQ(lpe.get_weight(), Color(1.0f, 1.0f, 1.0f));  // the refusals changed nothing
    EXPECT_EQ(calls_of(lpe), (std::vector<CoreString>{"pop refused", "push a 0 0.5 0.5 0.5", "pop", "pop refused"}));

    lpe.accumulate_emission(Color(1.0f, 0.0f, 0.0f), UniqueString("a"));
    lpe.clear();
    EXPECT_EQ(lpe.get_refused_pop_count(), 0u);
    EXPECT_EQ(lpe.get_label_count(), 0u);
    // clear resets only the base's state; the written calls stay until they are dropped here.
    lpe.clear_calls();
    EXPECT_TRUE(lpe.get_calls().is_empty());

    // The plain accumulator refuses the same way.
    LpeAccumulator plain;
    EXPECT_FALSE(plain.pop());
    EXPECT_EQ(plain.get_refused_pop_count(), 1u);
}

} // namespace
