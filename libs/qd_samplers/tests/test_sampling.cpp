/*
 * Checks the helpers of Sampling against hand-worked values, exhaustive counts or a second source
 * of the same numbers. Small cases such as a three by three grid have their points written out,
 * while the random and Halton sequences are drawn again from GRandomMt and HaltonSamplerNd and
 * must agree exactly. Results land in an array the caller passes in: the disk and grid helpers
 * resize it, and the sequence helpers fill a view over a plain local buffer, which the checks then
 * read directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_random/g_random_mt.h"
#include "qd_samplers/halton_sampler_nd.h"
#include "qd_samplers/sampling.h"

namespace {

typedef RUzuzVec2<double> V2;

TEST(Sampling, PowerHeuristic)
{
    // The weight is a*a / (a*a + b*b), so 3 and 4 give 9/25. The last three cases bracket a lower
    // limit under which the answer is 0: two 7e-5 have squares adding to 9.8e-9 and yield 0, while
    // 2e-4 alone gives 4e-8 and yields 1.
    const struct {
        double a, b, expected;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {1, 1, 0.5}, {3, 4, 9.0 / 25}, {1e-5, 0, 0}, {7e-5, 7e-5, 0}, {2e-4, 0, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(Sampling::compute_power_heuristic(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST(Sampling, ShuffleIndexIsAPermutation)
{
    const unsigned int eight[] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (unsigned int i = 0; i < 8; ++i) EXPECT_EQ(Sampling::shuffle_index(i, 8), eight[i]) << i;
    const unsigned int five[] = {0, 3, 2, 4, 1};
    for (unsigned int i = 0; i < 5; ++i) EXPECT_EQ(Sampling::shuffle_index(i, 5), five[i]) << i;
    for (unsigned int count = 1; count <= 4096; ++count) {
        std::vector<bool> seen(count, false);
        for (unsigned int i = 0; i < count; ++i) {
            const unsigned int s = Sampling::shuffle_index(i, count);
            // The range check has to stop the test first, because the next line uses s as an index
            // into seen. In range and without repeats, count results must cover every index once.
            ASSERT_LT(s, count) << i << " of " << count;
            ASSERT_FALSE(seen[s]) << i << " of " << count;
            seen[s] = true;
        }
    }
    EXPECT_EQ(Sampling::shuffle_index(0, 0), 0u);
}

TEST(Sampling, DiskAndGrid)
{
    CoreArray<V2> points(5);
    Sampling::disk_uniform(points, 0);
    EXPECT_EQ(points.get_count(), 0u);
    Sampling::disk_uniform(points, 1);
    ASSERT_EQ(points.get_count(), 1u);
    EXPECT_EQ(points[0], V2(0.0, 0.0));

    // The argument n asks for n * n points, laid out in rings from the outside in. An odd n ends
    // with a single point at the centre, as the case of 3 shows.
    Sampling::disk_uniform(points, 2);
    ASSERT_EQ(points.get_count(), 4u);
    EXPECT_EQ(points[0], V2(0.5, 0.0));
    for (const V2& p : points) EXPECT_NEAR(p.length(), 0.5, 1e-15);
    EXPECT_NEAR(points[1].x, 0.0, 1e-12);
    EXPECT_NEAR(points[1].y, 0.5, 1e-12);

    Sampling::disk_uniform(points, 3);
    ASSERT_EQ(points.get_count(), 9u);
    for (unsigned int i = 0; i < 8; ++i) EXPECT_NEAR(points[i].length(), 1.0, 1e-15) << i;
    EXPECT_EQ(points[8], V2(0.0, 0.0));

    Sampling::disk_uniform(points, 6);  // rings of 20, 12 and 4 points
    ASSERT_EQ(points.get_count(), 36u);
    EXPECT_NEAR(points[0].x, 5.0 / 6, 1e-15);
    EXPECT_NEAR(points[20].x, 5.0 / 6 - 2.0 / 6, 1e-15);
    EXPECT_NEAR(points[32].x, 5.0 / 6 - 4.0 / 6, 1e-15);
    for (const V2& p : points) EXPECT_LE(p.length(), 1.0);

    Sampling::grid_uniform(points, 1, V2(0.25, -2.0), V2(1.0, 1.0));
    ASSERT_EQ(points.get_count(), 1u);
    EXPECT_EQ(points[0], V2(0.25, -2.0));
    // Three points a side step by 0.5 in x and 1.0 in y, with x running fastest: index 5 is column
    // 2 of row 1, hence (1.0, 1.0).
    Sampling::grid_uniform(points, 3, V2(0.0, 0.0), V2(1.0, 2.0));
    ASSERT_EQ(points.get_count(), 9u);
    EXPECT_EQ(points[1], V2(0.5, 0.0));
    EXPECT_EQ(points[5], V2(1.0, 1.0));
    EXPECT_EQ(points[8], V2(1.0, 2.0));
    Sampling::grid_uniform(points, 0, V2(0.0, 0.0), V2(1.0, 1.0));
    EXPECT_EQ(points.get_count(), 0u);
}

TEST(Sampling, Sequences)
{
    double golden[3];
    CoreBasicArray<double> values(golden, 3);
    Sampling::generate_golden_samples(values, 0);
    EXPECT_EQ(golden[0], 0.0);
    EXPECT_EQ(golden[1], 0.618033988749894);
    EXPECT_NEAR(golden[2], 0.236067977499788, 1e-15);

    V2 hammersley[4];
    CoreBasicArray<V2> points(hammersley, 4);
    Sampling::generate_hammersley_samples(points, 0);
    const V2 expected[] = {{0.0, 0.0}, {0.5, 0.25}, {0.25, 0.5}, {0.75, 0.75}};
    for (unsigned int i = 0; i < 4; ++i) EXPECT_EQ(hammersley[i], expected[i]) << i;
    Sampling::generate_hammersley_samples(points, 4);  // offset 4 = 11 in base 3: s = 1/3 + 1/9
    EXPECT_EQ(hammersley[0].x, 0.125);
    EXPECT_NEAR(hammersley[1].y, (1 + 4.0 / 9) / 4, 1e-15);

    V2 first[8], second[8];
    CoreBasicArray<V2> a(first, 8), b(second, 8);
    Sampling::generate_random_samples(a, 42);
    Sampling::generate_random_samples(b, 42);
    // One generator supplies both coordinates, x before y, so swapping the two draws would change
    // every point for a given seed.
    GRandomMt random;
    random.seed(42);
    for (unsigned int i = 0; i < 8; ++i) {
        EXPECT_EQ(first[i], second[i]);
        EXPECT_EQ(first[i].x, random.genrand_int32() * 2.3283064370807974e-10);
        EXPECT_EQ(first[i].y, random.genrand_int32() * 2.3283064370807974e-10);
    }

    double h256[16], h0[16];
    CoreBasicArray<double> x256(h256, 16), x0(h0, 16);
    // Dimensions wrap after 256: 256 reads as 0, and below 257 and 2 + 512 read as 1 and 2.
    Sampling::generate_halton_samples(x256, 256, 5);
    Sampling::generate_halton_samples(x0, 0, 5);
    for (unsigned int i = 0; i < 16; ++i) {
        EXPECT_EQ(h256[i], h0[i]);
        EXPECT_EQ(h0[i], HaltonSamplerNd::get_instance().sample(0, 5 + i));
    }
    V2 pairs[16];
    CoreBasicArray<V2> xy(pairs, 16);
    Sampling::generate_halton_samples(xy, 257, 2 + 512, 9);
    for (unsigned int i = 0; i < 16; ++i) {
        EXPECT_EQ(pairs[i].x, HaltonSamplerNd::get_instance().sample(1, 9 + i));
        EXPECT_EQ(pairs[i].y, HaltonSamplerNd::get_instance().sample(2, 9 + i));
    }
}

}  // namespace
