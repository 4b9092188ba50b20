/*
 * Checks GasTreeMotion, which takes its nodes from a static GasTree and holds a box per node for
 * each motion sample. The first test fills samples and compares the boxes read back, plain and
 * blended, with the input and with trees built directly from it. The second traces rays that each
 * carry a motion fraction and compares hits with a brute-force search over boxes interpolated to
 * that fraction. It then checks which callback is chosen for another motion mode, for a single
 * sample and for a single leaf. The order is configure, then set_sample, then query, except for
 * the single leaf, whose boxes are not tested.
 */
#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "gas_oracle.h"
#include "gas_tree_check.h"
#include "qd_accel_base/gas_tree_motion.h"

namespace {

// Copies the boxes in order, so element i stays leaf i when set_sample gets no index list.
CoreArray<RUzuzBbox3<float>> to_array(const std::vector<RUzuzBbox3<float>>& boxes)
{
    CoreArray<RUzuzBbox3<float>> a(unsigned(boxes.size()));
    for (unsigned i = 0; i < boxes.size(); ++i) a[i] = boxes[i];
    return a;
}

// The boxes moved by an offset that grows with the sample.
std::vector<RUzuzBbox3<float>> moved(const std::vector<RUzuzBbox3<float>>& boxes, const float& dx)
{
    std::vector<RUzuzBbox3<float>> out = boxes;
    // Shifts both ends alike, so the boxes keep their size up to float rounding.
    for (RUzuzBbox3<float>& b : out) b.min.x += dx, b.max.x += dx;
    return out;
}

// The items at the ray's time: the callback tests the hand-interpolated box.
struct MotionItems : OracleItems {
    MotionItems(const std::vector<RUzuzBbox3<float>>& a, const std::vector<RUzuzBbox3<float>>& b, const unsigned& n)
        : OracleItems(a, n), end(b)
    {}
    // Works in double and rounds to float once at the end: 2 and 27 at f = 0.5 give 14.5. The
    // callback and the brute-force boxes both come from this function, which is what lets the
    // tests compare hit distances for exact equality.
    static RUzuzBbox3<float> at(const RUzuzBbox3<float>& a, const RUzuzBbox3<float>& b, const double& f)
    {
        RUzuzBbox3<float> r;
        for (unsigned k = 0; k < 3; ++k) {
            r.min[k] = float(a.min[k] + (double(b.min[k]) - a.min[k]) * f);
            r.max[k] = float(a.max[k] + (double(b.max[k]) - a.max[k]) * f);
        }
        return r;
    }
    // Reads the fraction of the first ray in the range only, so it relies on the walk narrowing
    // the range to one ray before calling. The span index is not looked at, since the traced tests
    // have just the span from sample 0 to sample 1.
    static void callback(void* user, const unsigned& leaf, const CtxEval&, CtxShader&, GeometryRaytraceCtx& ctx)
    {
        MotionItems& items = *static_cast<MotionItems*>(user);
        const double f = ctx.get_data()->get_ray_motion_blur(unsigned(ctx.get_first_index())).m_fraction;
        items.visit(leaf, ctx, at(items.boxes[leaf], items.end[leaf], f));
    }
    // Does the same work as callback but counts itself first, so a test can tell which of the two
    // the tree chose.
    static void vectors(void* user, const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                        GeometryRaytraceCtx& ctx)
    {
        ++static_cast<MotionItems*>(user)->vector_calls;
        callback(user, leaf, eval, shader, ctx);
    }
    // Boxes at the second sample; those at the first are in the base class. Both lists are indexed
    // by leaf.
    std::vector<RUzuzBbox3<float>> end;
    unsigned vector_calls = 0;
};

}  // namespace

