/*
 * Checks the full Mersenne Twister against known outputs and std::mt19937, then uses it as the
 * reference for the table generator. Once the table is shown to equal the default sequence, the
 * later tests compare draws with table entries directly. Generators are often const here because
 * drawing changes only mutable state, so each draw still moves the object on and the order of
 * draws matters.
 */
#include "qd_random/g_random_fast_mt.h"
#include "qd_random/g_random_mt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Advances the caller's generator by count, since it is taken by reference; a second call
// continues where this one stopped.
std::vector<uint32_t> draws(const GRandomMt& mt, int count)
{
    std::vector<uint32_t> out;
    for (int i = 0; i < count; ++i)
        out.push_back(mt.genrand_int32());
    return out;
}

} // namespace

TEST(GRandomMt, DefaultSeedGivesThePublishedFirstOutputs)
{
    const std::vector<uint32_t> published = {3499211612u, 581869302u, 3890346734u, 3586334585u,
                                             545404204u,  4161255391u, 3922919429u, 949333985u,
                                             2715962298u, 1323567403u};
    const GRandomMt unseeded;
    EXPECT_EQ(draws(unseeded, 10), published);

    GRandomMt seeded;
    seeded.seed(5489u);
    EXPECT_EQ(draws(seeded, 10), published);
}

TEST(GRandomMt, TenThousandthOutputOfTheDefaultSeed)
{
    const GRandomMt mt;
    uint32_t value = 0;
    for (int i = 0; i < 10000; ++i)
        value = mt.genrand_int32();
    // Draw 10000 is word 16 of the seventeenth state block, as 16 * 624 = 9984, so an error in any
    // earlier refill would show here.
    EXPECT_EQ(value, 4123659995u);
}

TEST(GRandomMt, MatchesTheStandardEngineAcrossRefills)
{
    // 2000 draws cross the 624-word refill three times.
    for (const uint32_t seed : {0u, 1u, 42u, 19650218u, 0xffffffffu}) {
        GRandomMt mt;
        mt.seed(seed);
        std::mt19937 reference(seed);
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(mt.genrand_int32(), reference()) << "seed " << seed << " draw " << i;
    }
}

TEST(GRandomMt, ReseedingRestartsTheSequence)
{
    GRandomMt mt;
    mt.seed(7u);
    // 700 draws go 76 words into the second block, so reseeding has to reset the read index as
    // well as the state words.
    const std::vector<uint32_t> first = draws(mt, 700);
    mt.seed(7u);
    EXPECT_EQ(draws(mt, 700), first);
    mt.seed(8u);
    EXPECT_NE(draws(mt, 700), first);
}

TEST(GRandomMt, CopiesContinueIndependently)
{
    GRandomMt mt;
    mt.seed(3u);
    draws(mt, 100);
    const GRandomMt copy = mt;
    // Both start 100 draws in and own separate state, so the order in which the two arguments are
    // evaluated does not matter. The 1000 draws also take each through its own refill.
    EXPECT_EQ(draws(copy, 1000), draws(mt, 1000));
}

TEST(GRandomFastMt, TableIsTheDefaultSequence)
{
    ASSERT_NE(GRandomFastMt::m_table, nullptr);
    const GRandomMt mt;
    for (uint32_t i = 0; i < GRandomFastMt::m_table_size; ++i)
        ASSERT_EQ(GRandomFastMt::m_table[i], mt.genrand_int32()) << i;
}

TEST(GRandomFastMt, DrawsWalkTheTableFromTheSeed)
{
    const uint32_t size = GRandomFastMt::m_table_size;
    struct Case {
        uint32_t seed;
        uint32_t counter;
    };
    // Includes a start just before the table end and one where seed + counter
    // wraps past 2^32.
    for (const Case c : {Case{0, 0}, Case{12345, 0}, Case{size - 2, 0}, Case{0xfffffffeu, 0},
                         Case{100, 7}, Case{0xffffff00u, 0x200u}}) {
        const GRandomFastMt g(c.seed, c.counter);
        for (uint32_t n = 0; n < 5; ++n) {
            // Seed 0xfffffffe gives indices 65534 and 65535, then the 32-bit sum wraps to 0 and
            // the walk goes on at 0. With 0xffffff00 and counter 0x200 the sum is 0x100, so it
            // starts at 256.
            const uint32_t index = (c.seed + c.counter + n) % size;
            ASSERT_EQ(g.gen_rand_int32(), GRandomFastMt::m_table[index]) << c.seed << " " << n;
        }
        EXPECT_EQ(g.get_counter(), c.counter + 5);
        EXPECT_EQ(g.get_seed(), c.seed);
    }
}

TEST(GRandomFastMt, EqualSeedsGiveEqualSequences)
{
    const GRandomFastMt a(777);
    const GRandomFastMt b(777);
    const GRandomFastMt c(778);
    std::vector<uint32_t> va, vb, vc;
    for (int i = 0; i < 100; ++i) {
        va.push_back(a.gen_rand_int32());
        vb.push_back(b.gen_rand_int32());
        vc.push_back(c.gen_rand_int32());
    }
    EXPECT_EQ(va, vb);
    EXPECT_NE(va, vc);
    // Seed s + 1 is the sequence of s shifted by one draw.
    EXPECT_TRUE(std::equal(vc.begin(), vc.end() - 1, va.begin() + 1));
}

TEST(GRandomFastMt, Real2IsInTheHalfOpenUnitIntervalAndSharesTheCounter)
{
    const GRandomFastMt g(0);
    double lowest = 1.0, highest = 0.0;
    for (uint32_t i = 0; i < GRandomFastMt::m_table_size; ++i) {
        const double r = g.gen_rand_real2();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        ASSERT_EQ(r, GRandomFastMt::m_table[i] / 4294967296.0);
        lowest = std::min(lowest, r);
        highest = std::max(highest, r);
    }
    // Over the whole table the values spread across the interval.
    EXPECT_LT(lowest, 0.001);
    EXPECT_GT(highest, 0.999);

    // Integer and real draws advance the same counter.
    const GRandomFastMt h(10);
    // Seed 10 makes this draw take entry 10, leaving 11 for the real draw and 12 for the next
    // integer.
    h.gen_rand_int32();
    EXPECT_EQ(h.gen_rand_real2(), GRandomFastMt::m_table[11] / 4294967296.0);
    EXPECT_EQ(h.gen_rand_int32(), GRandomFastMt::m_table[12]);
}
