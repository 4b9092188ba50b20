/*
 * Checks that ImportanceSampler2d turns uniform points of the unit square into points spread like
 * a table of weights, and that get_pdf reports the matching density. The first tests go through
 * Probe to the helpers alone: the inverse table, two searches through a running sum, and the
 * quantizer. The later ones call init with a row-major table, then get_sample and get_pdf, for
 * inputs ranging from uniform, empty and infinite tables to a statistical run over random weights.
 * The last test covers ownership of the tables under copy and move.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "importance_probe.h"

namespace {

typedef RUzuzVec2<double> V2;
typedef ImportanceSampler2dProbe Probe;

const float inf = std::numeric_limits<float>::infinity();
// The C library has a function of the same name; the tests sit in this unnamed namespace too, so
// an unqualified nan finds this constant first.
const float nan = std::numeric_limits<float>::quiet_NaN();

TEST(ImportanceSampler2d, InverseTables)
{
    // Entry j of an n-entry table is the position in [0, 1] where the running sum reaches j / (n -
    // 1) of its last value. For {0, 0, 1, 2} and j = 1 the target is 2/3, which lies 2/3 into cell
    // 2, so the entry is (2 + 2/3) / 4 = 2/3. The two empty cells in front are why entry 0 is 0.5.
    const struct {
        std::vector<float> cdf, table;
    } cases[] = {
        {{1, 2, 3, 4}, {0.0f, 1.0f / 3, 2.0f / 3, 1.0f}},
        {{0, 0, 1, 2}, {0.5f, 2.0f / 3, 5.0f / 6, 1.0f}},
        {{0, 0, 0, 3}, {0.75f, 5.0f / 6, 11.0f / 12, 1.0f}},
        {{5}, {0.0f}},
        {{1, 1, 1, 2}, {0.0f, 1.0f / 6, 5.0f / 6, 1.0f}},  // flat middle cells are passed over
    };
    for (const auto& c : cases) {
        ImportanceSampler2d::LutData lut;
        const std::vector<float> table = Probe::inverse_table(c.cdf, lut);
        ASSERT_EQ(table.size(), c.table.size());
        for (size_t j = 0; j < table.size(); ++j) EXPECT_NEAR(table[j], c.table[j], 2e-7f) << c.cdf.back() << " " << j;
        EXPECT_EQ(lut.cdf_max, c.cdf.back());
        EXPECT_EQ(lut.cdf_max_inv, 1.0f / c.cdf.back());
    }
    ImportanceSampler2d::LutData lut;
    // The total of 1e-7 is reported as 0, so the inverse becomes infinite; code that scales by
    // cdf_max_inv has to rule this case out first.
    EXPECT_EQ(Probe::inverse_table({0, 0, 1e-7f}, lut).size(), 0u);  // below epsilon
    EXPECT_EQ(lut.cdf_max, 0.0f);
    EXPECT_EQ(lut.cdf_max_inv, inf);
}

TEST(ImportanceSampler2d, SearchesAndQuantize)
{
    // The cells weigh 1, 0, 2 and 3. u = 0.75 aims at 4.5 of 6, which is (4.5 - 3) / 3 = 0.5 into
    // cell 3. u = 1/6 lands exactly on the sum 1 and must go to the start of cell 2, since cell 1
    // has no weight to sample.
    const std::vector<float> cdf = {1, 1, 3, 6};
    const struct {
        float u;
        unsigned int index;
        float fraction;
    } cases[] = {{0.0f, 0, 0.0f}, {0.1f, 0, 0.6f}, {1.0f / 6, 2, 0.0f}, {0.5f, 3, 0.0f}, {0.75f, 3, 0.5f}, {1.0f, 3, 1.0f}};
    for (const auto& c : cases) {
        float f = -1;
        EXPECT_EQ(Probe::bisect(cdf, c.u, f), c.index) << c.u;
        EXPECT_NEAR(f, c.fraction, 1e-6f) << c.u;
        // The guess may only affect how far the walk goes, not where it ends. The fraction is
        // compared exactly with the one from bisect, so both must compute it in the same way.
        for (unsigned int guess = 0; guess < 4; ++guess) {
            float g = -1;
            EXPECT_EQ(Probe::walk(cdf, c.u, guess, g), c.index) << c.u << " from " << guess;
            EXPECT_EQ(g, f) << c.u << " from " << guess;
        }
    }
    // A flat last cell at the top: the end of the last cell with weight.
    float f = -1;
    // The target 2 is already reached at the end of cell 1. Choosing cell 2 would mean dividing by
    // its weight of 0 to get the fraction.
    EXPECT_EQ(Probe::walk({1, 2, 2}, 1.0f, 0, f), 1u);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(Probe::bisect({1, 2, 2}, 1.0f, f), 1u);
    EXPECT_EQ(f, 1.0f);

    EXPECT_EQ(Probe::quantize(0.0f, 4), 0u);
    EXPECT_EQ(Probe::quantize(0.49f, 4), 1u);
    EXPECT_EQ(Probe::quantize(1.0f, 4), 3u);
    // Negative input depends on how far below zero it scales: -0.2 * 4 = -0.8 truncates to cell 0,
    // while -0.5 * 4 = -2 ends in the last cell. Either way the index stays below 4.
    EXPECT_EQ(Probe::quantize(-0.2f, 4), 0u);
    EXPECT_EQ(Probe::quantize(-0.5f, 4), 3u);
    EXPECT_EQ(Probe::quantize(-1.0f, 4), 3u);
    EXPECT_EQ(Probe::quantize(1e30f, 4), 3u);
    EXPECT_EQ(Probe::quantize(nan, 4), 0u);
}

TEST(ImportanceSampler2d, UniformAndSingleCellTables)
{
    ImportanceSampler2d s;
    const std::vector<float> uniform(8 * 4, 2.5f);
    s.init(uniform.data(), 8, 4);
    EXPECT_EQ(s.get_cdf_max(), 80.0f);
    std::mt19937 random(1);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (unsigned int i = 0; i < 1000; ++i) {
        const V2 uv(u(random), u(random));
        const V2 p = s.get_sample(uv);
        // With equal weights the mapping is the identity up to float rounding, and the density is
        // 1 everywhere.
        EXPECT_NEAR(p.x, uv.x, 1e-6);
        EXPECT_NEAR(p.y, uv.y, 1e-6);
        EXPECT_NEAR(s.get_pdf(uv), 1.0f, 1e-6f);
    }
    // Both sums fit a float without rounding, which is what allows the exact comparison.
    EXPECT_EQ(Probe::width_step(s), 10.0f / 8 + 0x1p-20f);
    EXPECT_EQ(Probe::height_step(s), 10.0f / 4 + 0x1p-20f);

    // One cell with weight (negative and NaN weights count as 0).
    std::vector<float> one(5 * 3, 0.0f);
    // Row 1, column 3. The NaN at index 7 is its left neighbour in the same row, so it would spoil
    // that row's running sum if it were added.
    one[1 * 5 + 3] = 4.0f;
    one[0] = -7.0f;
    one[7] = nan;
    s.init(one.data(), 5, 3);
    for (unsigned int i = 0; i < 1000; ++i) {
        const V2 p = s.get_sample(V2(u(random), u(random)));
        EXPECT_GE(p.x, 3.0 / 5);
        EXPECT_LE(p.x, 4.0 / 5);
        EXPECT_GE(p.y, 1.0 / 3);
        EXPECT_LE(p.y, 2.0 / 3);
        // The density is the cell's share of the weight times the number of cells: 1 * 15.
        EXPECT_NEAR(s.get_pdf(p), 15.0f, 1e-4f);
    }
    // These are the floats nearest 4/5 and 2/3 widened to double: the far corner of the input maps
    // to the far corner of the one weighted cell.
    EXPECT_EQ(s.get_sample(V2(1.0, 1.0)), V2(0.8000000119209290, 0.6666666865348816));
    // Rows without weight have no density (not 0 / 0).
    EXPECT_EQ(s.get_pdf(V2(0.5, 0.1)), 0.0f);
    EXPECT_EQ(s.get_pdf(V2(0.1, 0.5)), 0.0f);

    // A single cell.
    const float single = 3.0f;
    s.init(&single, 1, 1);
    EXPECT_EQ(Probe::marginal_lut(s).table.get_count(), 1u);
    EXPECT_EQ(Probe::marginal_lut(s).table[0], 0.0f);
    // The point passes through float arithmetic even here, so the result is 0.3 and 0.7 rounded to
    // float.
    EXPECT_EQ(s.get_sample(V2(0.3, 0.7)), V2(0.30000001192092896, 0.69999998807907104));
    EXPECT_EQ(s.get_pdf(V2(0.3, 0.7)), 1.0f);
}

TEST(ImportanceSampler2d, EmptyAndZeroTables)
{
    ImportanceSampler2d s;
    // Before init the point comes back unchanged in double precision with density 1. After init
    // with an all-zero table, below, it is rounded to float and the density is 0.
    EXPECT_EQ(s.get_sample(V2(0.25, 0.125)), V2(0.25, 0.125));
    EXPECT_EQ(s.get_pdf(V2(0.25, 0.125)), 1.0f);
    const unsigned long long empty_size = s.get_memory_size();
    EXPECT_EQ(empty_size, sizeof(ImportanceSampler2d));

    const std::vector<float> zeros(6 * 4, 0.0f);
    s.init(zeros.data(), 6, 4);
    EXPECT_EQ(s.get_cdf_max(), 0.0f);
    EXPECT_EQ(Probe::marginal_lut(s).table.get_count(), 0u);
    for (const auto& lut : Probe::row_luts(s)) EXPECT_EQ(lut.table.get_count(), 0u);
    EXPECT_EQ(s.get_sample(V2(0.1, 0.2)), V2(static_cast<float>(0.1), static_cast<float>(0.2)));
    EXPECT_EQ(s.get_pdf(V2(0.1, 0.2)), 0.0f);
    // Rows without weight still cost one LutData each, but no table.
    EXPECT_EQ(s.get_memory_size(), sizeof(ImportanceSampler2d) + 4 * sizeof(ImportanceSampler2d::LutData));

    // Width or height 0: the sampler is empty again.
    const float weights[] = {1, 2, 3, 4};
    // Loads real weights first, so that the next init has something to discard.
    s.init(weights, 2, 2);
    s.init(weights, 0, 2);
    EXPECT_EQ(Probe::marginal(s).get_count(), 0u);
    EXPECT_EQ(s.get_sample(V2(0.6, 0.7)), V2(0.6, 0.7));
    EXPECT_EQ(s.get_pdf(V2(0.6, 0.7)), 1.0f);
    s.init(weights, 2, 0);
    EXPECT_EQ(Probe::rows(s).get_count(), 0u);
    EXPECT_EQ(s.get_cdf_max(), 0.0f);
}

// Infinite weights take all the weight; huge finite ones keep their ratios.
TEST(ImportanceSampler2d, InfiniteAndHugeWeightsStayInRange)
{
    std::vector<float> weights(4 * 4, 1.0f);
    weights[1 * 4 + 2] = inf;
    weights[3 * 4 + 0] = inf;
    ImportanceSampler2d s;
    s.init(weights.data(), 4, 4);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    unsigned int in_first = 0;
    for (unsigned int i = 0; i < 2000; ++i) {
        // The first two points are the corners of the input square, where the search hits the very
        // start and end of the running sums.
        const V2 uv = i == 0 ? V2(0.0, 0.0) : i == 1 ? V2(1.0, 1.0) : V2(u(random), u(random));
        const V2 p = s.get_sample(uv);
        ASSERT_GE(p.x, 0.0);
        ASSERT_LE(p.x, 1.0);
        ASSERT_GE(p.y, 0.0);
        ASSERT_LE(p.y, 1.0);
        const bool first = p.x >= 0.5 && p.x <= 0.75 && p.y >= 0.25 && p.y <= 0.5;
        const bool second = p.x >= 0.0 && p.x <= 0.25 && p.y >= 0.75 && p.y <= 1.0;
        EXPECT_TRUE(first || second) << p.x << " " << p.y;
        in_first += first;
        const float pdf = s.get_pdf(uv);
        EXPECT_FALSE(std::isnan(pdf));
    }
    // The two infinite cells share the weight equally, so about 1000 of 2000 samples are expected,
    // with a standard deviation of about 22.
    EXPECT_GT(in_first, 800u);
    EXPECT_LT(in_first, 1200u);
    // Half the weight times 16 cells gives 8. The point below it falls in row 2, whose finite
    // weights count for nothing beside the infinite ones.
    EXPECT_EQ(s.get_pdf(V2(0.6, 0.3)), 8.0f);
    EXPECT_EQ(s.get_pdf(V2(0.6, 0.6)), 0.0f);

    // Two of these weights already overflow a float when added, so a plain running sum would
    // become infinite.
    std::vector<float> huge(3 * 2, 3e38f);
    huge[5] = 1.5e38f;  // half the others
    s.init(huge.data(), 3, 2);
    EXPECT_TRUE(std::isfinite(s.get_cdf_max()));
    // The weights are in the ratio 1 : 1 : 1 : 1 : 1 : 0.5, so the last cell has 0.5 / 5.5 = 1/11
    // of the total, and with 6 cells its density is 6/11.
    EXPECT_NEAR(s.get_pdf(V2(0.9, 0.9)), 6.0f / 11, 1e-5f);
    const V2 p = s.get_sample(V2(1.0, 1.0));
    EXPECT_LE(p.x, 1.0);
    EXPECT_LE(p.y, 1.0);
}

TEST(ImportanceSampler2d, FollowsARandomTable)
{
    const unsigned int w = 64, h = 32;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> weight(0.0f, 1.0f);
    std::vector<float> weights(w * h);
    for (float& v : weights) v = weight(random) * weight(random) * 10.0f;
    // One cell that must receive no sample at all, checked through counts[5] below.
    weights[5] = 0.0f;
    ImportanceSampler2d s;
    s.init(weights.data(), w, h);
    double total = 0.0;
    for (float v : weights) total += v;
    EXPECT_NEAR(s.get_cdf_max(), total, total * 1e-5);

    // The density integrates to 1 and is the cell's share of the weight.
    double integral = 0.0;
    for (unsigned int y = 0; y < h; ++y)
        for (unsigned int x = 0; x < w; ++x) {
            // Cell centres keep the lookup clear of rounding at the cell borders.
            const float pdf = s.get_pdf(V2((x + 0.5) / w, (y + 0.5) / h));
            integral += pdf / (w * h);
            EXPECT_NEAR(pdf, weights[y * w + x] / total * w * h, 1e-3) << x << " " << y;
        }
    EXPECT_NEAR(integral, 1.0, 1e-5);

    // Chi-square of 10^6 samples against the weights (2047 degrees of
    // freedom: 2047 + 6 standard deviations is about 2431).
    const unsigned int n = 1000000;
    std::vector<unsigned int> counts(w * h, 0);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (unsigned int i = 0; i < n; ++i) {
        const V2 p = s.get_sample(V2(u(random), u(random)));
        ASSERT_GE(p.x, 0.0);
        ASSERT_LE(p.x, 1.0);
        ASSERT_GE(p.y, 0.0);
        ASSERT_LE(p.y, 1.0);
        // A coordinate of exactly 1.0 is allowed and would give index w, one past the last column.
        const unsigned int cx = std::min(w - 1, static_cast<unsigned int>(p.x * w));
        const unsigned int cy = std::min(h - 1, static_cast<unsigned int>(p.y * h));
        ++counts[cy * w + cx];
    }
    EXPECT_EQ(counts[5], 0u);
    double chi2 = 0.0;
    unsigned int cells = 0;
    for (unsigned int c = 0; c < w * h; ++c) {
        const double expected = weights[c] / total * n;
        // A cell without weight would divide by zero below, and it must not count towards the
        // degrees of freedom either.
        if (expected <= 0.0) continue;
        chi2 += (counts[c] - expected) * (counts[c] - expected) / expected;
        ++cells;
    }
    EXPECT_LT(chi2, (cells - 1) + 6 * std::sqrt(2.0 * (cells - 1)));
}

TEST(ImportanceSampler2d, CopiesAndMoves)
{
    std::vector<float> weights(7 * 5);
    // Whole numbers from 0 to 10, so some cells have no weight.
    for (unsigned int i = 0; i < weights.size(); ++i) weights[i] = static_cast<float>((i * 37) % 11);
    auto source = std::make_unique<ImportanceSampler2d>();
    source->init(weights.data(), 7, 5);
    const unsigned long long size = source->get_memory_size();
    // One float per cell in the rows and one per row in the marginal, plus 12 bytes for each of
    // these six tables: 5 * (28 + 12) + 20 + 12 = 232 bytes on top of the object and its five
    // LutData.
    EXPECT_EQ(size, sizeof(ImportanceSampler2d) + 5 * (sizeof(ImportanceSampler2d::LutData) + 7 * 4 + 12) + 5 * 4 + 12);
    std::vector<V2> expected;
    for (unsigned int i = 0; i < 50; ++i) expected.push_back(source->get_sample(V2(i / 50.0, (49 - i) / 50.0)));

    ImportanceSampler2d copy(*source);
    ImportanceSampler2d assigned;
    assigned = *source;
    assigned = assigned;
    // Destroying the source before the copies are used shows that they hold their own tables. The
    // self-assignment just before must not have released them.
    source.reset();
    ImportanceSampler2d moved(std::move(copy));
    // A moved-from sampler is left empty.
    EXPECT_EQ(Probe::marginal(copy).get_count(), 0u);
    EXPECT_EQ(Probe::rows(copy).get_count(), 0u);
    for (unsigned int i = 0; i < 50; ++i) {
        EXPECT_EQ(moved.get_sample(V2(i / 50.0, (49 - i) / 50.0)), expected[i]);
        EXPECT_EQ(assigned.get_sample(V2(i / 50.0, (49 - i) / 50.0)), expected[i]);
    }
    EXPECT_EQ(moved.get_memory_size(), size);
}

}  // namespace
