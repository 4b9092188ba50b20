/*
 * Checks the frustum and ray-frustum walks of a GasTree, mostly against plane tests run by brute
 * force over the same boxes. Each test builds a tree, installs a leaf callback that records leaf
 * numbers, runs a query and judges the record. A leaf the planes keep has to be recorded, while
 * the tests on random boxes tolerate or ignore surplus leaves. The callbacks can also steer the
 * walk by marking a miss, counting a hit or storing an intersection. Records outlive a query, so
 * they are cleared before each one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gas_frustum_oracle.h"
#include "gas_oracle.h"
#include "gas_tree_check.h"
#include "qd_accel_base/gas_tree.h"

TEST(GasTreeFrustum, FrustumReachesEveryBoxNotOutsideAPlane)
{
    std::vector<RUzuzBbox3<float>> boxes = oracle_boxes(10000, 71);
    // One box touching the near plane from behind, one touching a side plane.
    boxes[0] = RUzuzBbox3<float>(RUzuzVec3<float>(-1, -1, 9), RUzuzVec3<float>(1, 1, 10));
    // Only the edge at x = 21, z = 21 meets the side plane, so a walk that treats touching as
    // outside would lose this box.
    boxes[1] = RUzuzBbox3<float>(RUzuzVec3<float>(21, -1, 20), RUzuzVec3<float>(22, 1, 21));
    GasTree tree;
    tree.create(boxes.data(), 10000, nullptr);
    FrustumRecorder recorder;
    tree.set_leaf_frustum_callback(&FrustumRecorder::callback, &recorder);
    OracleShader s;
    GeometryFrustumData data;
    data.m_gather_mode = GeometryFrustumData::GATHER_MODE_POINTS;
    GeometryFrustumCtx& ctx = data.get_ctx();

    // The count covers the side planes alone: with 0 of them the depth limits still apply, which
    // is why box 0 at the near plane is expected in both passes.
    for (const unsigned planes : {4u, 0u}) {
        // The context keeps a pointer to this box, which lives for one pass only, so the address
        // has to be set again in each pass.
        RUzuzFrustumBox f = view(10.0, 90.0, 1.0);
        f.m_plane_count = planes;
        ctx.m_local_frustum = &f;
        recorder.leaves.clear();
        tree.frustum_hit(ORACLE_EVAL, s.shader, ctx, true);
        // Leaves arrive in walk order, and the binary searches below need them ascending.
        std::sort(recorder.leaves.begin(), recorder.leaves.end());
        unsigned missing = 0, extra = 0;
        for (unsigned k = 0; k < boxes.size(); ++k) {
            const bool found = std::binary_search(recorder.leaves.begin(), recorder.leaves.end(), k);
            // The two counts are judged differently: one missing leaf is an error, but a reached
            // leaf that the oracle rejects costs only time, so up to 19 of those pass.
            if (!outside_box(f, boxes[k]) && !found) ++missing;
            if (found && outside_box(f, boxes[k])) ++extra;
        }
        EXPECT_EQ(missing, 0u) << planes << " side planes";
        EXPECT_TRUE(std::binary_search(recorder.leaves.begin(), recorder.leaves.end(), 0u))
            << "touching the near plane";
        if (planes) {
            EXPECT_TRUE(std::binary_search(recorder.leaves.begin(), recorder.leaves.end(), 1u)) << "touching a side";
            // Guards against a walk that passes the missing check by visiting everything: fewer
            // than 5000 of the 10000 leaves may be reached. Without side planes no such bound is
            // expected.
            EXPECT_LT(recorder.leaves.size(), boxes.size() / 2) << "the side planes cull";
        }
        EXPECT_LT(extra, 20u) << "only boxes beyond a corner, outside no single plane";
    }

    // No local frustum: nothing.
    ctx.m_local_frustum = nullptr;
    // Without this the leaves of the last pass would still be here and the emptiness check would
    // fail.
    recorder.leaves.clear();
    tree.frustum_hit(ORACLE_EVAL, s.shader, ctx, true);
    EXPECT_TRUE(recorder.leaves.empty());
}

TEST(GasTreeFrustum, StopRulesByGatherMode)
{
    std::vector<RUzuzBbox3<float>> boxes;
    // An 8 by 8 grid at depth 50 with x and y from -10 to 11 (i = 7 gives 7 * 3 - 10 = 11), all
    // inside the view, so a full walk reaches 64 leaves.
    for (unsigned i = 0; i < 64; ++i) boxes.push_back(box_at(float(i % 8) * 3 - 10, float(i / 8) * 3 - 10, 50));
    boxes.push_back(box_at(500, 0, 50));  // beyond a side plane
    GasTree tree;
    tree.create(boxes.data(), unsigned(boxes.size()), nullptr);
    FrustumRecorder recorder;
    tree.set_leaf_frustum_callback(&FrustumRecorder::callback, &recorder);
    OracleShader s;
    const RUzuzFrustumBox f = view(1.0, 100.0, 1.0);
    struct Case {
        GeometryFrustumData::GatherMode mode;
        bool set_missed, count_hits, mask;
        size_t expected;  // 0: every visible leaf
    };
    // OVERLAP stops at the first counted hit and CONTAIN at the first miss, each after one leaf;
    // without that event both visit all 64. POINTS runs to the end although hits, misses and the
    // mask are all switched on.
    const Case cases[] = {
        {GeometryFrustumData::GATHER_MODE_OVERLAP, false, true, false, 1},
        {GeometryFrustumData::GATHER_MODE_OVERLAP, false, false, false, 0},
        {GeometryFrustumData::GATHER_MODE_CONTAIN, true, false, false, 1},
        {GeometryFrustumData::GATHER_MODE_CONTAIN, false, false, false, 0},
        {GeometryFrustumData::GATHER_MODE_POINTS, true, true, true, 0},
    };
    for (const Case& c : cases) {
        // Fresh data for each case, so that a miss or hit count left by the previous case cannot
        // stop this walk.
        GeometryFrustumData data;
        data.m_gather_mode = c.mode;
        GeometryFrustumCtx& ctx = data.get_ctx();
        ctx.m_local_frustum = &f;
        ctx.m_caller_flag = c.mask;
        recorder.leaves.clear();
        recorder.set_missed = c.set_missed;
        recorder.count_hits = c.count_hits;
        tree.frustum_hit(ORACLE_EVAL, s.shader, ctx, false);
        EXPECT_EQ(recorder.leaves.size(), c.expected ? c.expected : size_t(64)) << int(c.mode);
    }

    // A culled child with a cull mask sets the cull flag; with gather mode 1
    // the walk stops at the next leaf.
    GeometryFrustumData data;
    data.m_gather_mode = GeometryFrustumData::GATHER_MODE_CONTAIN;
    GeometryFrustumCtx& ctx = data.get_ctx();
    ctx.m_local_frustum = &f;
    // The callback now marks no miss and counts no hit, so m_missed can only come from the walk
    // culling the box at x = 500.
    ctx.m_caller_flag = true;
    recorder.leaves.clear();
    recorder.set_missed = false;
    recorder.count_hits = false;
    tree.frustum_hit(ORACLE_EVAL, s.shader, ctx, false);
    EXPECT_TRUE(ctx.m_missed);
    // Only an upper bound, because the number of leaves visited before the culled box is met
    // depends on the shape of the tree.
    EXPECT_LT(recorder.leaves.size(), 64u);
}

TEST(GasTreeFrustum, RayFrustumNearestFirstAndCutAtTheHit)
{
    // A row of boxes along +z around the ray, and some off to the side.
    std::vector<RUzuzBbox3<float>> boxes;
    // Leaf i is centred at z = 10 + 5i, so leaf numbers rise with depth and comparing numbers also
    // checks the order of visits.
    for (unsigned i = 0; i < 40; ++i) boxes.push_back(box_at(0, 0, 10.0f + float(i) * 5.0f));
    for (unsigned i = 0; i < 40; ++i) boxes.push_back(box_at(100, 0, 10.0f + float(i) * 5.0f));
    GasTree tree;
    tree.create(boxes.data(), unsigned(boxes.size()), nullptr);
    struct Hitter {
        std::vector<unsigned> leaves;
        bool hit = true;
    };
    // Static because the callback is a lambda without captures, as a plain function pointer
    // requires. It is reset below since it would keep its contents if the test ran again in the
    // same process.
    static Hitter hitter;
    hitter = Hitter();
    tree.set_leaf_ray_frustum_callback(
        [](void*, const unsigned& leaf, const CtxEval&, CtxShader&, GeometryRayFrustumCtx& ctx) {
            hitter.leaves.push_back(leaf);
            // The hit lies where the ray enters the box.
            if (hitter.hit && leaf == 4) ctx.set_intersection(29.5, 1.0, leaf);
        },
        nullptr);

    // A square tube with |x| and |y| up to 2 and normals pointing inwards. It holds the row on the
    // axis and leaves out the row at x = 100, which starts at x = 99.5.
    RUzuzFrustum side;
    side.m_plane_count = 4;
    side.set_plane(0, RUzuzVec3<double>(-2, 0, 0), RUzuzVec3<double>(1, 0, 0));
    side.set_plane(1, RUzuzVec3<double>(2, 0, 0), RUzuzVec3<double>(-1, 0, 0));
    side.set_plane(2, RUzuzVec3<double>(0, -2, 0), RUzuzVec3<double>(0, 1, 0));
    side.set_plane(3, RUzuzVec3<double>(0, 2, 0), RUzuzVec3<double>(0, -1, 0));
    OneRayFrustum query(side, RUzuzRay(RUzuzVec3<double>(0, 0, 0), RUzuzVec3<double>(0, 0, 1)), 0.0, 1e6);
    GeometryRayFrustumCtx& ctx = query.ctx();
    OracleShader s;
    tree.ray_frustum_hit(ORACLE_EVAL, s.shader, ctx, false);
    // Leaves 0 to 4 in order, then nothing beyond the hit at 29.5 (box 4
    // spans 29.5 to 30.5 and stays; box 5 starts at 34.5).
    EXPECT_EQ(hitter.leaves, (std::vector<unsigned>{0, 1, 2, 3, 4}));

    // Without a hit every box around the ray, nearest first.
    hitter = Hitter();
    hitter.hit = false;
    // Drops the hit at 29.5 from the previous walk, which would otherwise cut this one after box 4
    // as well.
    query.hit.init();
    tree.ray_frustum_hit(ORACLE_EVAL, s.shader, ctx, false);
    ASSERT_EQ(hitter.leaves.size(), 40u);
    EXPECT_TRUE(std::is_sorted(hitter.leaves.begin(), hitter.leaves.end()));

    // A zero direction gives a zero slab, which culls nothing by depth.
    query.ray = RUzuzRay(RUzuzVec3<double>(0, 0, 0), RUzuzVec3<double>(0, 0, 0));
    // The context refers to the query's ray, so it is started again once that ray has been
    // replaced.
    ctx.init(0);
    hitter = Hitter();
    hitter.hit = false;
    tree.ray_frustum_hit(ORACLE_EVAL, s.shader, ctx, false);
    // 40 and not 80: the side planes still cull the row at x = 100 when depth culls nothing.
    EXPECT_EQ(hitter.leaves.size(), 40u);
}

TEST(GasTreeFrustum, RayFrustaReachEveryBoxTheyMayTouch)
{
    const std::vector<RUzuzBbox3<float>> boxes = oracle_boxes(10000, 81);
    GasTree tree;
    tree.create(boxes.data(), 10000, nullptr);
    static std::vector<unsigned> reached;
    tree.set_leaf_ray_frustum_callback([](void*, const unsigned& leaf, const CtxEval&, CtxShader&,
                                          GeometryRayFrustumCtx&) { reached.push_back(leaf); },
                                       nullptr);
    OracleShader s;
    const std::vector<OracleRay> rays = oracle_rays(boxes, 300, 82);
    unsigned missing = 0;
    // Stops starting new rays after five failures to keep the log short; a single ray can still
    // report more than that.
    for (unsigned i = 0; i < rays.size() && missing < 5; ++i) {
        // A square cone of half-width 0.05 per unit of distance around the ray.
        const OracleRay& r = rays[i];
        RUzuzVec3<double> d = r.direction;
        d = d * (1.0 / std::sqrt(d.dot(d)));
        // The helper axis must not be nearly parallel to d, or the cross product shrinks towards
        // zero and normalising it breaks down. For d = (0, 0, 1) the x axis is taken.
        const RUzuzVec3<double> up = std::fabs(d.z) < 0.9 ? RUzuzVec3<double>(0, 0, 1) : RUzuzVec3<double>(1, 0, 0);
        RUzuzVec3<double> x = d.cross(up);
        x = x * (1.0 / std::sqrt(x.dot(x)));
        // Needs no normalising, as d and x are perpendicular unit vectors.
        const RUzuzVec3<double> y = d.cross(x);
        RUzuzFrustum side;
        side.m_plane_count = 4;
        // A point at distance t along d and s along x gives s + 0.05t, which is not negative while
        // s >= -0.05t. With the opposite plane this bounds s to 0.5 on either side at t = 10.
        side.set_plane(0, r.origin, x + d * 0.05);
        side.set_plane(1, r.origin, -x + d * 0.05);
        side.set_plane(2, r.origin, y + d * 0.05);
        side.set_plane(3, r.origin, -y + d * 0.05);
        // Keeps the slab in front of the origin and its far point finite even for a ray with a
        // huge tfar. Both limits count in lengths of r.direction, not of the unit vector d.
        const double tnear = std::max(r.tnear, 0.0), tfar = std::min(r.tfar, 1e6);
        OneRayFrustum query(side, RUzuzRay(r.origin, r.direction), tnear, tfar);
        reached.clear();
        tree.ray_frustum_hit(ORACLE_EVAL, s.shader, query.ctx(), false);
        std::sort(reached.begin(), reached.end());
        // The depth slab, with the direction normalised as the query does.
        const RUzuzVec3<double> p_near = r.origin + r.direction * tnear, p_far = r.origin + r.direction * tfar;
        for (unsigned k = 0; k < boxes.size(); ++k) {
            // A box is out only when a single plane rejects it whole. The far plane is the near
            // one turned round: normal -d, with the offset's sign flipped to match.
            bool out = outside(d, -d.dot(p_near), boxes[k]) || outside(-d, d.dot(p_far), boxes[k]);
            for (unsigned p = 0; p < 4 && !out; ++p) out = outside(side.m_normals[p], side.m_offsets[p], boxes[k]);
            // Surplus leaves are not reported, since the walk may reach boxes that merely come
            // close to the cone.
            if (!out && !std::binary_search(reached.begin(), reached.end(), k)) {
                ADD_FAILURE() << "ray frustum " << i << " never reached leaf " << k;
                ++missing;
            }
        }
    }
}
