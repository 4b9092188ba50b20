#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "gas_oracle.h"
#include "qd_accel_base/gas_compressed_tree.h"
#include "qd_accel_base/gas_grid_tree.h"
#include "qd_accel_base/gas_tree.h"
#include "qd_accel_base/gas_tree_motion.h"
#include "qd_base/core_array.h"

// Rays whose origins lie beyond the float range (but are finite doubles),
// or at its top (2^127 and above), aimed at the boxes: every walk must give
// the double test's answers, where an infinite float origin used to miss
// every box, and an origin near the top of the range overflowed its
// differences to a box on the other side.

namespace {

typedef std::vector<RUzuzBbox3<float>> Boxes;

// What the leaves of a tree call back.
struct Leaves {
    GasLeafRaytraceCallback callback;
    void* user;
};

// Every tree of the tables is built here, the same way: over the boxes,
// its leaves calling back into the given items.
template <class Tree>
void build(Tree& tree, const Boxes& boxes, const Leaves& leaves)
{
    tree.create(boxes.data(), unsigned(boxes.size()), nullptr);
    tree.set_leaf_raytrace_callbacks(leaves.callback, leaves.callback, leaves.user);
}

// Rays from about 1e39 away (beyond the float range) or 3.3e38 (a float at
// its top) towards a point p of a box, on one or two axes, either way:
// aimed at p (hits near t = 1), running along the axis through p (hits
// near t = 1e39), and running away from the scene.
std::vector<OracleRay> far_origin_rays(const std::vector<RUzuzBbox3<float>>& boxes, const unsigned& count)
{
    std::vector<OracleRay> rays(count);
    for (unsigned i = 0; i < count; ++i) {
        const RUzuzBbox3<float>& b = boxes[(i * 7919u) % boxes.size()];
        RUzuzVec3<double> p;
        for (unsigned c = 0; c < 3; ++c) p[c] = 0.5 * (double(b.min[c]) + double(b.max[c]));
        const unsigned a = i % 3;
        // Beyond the float range, or a float at its top.
        const double reach = (i / 48) % 2 ? 3.3e38 : 1e39;
        const double far = (i / 3) % 2 ? -reach : reach;
        OracleRay& r = rays[i];
        r.origin = p;
        switch ((i / 6) % 4) {
            case 0:  // aimed at p from far along one axis, off the others
                r.origin[a] += far;
                r.origin[(a + 1) % 3] += 30.0;
                r.origin[(a + 2) % 3] -= 20.0;
                r.direction = p - r.origin;
                break;
            case 1:  // along the axis through p
                r.origin[a] = far;
                r.direction[a] = far > 0 ? -1.0 : 1.0;
                break;
            case 2:  // from far on two axes
                r.origin[a] += far;
                r.origin[(a + 1) % 3] -= far;
                r.origin[(a + 2) % 3] += 15.0;
                r.direction = p - r.origin;
                break;
            default:  // away from the scene: nothing to hit
                r.origin[a] = far;
                r.direction[a] = far > 0 ? 1.0 : -1.0;
                r.direction[(a + 1) % 3] = 0.25;
                break;
        }
        r.tnear = 0.0;
        r.tfar = (i / 24) % 2 ? 1e308 : 4.0;  // a short segment reaches only the aimed rays' boxes
    }
    return rays;
}

// Boxes far out on the other side of the origins at the top of the float
// range, and rays from there aimed at them, and along the axis through
// them: a float difference between such an origin and such a box
// overflows. (Their extent stays within the float range.)
void add_other_side(Boxes& boxes, std::vector<OracleRay>& rays)
{
    const RUzuzBbox3<float> near = boxes.front();
    for (unsigned k = 0; k < 6; ++k) {
        const unsigned a = k % 3;
        const double side = k < 3 ? 1.0 : -1.0;
        RUzuzBbox3<float> b = near;
        b.min[a] = float(-side * 1.2e38);
        b.max[a] = float(-side * 1.1e38);
        boxes.push_back(b);
        RUzuzVec3<double> p;
        for (unsigned c = 0; c < 3; ++c) p[c] = 0.5 * (double(b.min[c]) + double(b.max[c]));
        for (const double tfar : {4.0, 1e308}) {
            OracleRay aimed;
            aimed.origin = p;
            aimed.origin[a] = side * 3.3e38;
            aimed.origin[(a + 1) % 3] += 30.0;
            aimed.direction = p - aimed.origin;
            aimed.tfar = tfar;
            rays.push_back(aimed);
            OracleRay along;
            along.origin = p;
            along.origin[a] = side * 3.3e38;
            along.direction[a] = -side;
            along.tfar = tfar;
            rays.push_back(along);
        }
    }
}

struct WalkKind {
    const char* name;
    bool nearest;
    unsigned box_count;  // the first this many boxes; 0: all
    // Runs the walk over the batch; the leaves call back into their items.
    std::function<void(const Boxes&, OracleBatch&, const Leaves&, OracleShader&)> run;
};

template <class Tree>
void ray_by_ray_nearest(const Tree& tree, OracleBatch& batch, OracleShader& s)
{
    for (unsigned i = 0; i < batch.count; ++i) {
        batch.set_range(int32_t(i), int32_t(i));
        if constexpr (requires { tree.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.ctx(), true); })
            tree.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.ctx(), true);
        else
            tree.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.ctx());
    }
}

