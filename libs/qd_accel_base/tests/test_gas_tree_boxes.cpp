/*
 * Checks what can be done with a GasTree once it is built: refitting it to new boxes, querying
 * leaves by box or by distance, measuring coverage, cutting it into islands and printing it.
 * Expected results come from plain loops over the same boxes, with touches as the overlap rule,
 * and are compared with what the tree returns. Traversal order is no part of the contract, so leaf
 * lists are sorted first. Output vectors and one GasTreeCtx are reused between calls, so a call
 * must not depend on what the last one left behind. A final test calls the split strategies
 * directly, without a tree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "gas_tree_check.h"
#include "qd_accel_base/gas_tree.h"
#include "qd_base/core_log.h"
#include "qd_base/testing/core_log_capture.h"

namespace {

// The boxes are closed: equal bounds count as contact, so a box ending at 10 touches one starting
// at 10. A strict gap on one axis is enough to separate them.
bool touches(const RUzuzBbox3<float>& a, const RUzuzBbox3<float>& b)
{
    for (unsigned k = 0; k < 3; ++k)
        if (a.max[k] < b.min[k] || b.max[k] < a.min[k]) return false;
    return true;
}

// Works on a copy, so the query's own output keeps its order.
std::vector<unsigned> sorted(const CoreVector<unsigned>& v)
{
    std::vector<unsigned> r(v.get_data(), v.get_data() + v.get_count());
    std::sort(r.begin(), r.end());
    return r;
}

// Walks down with an explicit stack and returns leaf numbers, not node indices, in the order they
// are reached. Callers that need them ordered must sort. A start node that is itself a leaf yields
// just its own number.
std::vector<unsigned> leaves_under(const GasTree& tree, const unsigned& node)
{
    // The braces make a stack with one element, the start node; parentheses would make node many
    // zeros.
    std::vector<unsigned> out, stack{node};
    while (!stack.empty()) {
        const GasTree::Node& n = tree.get_nodes()[stack.back()];
        stack.pop_back();
        if (n.is_leaf()) {
            out.push_back(n.value);
        } else {
            stack.push_back(n.value);
            stack.push_back(n.value + 1);
        }
    }
    return out;
}

}  // namespace

TEST(GasTreeBoxes, RefitKeepsShapeAndFollowsNewBoxes)
{
    std::vector<RUzuzBbox3<float>> boxes = random_boxes(300, 7);
    GasTree tree;
    tree.create(boxes.data(), 300, nullptr);
    // refit rewrites the nodes in place, so the state after the build has to be copied out to
    // compare against.
    const std::vector<GasTree::Node> built(tree.get_nodes(), tree.get_nodes() + tree.get_node_count());

    CoreArray<RUzuzBbox3<float>> same(300);
    std::copy(boxes.begin(), boxes.end(), same.get_data());
    ASSERT_TRUE(tree.refit(same));
    for (unsigned i = 0; i < tree.get_node_count(); ++i) {
        const GasTree::Node& n = tree.get_nodes()[i];
        // Refitting to the boxes of the build must reproduce boxes, flags and values exactly, not
        // just approximately.
        EXPECT_TRUE(n.min == built[i].min && n.max == built[i].max && n.flags == built[i].flags &&
                    n.value == built[i].value)
            << "node " << i;
    }

    // Moved boxes through an index list that reverses them.
    std::vector<RUzuzBbox3<float>> moved = random_boxes(300, 8);
    CoreArray<RUzuzBbox3<float>> moved_array(300);
    CoreArray<unsigned> reverse(300);
    for (unsigned i = 0; i < 300; ++i) {
        moved_array[i] = moved[i];
        reverse[i] = 299 - i;
    }
    ASSERT_TRUE(tree.refit(moved_array, reverse));
    // The index list is resolved here: leaf 0 takes moved[299] and leaf 299 takes moved[0]. The
    // check below can therefore go without an index list.
    std::vector<RUzuzBbox3<float>> expected(300);
    for (unsigned k = 0; k < 300; ++k) expected[k] = moved[299 - k];
    expect_valid_tree(tree, expected.data(), nullptr, 300);
    for (unsigned i = 0; i < tree.get_node_count(); ++i) {
        const GasTree::Node& n = tree.get_nodes()[i];
        // Child links and leaf numbers stay those of the build however far the boxes move; only
        // bounds and traversal bits may change.
        EXPECT_EQ(n.value, built[i].value);
        if (n.is_leaf()) continue;
        // The bits are recomputed on a copy from the refitted children. If refit had kept the old
        // ones, a node whose largest gap now lies on another side would differ.
        GasTree::Node fresh = n;
        GasTree::compute_node_traversal_order(fresh, tree.get_nodes()[n.value], tree.get_nodes()[n.value + 1]);
        EXPECT_EQ(fresh.flags, n.flags) << "traversal bits of node " << i;
    }

    // Count mismatches change nothing.
    const std::vector<GasTree::Node> before(tree.get_nodes(), tree.get_nodes() + tree.get_node_count());
    // One box too few and one too many: the count has to equal the 300 leaves, and extra boxes are
    // not ignored.
    CoreArray<RUzuzBbox3<float>> short_boxes(299), long_boxes(301);
    CoreArray<unsigned> short_indices(299);
    // The entries themselves are valid, so the list can only be refused for its length of 299.
    for (unsigned i = 0; i < 299; ++i) short_indices[i] = i;
    EXPECT_FALSE(tree.refit(short_boxes));
    EXPECT_FALSE(tree.refit(long_boxes));
    EXPECT_FALSE(tree.refit(moved_array, short_indices));
    // The refused calls must not have written part of the nodes before noticing the mismatch.
    for (unsigned i = 0; i < tree.get_node_count(); ++i)
        EXPECT_TRUE(tree.get_nodes()[i].min == before[i].min && tree.get_nodes()[i].max == before[i].max);

    // Leaf and node boxes read back by leaf number.
    CoreArray<RUzuzBbox3<float>> leaf_boxes(3);
    // The array arrives with 3 elements and must come back with one box per leaf, placed by leaf
    // number and not by node position.
    tree.get_leaf_bboxes(leaf_boxes);
    ASSERT_EQ(leaf_boxes.get_count(), 300u);
    for (unsigned k = 0; k < 300; ++k) EXPECT_EQ(leaf_boxes[k], expected[k]);
    CoreArray<unsigned> wanted(2);
    wanted[0] = 0;
    // Asks for the first and the last node of the array; 300 leaves make 599 nodes, so the last is
    // 598.
    wanted[1] = tree.get_node_count() - 1;
    RUzuzBbox3<float> node_boxes[2];
    // The output is a plain array, so the caller provides room for as many boxes as there are node
    // indices, here two.
    tree.get_node_bboxes(wanted, node_boxes);
    EXPECT_EQ(node_boxes[0], tree.get_bbox());
    EXPECT_EQ(node_boxes[1], tree.get_nodes()[wanted[1]].get_bbox());
}

TEST(GasTreeBoxes, LeavesInABoxAgainstBruteForce)
{
    std::vector<RUzuzBbox3<float>> boxes = random_boxes(2000, 11);
    // Two boxes touching the query box exactly, on a face and on a corner.
    boxes[5] = RUzuzBbox3<float>(RUzuzVec3<float>(10, -3, -3), RUzuzVec3<float>(12, 3, 3));
    boxes[6] = RUzuzBbox3<float>(RUzuzVec3<float>(-14, -14, -14), RUzuzVec3<float>(-10, -10, -10));
    GasTree tree;
    tree.create(boxes.data(), 2000, nullptr);
    GasTreeCtx ctx;
    CoreVector<unsigned> out;
    const RUzuzBbox3<float> queries[] = {
        RUzuzBbox3<float>(RUzuzVec3<float>(-10, -10, -10), RUzuzVec3<float>(10, 10, 10)),
        RUzuzBbox3<float>(RUzuzVec3<float>(50, -100, 0), RUzuzVec3<float>(60, 100, 1)),
        RUzuzBbox3<float>(RUzuzVec3<float>(-500, -500, -500), RUzuzVec3<float>(500, 500, 500)),
        RUzuzBbox3<float>(RUzuzVec3<float>(300, 300, 300), RUzuzVec3<float>(301, 301, 301)),
    };
    for (const RUzuzBbox3<float>& q : queries) {
        tree.get_leaves_in_bbox(ctx, q, out);
        std::vector<unsigned> expected;
        for (unsigned k = 0; k < 2000; ++k)
            if (touches(boxes[k], q)) expected.push_back(k);
        // The same vector serves all queries, so leaves left over from the previous one, or a leaf
        // reported twice, would break this equality.
        EXPECT_EQ(sorted(out), expected);
    }
    // The loop left the result of the last query in the vector, so the first query runs again
    // before its two contacts are looked up.
    tree.get_leaves_in_bbox(ctx, queries[0], out);
    const std::vector<unsigned> first = sorted(out);
    EXPECT_TRUE(std::binary_search(first.begin(), first.end(), 5u)) << "a face contact counts";
    EXPECT_TRUE(std::binary_search(first.begin(), first.end(), 6u)) << "a corner contact counts";

    GasTree empty;
    // Leaves a stale entry in the vector: a query on an empty tree still has to clear its output.
    out.add(42);
    empty.get_leaves_in_bbox(ctx, queries[2], out);
    EXPECT_EQ(out.get_count(), 0u);
}

TEST(GasTreeBoxes, NearestLeavesAgainstBruteForce)
{
    std::vector<RUzuzBbox3<float>> boxes = random_boxes(1500, 12);
    GasTree tree;
    tree.create(boxes.data(), 1500, nullptr);
    GasTreeCtx ctx;
    struct Case {
        RUzuzVec3<float> point;
        float radius;
        unsigned max_count;
    };
    const Case cases[] = {{RUzuzVec3<float>(0, 0, 0), 20.0f, 1},
                          {RUzuzVec3<float>(10, -20, 5), 30.0f, 8},
                          {RUzuzVec3<float>(90, 90, 90), 15.0f, 50},
                          {RUzuzVec3<float>(-40, 3, 7), 1000.0f, 1500}};
    for (const Case& c : cases) {
        // The reference: every leaf whose box meets the radius cube, by centre distance.
        const RUzuzBbox3<float> cube(
            RUzuzVec3<float>(c.point.x - c.radius, c.point.y - c.radius, c.point.z - c.radius),
            RUzuzVec3<float>(c.point.x + c.radius, c.point.y + c.radius, c.point.z + c.radius));
        std::vector<std::pair<float, unsigned>> reference;
        for (unsigned k = 0; k < 1500; ++k) {
            // A leaf qualifies when its box meets the cube, not when its centre lies within the
            // radius; the centre distance only ranks those that qualify.
            if (!touches(boxes[k], cube)) continue;
            float d2 = 0;
            for (unsigned a = 0; a < 3; ++a) {
                // Uses the tree's own centroid function, because the distances are compared below
                // for exact equality.
                const float d = GasTree::get_centroid(boxes[k].min[a], boxes[k].max[a]) - c.point[a];
                d2 += d * d;
            }
            reference.emplace_back(std::sqrt(d2), k);
        }
        std::stable_sort(reference.begin(), reference.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<unsigned> leaves(c.max_count);
        std::vector<float> distances(c.max_count);
        const unsigned found =
            tree.get_nearest_leaves(ctx, c.point, c.radius, c.max_count, leaves.data(), distances.data());
        // The result is cut off at max_count, and it is shorter when fewer leaves qualify.
        ASSERT_EQ(found, std::min<size_t>(c.max_count, reference.size()));
        for (unsigned i = 0; i < found; ++i) {
            // Only distances are compared with the reference, since leaves at equal distance may
            // come in another order than in the sorted list.
            EXPECT_EQ(distances[i], reference[i].first) << i;
            if (i > 0) {
                EXPECT_LE(distances[i - 1], distances[i]);
            }
        }
    }
    unsigned leaf = 7;
    float distance = 0;
    // Room for zero leaves is a valid request and finds nothing, although the radius is positive.
    EXPECT_EQ(tree.get_nearest_leaves(ctx, RUzuzVec3<float>(0, 0, 0), 10.0f, 0, &leaf, &distance), 0u);

    // A box reaching into the cube counts even when its centre lies beyond
    // the radius; equal distances keep the order found.
    const RUzuzBbox3<float> few[] = {box_at(5, 0, 0, 4.5f), box_at(-5, 0, 0, 4.5f), box_at(0, 50, 0, 1)};
    GasTree small;
    small.create(few, 3, nullptr);
    unsigned two[2];
    float d2[2];
    // The first two boxes span x from 0.5 to 9.5 and from -9.5 to -0.5, so both enter the cube
    // from -1 to 1 while their centres are 5 away. The third starts at y = 49 and stays out.
    ASSERT_EQ(small.get_nearest_leaves(ctx, RUzuzVec3<float>(0, 0, 0), 1.0f, 2, two, d2), 2u);
    EXPECT_EQ(d2[0], 5.0f);
    EXPECT_EQ(d2[1], 5.0f);
    EXPECT_NE(two[0], two[1]);

    // Once full, the search cube shrinks to the largest held distance but
    // never grows past the radius: long boxes that reach into a small cube
    // from far away are held first, and leaves outside the cube but nearer
    // than them must not come back.
    std::mt19937 rng(31);
    // With half sizes up to 40, a box can still reach the cube of half size 2 while its centre is
    // up to 42 away on an axis.
    std::uniform_real_distribution<float> centre(-50.0f, 50.0f), half(0.0f, 40.0f);
    std::vector<RUzuzBbox3<float>> long_boxes(400);
    for (auto& b : long_boxes) {
        const RUzuzVec3<float> c(centre(rng), centre(rng), centre(rng));
        const RUzuzVec3<float> h(half(rng), half(rng), half(rng));
        b = RUzuzBbox3<float>(c - h, c + h);
    }
    GasTree reaching;
    reaching.create(long_boxes.data(), unsigned(long_boxes.size()), nullptr);
    const RUzuzVec3<float> at(0, 0, 0);
    const RUzuzBbox3<float> cube(RUzuzVec3<float>(-2, -2, -2), RUzuzVec3<float>(2, 2, 2));
    std::vector<std::pair<float, unsigned>> inside;
    for (unsigned k = 0; k < long_boxes.size(); ++k) {
        if (!touches(long_boxes[k], cube)) continue;
        float d2 = 0;
        for (unsigned a = 0; a < 3; ++a) {
            // The search point is the origin, so the centroid is already the offset and nothing is
            // subtracted.
            const float d = GasTree::get_centroid(long_boxes[k].min[a], long_boxes[k].max[a]);
            d2 += d * d;
        }
        inside.emplace_back(std::sqrt(d2), k);
    }
    std::stable_sort(inside.begin(), inside.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The largest request below is for five leaves and expects all five, so at least that many
    // must qualify.
    ASSERT_GE(inside.size(), 5u);
    // The nearest centre already lies outside the radius, so every held distance is larger than 2.
    // A search that took the held distance as its new cube size without capping it would grow here
    // and let in leaves from outside.
    ASSERT_GT(inside[0].first, 2.0f) << "every centre beyond the radius";
    for (const unsigned max_count : {1u, 2u, 5u}) {
        std::vector<unsigned> got(max_count);
        std::vector<float> d(max_count);
        ASSERT_EQ(reaching.get_nearest_leaves(ctx, at, 2.0f, max_count, got.data(), d.data()), max_count);
        for (unsigned i = 0; i < max_count; ++i) EXPECT_EQ(d[i], inside[i].first) << max_count << " " << i;
    }
}

TEST(GasTreeBoxes, CoveragesAndIslands)
{
    // Two unit boxes side by side fill their parent; a far third leaves
    // the root mostly empty.
    const RUzuzBbox3<float> boxes[] = {
        RUzuzBbox3<float>(RUzuzVec3<float>(0, 0, 0), RUzuzVec3<float>(1, 1, 1)),
        RUzuzBbox3<float>(RUzuzVec3<float>(1, 0, 0), RUzuzVec3<float>(2, 1, 1)),
        RUzuzBbox3<float>(RUzuzVec3<float>(10, 0, 0), RUzuzVec3<float>(11, 1, 1)),
    };
    GasTree tree;
    tree.create(boxes, 3, nullptr);
    CoreArray<RUzuzVec4<float>> coverage;
    tree.get_node_coverages(coverage);
    ASSERT_EQ(coverage.get_count(), 5u);
    // Three unit cubes lie in a root box of 11 by 1 by 1, so the first component is 3/11, about
    // 0.27.
    EXPECT_NEAR(coverage[0][0], 3.0f / 11.0f, 1e-6f);
    // Where the inner node ends up depends on the split, so it is searched for. Zero can mean not
    // found because the root is left out of the loop.
    unsigned pair = 0;
    for (unsigned i = 1; i < 5; ++i)
        if (!tree.get_nodes()[i].is_leaf()) pair = i;
    ASSERT_NE(pair, 0u);
    // The pair's box is 2 by 1 by 1 and its two cubes fill it without gap or overlap, so all four
    // components are 1.
    for (unsigned k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(coverage[pair][k], 1.0f);

    CoreVector<unsigned> islands;
    // At 0.9 the root with its 3/11 is opened, the pair stands as one island, and the far box is
    // one because a leaf cannot be opened further. At 0 the root already qualifies and stays
    // whole.
    tree.get_island_nodes(islands, 0.9f);
    EXPECT_EQ(islands.get_count(), 2u) << "the filled pair and the far leaf";
    tree.get_island_nodes(islands, 0.0f);
    ASSERT_EQ(islands.get_count(), 1u);
    EXPECT_EQ(islands[0], 0u);

    // Over random boxes: coverages never negative, islands disjoint and
    // covering every leaf at every threshold.
    std::vector<RUzuzBbox3<float>> many = random_boxes(800, 13);
    GasTree big;
    big.create(many.data(), 800, nullptr);
    big.get_node_coverages(coverage);
    for (unsigned i = 0; i < coverage.get_count(); ++i)
        for (unsigned k = 0; k < 4; ++k) EXPECT_GE(coverage[i][k], 0.0f);
    // Nothing compares as at least NaN or below NaN, so such a threshold may decide how far the
    // cut descends but must not lose or repeat a leaf.
    for (const float threshold : {0.0f, 0.05f, 0.3f, 0.9f, 2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        big.get_island_nodes(islands, threshold);
        std::vector<unsigned> all;
        for (unsigned i = 0; i < islands.get_count(); ++i) {
            const std::vector<unsigned> under = leaves_under(big, islands[i]);
            all.insert(all.end(), under.begin(), under.end());
        }
        std::sort(all.begin(), all.end());
        ASSERT_EQ(all.size(), 800u) << threshold;
        // The sorted leaves of all islands must read 0 to 799. An island nested in another would
        // repeat numbers, and a skipped subtree would leave some out.
        for (unsigned k = 0; k < 800; ++k) ASSERT_EQ(all[k], k) << threshold;
    }
    GasTree empty;
    islands.add(3);
    empty.get_island_nodes(islands, 0.5f);
    EXPECT_EQ(islands.get_count(), 0u);
}

TEST(GasTreeBoxes, PrintSummary)
{
    CoreLogCapture capture;
    // The handler is shared by the whole process, so its logger and level are saved here and
    // restored below. That has to happen before capture, a local, goes out of scope.
    CoreLogHandler& log = CoreLogHandler::s_main_log_handler;
    CoreLogger* previous = log.set_logger(capture);
    const int level = log.get_level();
    log.set_level(CoreLogHandler::LEVEL_INFO);

    GasTree tree;
    tree.print();
    const RUzuzBbox3<float> boxes[] = {box_at(0, 0, 0), box_at(3, 4, 5, 1.0f)};
    tree.create(boxes, 2, nullptr);
    tree.print();
    // At warning level the third print must add nothing, so the expected list holds only the empty
    // tree's line and the output of one built tree.
    log.set_level(CoreLogHandler::LEVEL_WARNING);
    tree.print();

    log.set_level(level);
    log.set_logger(previous);
    const std::vector<CoreString> texts = capture.get_texts();
    CoreString memory;
    // This figure is whole kilobytes by integer division, while the total below is a float with
    // its fraction. Both are computed from sizes so that the test does not fix the size of the
    // object.
    memory += static_cast<unsigned long long>((3 * 32 + sizeof(GasTree)) / 1024);
    memory += "KB\n";
    CoreString total;
    total += static_cast<float>(tree.get_memory_size()) / 1024.0f;
    total += "KB\n";
    // The boxes reach from -0.5 to 0.5 around the origin and one unit around (3, 4, 5), which
    // gives the corners (-0.5, -0.5, -0.5) and (4, 5, 6).
    const std::vector<CoreString> expected = {"---- empty\n",
                                              "---- bbox\n",
                                              "-------- min ",
                                              "(-0.5, -0.5, -0.5)\n",
                                              "-------- max ",
                                              "(4, 5, 6)\n",
                                              "---- nodes 3\n",
                                              "---- tree depth 2\n",
                                              "---- memory usage ",
                                              memory,
                                              "---- total memory usage ",
                                              total};
    EXPECT_EQ(texts, expected);
}

TEST(GasTreeBoxes, CentroidsNearTheFloatLimitStaySplittable)
{
    const float big = std::numeric_limits<float>::max();
    // Adding the two bounds first would give 1.75 times the largest float and overflow to
    // infinity; the centroid has to stay finite at 0.875 times it.
    EXPECT_EQ(GasTree::get_centroid(big * 0.75f, big), big * 0.875f);
    EXPECT_EQ(GasTree::get_centroid(-big, -big * 0.5f), -big * 0.75f);
    EXPECT_EQ(GasTree::get_centroid(1.0f, 3.0f), 2.0f);
    EXPECT_TRUE(std::isinf(GasTree::get_centroid(0.0f, std::numeric_limits<float>::infinity())));

    // Thin far boxes in two clusters on the positive side, a sorted run
    // and a binned one: the strategies separate the clusters instead of
    // halving the run blindly.
    for (const unsigned n : {8u, 40u}) {
        std::vector<RUzuzBbox3<float>> boxes;
        for (unsigned i = 0; i < n / 2; ++i) {
            // The offset moves both ends inward, so the centres stay near 0.95 and 0.15 of the
            // float limit. At most 1.9e31, it is tiny beside the narrowest width of about 3.4e37,
            // so minimum and maximum never cross.
            const float dx = float(i) * 1e30f;
            boxes.emplace_back(RUzuzVec3<float>(big * 0.9f + dx, 0, 0), RUzuzVec3<float>(big - dx, 1e-30f, 1e-30f));
            boxes.emplace_back(RUzuzVec3<float>(big * 0.1f + dx, 0, 0),
                               RUzuzVec3<float>(big * 0.2f - dx, 1e-30f, 1e-30f));
        }
        for (GasTree::SplitCallback split : {&GasTree::split_median, &GasTree::split_sah_bins_fast}) {
            std::vector<RUzuzVec3<float>> centroids(n);
            for (unsigned k = 0; k < n; ++k)
                for (unsigned a = 0; a < 3; ++a)
                    centroids[k][a] = GasTree::get_centroid(boxes[k].min[a], boxes[k].max[a]);
            GasTreeBins bins;
            bins.centroids = centroids.data();
            GasTreeSplitContext ctx;
            ctx.boxes = boxes.data();
            ctx.centroids = centroids.data();
            ctx.bins = &bins;
            // The strategy reorders this list, so each one starts from a fresh identity order. Far
            // and near boxes alternate in it, so cutting it in half without sorting would leave
            // both clusters on each side.
            std::vector<unsigned> items(n);
            for (unsigned k = 0; k < n; ++k) items[k] = k;
            unsigned left = 0;
            split(ctx, items.data(), n, left);
            ASSERT_EQ(left, n / 2) << n;
            std::set<bool> sides;
            // A left of n / 2 could also come from plain halving, so the first half is checked for
            // its cluster. Each cluster has n / 2 boxes, so if this half holds one of them, the
            // other half holds the other.
            for (unsigned i = 0; i < n / 2; ++i) sides.insert(centroids[items[i]].x > big * 0.5f);
            EXPECT_EQ(sides.size(), 1u) << "one cluster on each side, " << n;
        }
    }
}
