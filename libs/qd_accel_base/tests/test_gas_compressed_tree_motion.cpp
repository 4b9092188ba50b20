/*
 * Checks a compressed tree with moving boxes against oracle answers worked out from plain lists of
 * boxes. A static tree is built over unmoved boxes, motion samples are set on top of it, and rays
 * are then walked either by span and weight or by a signed time around the static boxes. Nearest
 * hits, all hits and leaf queries are compared with the oracle over the boxes expected at that
 * moment. The leaf callback works from boxes held in shared items, so these are switched to the
 * expected boxes before a walk. The last test covers configuration, refused samples, copies,
 * memory size and which callbacks get called.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gas_oracle.h"
#include "gas_tree_check.h"
#include "qd_accel_base/gas_compressed_tree_motion.h"

namespace {

// The boxes moved by an offset, grown a little: a sample of the motion.
std::vector<RUzuzBbox3<float>> moved(const std::vector<RUzuzBbox3<float>>& boxes, const float& dx, const float& grow)
{
    std::vector<RUzuzBbox3<float>> out(boxes);
    for (unsigned k = 0; k < out.size(); ++k) {
        // Boxes move by different amounts, so neighbours part: with dx 4 and grow 0.25, box 9 has
        // shift 4 x 2 = 8, and an x range of [0, 1] becomes [7.75, 9.25]. Boxes 0, 7, 14 and so on
        // stay in place.
        const float shift = dx * float(k % 7);
        for (unsigned a = 0; a < 3; ++a) {
            out[k].min[a] += (a == 0 ? shift : 0.0f) - grow;
            out[k].max[a] += (a == 0 ? shift : 0.0f) + grow;
        }
    }
    return out;
}

CoreBasicArray<RUzuzBbox3<float>> view_of(std::vector<RUzuzBbox3<float>>& boxes)
{
    return CoreBasicArray<RUzuzBbox3<float>>(boxes.data(), unsigned(boxes.size()));
}

// The motion keeps the address of the tree, and the callbacks are given that of the items, so a
// fixture has to stay where it was built: a copy would still point into the first one.
struct MotionFixture {
    MotionFixture()
        : base(oracle_boxes(3000, 901)),
          samples{moved(base, -3.0f, 0.0f), moved(base, 0.0f, 0.5f), moved(base, 4.0f, 0.25f)},
          batch(oracle_rays(base, 1500, 902)),
          items(samples[0], 1500)
    {
        // The static tree is built over the unmoved boxes, and no sample equals them: sample 1 is
        // in place but grown by 0.5. A walk that used the static boxes by mistake can therefore
        // show up as wrong hits.
        tree.create(base.data(), unsigned(base.size()), nullptr);
        motion.configure(&tree, 3);
        for (unsigned s = 0; s < 3; ++s)
            EXPECT_TRUE(motion.set_sample(s, view_of(samples[s]), CoreBasicArray<unsigned>()));
        motion.set_leaf_raytrace_callbacks(&OracleItems::callback, &OracleItems::callback, &items);
        items.push_hits = true;
    }
    // Every ray at the same span and weight, with the items at sample s.
    void at(const unsigned& span, const double& weight, const unsigned& s)
    {
        for (auto& m : batch.motion) {
            m.m_span_index = span;
            m.m_fraction = weight;
        }
        // Hits recorded by an earlier walk belong to other boxes, so items and batch are emptied
        // whenever the boxes change.
        items.boxes = samples[s];
        items.clear();
        batch.reset();
    }
    // Members are initialised in this order, whatever the constructor's list says: samples and
    // batch are made from base and items from samples[0], so base has to stay first and samples
    // ahead of items.
    std::vector<RUzuzBbox3<float>> base;
    std::vector<RUzuzBbox3<float>> samples[3];
    OracleBatch batch;
    OracleItems items;
    GasCompressedTree tree;
    GasCompressedTreeMotion motion;
    OracleShader scratch;
};

// The leaves the first rays reach among the boxes that ray_query_velocity
// at the time does not report.
unsigned missed_by_velocity_query(const GasCompressedTreeMotion& velocity, OracleShader& s, const OracleBatch& batch,
                                  const double& time, const std::vector<RUzuzBbox3<float>>& boxes,
                                  const unsigned& rays)
{
    CoreVector<GasLeafHit> hits;
    // The count is one-sided: a leaf the oracle reaches must be reported, while extra leaves from
    // the query are accepted, since its boxes may be larger than the exact ones.
    unsigned missing = 0;
    for (unsigned i = 0; i < rays; ++i) {
        const OracleRay& r = batch.rays[i];
        velocity.ray_query_velocity(s.shader, float(time), RUzuzBasicRay(r.origin, r.direction), r.tnear,
                                    std::min(r.tfar, 1e30), hits);
        std::vector<unsigned> got;
        for (unsigned k = 0; k < hits.get_count(); ++k) got.push_back(hits[k].leaf);
        // The binary search below needs ascending leaves; the order the query reports them in is
        // not relied on.
        std::sort(got.begin(), got.end());
        // The query's far end is capped at 1e30, so the oracle gets the same cap; otherwise leaves
        // beyond the query's reach could count as missing.
        OracleRay clipped = r;
        clipped.tfar = std::min(r.tfar, 1e30);
        double nearest = 0;
        for (const unsigned leaf : oracle_reached(clipped, boxes, nearest))
            if (!std::binary_search(got.begin(), got.end(), leaf)) ++missing;
    }
    return missing;
}

}  // namespace

TEST(GasCompressedTreeMotion, SampleWeightsGiveEachSamplesBoxes)
{
    MotionFixture f;
    OracleShader& s = f.scratch;
    struct Case {
        unsigned span;
        double weight;
        unsigned sample;
    };
    // The last span reads the last sample in place of the one past it.
    const Case cases[] = {{0, 0.0, 0}, {0, 1.0, 1}, {1, 0.0, 1}, {1, 1.0, 2}, {2, 0.0, 2}, {2, 0.5, 2}};
    for (const Case& c : cases) {
        f.at(c.span, c.weight, c.sample);
        f.motion.ray_hit_nearest(ORACLE_EVAL, s.shader, f.batch.ctx());
        expect_nearest(f.batch, f.samples[c.sample], "nearest");
        f.at(c.span, c.weight, c.sample);
        // The all-hits check reads what the items recorded, so nothing is pushed and the map is
        // taken away. Both are put back afterwards, because at() does not set push_hits and the
        // next case starts with a nearest walk.
        f.items.push_hits = false;
        f.batch.data.m_intersection_map = nullptr;
        f.motion.ray_hit(ORACLE_EVAL, s.shader, f.batch.ctx());
        expect_reaches(f.items, f.batch, f.samples[c.sample], "all hits");
        f.batch.data.m_intersection_map = &f.batch.map;
        f.items.push_hits = true;

        // ray_query at the same sample and weight covers the sample's boxes.
        CoreVector<GasLeafHit> hits;
        unsigned missing = 0;
        for (unsigned i = 0; i < 200; ++i) {
            const OracleRay& r = f.batch.rays[i];
            // Span and weight are passed as arguments here, not read from the batch's motion
            // entries; the weights 0, 0.5 and 1 convert to float exactly.
            f.motion.ray_query(s.shader, c.span, float(c.weight), RUzuzBasicRay(r.origin, r.direction), r.tnear,
                               std::min(r.tfar, 1e30), hits);
            std::vector<unsigned> got;
            for (unsigned k = 0; k < hits.get_count(); ++k) got.push_back(hits[k].leaf);
            std::sort(got.begin(), got.end());
            OracleRay clipped = r;
            clipped.tfar = std::min(r.tfar, 1e30);
            double nearest = 0;
            for (const unsigned leaf : oracle_reached(clipped, f.samples[c.sample], nearest))
                if (!std::binary_search(got.begin(), got.end(), leaf)) ++missing;
        }
        EXPECT_EQ(missing, 0u) << "span " << c.span << " weight " << c.weight;
    }
}

TEST(GasCompressedTreeMotion, VelocityFormAroundTheStaticBoxes)
{
    MotionFixture f;
    OracleShader& s = f.scratch;
    GasCompressedTreeMotion velocity;
    velocity.configure(&f.tree, 2);
    // Sample 0 holds the boxes for scaled time -1 and sample 1 those for +1; the static tree
    // supplies time 0 between them.
    ASSERT_TRUE(velocity.set_sample(0, view_of(f.samples[0]), CoreBasicArray<unsigned>()));
    ASSERT_TRUE(velocity.set_sample(1, view_of(f.samples[2]), CoreBasicArray<unsigned>()));
    velocity.set_velocity_time_scale(4.0f);
    velocity.set_leaf_raytrace_callbacks(&OracleItems::callback, &OracleItems::callback, &f.items);
    struct Case {
        double time;
        const std::vector<RUzuzBbox3<float>>* boxes;
    };
    // With scale 4, time 0.25 gives 0.25 x 4 = 1, which is all of sample 1, and -0.25 gives -1,
    // all of sample 0. Negative zero has to give the static boxes just as zero does.
    const Case cases[] = {{0.0, &f.base}, {-0.0, &f.base}, {0.25, &f.samples[2]}, {-0.25, &f.samples[0]}};
    for (const Case& c : cases) {
        for (auto& w : f.batch.world) w.set_time(c.time);
        f.items.boxes = *c.boxes;
        f.batch.reset();
        velocity.ray_hit_nearest_velocity(ORACLE_EVAL, s.shader, f.batch.ctx());
        expect_nearest(f.batch, *c.boxes, "velocity nearest");
        CoreVector<GasLeafHit> hits;
        unsigned missing = 0;
        for (unsigned i = 0; i < 200; ++i) {
            const OracleRay& r = f.batch.rays[i];
            velocity.ray_query_velocity(s.shader, float(c.time), RUzuzBasicRay(r.origin, r.direction), r.tnear,
                                        std::min(r.tfar, 1e30), hits);
            std::vector<unsigned> got;
            for (unsigned k = 0; k < hits.get_count(); ++k) got.push_back(hits[k].leaf);
            std::sort(got.begin(), got.end());
            OracleRay clipped = r;
            clipped.tfar = std::min(r.tfar, 1e30);
            double nearest = 0;
            for (const unsigned leaf : oracle_reached(clipped, *c.boxes, nearest))
                if (!std::binary_search(got.begin(), got.end(), leaf)) ++missing;
        }
        EXPECT_EQ(missing, 0u) << "time " << c.time;
    }
}

// Geometry whose corners swap places between the static time and the
// sample (the low corner moves to the sample's high corner and the high one
// to its low corner), extrapolated linearly to factor f.
std::vector<RUzuzBbox3<float>> swapped_at(const std::vector<RUzuzBbox3<float>>& still,
                                          const std::vector<RUzuzBbox3<float>>& sample, const double& f)
{
    std::vector<RUzuzBbox3<float>> out(still);
    for (unsigned k = 0; k < out.size(); ++k) {
        for (unsigned a = 0; a < 3; ++a) {
            // For a range [0, 1] with sample [4, 5] and f = 2, p = 0 + 5 x 2 = 10 and q = 1 + 3 x
            // 2 = 7, so the result is [7, 10]. Extrapolating low to low and high to high would
            // give [8, 9], which is too small to hold it.
            const double p = still[k].min[a] + (double(sample[k].max[a]) - still[k].min[a]) * f;
            const double q = still[k].max[a] + (double(sample[k].min[a]) - still[k].max[a]) * f;
            // The two corners pass each other on the way: in the same example they meet at 2.5
            // when f = 0.5, and beyond that p is the higher one.
            out[k].min[a] = float(std::min(p, q));
            out[k].max[a] = float(std::max(p, q));
        }
    }
    return out;
}

TEST(GasCompressedTreeMotion, VelocityFormHoldsGeometryBeyondItsSamples)
{
    // Past |time x scale| = 1 the static box's weight is negative: the
    // blended box must still hold geometry whose vertices move apart.
    MotionFixture f;
    OracleShader& s = f.scratch;
    GasCompressedTreeMotion velocity;
    velocity.configure(&f.tree, 2);
    ASSERT_TRUE(velocity.set_sample(0, view_of(f.samples[0]), CoreBasicArray<unsigned>()));
    ASSERT_TRUE(velocity.set_sample(1, view_of(f.samples[2]), CoreBasicArray<unsigned>()));
    velocity.set_leaf_raytrace_callbacks(&OracleItems::callback, &OracleItems::callback, &f.items);
    // At time 2 the static box has weight 1 - 2 = -1 and the sample 2; at -3 they are -2 and 3,
    // with sample 0 in use. Time 0.5 keeps both weights positive.
    for (const double time : {2.0, -2.0, 1.5, -3.0, 0.5}) {
        // No time scale is set in this test, so |time| serves directly as the factor, which relies
        // on a default scale of 1.
        const std::vector<RUzuzBbox3<float>> geometry =
            swapped_at(f.base, time >= 0 ? f.samples[2] : f.samples[0], std::fabs(time));
        for (auto& w : f.batch.world) w.set_time(time);
        // The items hold the swapped geometry, not the tree's blended boxes, so a blended box that
        // is too small loses hits the oracle expects.
        f.items.boxes = geometry;
        f.batch.reset();
        velocity.ray_hit_nearest_velocity(ORACLE_EVAL, s.shader, f.batch.ctx());
        expect_nearest(f.batch, geometry, "velocity nearest");
        EXPECT_EQ(missed_by_velocity_query(velocity, s, f.batch, time, geometry, 300), 0u) << "time " << time;
    }
}

TEST(GasCompressedTreeMotion, ConfigurationSamplesMemoryAndFallbacks)
{
    std::vector<RUzuzBbox3<float>> boxes = random_boxes(50, 5);
    GasCompressedTree tree;
    tree.create(boxes.data(), 50, nullptr);
    GasCompressedTreeMotion motion;
    EXPECT_TRUE(motion.is_empty());
    // Nothing is configured yet, so even sample 0 is refused.
    EXPECT_FALSE(motion.set_sample(0, view_of(boxes), CoreBasicArray<unsigned>()));
    motion.configure(&tree, 2);
    // For 50 leaves the node count is 49: 49 x 2 samples x 7 bytes = 686, plus one full float box
    // per sample.
    EXPECT_EQ(motion.get_memory_size(),
              sizeof(GasCompressedTreeMotion) + 49ull * 2 * 7 + 2 * sizeof(RUzuzBbox3<float>));

    // Out of range samples, wrong counts and bad indices write nothing.
    std::vector<RUzuzBbox3<float>> fewer(boxes.begin(), boxes.begin() + 49);
    std::vector<unsigned> indices(50, 0);
    ASSERT_TRUE(motion.set_sample(0, view_of(boxes), CoreBasicArray<unsigned>()));
    // Taken by value, so it still shows the accepted state after the refused calls that follow.
    const RUzuzBbox3<float> root = motion.get_bbox(0);
    EXPECT_FALSE(motion.set_sample(2, view_of(boxes), CoreBasicArray<unsigned>()));
    EXPECT_FALSE(motion.set_sample(0, view_of(fewer), CoreBasicArray<unsigned>()));
    // Valid indices run from 0 to 49, so 50 is the first one out of range.
    indices[7] = 50;
    EXPECT_FALSE(motion.set_sample(0, view_of(boxes), CoreBasicArray<unsigned>(indices.data(), 50)));
    EXPECT_FALSE(motion.set_sample(0, view_of(boxes), CoreBasicArray<unsigned>(indices.data(), 49)));
    EXPECT_EQ(motion.get_bbox(0).min, root.min);
    EXPECT_EQ(motion.get_bbox(0).max, root.max);

    // The same configuration keeps the samples; another count drops them.
    motion.configure(&tree, 2);
    EXPECT_EQ(motion.get_bbox(0).min, root.min);
    motion.configure(&tree, 3);
    EXPECT_EQ(motion.get_sample_count(), 3u);

    // Deep copies.
    GasCompressedTreeMotion copy(motion);
    motion.clear();
    EXPECT_EQ(copy.get_sample_count(), 3u);
    // The samples are copied but the static tree is shared by pointer, so it has to outlive the
    // copies too.
    EXPECT_EQ(copy.get_static_tree(), &tree);
    EXPECT_EQ(copy.get_memory_size(), sizeof(GasCompressedTreeMotion) + 49ull * 3 * 7 + 3 * sizeof(RUzuzBbox3<float>));

    // One sample answers through the static tree with its callbacks; a
    // single-leaf static tree calls the motion callback without a test.
    static std::vector<int> calls;
    calls.clear();
    tree.set_leaf_raytrace_callbacks(
        [](void*, const unsigned&, const CtxEval&, CtxShader&, GeometryRaytraceCtx&) { calls.push_back(1); }, nullptr,
        nullptr);
    // The tree's callback logs 1 and the motion's logs 2. Both are set ahead of later create and
    // configure calls, and the checks rely on them surviving those.
    motion.set_leaf_raytrace_callbacks(
        [](void*, const unsigned&, const CtxEval&, CtxShader&, GeometryRaytraceCtx&) { calls.push_back(2); }, nullptr,
        nullptr);
    motion.configure(&tree, 1);
    motion.set_sample(0, view_of(boxes), CoreBasicArray<unsigned>());
    OracleBatch batch({OracleRay{RUzuzVec3<double>(-200, 0, 0), RUzuzVec3<double>(1, 0, 0), 0.0, 1e308}});
    OracleShader s;
    // The one ray runs along the x axis from -200, so it is certain to cross this box, whatever
    // the random boxes do.
    const RUzuzBbox3<float> across(RUzuzVec3<float>(-150, -1, -1), RUzuzVec3<float>(150, 1, 1));
    boxes.push_back(across);
    tree.create(boxes.data(), 51, nullptr);
    // The rebuilt tree has 51 leaves, so the motion is configured again and given a sample with a
    // matching count.
    motion.configure(&tree, 1);
    motion.set_sample(0, view_of(boxes), CoreBasicArray<unsigned>());
    motion.ray_hit(ORACLE_EVAL, s.shader, batch.ctx());
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), 2), 0);
    calls.clear();
    GasCompressedTree single;
    // The ray need not meet this box, and no sample is set: exactly one call is expected because a
    // single leaf is called untested.
    single.create(&boxes[0], 1, nullptr);
    motion.configure(&single, 2);
    motion.ray_hit(ORACLE_EVAL, s.shader, batch.ctx());
    EXPECT_EQ(calls, (std::vector<int>{2}));
}