template <class Tree>
void in_packets_nearest(const Tree& tree, OracleBatch& batch, OracleShader& s)
{
    for (unsigned first = 0; first < batch.count; first += 16) {
        batch.set_range(int32_t(first), int32_t(std::min(first + 15, batch.count - 1)));
        if constexpr (requires { tree.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.ctx(), true); })
            tree.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.ctx(), true);
        else
            tree.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.ctx());
    }
}

CoreArray<RUzuzBbox3<float>> to_array(const std::vector<RUzuzBbox3<float>>& boxes)
{
    CoreArray<RUzuzBbox3<float>> a(unsigned(boxes.size()));
    for (unsigned i = 0; i < boxes.size(); ++i) a[i] = boxes[i];
    return a;
}

struct GridSource {
    const std::vector<RUzuzBbox3<float>>* boxes = nullptr;
    static void callback(void* user, const CtxEval&, const unsigned& count, const unsigned* ids, RUzuzBbox3<float>* out)
    {
        const GridSource& s = *static_cast<GridSource*>(user);
        for (unsigned k = 0; k < count; ++k) out[k] = (*s.boxes)[ids[k]];
    }
};

const std::vector<WalkKind>& walk_kinds()
{
    typedef OracleBatch Batch;
    static const std::vector<WalkKind> kinds = {
        {"tree all hits", false, 0,
         [](const Boxes& boxes, Batch& batch, const Leaves& leaves, OracleShader& s) {
             GasTree tree;
             build(tree, boxes, leaves);
             tree.ray_hit(ORACLE_EVAL, s.shader, batch.ctx(), true);
         }},
        {"tree nearest, ray by ray", true, 0,
         [](const Boxes& boxes, Batch& batch, const Leaves& leaves, OracleShader& s) {
             GasTree tree;
             build(tree, boxes, leaves);
             ray_by_ray_nearest(tree, batch, s);
         }},
        {"tree nearest, packed packets", true, 0,
         [](const Boxes& boxes, Batch& batch, const Leaves& leaves, OracleShader& s) {
             GasTree tree;
             build(tree, boxes, leaves);
             ASSERT_GE(tree.get_depth(), 4u);
             in_packets_nearest(tree, batch, s);
         }},
        {"tree nearest, scalar packets", true, 3,
         [](const Boxes& boxes, Batch& batch, const Leaves& leaves, OracleShader& s) {
             GasTree tree;
             build(tree, boxes, leaves);
             ASSERT_LT(tree.get_depth(), 4u);
             in_packets_nearest(tree, batch, s);
         }},
        {"motion tree nearest", true, 0,
         [](const Boxes& boxes, Batch& batch, const Leaves& leaves, OracleShader& s) {
             GasTree tree;
             build(tree, boxes, leaves);
             GasTreeMotion motion;
             motion.configure(&tree, 2);
             ASSERT_TRUE(motion.set_sample(0, to_array(boxes), CoreArray<unsigned>()));
             ASSERT_TRUE(motion.set_sample(1, to_array(boxes), CoreArray<unsigned>()));
             motion.set_leaf_raytrace_callbacks(leaves.callback, leaves.callback, leaves.callback, leaves.user);
             batch.ctx().m_motion_mode = 1;
             for (GeometryMotionBlurSample& m : batch.motion) m.m_span_index = 0, m.m_fraction = 0.5;
             ray_by_ray_nearest(motion, batch, s);
             batch.ctx().m_motion_mode = 0;
         }},
        {"compressed tree all hits", false, 0,
         [](const Boxes& boxes, Batch& batch, const Leaves& leaves, OracleShader& s) {
             GasCompressedTree tree;
             build(tree, boxes, leaves);
             tree.ray_hit(ORACLE_EVAL, s.shader, batch.ctx());
         }},
        {"compressed tree nearest, ray by ray", true, 0,
         [](const Boxes& boxes, Batch& batch, const Leaves& leaves, OracleShader& s) {
             GasCompressedTree tree;
             build(tree, boxes, leaves);
             ray_by_ray_nearest(tree, batch, s);
         }},
        {"compressed tree nearest, packets", true, 0,
         [](const Boxes& boxes, Batch& batch, const Leaves& leaves, OracleShader& s) {
             GasCompressedTree tree;
             build(tree, boxes, leaves);
             in_packets_nearest(tree, batch, s);
         }},
        {"compressed tree ray query", false, 0,
         [](const Boxes& boxes, Batch& batch, const Leaves& leaves, OracleShader& s) {
             // The query hands its leaves back instead of calling them.
             GasCompressedTree tree;
             build(tree, boxes, leaves);
             CoreVector<GasLeafHit> hits;
             for (unsigned i = 0; i < batch.count; ++i) {
                 tree.ray_query(s.shader, batch.local[i], batch.tnear[i], batch.tfar[i], hits);
                 batch.set_range(int32_t(i), int32_t(i));
                 for (unsigned k = 0; k < hits.get_count(); ++k)
                     leaves.callback(leaves.user, hits[k].leaf, ORACLE_EVAL, s.shader, batch.ctx());
             }
         }},
        {"grid nearest, ray by ray", true, 0,
         [](const Boxes& boxes, Batch& batch, const Leaves& leaves, OracleShader& s) {
             GridSource source{&boxes};
             GasGridTree grid;
             grid.set_leaf_bbox_callbacks(&GridSource::callback, &source, false);
             grid.set_leaf_raytrace_callbacks(leaves.callback, leaves.callback, leaves.user);
             grid.create(boxes.data(), unsigned(boxes.size()), 64, nullptr);
             for (unsigned i = 0; i < batch.count; ++i) {
                 batch.set_range(int32_t(i), int32_t(i));
                 grid.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.ctx());
             }
         }},
    };
    return kinds;
}

}  // namespace

