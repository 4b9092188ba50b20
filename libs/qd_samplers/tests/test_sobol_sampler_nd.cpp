/*
 * Checks the Sobol sampler against Boost's engine, against listed values, against the algebraic
 * rules of its matrices and by where its points fall. A sample is asked for by index, dimension
 * and scramble. The index is either counted up directly or looked up from a pixel and a frame,
 * through the probe when a test picks the grid exponent m itself.
 */
#include <gtest/gtest.h>

#include <boost/random/sobol.hpp>

#include <cstdint>
#include <random>
#include <vector>

#include "qd_samplers/sobol_sampler_nd.h"

struct SobolSamplerNdProbe {
    static uint64_t look_up(const unsigned int& m, const unsigned int& frame, const unsigned int& px,
                            const unsigned int& py)
    {
        return SobolSamplerNd::look_up_sobol_index(m, frame, px, py);
    }
};

namespace {

// m must lie in 1 to 32, since a shift by 32 is undefined. The result is the sample's cell on a
// grid of 2^m: 0xC0000000 (0.75) with m = 2 gives 3.
uint32_t top_bits(const uint32_t& value, const unsigned int& m) { return value >> (32 - m); }

// Boost's engine emits the points in Gray-code order, starting after point 0.
TEST(SobolSamplerNd, EqualsBoostSobolEngineInEveryDimension)
{
    boost::random::sobol_engine<uint32_t, 32> engine(SobolSamplerNd::get_dimension_count());
    for (uint64_t k = 0; k < 65536; ++k) {
        // For k = 0, 1, 2 this gives indices 1, 3, 2. The engine returns one coordinate per call,
        // so the dimensions must be walked inside the point loop and in ascending order.
        const uint64_t g = (k + 1) ^ ((k + 1) >> 1);
        for (unsigned int d = 0; d < 1024; ++d) {
            const uint32_t expected = engine();
            if (SobolSamplerNd::sampleu(g, d, 0) != expected)
                FAIL() << "point " << k << " dimension " << d;
        }
    }
}

TEST(SobolSamplerNd, ListedValues)
{
    EXPECT_EQ(SobolSamplerNd::get_dimension_count(), 1024u);
    const float first[] = {0.0f, 0.5f, 0.25f, 0.75f, 0.125f};
    const float second[] = {0.0f, 0.5f, 0.75f, 0.25f, 0.625f};
    for (unsigned int i = 0; i < 5; ++i) {
        EXPECT_EQ(SobolSamplerNd::samplef(i, 0, 0), first[i]) << i;
        EXPECT_EQ(SobolSamplerNd::samplef(i, 1, 0), second[i]) << i;
    }
    // Index 0 has no bit set, so the scramble comes back unchanged. Steps of 31 reach both
    // dimension 0 and the last one, 1023.
    for (unsigned int d = 0; d < 1024; d += 31) EXPECT_EQ(SobolSamplerNd::sampleu(0, d, 0xDEADBEEFu), 0xDEADBEEFu);
    // Converting 0xFFFFFFFF to float would round it up to 2^32 and so give 1.0; the result has to
    // stay below 1.
    EXPECT_EQ(SobolSamplerNd::samplef(0, 3, 0xFFFFFFFFu), 1.0f - 0x1p-23f);

    EXPECT_EQ(SobolSamplerNd::generate_sobol_index(0, 0, 0), 0u);
    const uint64_t index = SobolSamplerNd::generate_sobol_index(5, 7, 3);
    // This is 3 * 2^24 + 592384: frame 3 above the 24 bits that select pixel (5, 7) on a 4096 x
    // 4096 grid.
    EXPECT_EQ(index, 50924032u);
    EXPECT_EQ(top_bits(SobolSamplerNd::sampleu(index, 0, 0), 12), 5u);
    EXPECT_EQ(top_bits(SobolSamplerNd::sampleu(index, 1, 0), 12), 7u);

    for (unsigned int c = 0; c < 52; ++c) EXPECT_EQ(SobolSamplerNd::sobol_vdc_matrices[0][c], c < 50 ? 1u : 0u) << c;
    // For m = 1, pixel (0, 1) needs index 2, the point (0.25, 0.75), and pixel (1, 0) needs index
    // 3, the point (0.75, 0.25).
    EXPECT_EQ(SobolSamplerNd::sobol_vdc_matrices_inv[0][0], 2u);
    EXPECT_EQ(SobolSamplerNd::sobol_vdc_matrices_inv[0][1], 3u);
    for (unsigned int c = 2; c < 52; ++c) EXPECT_EQ(SobolSamplerNd::sobol_vdc_matrices_inv[0][c], 0u) << c;
}

// Dimension 1 is the matrix of binomial coefficients modulo 2, and index
// bits 52 and up have no column.
TEST(SobolSamplerNd, MatricesFollowTheirRules)
{
    for (unsigned int j = 0; j < 32; ++j) {
        EXPECT_EQ(SobolSamplerNd::sobol_matrices32[j], 1u << (31 - j));
        for (unsigned int k = 0; k <= j; ++k) {
            // Column 2 has k = 0 and k = 2 set, which is 0.5 + 0.125 = 0.625, the value listed
            // above for index 4.
            const bool odd = (j & k) == k;  // Lucas: C(j, k) is odd
            EXPECT_EQ((SobolSamplerNd::sobol_matrices32[52 + j] >> (31 - k)) & 1u, odd ? 1u : 0u) << j << " " << k;
        }
    }
    for (unsigned int j = 32; j < 52; ++j) EXPECT_EQ(SobolSamplerNd::sobol_matrices32[j], 0u);
    const uint64_t low = 0x123456789ABCDull;
    for (unsigned int d = 0; d < 1024; d += 97)
        EXPECT_EQ(SobolSamplerNd::sampleu(low | (uint64_t(0xFFF) << 52), d, 0), SobolSamplerNd::sampleu(low, d, 0));
}

TEST(SobolSamplerNd, LookUpPutsTheFirstTwoDimensionsInThePixel)
{
    std::mt19937 random(17);
    for (unsigned int trial = 0; trial < 4000; ++trial) {
        const unsigned int m = 1 + random() % 25;
        const unsigned int px = random() & ((1u << m) - 1);
        const unsigned int py = random() & ((1u << m) - 1);
        // Of the 52 index bits the pixel takes 2m, so m = 11 leaves 30 for the frame. Up to m = 10
        // all 32 frame bits fit, and that case skips the mask because 1u << 32 is undefined.
        const unsigned int frame_bits = 52 - 2 * m < 32 ? 52 - 2 * m : 32;
        const unsigned int frame = frame_bits == 32 ? random() : random() & ((1u << frame_bits) - 1);
        const uint64_t index = SobolSamplerNdProbe::look_up(m, frame, px, py);
        ASSERT_EQ(index >> (2 * m), frame) << "m " << m;
        ASSERT_EQ(top_bits(SobolSamplerNd::sampleu(index, 0, 0), m), px) << "m " << m;
        ASSERT_EQ(top_bits(SobolSamplerNd::sampleu(index, 1, 0), m), py) << "m " << m;
    }
    // Frames count the pixel's samples in increasing index order.
    uint64_t previous = 0;
    for (unsigned int frame = 0; frame < 64; ++frame) {
        const uint64_t index = SobolSamplerNd::generate_sobol_index(1234, 567, frame);
        if (frame) {
            EXPECT_GT(index, previous);
        }
        previous = index;
    }
}

TEST(SobolSamplerNd, ArgumentsBeyondTheTablesReadNothing)
{
    EXPECT_EQ(SobolSamplerNd::sampleu(12345, 1024, 77), 77u);
    EXPECT_EQ(SobolSamplerNd::sampleu(12345, 0xFFFFFFFFu, 0), 0u);
    EXPECT_EQ(SobolSamplerNd::samplef(12345, 5000, 0), 0.0f);
    // The lookup accepts m from 1 to 25 and gives index 0 on either side of that range.
    EXPECT_EQ(SobolSamplerNdProbe::look_up(0, 5, 1, 1), 0u);
    EXPECT_EQ(SobolSamplerNdProbe::look_up(26, 5, 1, 1), 0u);
    EXPECT_EQ(SobolSamplerNdProbe::look_up(0xFFFFFFFFu, 5, 1, 1), 0u);
    // Pixels outside the grid and whole frames stay inside the tables.
    SobolSamplerNdProbe::look_up(25, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    SobolSamplerNd::generate_sobol_index(0xFFFFFFFFu, 0xFFFFFFFFu, ~uint64_t(0));
}

// Every aligned block of 2^m points of dimensions 0 and 1 puts one point in
// each elementary box 2^-a x 2^-b with a + b = m.
TEST(SobolSamplerNd, FirstTwoDimensionsFormA02Sequence)
{
    for (unsigned int m = 1; m <= 16; ++m) {
        const uint64_t size = uint64_t(1) << m;
        for (uint64_t block : {uint64_t(0), uint64_t(1), uint64_t(37)}) {
            if (m > 12 && block) continue;
            std::vector<uint32_t> x(size), y(size);
            for (uint64_t i = 0; i < size; ++i) {
                x[i] = SobolSamplerNd::sampleu(block * size + i, 0, 0);
                y[i] = SobolSamplerNd::sampleu(block * size + i, 1, 0);
            }
            for (unsigned int a = 0; a <= m; ++a) {
                const unsigned int b = m - a;
                std::vector<bool> seen(size, false);
                for (uint64_t i = 0; i < size; ++i) {
                    // With a = 0 or b = 0 that axis is not divided, and the shift would be by 32,
                    // so the cell is set to 0 directly.
                    const uint64_t bx = a ? x[i] >> (32 - a) : 0;
                    const uint64_t by = b ? y[i] >> (32 - b) : 0;
                    const uint64_t box = (bx << b) | by;
                    // As there are as many points as boxes, no box hit twice means that each is
                    // filled. For m = 2, a = 1 and block 0 the boxes come in the order 0, 3, 1, 2.
                    ASSERT_FALSE(seen[box]) << "m " << m << " block " << block << " a " << a;
                    seen[box] = true;
                }
            }
        }
    }
}

}  // namespace
