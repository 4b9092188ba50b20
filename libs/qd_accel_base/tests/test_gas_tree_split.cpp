#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "gas_tree_check.h"
#include "qd_accel_base/gas_tree.h"

namespace {

// A run of items as a build hands it to a strategy.
struct SplitRun {
    std::vector<RUzuzBbox3<float>> boxes;
    std::vector<RUzuzVec3<float>> centroids;
    std::vector<unsigned> items;
    GasTreeBins bins;
    GasTreeSplitContext ctx;

    explicit SplitRun(std::vector<RUzuzBbox3<float>> b) : boxes(std::move(b))
    {
        for (const auto& box : boxes) centroids.push_back((box.min + box.max) * 0.5f);
        items.resize(boxes.size());
        std::iota(items.begin(), items.end(), 0u);
        bins.centroids = centroids.data();
        ctx.boxes = boxes.data();
        ctx.centroids = centroids.data();
        ctx.bins = &bins;
    }
    unsigned split(GasTree::SplitCallback strategy)
    {
        unsigned left = 12345;
        strategy(ctx, items.data(), static_cast<unsigned>(items.size()), left);
        return left;
    }
    float coord(const unsigned& k, const unsigned& axis) const { return centroids[items[k]][axis]; }
    // The run still holds each position once.
    bool is_permutation() const
    {
        std::vector<unsigned> s(items);
        std::sort(s.begin(), s.end());
        for (unsigned i = 0; i < s.size(); ++i)
            if (s[i] != i) return false;
        return true;
    }
};

struct Strategy {
    const char* name;
    GasTree::SplitCallback fn;
};
const Strategy strategies[] = {
    {"median", &GasTree::split_median},
    {"hybrid", &GasTree::split_hybrid},
    {"sah fast", &GasTree::split_sah_bins_fast},
    {"sah", &GasTree::split_sah_bins},
};

// Unit boxes whose centres follow x = i * i: uneven, so the strategies differ.
std::vector<RUzuzBbox3<float>> quadratic_row(const unsigned& count)
{
    std::vector<RUzuzBbox3<float>> boxes;
    for (unsigned i = 0; i < count; ++i) boxes.push_back(box_at(float(i * i), 0, 0));
    return boxes;
}

}  // namespace

TEST(GasTreeSplit, CoincidentCentroidsAreHalved)
{
    for (const Strategy& s : strategies) {
        for (unsigned count : {3u, 16u, 17u, 200u}) {
            SCOPED_TRACE(testing::Message() << s.name << ", " << count);
            // Different sizes, one centre: nothing to split on.
            std::vector<RUzuzBbox3<float>> boxes;
            for (unsigned i = 0; i < count; ++i) boxes.push_back(box_at(0, 0, 0, 1.0f + float(i)));
            SplitRun run(boxes);
            EXPECT_EQ(run.split(s.fn), count / 2);
            EXPECT_TRUE(run.is_permutation());
        }
    }
}

// Two far clusters: every strategy cuts between them, whichever path it takes.
TEST(GasTreeSplit, SeparatedClustersSplitBetweenThem)
{
    for (const Strategy& s : strategies) {
        for (unsigned near : {2u, 5u, 30u}) {
            SCOPED_TRACE(testing::Message() << s.name << ", " << near << " near");
            std::vector<RUzuzBbox3<float>> boxes;
            // Interleaved so that the strategy has to move them.
            const unsigned total = near + 12;
            for (unsigned i = 0; i < total; ++i) {
                const bool is_near = (i * 5) % total < near;
                boxes.push_back(is_near ? box_at(0.01f * float(i), 0, 0, 0.1f)
                                        : box_at(100.0f + 0.01f * float(i), 0, 0, 0.1f));
            }
            SplitRun run(boxes);
            const unsigned near_count = unsigned(std::count_if(run.centroids.begin(), run.centroids.end(),
                                                               [](const RUzuzVec3<float>& c) { return c.x < 50; }));
            const unsigned left = run.split(s.fn);
            EXPECT_EQ(left, near_count);
            ASSERT_TRUE(run.is_permutation());
            for (unsigned k = 0; k < run.items.size(); ++k) EXPECT_EQ(run.coord(k, 0) < 50, k < left) << k;
        }
    }
}

// Up to 16 items are sorted and every boundary scored; from 17 on, items are
// binned and only partitioned. Ten items near 0 and the rest near 1000 in
// descending order: the sorted path returns them ascending.
TEST(GasTreeSplit, SixteenSortedSeventeenBinned)
{
    for (GasTree::SplitCallback fn : {&GasTree::split_sah_bins_fast, &GasTree::split_sah_bins}) {
        for (unsigned count : {16u, 17u}) {
            SCOPED_TRACE(count);
            std::vector<RUzuzBbox3<float>> boxes;
            for (unsigned i = 0; i < count; ++i) {
                const unsigned r = count - 1 - i;
                boxes.push_back(box_at(r < 10 ? float(r) : 1000.0f + float(r), 0, 0, 0.25f));
            }
            SplitRun run(boxes);
            const unsigned left = run.split(fn);
            ASSERT_TRUE(run.is_permutation());
            EXPECT_EQ(left, 10u);
            bool ascending = true;
            for (unsigned k = 1; k < count; ++k) ascending = ascending && run.coord(k - 1, 0) <= run.coord(k, 0);
            for (unsigned k = 0; k < count; ++k) EXPECT_EQ(run.coord(k, 0) < 500, k < left);
            if (count == 16) {
                EXPECT_TRUE(ascending) << "the sorted path leaves the run in order";
            } else {
                // Partitioning swaps with the back: the near ones come out in the order
                // [9 ... 0] was visited, not ascending.
                EXPECT_FALSE(ascending) << "the binned path only partitions";
            }
        }
    }
}