TEST(GasTreeMotion, SamplesBoxesAndGetters)
{
    static_assert(!std::is_copy_constructible_v<GasTreeMotion>, "a copy would share the sample boxes");
    const std::vector<RUzuzBbox3<float>> boxes = oracle_boxes(200, 31);
    GasTree tree;
    tree.create(boxes.data(), 200, nullptr);
    GasTreeMotion motion;
    EXPECT_EQ(motion.get_memory_size(), sizeof(GasTreeMotion));
    motion.configure(&tree, 3);
    // 24 bytes are the six floats of one box, held for every node and each of the 3 samples. The
    // memory is counted from configure on, before any sample is set.
    EXPECT_EQ(motion.get_memory_size(), sizeof(GasTreeMotion) + 24ull * tree.get_node_count() * 3);
    const CoreArray<RUzuzBbox3<float>> s0 = to_array(boxes), s1 = to_array(moved(boxes, 10)),
                                       s2 = to_array(moved(boxes, 30));
    const CoreArray<unsigned> none;
    ASSERT_TRUE(motion.set_sample(0, s0, none));
    ASSERT_TRUE(motion.set_sample(1, s1, none));
    // Through an index list that reverses the boxes.
    CoreArray<unsigned> reverse(200);
    CoreArray<RUzuzBbox3<float>> reversed(200);
    // Leaf i finds its box through the list: leaf 0 reads reverse[0] = 199, and reversed[199]
    // holds s2[0]. The sample must therefore read back as s2 in its original order.
    for (unsigned i = 0; i < 200; ++i) reverse[i] = 199 - i, reversed[199 - i] = s2[i];
    ASSERT_TRUE(motion.set_sample(2, reversed, reverse));
    // Both calls must be refused without touching the stored samples, because the loop below still
    // expects sample 0 to equal s0.
    EXPECT_FALSE(motion.set_sample(3, s0, none)) << "sample out of range";
    EXPECT_FALSE(motion.set_sample(0, CoreArray<RUzuzBbox3<float>>(199), none)) << "leaf count mismatch";

    // Sample boxes: leaves as given, inner nodes unions, per sample.
    for (unsigned sample = 0; sample < 3; ++sample) {
        const CoreArray<RUzuzBbox3<float>>& expected = sample == 0 ? s0 : sample == 1 ? s1 : s2;
        CoreArray<RUzuzBbox3<float>> leaves;
        motion.get_leaf_bboxes(sample, leaves);
        ASSERT_EQ(leaves.get_count(), 200u);
        for (unsigned k = 0; k < 200; ++k) EXPECT_EQ(leaves[k], expected[k]);
        GasTree check;
        // This tree may split the boxes differently, but its root is the union of the same 200
        // boxes, so the two overall boxes must be equal.
        check.create(expected.get_data(), 200, nullptr);
        EXPECT_EQ(motion.get_bbox(sample), check.get_bbox());
    }
    EXPECT_EQ(motion.get_bbox(3), RUzuzBbox3<float>(RUzuzVec3<float>(0.0f), RUzuzVec3<float>(0.0f)));

    // Blends between a sample and the next; zeros past the last.
    CoreArray<RUzuzBbox3<float>> half;
    // Halfway between shifts of 10 and 30, so the boxes lie about 20 from where they started.
    motion.get_leaf_bboxes(1, 0.5f, half);
    EXPECT_EQ(half[7].min.x, 0.5f * s1[7].min.x + 0.5f * s2[7].min.x);
    // Sample 2 is the last and has no successor to blend with, so the result is zeros and not
    // sample 2 itself.
    motion.get_leaf_bboxes(2, 0.5f, half);
    EXPECT_EQ(half[7], RUzuzBbox3<float>(RUzuzVec3<float>(0.0f), RUzuzVec3<float>(0.0f)));
    CoreArray<unsigned> nodes(2);
    nodes[0] = 0;
    nodes[1] = 3;
    RUzuzBbox3<float> out[2];
    motion.get_node_bboxes(1, nodes, out);
    EXPECT_EQ(out[0], motion.get_bbox(1));
    // A fraction of 1 from sample 0 lands on sample 1. Mind the argument order: this call takes
    // the sample first, get_sample_bbox takes the node first.
    motion.get_node_bboxes(0, 1.0f, nodes, out);
    EXPECT_EQ(out[1], motion.get_sample_bbox(3, 1));
    GasTreeCtx ctx;
    GasBbox stored;
    motion.get_blurred_node_bbox(ctx, 3, 2, stored);
    EXPECT_EQ(stored.min[0], motion.get_sample_bbox(3, 2).min.x);
    EXPECT_EQ(stored.max[2], motion.get_sample_bbox(3, 2).max.z);
    // The stored form has a fourth lane beside x, y and z, and it has to be zero.
    EXPECT_EQ(stored.max[3], 0.0f);
    // out still holds real boxes from the call before, so zeros here show that a sample out of
    // range overwrites the output.
    motion.get_node_bboxes(5, nodes, out);
    EXPECT_EQ(out[1], RUzuzBbox3<float>(RUzuzVec3<float>(0.0f), RUzuzVec3<float>(0.0f)));

    // The same configuration keeps the boxes; another drops them.
    const RUzuzBbox3<float> kept = motion.get_sample_bbox(5, 2);
    // Configuring again with the same tree and count must not lose samples already set; a changed
    // count starts over.
    motion.configure(&tree, 3);
    EXPECT_EQ(motion.get_sample_bbox(5, 2), kept);
    motion.configure(&tree, 2);
    EXPECT_EQ(motion.get_sample_count(), 2u);
    motion.clear();
    EXPECT_EQ(motion.get_static_tree(), nullptr);
    EXPECT_EQ(motion.get_memory_size(), sizeof(GasTreeMotion));
}