TEST(GasFarOrigin, EveryWalkGivesTheDoubleTestsAnswers)
{
    const Boxes all = oracle_boxes(4000, 913);
    for (const WalkKind& kind : walk_kinds()) {
        Boxes boxes(all.begin(), all.begin() + (kind.box_count ? kind.box_count : all.size()));
        std::vector<OracleRay> rays = far_origin_rays(boxes, 960);
        if (!kind.box_count) add_other_side(boxes, rays);
        // The rays are meant to hit: many of those aimed at the scene do.
        unsigned hitting = 0;
        for (const OracleRay& r : rays) {
            double nearest = 0.0;
            oracle_reached(r, boxes, nearest);
            hitting += nearest < r.tfar;
        }
        EXPECT_GT(hitting, rays.size() / 4) << kind.name;
        for (const RUzuzKernelIsa isa : {RUzuzKernelIsa::SSE2, RUzuzKernelIsa::AVX2}) {
            RUzuzKernelIsaScope scope(isa);
            if (!scope.is_set()) continue;
            SCOPED_TRACE(std::string(kind.name) + (isa == RUzuzKernelIsa::AVX2 ? ", AVX2" : ", SSE2"));
            OracleBatch batch(rays);
            OracleItems items(boxes, batch.count);
            items.push_hits = kind.nearest;
            OracleShader s;
            kind.run(boxes, batch, Leaves{&OracleItems::callback, &items}, s);
            if (kind.nearest) expect_nearest(batch, boxes, kind.name);
            else expect_reaches(items, batch, boxes, kind.name);
        }
    }
}
