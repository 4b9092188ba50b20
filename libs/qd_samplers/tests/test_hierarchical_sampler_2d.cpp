/*
 * Checks the sample modes of HierarchicalSampler2d by recomputing expected points from the Halton,
 * Sobol and random tables it draws on. The sampler is set up with a seed, a count, a number of
 * groups and one group, and the tests confirm that groups of one seed share out a single sequence.
 * Most comparisons are exact, so the expected expressions follow the sampler's order of
 * operations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hierarchical_probe.h"
#include "qd_random/g_random_fast_mt.h"
#include "qd_samplers/halton_sampler_nd.h"
#include "qd_samplers/sampling.h"
#include "qd_samplers/sobol_sampler_nd.h"

namespace {

typedef RUzuzVec2<double> V2;
// C equals 1 / (2^32 - 1), so the largest 32-bit word maps to about 1 and not to a value clearly
// below it.
const double C = 2.3283064370807974e-10;

// The index wraps at the table size, so sums that exceed it or overflow 32 bits are still valid.
uint32_t R(const uint32_t& k) { return GRandomFastMt::m_table[k % GRandomFastMt::m_table_size]; }

float halton(const unsigned int& d, const unsigned int& i) { return HaltonSamplerNd::get_instance().sample(d, i); }

std::vector<V2> all_samples(HierarchicalSampler2d& sampler)
{
    std::vector<V2> out(sampler.get_sample_count());
    sampler.get_all_samples(out.data());
    return out;
}

TEST(HierarchicalSampler2d, OrderingsArePermutations)
{
    EXPECT_EQ(HierarchicalSampler2dProbe::get_indices(0), nullptr);
    EXPECT_EQ(HierarchicalSampler2dProbe::get_indices(2049), nullptr);
    for (const unsigned int n : {1u, 2u, 3u, 7u, 8u, 63u, 64u, 65u, 500u, 2048u}) {
        const uint32_t* indices = HierarchicalSampler2dProbe::get_indices(n);
        ASSERT_NE(indices, nullptr) << n;
        // A repeated request returns the same pointer, so the ordering is shared and not rebuilt.
        EXPECT_EQ(HierarchicalSampler2dProbe::get_indices(n), indices) << n;
        std::vector<bool> seen(n, false);
        for (unsigned int i = 0; i < n; ++i) {
            // The range is asserted before the value indexes seen.
            ASSERT_LT(indices[i], n);
            ASSERT_FALSE(seen[indices[i]]) << n;
            seen[indices[i]] = true;
        }
    }
    // The first entry is the one the shared table's first word picks.
    const uint32_t* four = HierarchicalSampler2dProbe::get_indices(4);
    EXPECT_EQ(four[0], R(GRandomFastMt::m_table[0]) % 4);
}

// One seed's groups together take every entry of one ordering once.
TEST(HierarchicalSampler2d, GroupsCoverOneOrdering)
{
    for (const unsigned int groups : {1u, 3u, 8u}) {
        for (const unsigned int seed : {0u, 5u, 70000u}) {
            const unsigned int count = 12;
            const unsigned int total = count * groups;
            const uint32_t* ordering = HierarchicalSampler2dProbe::get_indices(total);
            const double v_offset = halton(1, seed);
            std::vector<unsigned int> hits(total, 0);
            for (unsigned int g = 0; g < groups; ++g) {
                HierarchicalSampler2d sampler;
                sampler.init(seed, count, groups, g);
                const std::vector<V2> s = all_samples(sampler);
                for (unsigned int i = 0; i < count; ++i) {
                    // Undoes y = (entry + v_offset) / total, which gives back the ordering entry
                    // behind a sample.
                    const double a = s[i].y * total - v_offset;
                    const unsigned int entry = static_cast<unsigned int>(std::lround(a));
                    ASSERT_LT(entry, total);
                    EXPECT_NEAR(a, entry, 1e-9);
                    // x uses the low 16 bits of the seed, while v_offset above uses all of it:
                    // seed 70000 gives 4464 here.
                    EXPECT_EQ(s[i].x, halton(0, (seed & 0xFFFF) + entry));
                    ++hits[entry];
                }
                // The group is a run of the ordering that starts at shuffle_index(seed, total).
                const unsigned int first = (Sampling::shuffle_index(seed, total) + count * g) % total;
                EXPECT_EQ(static_cast<unsigned int>(std::lround(s[0].y * total - v_offset)), ordering[first]);
            }
            for (unsigned int e = 0; e < total; ++e) EXPECT_EQ(hits[e], 1u) << "entry " << e;
        }
    }
}

TEST(HierarchicalSampler2d, ModesAndDimensions)
{
    HierarchicalSampler2d sampler(HierarchicalSampler2d::MODE_HALTON);
    // Dimensions wrap at 256, so 300 and 301 read Halton dimensions 44 and 45.
    sampler.set_dimensions(300, 301);
    // The seed keeps its low 16 bits, 7, and group 2 of 4 samples starts at 8.
    sampler.init(0x10007, 4, 3, 2);
    std::vector<V2> s = all_samples(sampler);
    for (unsigned int i = 0; i < 4; ++i) {
        EXPECT_EQ(s[i].x, halton(44, 7 + 8 + i));
        EXPECT_EQ(s[i].y, halton(45, 7 + 8 + i));
    }

    // Above 2048 samples the Hammersley mode samples as the Halton mode.
    HierarchicalSampler2d big;
    // 3 groups of 1024 make 3072 samples, above the longest ordering. The reported mode stays
    // Hammersley although the points are Halton points.
    big.init(9, 1024, 3, 1);
    EXPECT_EQ(big.get_mode(), HierarchicalSampler2d::MODE_HAMMERSLEY);
    V2 one;
    big.get_sample(5, one);
    EXPECT_EQ(one, V2(halton(0, 9 + 1024 + 5), halton(1, 9 + 1024 + 5)));

    // Random mode reads the shared table in pairs.
    HierarchicalSampler2d plain(HierarchicalSampler2d::MODE_RANDOM);
    plain.init(3, 5, 2, 1);
    s = all_samples(plain);
    for (unsigned int i = 0; i < 5; ++i) {
        // Group 1 starts at sample 5, and each sample takes two consecutive table words from R(3)
        // on.
        const uint32_t a = (5 + i) * 2 + R(3);
        EXPECT_EQ(s[i], V2(R(a) * C, R(a + 1) * C));
    }
    // A mode value outside the enum samples like random mode.
    HierarchicalSampler2d other(static_cast<HierarchicalSampler2d::Mode>(9));
    other.init(3, 5, 2, 1);
    EXPECT_EQ(all_samples(other), s);

    std::vector<V2> packet(5);
    V2 lo, hi;
    EXPECT_EQ(plain.get_packet_samples(0, packet.data(), lo, hi), 5u);
    EXPECT_EQ(packet, s);
    // The bounds are the full unit square, not the tight box around the samples.
    EXPECT_EQ(lo, V2(0.0, 0.0));
    EXPECT_EQ(hi, V2(1.0, 1.0));
}

// The first two Sobol dimensions, scrambled by two draws of the generator
// seeded with R(seed); index 0 of the sequence is never used.
TEST(HierarchicalSampler2d, SobolSkipsIndexZero)
{
    HierarchicalSampler2d sobol(HierarchicalSampler2d::MODE_SOBOL);
    sobol.init(0x30000, 64, 3, 1);  // index offset 0 + 64
    const GRandomFastMt random(R(0x30000), 0);
    // The order of the draws matters: the first word scrambles x, the second y.
    const uint32_t su = random.gen_rand_int32();
    const uint32_t sv = random.gen_rand_int32();
    const std::vector<V2> s = all_samples(sobol);
    for (unsigned int i = 0; i < 64; ++i) {
        // The low 16 bits of 0x30000 are 0, so group 1 starts at 64, and the extra 1 skips index
        // 0.
        const uint64_t a = 64 + i + 1;
        EXPECT_EQ(s[i].x, (SobolSamplerNd::sampleu(a, 0, 0) ^ su) * C) << i;
        EXPECT_EQ(s[i].y, (SobolSamplerNd::sampleu(a, 1, 0) ^ sv) * C) << i;
    }
    HierarchicalSampler2d first(HierarchicalSampler2d::MODE_SOBOL);
    first.init(0, 1, 1, 0);
    const GRandomFastMt zero(R(0), 0);
    V2 one;
    first.get_sample(0, one);
    // Index 1 sets just the top bit in dimension 0. Index 0 would leave the bare scramble word.
    EXPECT_EQ(one.x, (0x80000000u ^ zero.gen_rand_int32()) * C);  // index 1, not 0
}

}  // namespace