TEST(GasTreeMotion, QueriesFollowTheRayTime)
{
    const std::vector<RUzuzBbox3<float>> a = oracle_boxes(3000, 41);
    const std::vector<RUzuzBbox3<float>> b = moved(a, 25.0f);
    GasTree tree;
    tree.create(a.data(), 3000, nullptr);
    GasTreeMotion motion;
    motion.configure(&tree, 2);
    ASSERT_TRUE(motion.set_sample(0, to_array(a), CoreArray<unsigned>()));
    ASSERT_TRUE(motion.set_sample(1, to_array(b), CoreArray<unsigned>()));

    std::vector<OracleRay> rays = oracle_rays(a, 900, 42);
    OracleBatch batch(rays);
    MotionItems items(a, b, batch.count);
    items.push_hits = true;
    motion.set_leaf_raytrace_callbacks(&MotionItems::callback, &MotionItems::callback, &MotionItems::vectors, &items);
    OracleShader s;
    // Mode 1 is the one that uses the plain callbacks; the vector callback must stay unused until
    // the mode changes below.
    batch.ctx().m_motion_mode = 1;
    for (const double f : {0.0, 0.5, 1.0}) {
        std::vector<RUzuzBbox3<float>> now(a.size());
        // The brute-force search runs on these boxes, moved to the rays' time with the same
        // function the callback uses.
        for (unsigned k = 0; k < a.size(); ++k) now[k] = MotionItems::at(a[k], b[k], f);
        // Every ray gets the same time, so one list of moved boxes serves the whole batch.
        for (GeometryMotionBlurSample& m : batch.motion) m.m_span_index = 0, m.m_fraction = f;
        // Nearest, ray by ray and as one range (ray by ray inside).
        batch.reset();
        for (unsigned i = 0; i < batch.count; ++i) {
            batch.set_range(int32_t(i), int32_t(i));
            motion.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.ctx(), true);
        }
        for (unsigned i = 0; i < batch.count; ++i) {
            double nearest = 0;
            oracle_reached(batch.rays[i], now, nearest);
            ASSERT_EQ(batch.nearest(i), nearest) << "fraction " << f << " ray " << i;
        }
        // Clears the hits of the ray-by-ray pass; left in place, they would make the range pass
        // agree without finding anything.
        batch.reset();
        batch.set_range(0, int32_t(batch.count) - 1);
        motion.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.ctx(), true);
        for (unsigned i = 0; i < batch.count; ++i) {
            double nearest = 0;
            oracle_reached(batch.rays[i], now, nearest);
            ASSERT_EQ(batch.nearest(i), nearest) << "range, fraction " << f << " ray " << i;
        }
        // All hits reach every leaf the ray meets at its time.
        items.clear();
        // With no hit recorded nothing ends a walk early, so each leaf on the segment has to be
        // visited. Extra visits are allowed, since node boxes only bound their leaves.
        items.push_hits = false;
        batch.reset();
        motion.ray_hit(ORACLE_EVAL, s.shader, batch.ctx(), true);
        for (unsigned i = 0; i < batch.count; ++i) {
            double nearest = 0;
            for (const unsigned leaf : oracle_reached(batch.rays[i], now, nearest))
                ASSERT_TRUE(items.visited_leaf(i, leaf)) << "fraction " << f << " ray " << i << " leaf " << leaf;
        }
        // The nearest queries of the next fraction need hits to be recorded again.
        items.push_hits = true;
    }
    // The clear in the loop belongs to the base class and leaves this counter alone, so zero
    // covers all three fractions.
    EXPECT_EQ(items.vector_calls, 0u);

    // Motion mode 2 takes the motion-vector callback.
    batch.ctx().m_motion_mode = 2;
    for (GeometryMotionBlurSample& m : batch.motion) m.m_fraction = 0.0;
    batch.reset();
    batch.set_range(0, 0);
    motion.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.ctx(), true);
    EXPECT_GT(items.vector_calls, 0u);

    // One sample: the static tree answers with its own callbacks.
    OracleItems fixed(a, batch.count);
    // The static tree gets its own items, so the two call counts show which tree's callbacks ran.
    tree.set_leaf_raytrace_callbacks(&OracleItems::callback, &OracleItems::callback, &fixed);
    motion.configure(&tree, 1);
    ASSERT_TRUE(motion.set_sample(0, to_array(a), CoreArray<unsigned>()));
    // Sets the call count to zero, which the check after the query and the count of exactly one at
    // the end both build on.
    items.clear();
    batch.set_range(0, int32_t(batch.count) - 1);
    motion.ray_hit(ORACLE_EVAL, s.shader, batch.ctx(), true);
    EXPECT_GT(fixed.calls, 0u);
    EXPECT_EQ(items.calls, 0u);

    // A one-leaf static tree with the flag: the motion callback, untested.
    GasTree single;
    single.create(a.data(), 1, nullptr);
    GasTreeMotion one;
    // No sample is set on purpose: with the flag on, a one-leaf tree calls back without testing a
    // box.
    one.configure(&single, 2);
    one.set_leaf_raytrace_callbacks(&MotionItems::callback, &MotionItems::callback, &items);
    batch.set_range(0, 0);
    one.ray_hit(ORACLE_EVAL, s.shader, batch.ctx(), true);
    // Nothing has been cleared since the count was checked to be zero, so this is the one call
    // made by the query above.
    EXPECT_EQ(items.calls, 1u);
}
