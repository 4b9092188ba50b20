/*
 * Makes box lists for tests and compares a finished tree's node array with the boxes behind it in
 * one pass from front to back. The pass needs no stack, because a parent marks both children as
 * reached and hands them their depth before the index gets to them. A broken shape ends the check
 * at once, while a wrong box is counted and the pass goes on until five are found.
 */
#pragma once
// Test support: checks the shape rules of a built tree against the boxes it
// was built over, and makes box fixtures.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "qd_accel_base/gas_tree.h"

inline RUzuzBbox3<float> box_at(const float& x, const float& y, const float& z, const float& half = 0.5f)
{
    return RUzuzBbox3<float>(RUzuzVec3<float>(x - half, y - half, z - half),
                             RUzuzVec3<float>(x + half, y + half, z + half));
}

inline std::vector<RUzuzBbox3<float>> random_boxes(const unsigned& count, const unsigned& seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-100.0f, 100.0f);
    std::uniform_real_distribution<float> size(0.0f, 5.0f);
    std::vector<RUzuzBbox3<float>> boxes(count);
    for (auto& b : boxes) {
        const RUzuzVec3<float> lo(pos(rng), pos(rng), pos(rng));
        // Sizes are drawn from zero upwards and added to lo, so max is never below min.
        b = RUzuzBbox3<float>(lo, RUzuzVec3<float>(lo.x + size(rng), lo.y + size(rng), lo.z + size(rng)));
    }
    return boxes;
}

// Every leaf number once, children after their parent and adjacent, leaf
// boxes the items' boxes, inner boxes exact unions, the recorded depth the
// real one, and the memory accounted per node.
inline void expect_valid_tree(const GasTree& tree, const RUzuzBbox3<float>* boxes, const unsigned* indices,
                              const unsigned& count)
{
    ASSERT_EQ(tree.get_leaf_count(), count);
    // Needs count to be at least 1, as 0 would wrap around; 3 leaves give 5 nodes.
    ASSERT_EQ(tree.get_node_count(), 2 * count - 1);
    const GasTree::Node* nodes = tree.get_nodes();
    ASSERT_NE(nodes, nullptr);
    std::vector<unsigned> depth(tree.get_node_count(), 0);
    std::vector<char> seen(count, 0);
    std::vector<char> reached(tree.get_node_count(), 0);
    depth[0] = 1;
    reached[0] = 1;
    unsigned max_depth = 0;
    unsigned bad = 0;
    for (unsigned i = 0; i < tree.get_node_count() && bad < 5; ++i) {
        const GasTree::Node& n = nodes[i];
        ASSERT_TRUE(reached[i]) << "node " << i << " has no parent";
        max_depth = std::max(max_depth, depth[i]);
        if (n.is_leaf()) {
            ASSERT_LT(n.value, count);
            // No final look at seen is needed: with 3 leaves, the 4 nodes below the root are
            // claimed in pairs by 2 inner nodes, which leaves 3 leaves with distinct numbers below
            // 3.
            ASSERT_FALSE(seen[n.value]) << "leaf " << n.value << " twice";
            seen[n.value] = 1;
            // Null indices mean that leaf numbers index boxes directly.
            const RUzuzBbox3<float>& b = boxes[indices ? indices[n.value] : n.value];
            if (!(n.min == b.min && n.max == b.max)) {
                ADD_FAILURE() << "leaf " << n.value << " box differs";
                ++bad;
            }
            continue;
        }
        ASSERT_GT(n.value, i);
        ASSERT_LT(n.value + 1, tree.get_node_count());
        ASSERT_FALSE(reached[n.value] || reached[n.value + 1]) << "node " << i << " shares children";
        reached[n.value] = reached[n.value + 1] = 1;
        depth[n.value] = depth[n.value + 1] = depth[i] + 1;
        const GasTree::Node& a = nodes[n.value];
        const GasTree::Node& c = nodes[n.value + 1];
        for (unsigned ax = 0; ax < 3; ++ax) {
            // Exact comparison works because min and max pick one of their inputs without
            // rounding.
            if (n.min[ax] != std::min(a.min[ax], c.min[ax]) || n.max[ax] != std::max(a.max[ax], c.max[ax])) {
                ADD_FAILURE() << "node " << i << " is not the union of its children on axis " << ax;
                ++bad;
                break;
            }
        }
    }
    // After an early stop max_depth covers only the nodes walked, so this may fail as well.
    EXPECT_EQ(tree.get_depth(), max_depth);
    EXPECT_EQ(tree.get_memory_size(), sizeof(GasTree) + 32ull * (2 * count - 1));
}
