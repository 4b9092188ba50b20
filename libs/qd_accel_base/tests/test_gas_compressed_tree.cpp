/*
 * Exercises a bounding-box tree whose nodes store both child boxes as byte offsets from the planes
 * of the parent's decoded box. A node's box can therefore be decoded only after its parent's, so
 * the helpers walk down from the root with the decoded box or a traversal context in hand. The
 * build and coding tests compare decoded boxes with exact ones, or with the decoding rule written
 * out in scalar floats. The query tests send rays and frusta through callbacks that record the
 * leaves offered, then compare them with brute force, the shared traversal kernel or hand-placed
 * boxes. Caches kept in the shader's tree context outlive a query, so each test clears them or
 * relies on them deliberately.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <random>
#include <vector>

#include "gas_frustum_oracle.h"
#include "gas_oracle.h"
#include "gas_tree_check.h"
#include "qd_accel_base/gas_compressed_tree.h"
#include "qd_accel_base/private/gas_compressed_view.h"
#include "qd_math/ruzuz_kernel_isa.h"

namespace {

typedef GasCompressedTree::Node Node;

// Drops the w lane, which carries no axis.
RUzuzBbox3<float> to_box(const SimdF& min, const SimdF& max)
{
    return RUzuzBbox3<float>(RUzuzVec3<float>(min.x(), min.y(), min.z()), RUzuzVec3<float>(max.x(), max.y(), max.z()));
}

bool contains(const RUzuzBbox3<float>& outer, const RUzuzBbox3<float>& inner)
{
    // The test is a negated conjunction, so a NaN plane counts as not contained, while planes that
    // coincide count as contained.
    for (unsigned a = 0; a < 3; ++a)
        if (!(outer.min[a] <= inner.min[a] && outer.max[a] >= inner.max[a])) return false;
    return true;
}

// The decoded box of every leaf, by the generic traversal members.
std::vector<RUzuzBbox3<float>> decoded_leaf_boxes(const GasCompressedTree& tree, std::vector<unsigned>* depth_of_leaf)
{
    // Indexed by leaf value, so the result lines up with the boxes the tree was built from,
    // whatever order the walk takes. The depths, in contrast, are appended in visiting order and
    // can't be matched to leaves by position.
    std::vector<RUzuzBbox3<float>> out(tree.get_leaf_count());
    GasTreeCtx ctx;
    tree.init_traversal(ctx);
    // Starts at slot 0 without checking for an empty tree, so callers must pass a built one. The
    // root has depth 1, the same convention as get_depth.
    std::vector<std::pair<unsigned, unsigned>> stack = {{0u, 1u}};
    while (!stack.empty()) {
        const auto [slot, depth] = stack.back();
        stack.pop_back();
        if (tree.is_node_a_leaf(ctx, slot)) {
            SimdF min, max;
            tree.get_node_bbox(ctx, slot, min, max);
            out[tree.get_leaf_value(ctx, slot)] = to_box(min, max);
            if (depth_of_leaf) depth_of_leaf->push_back(depth);
        } else {
            unsigned a = 0, b = 0;
            tree.get_node_children(ctx, slot, a, b);
            stack.push_back({a, depth + 1});
            // A one-leaf tree refers to the same leaf from both sides, the second with its corners
            // exchanged. Following that side would overwrite the good box with an inverted one.
            if (tree.get_leaf_count() > 1) stack.push_back({b, depth + 1});
        }
        // The slot is given back only after its box and leaf value, or its children, have been
        // read through it.
        tree.free_node(ctx, slot);
    }
    return out;
}

// Every node's decoded child boxes contain the exact ones, down from the root.
unsigned count_uncontained(const GasCompressedTree& tree, const std::vector<RUzuzBbox3<float>>& boxes)
{
    // Works in two passes: exact unions from the leaves up, then decoded boxes from the root down.
    // It needs a tree of at least two leaves, because the inverted second box of a one-leaf node
    // would be counted as a failure.
    const Node* nodes = tree.get_nodes();
    std::vector<RUzuzBbox3<float>> exact(tree.get_node_count());
    // Children have higher indices than their parent, so going backwards finds both child unions
    // finished. The decrement inside the condition lets the unsigned index reach 0 without
    // wrapping in the body.
    for (unsigned i = tree.get_node_count(); i-- > 0;) {
        const Node& n = nodes[i];
        // The flag decides which array a reference indexes: the input boxes for a leaf, the unions
        // gathered here for an inner node.
        const RUzuzBbox3<float>& a = (n.flags & Node::FLAG_FIRST_LEAF) ? boxes[n.first] : exact[n.first];
        const RUzuzBbox3<float>& b = (n.flags & Node::FLAG_SECOND_LEAF) ? boxes[n.second] : exact[n.second];
        for (unsigned k = 0; k < 3; ++k) {
            exact[i].min[k] = std::min(a.min[k], b.min[k]);
            exact[i].max[k] = std::max(a.max[k], b.max[k]);
        }
    }
    unsigned bad = 0;
    // Each entry pairs a node with that node's own decoded box, which serves as the parent for its
    // two children.
    std::vector<std::pair<unsigned, RUzuzBbox3<float>>> stack = {{0u, tree.get_bbox()}};
    while (!stack.empty()) {
        const auto [node, parent] = stack.back();
        stack.pop_back();
        const Node& n = nodes[node];
        // The aligned load takes four floats, so w is filled with 0.
        alignas(16) const float pmin[4] = {parent.min.x, parent.min.y, parent.min.z, 0.0f};
        alignas(16) const float pmax[4] = {parent.max.x, parent.max.y, parent.max.z, 0.0f};
        SimdF amin, amax, bmin, bmax;
        GasCompressedTree::decode_box_code(n.code, SimdF::load(pmin), SimdF::load(pmax), amin, amax, bmin, bmax);
        const RUzuzBbox3<float> da = to_box(amin, amax), db = to_box(bmin, bmax);
        const bool first_leaf = n.flags & Node::FLAG_FIRST_LEAF, second_leaf = n.flags & Node::FLAG_SECOND_LEAF;
        // Each side is judged separately, so one node can add two to the count.
        if (!contains(da, first_leaf ? boxes[n.first] : exact[n.first])) ++bad;
        if (!contains(db, second_leaf ? boxes[n.second] : exact[n.second])) ++bad;
        // Passes on the decoded box, not the exact one, because the child's code is relative to
        // it. Any rounding loss therefore carries down the tree and shows up at the deeper nodes.
        if (!first_leaf) stack.push_back({n.first, da});
        if (!second_leaf) stack.push_back({n.second, db});
    }
    return bad;
}

struct Fixture {
    // The rays use seed + 1 so that they don't draw the same random sequence as the boxes.
    explicit Fixture(const unsigned& box_count, const unsigned& ray_count, const unsigned& seed)
        : boxes(oracle_boxes(box_count, seed)), batch(oracle_rays(boxes, ray_count, seed + 1)), items(boxes, ray_count)
    {
        tree.create(boxes.data(), box_count, nullptr);
        // One callback serves both the any-hit and the nearest query. The tree holds the address
        // of items, so a copied Fixture would still report into the original's items.
        tree.set_leaf_raytrace_callbacks(&OracleItems::callback, &OracleItems::callback, &items);
    }
    // Must stay ahead of batch and items: members are initialised in declaration order, and both
    // are built from boxes.
    std::vector<RUzuzBbox3<float>> boxes;
    OracleBatch batch;
    OracleItems items;
    GasCompressedTree tree;
    OracleShader scratch;
};

}  // namespace

TEST(GasCompressedTree, ShapeOfBuildsOverAnyCount)
{
    // Two boxes give the smallest tree with a real split; 3 and 7 can't be split evenly.
    for (const unsigned n : {2u, 3u, 7u, 100u, 1000u}) {
        const std::vector<RUzuzBbox3<float>> boxes = random_boxes(n, n);
        GasCompressedTree tree;
        tree.create(boxes.data(), n, nullptr);
        // A binary tree with n leaves has n - 1 inner nodes, and leaves take no node of their own.
        // The loops below index by this count, so a mismatch has to end the test here.
        ASSERT_EQ(tree.get_node_count(), n - 1) << n;
        EXPECT_EQ(tree.get_root_index(), 0u);
        // The size is the object itself plus 16 bytes a node; for n = 100 that adds 1584 bytes.
        EXPECT_EQ(tree.get_memory_size(), sizeof(GasCompressedTree) + 16ull * (n - 1));
        std::vector<int> seen(n, 0);
        unsigned deepest = 0;
        std::vector<unsigned> depth(n - 1, 0);
        depth[0] = 1;
        // One forward pass is enough for the depths, because a parent comes before its children
        // and depth[i] is already set when node i is read.
        for (unsigned i = 0; i < n - 1; ++i) {
            const Node& node = tree.get_nodes()[i];
            for (const auto& [leaf, ref] : {std::pair{node.flags & Node::FLAG_FIRST_LEAF, node.first},
                                            std::pair{node.flags & Node::FLAG_SECOND_LEAF, node.second}}) {
                if (leaf) {
                    ASSERT_LT(ref, n);
                    ++seen[ref];
                    // A leaf lies one level below the node that refers to it. With n = 2 the root
                    // has depth 1 and both leaves depth 2, which is the depth the tree must
                    // report.
                    deepest = std::max(deepest, depth[i] + 1);
                } else {
                    ASSERT_GT(ref, i) << "a child follows its parent";
                    depth[ref] = depth[i] + 1;
                }
            }
        }
        // Exactly one reference per leaf rules out both lost and duplicated leaves.
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int c) { return c == 1; })) << n;
        EXPECT_EQ(tree.get_depth(), deepest) << n;
        EXPECT_EQ(count_uncontained(tree, boxes), 0u) << n;
        if (n == 2) {
            EXPECT_EQ(tree.get_depth(), 2u);
        }
    }

    // Nothing to build over: empty, with the previous box kept.
    GasCompressedTree tree;
    // The cast gives the null pointer the float box type, which selects that form of create.
    tree.create(static_cast<const RUzuzBbox3<float>*>(nullptr), 0, nullptr);
    EXPECT_TRUE(tree.is_empty());
    EXPECT_EQ(tree.get_depth(), 0u);
    EXPECT_EQ(tree.get_memory_size(), sizeof(GasCompressedTree));
    EXPECT_EQ(tree.get_bbox().min, RUzuzVec3<float>(0, 0, 0));
    EXPECT_EQ(tree.get_bbox().max, RUzuzVec3<float>(0, 0, 0));

    // A clear forgets the root.
    const std::vector<RUzuzBbox3<float>> boxes = random_boxes(10, 3);
    tree.create(boxes.data(), 10, nullptr);
    tree.clear();
    EXPECT_TRUE(tree.is_empty());
    // All bits set stands for no root, since 0 is the root index of a built tree.
    EXPECT_EQ(tree.get_root_index(), 0xFFFFFFFFu);
}

TEST(GasCompressedTree, SingleLeafNodeDecodesTheBoxAndItsCornersExchanged)
{
    const RUzuzBbox3<float> box(RUzuzVec3<float>(-1, 2, 3), RUzuzVec3<float>(4, 5, 9));
    GasCompressedTree tree;
    tree.create(&box, 1, nullptr);
    ASSERT_EQ(tree.get_node_count(), 1u);
    EXPECT_EQ(tree.get_depth(), 1u);
    EXPECT_EQ(tree.get_bbox().min, box.min);
    const Node& n = tree.get_nodes()[0];
    for (unsigned a = 0; a < 3; ++a) {
        // No owner bit is set, so the first child keeps the parent's planes and the second gets
        // the coded ones. On x the parent runs from -1 to 4: 255 steps of 5/255 move the minimum
        // to 4 and the maximum to -1, which gives the exchanged corners.
        EXPECT_EQ(n.code.min_offsets[a], 255);
        EXPECT_EQ(n.code.max_offsets[a], 255);
    }
    EXPECT_EQ(n.code.owner_bits, 0);
    EXPECT_EQ(n.flags, Node::FLAG_FIRST_LEAF | Node::FLAG_SECOND_LEAF);
    EXPECT_EQ(n.first, 0u);
    EXPECT_EQ(n.second, 0u);
    alignas(16) const float lo[4] = {-1, 2, 3, 0}, hi[4] = {4, 5, 9, 0};
    SimdF amin, amax, bmin, bmax;
    GasCompressedTree::decode_box_code(n.code, SimdF::load(lo), SimdF::load(hi), amin, amax, bmin, bmax);
    // The first box must match exactly, because its planes are copied from the parent without
    // arithmetic.
    EXPECT_EQ(to_box(amin, amax).min, box.min);
    EXPECT_EQ(to_box(amin, amax).max, box.max);
    for (unsigned a = 0; a < 3; ++a) {
        // Only near equality here: these planes come from multiplying a rounded step by 255.
        EXPECT_NEAR(bmin.get(a), box.max[a], 1e-5) << a;
        EXPECT_NEAR(bmax.get(a), box.min[a], 1e-5) << a;
    }
}

TEST(GasCompressedTree, CodingRules)
{
    // Flat on z, so the step on that axis is 0 and no offset could move a plane.
    const RUzuzBbox3<float> parent(RUzuzVec3<float>(0, 0, 0), RUzuzVec3<float>(10, 10, 0));
    struct Case {
        RUzuzBbox3<float> a, b;
        // Bits 0 to 2 say that the first child owns the coded minimum on x, y and z, and bits 3 to
        // 5 the same for the maximum. A clear bit gives the coded plane to the second child, and
        // the other child keeps the parent's plane.
        uint8_t owner;  // expected owner bits of x
        bool min_zero, max_zero;
    };
    // x only; y keeps the parent's planes for both, z is flat.
    const Case cases[] = {
        // Equal minima: the second child's minimum is coded, at offset 0;
        // the first child's maximum lies further in and is coded.
        {{{0, 0, 0}, {4, 10, 0}}, {{0, 0, 0}, {10, 10, 0}}, 8, true, false},
        // Equal maxima: the second child's maximum is coded, at offset 0.
        {{{0, 0, 0}, {10, 10, 0}}, {{6, 0, 0}, {10, 10, 0}}, 0, false, true},
        // The first child lies further in at both ends: it owns both planes.
        {{{3, 0, 0}, {7, 10, 0}}, {{0, 0, 0}, {10, 10, 0}}, 1 | 8, false, false},
    };
    for (const Case& c : cases) {
        const GasCompressedTree::BoxCode code = GasCompressedTree::encode_box_code(parent, c.a, c.b);
        // The mask 9 keeps bits 0 and 3, the two x owners. In the first case the first child spans
        // 0 to 4 and the second 0 to 10, so only the maximum belongs to the first child and the
        // result is 8.
        EXPECT_EQ(code.owner_bits & 9, c.owner);
        EXPECT_EQ(code.min_offsets[0] == 0, c.min_zero);
        // In the first case the coded maximum lies 6 of 10 units in from the parent's, about 153
        // of 255 steps, so its offset can't be 0.
        EXPECT_EQ(code.max_offsets[0] == 0, c.max_zero);
        // Flat parent axis: offsets 0, no owner.
        EXPECT_EQ(code.min_offsets[2], 0);
        EXPECT_EQ(code.max_offsets[2], 0);
        // Bits 2 and 5 are the z owners.
        EXPECT_EQ(code.owner_bits & (4 | 32), 0);
        alignas(16) const float lo[4] = {0, 0, 0, 0}, hi[4] = {10, 10, 0, 0};
        SimdF amin, amax, bmin, bmax;
        GasCompressedTree::decode_box_code(code, SimdF::load(lo), SimdF::load(hi), amin, amax, bmin, bmax);
        // The coding may widen a child's box but must not cut into it, so containment is checked
        // and not equality.
        EXPECT_TRUE(contains(to_box(amin, amax), c.a));
        EXPECT_TRUE(contains(to_box(bmin, bmax), c.b));
        EXPECT_EQ(amin.z(), 0.0f);
        EXPECT_EQ(bmax.z(), 0.0f);
    }
}

// The decoder against its rule written out plane by plane, bit for bit:
// every owner pattern, offsets at both ends and between (different on each
// axis), on a parent away from the origin with one thin axis.
TEST(GasCompressedTree, DecodedPlanesFollowTheCodeBitForBit)
{
    // Comparing bit patterns tells -0 from +0 and would also catch a difference in the last place.
    const auto bits = [](const float& f) { return std::bit_cast<uint32_t>(f); };
    alignas(16) const float lo[4] = {-3.25f, 1.0e4f, 7.0f, 0.0f};
    alignas(16) const float hi[4] = {5.5f, 1.0e4f + 3.0f, 7.001f, 0.0f};
    const uint8_t offsets[] = {0, 1, 77, 128, 254, 255};
    // Six owner bits, two for each axis, give 64 patterns.
    for (unsigned owners = 0; owners < 64; ++owners)
        for (const uint8_t o : offsets) {
            GasCompressedTree::BoxCode code;
            code.owner_bits = uint8_t(owners);
            for (unsigned a = 0; a < 3; ++a) {
                // The sum wraps at 256, which spreads the offsets over the axes: 254 becomes 48 on
                // y. The maximum below wraps too, so an o of 0 gives 255 on x and 29 on y.
                code.min_offsets[a] = uint8_t(o + 50 * a);
                code.max_offsets[a] = uint8_t(255 - o + 30 * a);
            }
            SimdF amin, amax, bmin, bmax;
            GasCompressedTree::decode_box_code(code, SimdF::load(lo), SimdF::load(hi), amin, amax, bmin, bmax);
            for (unsigned a = 0; a < 3; ++a) {
                // The factor is slightly larger than 1/255, so 255 steps can land just past the
                // opposite plane. The clamps on the coded planes below deal with that.
                const float step = (hi[a] - lo[a]) * 0.003921568859368563f;
                // The order of operations matters for a bitwise comparison: fusing the
                // multiplication and the addition could change the last bit.
                const float coded_min = lo[a] + float(code.min_offsets[a]) * step;
                const float plane_min = coded_min < hi[a] ? coded_min : hi[a];
                const float coded_max = hi[a] - float(code.max_offsets[a]) * step;
                const float plane_max = coded_max > lo[a] ? coded_max : lo[a];
                // The minimum owners start at bit 0 and the maximum owners at bit 3, one for each
                // axis.
                const bool first_min = (owners >> a) & 1u, first_max = (owners >> (3 + a)) & 1u;
                // For each plane one child takes the coded value and the other the parent's own
                // value, unchanged.
                EXPECT_EQ(bits(amin.get(a)), bits(first_min ? plane_min : lo[a])) << owners << " " << int(o) << " " << a;
                EXPECT_EQ(bits(bmin.get(a)), bits(first_min ? lo[a] : plane_min)) << owners << " " << int(o) << " " << a;
                EXPECT_EQ(bits(amax.get(a)), bits(first_max ? plane_max : hi[a])) << owners << " " << int(o) << " " << a;
                EXPECT_EQ(bits(bmax.get(a)), bits(first_max ? hi[a] : plane_max)) << owners << " " << int(o) << " " << a;
            }
            // Both parent corners have w = 0, and the decoder must hand back exactly +0 there.
            for (const SimdF& v : {amin, amax, bmin, bmax}) EXPECT_EQ(bits(v.w()), 0u);
        }
}

// A node's boxes decoded from one load of its code and flags, in both
// kernel forms.
struct NodeBoxes {
    SimdF amin, amax, bmin, bmax;
};
// The template argument picks the SSE2 form, which the test runs without a processor check.
NodeBoxes decode_node_sse2(const Node& n, const SimdF& lo, const SimdF& hi)
{
    NodeBoxes b;
    gas_decode_node_code<false>(n, lo, hi, b.amin, b.amax, b.bmin, b.bmax);
    return b;
}
// Call this only after the processor has reported AVX2, as the test below does at run time.
RUZUZ_AVX2_KERNEL NodeBoxes decode_node_avx2(const Node& n, const SimdF& lo, const SimdF& hi)
{
    NodeBoxes b;
    gas_decode_node_code<true>(n, lo, hi, b.amin, b.amax, b.bmin, b.bmax);
    return b;
}

// The walks read a node's offsets with its owner bits and flags in the
// same load: the stray bytes must not reach the boxes, whatever the flags.
TEST(GasCompressedTree, NodeDecodeInOneLoadMatchesTheCodeDecodeBitForBit)
{
    const auto bits = [](const float& f) { return std::bit_cast<uint32_t>(f); };
    // The negative zero on z shows whether a parent plane is passed through with its sign intact.
    alignas(16) const float lo[4] = {-3.25f, 1.0e4f, -0.0f, 0.0f};
    alignas(16) const float hi[4] = {5.5f, 1.0e4f + 3.0f, 7.001f, 0.0f};
    const uint8_t offsets[] = {0, 1, 77, 128, 254, 255};
    // The values go beyond the two leaf bits, up to all eight set, because the flags byte must
    // have no influence on the boxes.
    const uint8_t flags[] = {0, 1, 2, 3, 12, 16, 31, 255};
    const bool avx2 = __builtin_cpu_supports("avx2");
    unsigned cases = 0;
    for (unsigned owners = 0; owners < 64; ++owners)
        for (const uint8_t o : offsets)
            for (const uint8_t fl : flags) {
                // Zeroes the child references, so that only the code and the flags vary between
                // cases.
                Node n{};
                n.code.owner_bits = uint8_t(owners);
                n.flags = fl;
                for (unsigned a = 0; a < 3; ++a) {
                    n.code.min_offsets[a] = uint8_t(o + 50 * a);
                    n.code.max_offsets[a] = uint8_t(255 - o + 30 * a);
                }
                NodeBoxes want;
                // The plain code decoder never sees the flags, so it supplies the reference
                // result.
                GasCompressedTree::decode_box_code(n.code, SimdF::load(lo), SimdF::load(hi), want.amin, want.amax,
                                                   want.bmin, want.bmax);
                std::vector<NodeBoxes> got = {decode_node_sse2(n, SimdF::load(lo), SimdF::load(hi))};
                if (avx2) got.push_back(decode_node_avx2(n, SimdF::load(lo), SimdF::load(hi)));
                for (const NodeBoxes& g : got) {
                    // Compares w as well as the three axes, since a stray byte could end up in the
                    // lane without an axis.
                    for (unsigned a = 0; a < 4; ++a) {
                        EXPECT_EQ(bits(g.amin.get(a)), bits(want.amin.get(a))) << owners << " " << int(o) << " " << a;
                        EXPECT_EQ(bits(g.amax.get(a)), bits(want.amax.get(a))) << owners << " " << int(o) << " " << a;
                        EXPECT_EQ(bits(g.bmin.get(a)), bits(want.bmin.get(a))) << owners << " " << int(o) << " " << a;
                        EXPECT_EQ(bits(g.bmax.get(a)), bits(want.bmax.get(a))) << owners << " " << int(o) << " " << a;
                    }
                    ++cases;
                }
            }
    // 64 owner patterns, 6 offsets and 8 flag values make 3072 cases with SSE2 alone, and twice as
    // many with AVX2.
    EXPECT_GE(cases, 64u * 6u * 8u);
}

TEST(GasCompressedTree, DecodedBoxesContainExactBoxesFarFromTheOrigin)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (unsigned trial = 0; trial < 40; ++trial) {
        // The exponent is uniform, so small and large scenes from 1 to 1e7 units are equally
        // likely.
        const double reach = std::pow(10.0, 7.0 * unit(rng));  // up to 1e7
        // The centre lies within 1e7 of the origin. Above 8388608 neighbouring floats are a whole
        // unit apart, so small extents there vanish or round up to a unit, which puts the outward
        // rounding of the code under strain.
        const double centre = (unit(rng) - 0.5) * 2e7;
        const unsigned n = 2 + unsigned(unit(rng) * 500);
        std::vector<RUzuzBbox3<float>> boxes(n);
        std::vector<RUzuzBbox3<double>> doubles(n);
        for (unsigned k = 0; k < n; ++k) {
            for (unsigned a = 0; a < 3; ++a) {
                const double lo = centre + (unit(rng) - 0.5) * reach;
                // Extents from 1e-3 up; every third box is flat on one axis.
                double ext = std::pow(10.0, -3.0 + 5.0 * unit(rng));
                // Both conditions hold only when a is 0, so boxes 0, 3, 6 and so on are flat on x.
                if (k % 3 == 0 && a == k % 3) ext = 0.0;
                doubles[k].min[a] = lo;
                doubles[k].max[a] = lo + ext;
                // Rounds to nearest, so a float box need not contain its double. The first build
                // is judged against these floats, and only the second against the doubles.
                boxes[k].min[a] = float(lo);
                boxes[k].max[a] = std::max(float(lo), float(lo + ext));
            }
        }
        GasCompressedTree tree;
        tree.create(boxes.data(), n, nullptr);
        ASSERT_EQ(count_uncontained(tree, boxes), 0u) << "trial " << trial;

        // The double form narrows outward: decoded leaf boxes hold the doubles.
        tree.create(CoreBasicArray<RUzuzBbox3<double>>(doubles.data(), n), nullptr);
        // No index table is set, so entry k belongs to input box k.
        const std::vector<RUzuzBbox3<float>> leaves = decoded_leaf_boxes(tree, nullptr);
        unsigned bad = 0;
        // Widening a float to double is exact, so the comparison adds no rounding of its own.
        for (unsigned k = 0; k < n; ++k)
            for (unsigned a = 0; a < 3; ++a)
                if (!(double(leaves[k].min[a]) <= doubles[k].min[a] && double(leaves[k].max[a]) >= doubles[k].max[a]))
                    ++bad;
        EXPECT_EQ(bad, 0u) << "trial " << trial;
    }
}

TEST(GasCompressedTree, IndexListsLeafValuesAndDeepCopies)
{
    std::vector<RUzuzBbox3<double>> boxes = {
        RUzuzBbox3<double>(RUzuzVec3<double>(0, 0, 0), RUzuzVec3<double>(1, 1, 1)),
        RUzuzBbox3<double>(RUzuzVec3<double>(5, 0, 0), RUzuzVec3<double>(6, 1, 1)),
        RUzuzBbox3<double>(RUzuzVec3<double>(9, 0, 0), RUzuzVec3<double>(10, 1, 1))};
    // Leaf 0 is built from box 2 and leaf 1 from box 0; box 1 stays out of the tree.
    std::vector<unsigned> indices = {2, 0};
    GasCompressedTree tree;
    tree.create(CoreBasicArray<RUzuzBbox3<double>>(boxes.data(), 3), CoreBasicArray<unsigned>(indices.data(), 2),
                nullptr);
    ASSERT_EQ(tree.get_leaf_count(), 2u);
    // Leaf k reports k, not indices[k], until a table is set.
    EXPECT_EQ(tree.get_leaf_index(0), 0u);
    // The maximum of 10 comes from box 2, which shows that the list was followed and not the first
    // two boxes.
    EXPECT_EQ(tree.get_bbox().max.x, 10.0f);
    tree.set_leaf_indices(indices.data());
    EXPECT_EQ(tree.get_leaf_index(0), 2u);
    // Two leaves need one node of 16 bytes, and the table adds two 4-byte indices.
    EXPECT_EQ(tree.get_memory_size(), sizeof(GasCompressedTree) + 16 + 8);

    GasCompressedTree copy(tree);
    GasCompressedTree assigned;
    assigned = tree;
    // Clearing the source first means the checks below pass only if both copies own their nodes
    // and their index table.
    tree.clear();
    for (const GasCompressedTree* t : {&copy, &assigned}) {
        ASSERT_EQ(t->get_node_count(), 1u);
        EXPECT_NE(t->get_nodes(), nullptr);
        // Leaf 1 maps to indices[1], which is 0; without the copied table it would report 1.
        EXPECT_EQ(t->get_leaf_index(1), 0u);
        EXPECT_EQ(t->get_memory_size(), sizeof(GasCompressedTree) + 16 + 8);
    }
    tree.set_leaf_indices(nullptr);
    // With the nodes cleared and the table dropped, only the object itself is counted.
    EXPECT_EQ(tree.get_memory_size(), sizeof(GasCompressedTree));
}

TEST(GasCompressedTreeQuery, AllHitsReachEveryLeafTheSegmentMeets)
{
    Fixture f(10000, 3000, 301);
    f.tree.ray_hit(ORACLE_EVAL, f.scratch.shader, f.batch.ctx());
    expect_reaches(f.items, f.batch, f.boxes, "all hits");

    f.items.clear();
    f.items.push_hits = true;
    f.batch.data.m_intersection_map = nullptr;
    for (unsigned pass = 0; pass < 2; ++pass) {  // cold, then warm caches
        // Only the hit flags are reset. The caches stay as the previous pass left them, which is
        // what makes the second pass warm.
        std::fill(f.batch.flags.begin(), f.batch.flags.end(), 0);
        f.tree.ray_hit(ORACLE_EVAL, f.scratch.shader, f.batch.ctx());
        unsigned wrong = 0;
        // Stops after five mismatches, so that a broken walk doesn't flood the log.
        for (unsigned i = 0; i < f.batch.count && wrong < 5; ++i) {
            double nearest = 0;
            oracle_reached(f.batch.rays[i], f.boxes, nearest);
            // Bit 0 of a ray's flags marks a hit. It must be set exactly when brute force finds an
            // entry strictly before the ray's far distance.
            if (((f.batch.flags[i] & 1) != 0) != (nearest < f.batch.rays[i].tfar)) {
                ADD_FAILURE() << "pass " << pass << " ray " << i;
                ++wrong;
            }
        }
    }
    // A cached leaf that hits again is the only call.
    f.items.clear();
    std::fill(f.batch.flags.begin(), f.batch.flags.end(), 0);
    unsigned ray = 0;
    // Runs one-ray queries until one sets its hit bit. That last query also leaves the leaf it hit
    // in the cache, and the range still selects this ray for the repeat below.
    while (!(f.batch.flags[ray] & 1)) {
        f.batch.set_range(int32_t(ray), int32_t(ray));
        f.tree.ray_hit(ORACLE_EVAL, f.scratch.shader, f.batch.ctx());
        if (!(f.batch.flags[ray] & 1)) ++ray;
    }
    f.items.clear();
    // With its flag cleared the ray counts as not yet hit, so the repeated query has to call the
    // leaf again.
    f.batch.flags[ray] = 0;
    f.tree.ray_hit(ORACLE_EVAL, f.scratch.shader, f.batch.ctx());
    EXPECT_EQ(f.items.calls, 1u);
}

TEST(GasCompressedTreeQuery, NearestHitsInEveryModeAgreeWithBruteForce)
{
    Fixture f(10000, 2000, 402);
    f.items.push_hits = true;
    OracleShader& s = f.scratch;
    const char* passes[] = {"single, caches off", "single, caches on", "single, warm caches"};
    // The first pass empties the caches before each ray. The second starts with what the last ray
    // left and carries on from ray to ray, and the third repeats the same rays over those caches.
    // The answers must not depend on any of this.
    for (unsigned pass = 0; pass < 3; ++pass) {
        f.batch.reset();
        for (unsigned i = 0; i < f.batch.count; ++i) {
            if (pass == 0) s.shader.m_internal.gas_tree_ctx->clear_caches();
            f.batch.set_range(int32_t(i), int32_t(i));
            f.tree.ray_hit_nearest(ORACLE_EVAL, s.shader, f.batch.ctx());
        }
        expect_nearest(f.batch, f.boxes, passes[pass]);
    }
    f.batch.reset();
    for (unsigned first = 0; first < f.batch.count; first += 16) {
        // Both ends of the range are inclusive, hence first + 15 for 16 rays; the minimum shortens
        // a last packet that isn't full.
        f.batch.set_range(int32_t(first), int32_t(std::min(first + 15, f.batch.count - 1)));
        f.tree.ray_hit_nearest(ORACLE_EVAL, s.shader, f.batch.ctx());
    }
    expect_nearest(f.batch, f.boxes, "four-lane packets of 16");
    f.batch.reset();
    f.batch.set_range(0, int32_t(f.batch.count) - 1);
    f.tree.ray_hit_nearest(ORACLE_EVAL, s.shader, f.batch.ctx());
    expect_nearest(f.batch, f.boxes, "one packet of every ray");

    // Depth 3 runs the one-ray packet mode.
    const std::vector<RUzuzBbox3<float>> few(f.boxes.begin(), f.boxes.begin() + 3);
    GasCompressedTree shallow;
    shallow.create(few.data(), 3, nullptr);
    // Three leaves allow only one shape, a root with one leaf and one inner node, so the depth is
    // 3 whatever the split.
    ASSERT_EQ(shallow.get_depth(), 3u);
    // The items were made for the full set of boxes, but the three used here are its first three,
    // so the leaf numbers still name the same boxes.
    shallow.set_leaf_raytrace_callbacks(&OracleItems::callback, &OracleItems::callback, &f.items);
    f.batch.reset();
    for (unsigned first = 0; first < f.batch.count; first += 16) {
        f.batch.set_range(int32_t(first), int32_t(std::min(first + 15, f.batch.count - 1)));
        shallow.ray_hit_nearest(ORACLE_EVAL, s.shader, f.batch.ctx());
    }
    expect_nearest(f.batch, few, "one-ray packets");
}

// A single ray's nearest walk keeps the current node's box in registers;
// it must offer the same leaves in the same order, with the same caching,
// as the shared kernel over the view of decoded-box tables, on both
// instruction sets, with cold and warm caches.
TEST(GasCompressedTreeQuery, SingleRayNearestWalksAsTheSharedKernel)
{
    Fixture f(6000, 1500, 407);
    f.items.push_hits = true;
    OracleShader& s = f.scratch;
    // Collects what one kernel did over both the cold and the warm pass, so that a single
    // comparison covers them.
    struct Run {
        std::vector<std::vector<unsigned>> visited;
        std::vector<double> nearest;
        std::vector<uint64_t> flags;
    };
    // Appends the state of the finished pass and then restores the batch, so that the other kernel
    // starts from the same input.
    const auto keep = [&](Run& run) {
        run.visited.insert(run.visited.end(), f.items.visited.begin(), f.items.visited.end());
        for (unsigned i = 0; i < f.batch.count; ++i) run.nearest.push_back(f.batch.nearest(i));
        run.flags.insert(run.flags.end(), f.batch.flags.begin(), f.batch.flags.end());
        f.items.clear();
        // Each pass starts from the rays' own far distances.
        for (unsigned i = 0; i < f.batch.count; ++i) f.batch.tfar[i] = f.batch.rays[i].tfar;
        f.batch.reset();
    };
    for (const RUzuzKernelIsa isa : {RUzuzKernelIsa::SSE2, RUzuzKernelIsa::AVX2}) {
        RUzuzKernelIsaScope scope(isa);
        // An instruction set that couldn't be selected is skipped, not reported as a failure.
        if (!scope.is_set()) continue;
        Run ours, shared;
        for (const bool warm : {false, true}) {
            // Needed for the warm pass too: the shared kernel starts each pass with a new, empty
            // context, so the tree's own walk must also begin without cached leaves.
            s.shader.m_internal.gas_tree_ctx->clear_caches();
            for (unsigned i = 0; i < f.batch.count; ++i) {
                if (!warm) s.shader.m_internal.gas_tree_ctx->clear_caches();
                f.batch.set_range(int32_t(i), int32_t(i));
                f.tree.ray_hit_nearest(ORACLE_EVAL, s.shader, f.batch.ctx());
            }
            expect_nearest(f.batch, f.boxes, warm ? "warm caches" : "cold caches");
            keep(ours);
            GasTreeCtx tc;
            // Reserves two entries for each level of the tree. The kernel is called directly here,
            // so the test has to prepare the context itself.
            tc.reserve_stack(2 * f.tree.get_depth());
            const GasCodeSource codes = gas_static_codes(f.tree);
            for (unsigned i = 0; i < f.batch.count; ++i) {
                if (!warm) tc.clear_caches();
                // The walk decodes over the root's slot: a view a ray.
                const GasCompressedView<GasBlendStatic> view(f.tree, tc, &codes, &f.tree.get_bbox(), GasBlendStatic());
                f.batch.set_range(int32_t(i), int32_t(i));
                GeometryRaytraceCtx& ctx = f.batch.ctx();
                // The leaves go to the same callback as in the tree's own query, so both runs are
                // recorded in the same way.
                gas_traversal::nearest(view, &f.tree, f.tree.get_leaf_count(), tc, ctx, i, [&](const unsigned& leaf) {
                    OracleItems::callback(&f.items, leaf, ORACLE_EVAL, s.shader, ctx);
                });
            }
            keep(shared);
        }
        size_t visits = 0;
        for (const auto& v : ours.visited) visits += v.size();
        // Guards against comparing two empty logs, which would also be equal. The log covers two
        // passes over the batch, so this asks for more than one leaf a ray on average.
        EXPECT_GT(visits, 2u * f.batch.count);
        EXPECT_TRUE(ours.visited == shared.visited) << int(isa);
        // Exact equality of doubles is intended: the same leaves in the same order must give the
        // same distances.
        EXPECT_TRUE(ours.nearest == shared.nearest) << int(isa);
        EXPECT_TRUE(ours.flags == shared.flags) << int(isa);
    }
}

// The single-ray walk leaves out the opening of undefined slabs (0 x
// infinity) only where none can occur; rays that break one condition each
// (a direction component whose float inverse is infinite or zero, an origin
// beyond the float range, a ray in a face plane of the root) must still walk as
// the shared kernel, which always opens them. (Rays from beyond the float
// range find nothing in either walk: their slack is infinite.)
TEST(GasCompressedTreeQuery, SingleRayNearestKeepsOpenSlabsWhereTheyCanBeUndefined)
{
    const std::vector<RUzuzBbox3<float>> boxes = oracle_boxes(3000, 611);
    const std::vector<OracleRay> rays = oracle_slab_edge_rays(boxes, 800, 612);
    OracleBatch batch(rays);
    OracleItems items(boxes, batch.count);
    items.push_hits = true;
    GasCompressedTree tree;
    tree.create(boxes.data(), unsigned(boxes.size()), nullptr);
    tree.set_leaf_raytrace_callbacks(&OracleItems::callback, &OracleItems::callback, &items);
    OracleShader s;
    GasTreeCtx tc;
    tc.reserve_stack(2 * tree.get_depth());
    const GasCodeSource codes = gas_static_codes(tree);
    expect_same_walks(
        items, batch, batch.count,
        [&](const unsigned&) {
            // Both walks clear their caches before a ray, so a difference can come only from how
            // they treat the slabs.
            s.shader.m_internal.gas_tree_ctx->clear_caches();
            tree.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.ctx());
        },
        [&](const unsigned& i) {
            tc.clear_caches();
            const GasCompressedView<GasBlendStatic> view(tree, tc, &codes, &tree.get_bbox(), GasBlendStatic());
            GeometryRaytraceCtx& ctx = batch.ctx();
            gas_traversal::nearest(view, &tree, tree.get_leaf_count(), tc, ctx, i, [&](const unsigned& leaf) {
                OracleItems::callback(&items, leaf, ORACLE_EVAL, s.shader, ctx);
            });
        });
}

TEST(GasCompressedTreeQuery, SingleLeafAndUserPointers)
{
    const RUzuzBbox3<float> box = box_at(0, 0, 0);
    GasCompressedTree tree;
    tree.create(&box, 1, nullptr);
    // Static, so that the lambda can use it without a capture; only a lambda that captures nothing
    // converts to a plain callback pointer.
    static std::vector<void*> users;
    users.clear();
    const auto record = [](void* user, const unsigned&, const CtxEval&, CtxShader&, GeometryRaytraceCtx&) {
        users.push_back(user);
    };
    // Only the addresses matter, as two distinct user pointers.
    int stored = 0, given = 0;
    tree.set_leaf_raytrace_callbacks(record, record, &stored);
    // A ray far from the box still calls the callback once per query.
    OracleBatch batch({OracleRay{RUzuzVec3<double>(100, 100, 100), RUzuzVec3<double>(1, 0, 0), 0.0, 1.0}});
    OracleShader s;
    tree.ray_hit(ORACLE_EVAL, s.shader, batch.ctx());
    // A pointer passed with the query replaces the stored one for that call, so the record ends
    // with the address of given.
    tree.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.ctx(), &given);
    EXPECT_EQ(users, (std::vector<void*>{&stored, &given}));
    // Null callbacks keep the slots and replace the user pointer.
    tree.set_leaf_raytrace_callbacks(nullptr, nullptr, &given);
    tree.ray_hit(ORACLE_EVAL, s.shader, batch.ctx());
    EXPECT_EQ(users.back(), &given);

    // ray_query reports the single leaf once, or not at all when missed.
    CoreVector<GasLeafHit> hits;
    tree.ray_query(s.shader, RUzuzBasicRay(RUzuzVec3<double>(-5, 0, 0), RUzuzVec3<double>(1, 0, 0)), 0.0, 100.0, hits);
    ASSERT_EQ(hits.get_count(), 1u);
    // The box reaches from -0.5 to 0.5 on x, and the ray starts at -5, so the exact interval is
    // 4.5 to 5.5. The reported one may be wider but not narrower.
    EXPECT_LE(hits[0].t_enter, 4.5f);
    EXPECT_GE(hits[0].t_exit, 5.5f);
    tree.ray_query(s.shader, RUzuzBasicRay(RUzuzVec3<double>(-5, 3, 0), RUzuzVec3<double>(1, 0, 0)), 0.0, 100.0, hits);
    // The vector still held the hit of the previous query, so a miss on a built tree has to empty
    // it.
    EXPECT_EQ(hits.get_count(), 0u);
    // An empty tree leaves the vector as it was.
    hits.add(GasLeafHit{7, 1, 2});
    GasCompressedTree empty;
    empty.ray_query(s.shader, RUzuzBasicRay(RUzuzVec3<double>(0, 0, 0), RUzuzVec3<double>(1, 0, 0)), 0.0, 1.0, hits);
    EXPECT_EQ(hits.get_count(), 1u);
}

TEST(GasCompressedTreeQuery, RayQueryCoversEveryDecodedBoxFrontToBack)
{
    const std::vector<RUzuzBbox3<float>> boxes = oracle_boxes(5000, 501);
    GasCompressedTree tree;
    tree.create(boxes.data(), 5000, nullptr);
    // The queries are judged against the decoded leaf boxes, because these are what the tree
    // tests, not the slightly smaller exact ones.
    const std::vector<RUzuzBbox3<float>> decoded = decoded_leaf_boxes(tree, nullptr);
    const std::vector<OracleRay> rays = oracle_rays(boxes, 1000, 502);
    OracleShader s;
    CoreVector<GasLeafHit> hits;
    unsigned bad = 0;
    // The spacing of floats just above 1, used as the relative slack for distances reported in
    // single precision.
    constexpr double EPS = 1.1920929e-07;
    for (unsigned i = 0; i < rays.size() && bad < 5; ++i) {
        const OracleRay& r = rays[i];
        // Caps an unbounded ray at a distance that is still finite as a float.
        const double t_max = std::min(r.tfar, 1e30);
        tree.ray_query(s.shader, RUzuzBasicRay(r.origin, r.direction), r.tnear, t_max, hits);
        // Maps a leaf to its position in the hits, with -1 for a leaf that wasn't reported.
        std::vector<int> found(boxes.size(), -1);
        for (unsigned k = 0; k < hits.get_count(); ++k) {
            const GasLeafHit& h = hits[k];
            found[h.leaf] = int(k);
            // Loosens the bound downwards for either sign: a near distance of 2 is scaled down,
            // while -2 is scaled up in magnitude to lie a little lower.
            const double lo = r.tnear < 0 ? r.tnear * (1 + EPS) : r.tnear * (1 - EPS);
            // The added 1e-30 gives some slack when t_max is 0 and the relative part vanishes.
            if (h.t_enter < lo || h.t_exit > t_max * (1 + EPS) + 1e-30 || h.t_enter > h.t_exit) {
                ADD_FAILURE() << "ray " << i << " leaf " << h.leaf << " interval " << h.t_enter << " " << h.t_exit;
                ++bad;
            }
        }
        OracleRay clipped = r;
        clipped.tfar = t_max;
        for (unsigned k = 0; k < boxes.size(); ++k) {
            double entry = 0;
            // Only leaves that brute force meets are required. A reported leaf that it doesn't
            // meet is no error, since the tree's tests may be wider.
            if (!oracle_meets(clipped, decoded[k], entry)) continue;
            // The exit from the decoded box, in double.
            double exit = t_max;
            for (unsigned a = 0; a < 3; ++a) {
                const double inv = 1.0 / r.direction[a];
                const double t0 = (double(decoded[k].min[a]) - r.origin[a]) * inv;
                const double t1 = (double(decoded[k].max[a]) - r.origin[a]) * inv;
                // The exit is the smallest of the far slab distances. A zero direction component
                // with the origin in a face plane gives 0 times infinity, a NaN that fails the
                // self-comparison, so that axis sets no limit.
                if (t0 == t0 && t1 == t1) exit = std::min(exit, std::max(t0, t1));
            }
            // A reported interval must enclose the exact one: enter no later than entry and leave
            // no earlier than exit.
            if (found[k] < 0) {
                ADD_FAILURE() << "ray " << i << " misses leaf " << k;
                ++bad;
            } else if (double(hits[unsigned(found[k])].t_enter) > entry ||
                       double(hits[unsigned(found[k])].t_exit) < exit) {
                ADD_FAILURE() << "ray " << i << " leaf " << k << " interval does not cover " << entry << " " << exit;
                ++bad;
            }
        }
    }

    // Disjoint boxes along a ray come out front to back; equal entries
    // (two boxes starting together) come second child first.
    std::vector<RUzuzBbox3<float>> row;
    for (unsigned k = 0; k < 32; ++k) row.push_back(box_at(float(k) * 3.0f, 0, 0));
    tree.create(row.data(), 32, nullptr);
    tree.ray_query(s.shader, RUzuzBasicRay(RUzuzVec3<double>(-10, 0, 0), RUzuzVec3<double>(1, 0, 0)), 0.0, 1e9, hits);
    ASSERT_EQ(hits.get_count(), 32u);
    // Strictly increasing, because the boxes stand 3 units apart without touching and no two
    // entries can tie.
    for (unsigned k = 1; k < 32; ++k) EXPECT_LT(hits[k - 1].t_enter, hits[k].t_enter);
    const RUzuzBbox3<float> pair[2] = {box_at(0, 0, 0), box_at(0, 0, 0, 0.25f)};
    tree.create(pair, 2, nullptr);
    // The ray starts inside both boxes, so both intervals begin at the near distance and tie.
    tree.ray_query(s.shader, RUzuzBasicRay(RUzuzVec3<double>(0, 0, 0), RUzuzVec3<double>(1, 0, 0)), 0.0, 10.0, hits);
    ASSERT_EQ(hits.get_count(), 2u);
    EXPECT_EQ(hits[0].leaf, 1u);
}

TEST(GasCompressedTreeFrustum, FrustumReachesEveryBoxNotOutsideAPlane)
{
    const std::vector<RUzuzBbox3<float>> boxes = oracle_boxes(10000, 611);
    GasCompressedTree tree;
    tree.create(boxes.data(), 10000, nullptr);
    FrustumRecorder recorder;
    tree.set_leaf_frustum_callback(&FrustumRecorder::callback, &recorder);
    OracleShader s;
    GeometryFrustumData data;
    data.m_gather_mode = GeometryFrustumData::GATHER_MODE_POINTS;
    GeometryFrustumCtx& ctx = data.get_ctx();
    const RUzuzFrustumBox f = view(10.0, 90.0, 1.0);
    // The context keeps only a pointer, so the frustum has to outlive the queries made with it.
    ctx.m_local_frustum = &f;
    tree.frustum_hit(ORACLE_EVAL, s.shader, ctx);
    // Leaves arrive in the order of the walk, and the binary search below needs them sorted.
    std::sort(recorder.leaves.begin(), recorder.leaves.end());
    unsigned missing = 0;
    for (unsigned k = 0; k < boxes.size(); ++k)
        if (!outside_box(f, boxes[k]) && !std::binary_search(recorder.leaves.begin(), recorder.leaves.end(), k))
            ++missing;
    EXPECT_EQ(missing, 0u);
    // Missing leaves are ruled out above, but surplus ones are not. This bound makes sure that the
    // tree really culls and doesn't just offer every leaf.
    EXPECT_LT(recorder.leaves.size(), boxes.size() / 2);

    // The cull flag: set when exactly one child is outside, left alone when
    // both are (two boxes far beyond the far plane).
    const RUzuzBbox3<float> beyond[2] = {box_at(0, 0, 500), box_at(1, 0, 500)};
    GasCompressedTree far_tree;
    far_tree.create(beyond, 2, nullptr);
    far_tree.set_leaf_frustum_callback(&FrustumRecorder::callback, &recorder);
    ctx.m_caller_flag = true;
    // Starts out false, so the check after the query can tell an untouched flag from one that was
    // set.
    ctx.m_missed = false;
    recorder.leaves.clear();
    far_tree.frustum_hit(ORACLE_EVAL, s.shader, ctx);
    EXPECT_TRUE(recorder.leaves.empty());
    EXPECT_FALSE(ctx.m_missed);
    // One box lies inside the view at a depth of 50 and the other beyond the far plane at 500, so
    // exactly one child is outside. Rebuilding the tree keeps its callback.
    const RUzuzBbox3<float> split[2] = {box_at(0, 0, 50), box_at(0, 0, 500)};
    far_tree.create(split, 2, nullptr);
    far_tree.frustum_hit(ORACLE_EVAL, s.shader, ctx);
    EXPECT_EQ(recorder.leaves.size(), 1u);
    EXPECT_TRUE(ctx.m_missed);

    // Gather mode 0 stops after the first leaf that leaves a result.
    GeometryFrustumData overlap;
    overlap.m_gather_mode = GeometryFrustumData::GATHER_MODE_OVERLAP;
    overlap.get_ctx().m_local_frustum = &f;
    recorder.leaves.clear();
    // Makes the recorder leave a result at a leaf, which is what ends the walk in this mode.
    recorder.count_hits = true;
    tree.frustum_hit(ORACLE_EVAL, s.shader, overlap.get_ctx());
    EXPECT_EQ(recorder.leaves.size(), 1u);
}

TEST(GasCompressedTreeFrustum, RayFrustumNearestFirstCutAtTheHitAndCached)
{
    std::vector<RUzuzBbox3<float>> boxes;
    // Two rows run along z, at x = 0 and x = 100. Leaf i of the first row is centred at 10 + 5i,
    // so leaf 4 sits at 30 with its near face at 29.5.
    for (unsigned i = 0; i < 40; ++i) boxes.push_back(box_at(0, 0, 10.0f + float(i) * 5.0f));
    for (unsigned i = 0; i < 40; ++i) boxes.push_back(box_at(100, 0, 10.0f + float(i) * 5.0f));
    GasCompressedTree tree;
    tree.create(boxes.data(), unsigned(boxes.size()), nullptr);
    static std::vector<unsigned> leaves;
    leaves.clear();
    tree.set_leaf_ray_frustum_callback(
        [](void*, const unsigned& leaf, const CtxEval&, CtxShader&, GeometryRayFrustumCtx& ctx) {
            leaves.push_back(leaf);
            // Reports the hit at that near face. The near face of leaf 5 is at 34.5, behind the
            // hit, so the walk must stop before offering it.
            if (leaf == 4) ctx.set_intersection(29.5, 1.0, leaf);
        },
        nullptr);
    RUzuzFrustum side;
    // The four normals point inwards and enclose a tube with x and y between -2 and 2, open along
    // z. It contains the first row and excludes the second.
    side.m_plane_count = 4;
    side.set_plane(0, RUzuzVec3<double>(-2, 0, 0), RUzuzVec3<double>(1, 0, 0));
    side.set_plane(1, RUzuzVec3<double>(2, 0, 0), RUzuzVec3<double>(-1, 0, 0));
    side.set_plane(2, RUzuzVec3<double>(0, -2, 0), RUzuzVec3<double>(0, 1, 0));
    side.set_plane(3, RUzuzVec3<double>(0, 2, 0), RUzuzVec3<double>(0, -1, 0));
    OneRayFrustum query(side, RUzuzRay(RUzuzVec3<double>(0, 0, 0), RUzuzVec3<double>(0, 0, 1)), 0.0, 1e6);
    OracleShader s;
    tree.ray_frustum_hit(ORACLE_EVAL, s.shader, query.ctx());
    EXPECT_EQ(leaves, (std::vector<unsigned>{0, 1, 2, 3, 4}));
    // The next query offers the cached leaf first and cuts at its hit at once.
    leaves.clear();
    // Forgets the earlier hit distance, while the leaf cached in the shader's context stays.
    query.hit.init();
    tree.ray_frustum_hit(ORACLE_EVAL, s.shader, query.ctx());
    ASSERT_FALSE(leaves.empty());
    EXPECT_EQ(leaves.front(), 4u);
    // A leaf offered from the cache must not be offered again when the walk comes to it.
    EXPECT_EQ(std::count(leaves.begin(), leaves.end(), 4u), 1);
    // Leaves 0 to 3 lie in front of the hit at 29.5 and may still be offered after the cached one,
    // which makes five at most.
    EXPECT_LE(leaves.size(), 5u);
}