TEST(GasTreeSplit, HybridSwitchesAbove128)
{
    for (unsigned count : {128u, 129u}) {
        SCOPED_TRACE(count);
        SplitRun median(quadratic_row(count)), fast(quadratic_row(count)), hybrid(quadratic_row(count));
        const unsigned by_median = median.split(&GasTree::split_median);
        const unsigned by_fast = fast.split(&GasTree::split_sah_bins_fast);
        ASSERT_NE(by_median, by_fast) << "the fixture must tell the two apart";
        const unsigned by_hybrid = hybrid.split(&GasTree::split_hybrid);
        EXPECT_EQ(by_hybrid, count > 128 ? by_median : by_fast);
        EXPECT_EQ(hybrid.items, count > 128 ? median.items : fast.items);
    }
}

// The midpoint of the centroid bounds, not the median item: on x = i * i
// the split sits where the coordinate passes half the last one.
TEST(GasTreeSplit, MedianSplitsAtTheSpatialMiddle)
{
    SplitRun run(quadratic_row(11));  // 0 ... 100; the middle is 50
    const unsigned left = run.split(&GasTree::split_median);
    EXPECT_EQ(left, 8u);  // 0, 1, 4, ..., 49
    for (unsigned k = 0; k < 11; ++k) EXPECT_EQ(run.coord(k, 0) <= 50.0f, k < left);

    // Centres beyond the float range give no middle: halve.
    std::vector<RUzuzBbox3<float>> huge = {box_at(-3e38f, 0, 0, 0), box_at(3e38f, 0, 0, 0), box_at(0, 0, 0, 0)};
    SplitRun wide(huge);
    EXPECT_EQ(wide.split(&GasTree::split_median), 1u);
}

// Centres spread most along x, but the boxes stack in two flat layers in y:
// the fast strategy only looks at x, the full one finds the layers.
TEST(GasTreeSplit, FullSahFindsTheBetterAxis)
{
    for (unsigned per_layer : {4u, 20u}) {
        SCOPED_TRACE(testing::Message() << 2 * per_layer << " items");
        std::vector<RUzuzBbox3<float>> boxes;
        for (unsigned i = 0; i < per_layer; ++i) {
            for (float y : {0.0f, 5.0f}) {
                const float x = 10.0f * float(i) / float(per_layer - 1);
                boxes.emplace_back(RUzuzVec3<float>(x - 5, y - 0.05f, 0), RUzuzVec3<float>(x + 5, y + 0.05f, 1));
            }
        }
        SplitRun fast(boxes), full(boxes);
        const unsigned fast_left = fast.split(&GasTree::split_sah_bins_fast);
        const unsigned full_left = full.split(&GasTree::split_sah_bins);

        EXPECT_EQ(full_left, per_layer);
        for (unsigned k = 0; k < boxes.size(); ++k) EXPECT_EQ(full.coord(k, 1) == 0.0f, k < full_left) << k;

        ASSERT_GT(fast_left, 0u);
        ASSERT_LT(fast_left, boxes.size());
        float front_max = -1e30f, back_min = 1e30f;
        for (unsigned k = 0; k < boxes.size(); ++k) {
            if (k < fast_left)
                front_max = std::max(front_max, fast.coord(k, 0));
            else
                back_min = std::min(back_min, fast.coord(k, 0));
        }
        EXPECT_LE(front_max, back_min) << "split on x";
        bool mixed = false;
        for (unsigned k = 1; k < fast_left; ++k) mixed = mixed || fast.coord(k, 1) != fast.coord(0, 1);
        EXPECT_TRUE(mixed) << "an x split takes items of both layers";
    }
}

TEST(GasTreeSplit, PartitionAtASplitValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<RUzuzVec3<float>> centroids = {{3, 0, 0},   {1, 0, 0}, {2, 0, 0},
                                                     {nan, 0, 0}, {2, 0, 0}, {0, 0, 0}};
    struct Case {
        float split;
        unsigned front;
    };
    // On the split value goes to the front; NaN always goes back.
    const Case cases[] = {{2.0f, 4}, {-1.0f, 0}, {0.0f, 1}, {10.0f, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.split);
        std::vector<unsigned> items = {0, 1, 2, 3, 4, 5};
        const unsigned front = GasTree::sort_items(items.data(), 6, centroids.data(), 0, c.split);
        EXPECT_EQ(front, c.front);
        for (unsigned k = 0; k < 6; ++k) EXPECT_EQ(centroids[items[k]].x <= c.split, k < front) << k;
        std::sort(items.begin(), items.end());
        EXPECT_EQ(items, (std::vector<unsigned>{0, 1, 2, 3, 4, 5}));
    }
    EXPECT_EQ(GasTree::sort_items(nullptr, 0, centroids.data(), 0, 1.0f), 0u);
}
