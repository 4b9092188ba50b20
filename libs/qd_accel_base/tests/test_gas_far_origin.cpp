#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "gas_oracle.h"
#include "qd_accel_base/gas_compressed_tree.h"
#include "qd_accel_base/gas_grid_tree.h"
#include "qd_accel_base/gas_tree.h"
#include "qd_accel_base/gas_tree_motion.h"
#include "qd_base/core_array.h"
#include "qd_curve/ribbon_mesh.h"
#include "qd_curve/tube_mesh_3d.h"
#include "qd_curve/tube_mesh_fixed.h"
#include "qd_curve/tube_mesh_nakamaru.h"
#include "qd_evalctx/testing/ctx_eval_shaders.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_polymesh/poly_quad_batch.h"
#include "qd_subdiv/sds_patch_intersection.h"

// Rays whose origins lie beyond the float range (but are finite doubles),
// or at its top (2^127 and above), aimed at the boxes and at the
// primitives behind them: every walk and every leaf test must give the
// double test's answers, where an infinite float origin used to miss every
// box and every primitive, and an origin near the top of the range
// overflowed its differences to a box on the other side.

namespace {

typedef std::vector<RUzuzBbox3<float>> Boxes;
typedef RUzuzVec3<float> F3;
typedef RUzuzVec3<double> D3;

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

namespace {

// Parallelograms scattered about the boxes' space: quads (P0, P0 + U,
// P0 + U + V, P0 + V), each with its first half (P0, P1, P2) as a
// triangle, and the flat patch over it; each primitive's box.
struct Parallelograms {
    std::vector<std::array<F3, 4>> corners;
    Boxes boxes;
    std::vector<std::array<F3, 16>> controls;  // corner-major patch controls
};

Parallelograms scattered_parallelograms(const unsigned& count, const unsigned& seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> place(-100.0f, 100.0f), edge(-6.0f, 6.0f);
    static const unsigned order[4][4] = {{0, 1, 7, 4}, {3, 2, 6, 5}, {13, 14, 10, 11}, {12, 15, 9, 8}};
    Parallelograms out;
    while (out.corners.size() < count) {
        const F3 p0(place(rng), place(rng), place(rng));
        const F3 u(edge(rng), edge(rng), edge(rng)), v(edge(rng), edge(rng), edge(rng));
        const F3 n = u.cross(v);
        if (n.dot(n) < 4.0f) continue;  // not too thin
        const std::array<F3, 4> q = {p0, p0 + u, p0 + u + v, p0 + v};
        out.corners.push_back(q);
        RUzuzBbox3<float> box(q[0], q[0]);
        for (const F3& c : q)
            for (unsigned a = 0; a < 3; ++a) box.min[a] = std::min(box.min[a], c[a]), box.max[a] = std::max(box.max[a], c[a]);
        out.boxes.push_back(box);
        std::array<F3, 16> controls;
        for (unsigned j = 0; j < 4; ++j)
            for (unsigned i = 0; i < 4; ++i) controls[order[j][i]] = p0 + u * (float(i) / 3.0f) + v * (float(j) / 3.0f);
        out.controls.push_back(controls);
    }
    return out;
}

// The double-precision hit of the ray on the triangle (a, b, c): its
// distance and its smallest barycentric weight (negative outside). The
// ray is first taken, in double, to where it crosses the plane through a
// across its main axis: from 1e39 away the hit point itself would carry
// the origin's rounding (about 1e23), where the crossing carries only the
// rounding of its parameter along the other axes.
bool exact_hit(const D3& a, const D3& b, const D3& c, const OracleRay& r, double& t, double& margin)
{
    const D3& d = r.direction;
    const unsigned k = std::fabs(d.x) > std::fabs(d.y) ? (std::fabs(d.x) > std::fabs(d.z) ? 0u : 2u)
                                                      : (std::fabs(d.y) > std::fabs(d.z) ? 1u : 2u);
    const double along = (a[k] - r.origin[k]) / d[k];
    D3 o = r.origin + d * along;
    o[k] = a[k];
    const D3 e1 = b - a, e2 = c - a, n = e1.cross(e2);
    const double den = n.dot(d);
    if (den == 0.0) return false;
    const double step = n.dot(a - o) / den;
    const D3 p = o + d * step;
    const double b1 = (p - a).cross(e2).dot(n) / n.dot(n), b2 = e1.cross(p - a).dot(n) / n.dot(n);
    margin = std::min({b1, b2, 1.0 - b1 - b2});
    t = along + step;
    return std::isfinite(t);
}

D3 wide(const F3& p) { return D3(p.x, p.y, p.z); }

// The nearest primitive a ray's window meets among the first count, by
// the double test on their triangles (the first half only, or both), or
// none; false when some triangle is met too close to an edge, or too close
// behind the nearest, for the tests to tell.
bool reference_nearest(const Parallelograms& prims, const unsigned& count, const bool& whole, const OracleRay& r,
                       int& primitive, double& t_nearest)
{
    primitive = -1;
    t_nearest = r.tfar;
    std::vector<double> ts;
    for (unsigned k = 0; k < count; ++k) {
        const std::array<F3, 4>& q = prims.corners[k];
        for (unsigned half = 0; half < (whole ? 2u : 1u); ++half) {
            double t = 0.0, margin = 0.0;
            if (!exact_hit(wide(q[0]), wide(q[half + 1]), wide(q[half + 2]), r, t, margin)) continue;
            if (!(t >= r.tnear && t < r.tfar)) continue;
            if (std::fabs(margin) < 1e-3) return false;
            if (margin < 0.0) continue;
            ts.push_back(t);
            if (t < t_nearest) t_nearest = t, primitive = int(k);
        }
    }
    // From 1e39 away every primitive on the ray lies at about the same
    // distance: two within the double's resolution have no order.
    unsigned close = 0;
    for (const double t : ts) close += t - t_nearest <= 1e-12 * std::fabs(t_nearest);
    return close <= 1;
}

// Rays from far away on one axis towards each target: from beyond the
// float range, from its top, and from 10^30 (a float whose differences and
// products with a direction aimed from there overflow); aimed at it from
// off the other axes, along the axis through it, and away from the scene;
// short windows reach only the aimed rays' hits.
std::vector<OracleRay> far_rays_toward(const std::vector<D3>& targets, const unsigned& count)
{
    std::vector<OracleRay> rays(count);
    for (unsigned i = 0; i < count; ++i) {
        const D3& p = targets[(i * 7919u) % targets.size()];
        const unsigned a = i % 3;
        static const double reaches[3] = {1e39, 3.3e38, 1e30};
        const double reach = reaches[(i / 6) % 3];
        const double far = (i / 3) % 2 ? -reach : reach;
        OracleRay& r = rays[i];
        r.origin = p;
        switch ((i / 18) % 3) {
            case 0:
                r.origin[a] += far;
                r.origin[(a + 1) % 3] += 30.0;
                r.origin[(a + 2) % 3] -= 20.0;
                r.direction = p - r.origin;
                break;
            case 1:
                r.origin[a] = far;
                r.direction[a] = far > 0 ? -1.0 : 1.0;
                break;
            default:
                r.origin[a] = far;
                r.direction[a] = far > 0 ? 1.0 : -1.0;
                r.direction[(a + 1) % 3] = 0.25;
                break;
        }
        r.tnear = 0.0;
        r.tfar = (i / 54) % 2 ? 1e308 : 4.0;
    }
    return rays;
}

// Toward a point inside each primitive's first half, at (0.6, 0.2) in the
// unit square: off the quad's diagonal and the patch leaves' edges.
std::vector<OracleRay> far_rays_at(const Parallelograms& prims, const unsigned& count)
{
    std::vector<D3> targets;
    for (const std::array<F3, 4>& q : prims.corners)
        targets.push_back(wide(q[0]) + (wide(q[1]) - wide(q[0])) * 0.4 + (wide(q[2]) - wide(q[0])) * 0.2);
    return far_rays_toward(targets, count);
}

// The leaves as primitives of one leaf test.
struct LeafItems {
    const CtxEval* eval = nullptr;
    std::function<void(const CtxEval&, const unsigned&, GeometryRaytraceCtx&)> test;

    static void callback(void* user, const unsigned& leaf, const CtxEval&, CtxShader&, GeometryRaytraceCtx& ctx)
    {
        const LeafItems& items = *static_cast<LeafItems*>(user);
        items.test(*items.eval, leaf, ctx);
    }
};

// Each clear ray's nearest hit in the batch is the reference's piece at its
// distance, within a relative 1e-12 and the leaf's own tolerance in space.
void expect_nearest(const OracleBatch& batch, const std::vector<OracleRay>& rays, const std::vector<bool>& clear,
                    const std::vector<int>& expected, const std::vector<double>& distance, const double& space_tolerance)
{
    unsigned wrong = 0;
    for (unsigned i = 0; i < rays.size() && wrong < 5; ++i) {
        if (!clear[i]) continue;
        const GeometryIntersectionPath& path = batch.map.get_path(i);
        const int found = path.m_first ? int(path.m_first->get_primitive_id()) : -1;
        const double t = path.m_first ? path.m_first->m_t : rays[i].tfar;
        const double length = std::sqrt(rays[i].direction.dot(rays[i].direction));
        const double tolerance = 1e-12 * std::fabs(distance[i]) + space_tolerance / length;
        if (found != expected[i] || !(std::fabs(t - distance[i]) <= tolerance)) {
            ADD_FAILURE() << "ray " << i << std::setprecision(17) << " hit " << found << " at " << t << ", expected "
                          << expected[i] << " at " << distance[i];
            ++wrong;
        }
    }
}

// The parallelograms as a polygon mesh, quads or their first halves.
void set_mesh(PolyMesh& mesh, const Parallelograms& prims, const bool& quads)
{
    std::vector<F3> positions;
    std::vector<unsigned> indices, counts;
    for (const std::array<F3, 4>& q : prims.corners) {
        const unsigned first = unsigned(positions.size());
        for (unsigned c = 0; c < (quads ? 4u : 3u); ++c) {
            positions.push_back(q[c]);
            indices.push_back(first + c);
        }
        counts.push_back(quads ? 4u : 3u);
    }
    std::vector<unsigned> groups(counts.size(), 0);
    std::vector<CoreString> names{"default"};
    const auto view = [](auto& v) { return CoreBasicArray<typename std::decay_t<decltype(v)>::value_type>(v.data(), unsigned(v.size())); };
    std::vector<F3> velocities;
    std::vector<GeometryUvMap> uvs;
    std::vector<GeometryNormalMap> normals;
    std::vector<GeometryColorMap> colors;
    mesh.set(view(positions), view(velocities), view(indices), view(counts), view(groups), view(names), view(uvs),
             view(normals), view(colors), true, nullptr);
}

struct LeafKind {
    const char* name;
    unsigned mode;  // the triangle-test mode: 1 edge functions
    bool whole;     // both halves of the parallelogram (else the first only)
    double space_tolerance;
    // The leaf test of primitive k for the context's rays.
    std::function<void(const Parallelograms&, const CtxEval&, const unsigned&, GeometryRaytraceCtx&)> test;
};

const std::vector<LeafKind>& leaf_kinds()
{
    // Made on first use from the parallelograms of the test.
    static PolyMesh triangles, quads;
    const auto mesh_test = [](PolyMesh& mesh, const bool& quad) {
        return [&mesh, quad](const Parallelograms& prims, const CtxEval& eval, const unsigned& k,
                             GeometryRaytraceCtx& ctx) {
            if (mesh.get_primitive_count() != prims.corners.size()) set_mesh(mesh, prims, quad);
            mesh.intersect_primitive(eval, k, ctx);
        };
    };
    const auto cloud_quads = [](const Parallelograms& prims, const CtxEval& eval, const unsigned& k,
                                GeometryRaytraceCtx& ctx) {
        if (quads.get_primitive_count() != prims.corners.size()) set_mesh(quads, prims, true);
        const unsigned q[4] = {4 * k, 4 * k + 1, 4 * k + 2, 4 * k + 3};
        poly_quad_kernels::intersect_quad_batch(*quads.get_point_cloud(), q, eval, k, true, ctx,
                                                [&](const double&, const RUzuzTimeSampling&) {
                                                    return GeometryPositionArray(0);
                                                });
    };
    const auto estimate = [](const Parallelograms& prims, const CtxEval& eval, const unsigned& k,
                             GeometryRaytraceCtx& ctx) {
        ray_bezier_intersection_estimate(eval, k, prims.controls[k].data(), ctx, 2);
    };
    const auto adaptive = [](const Parallelograms& prims, const CtxEval& eval, const unsigned& k,
                             GeometryRaytraceCtx& ctx) {
        ray_bezier_intersection_adaptive(eval, k, prims.controls[k].data(), ctx);
    };
    static const std::vector<LeafKind> kinds = {
        {"mesh triangles, edge functions", 1, false, 1e-3, mesh_test(triangles, false)},
        {"mesh triangles, Moller-Trumbore", 0, false, 1e-3, mesh_test(triangles, false)},
        {"mesh quads, edge functions", 1, true, 1e-3, mesh_test(quads, true)},
        {"mesh quads, Moller-Trumbore", 0, true, 1e-3, mesh_test(quads, true)},
        {"point-cloud quads, edge functions", 1, true, 1e-3, cloud_quads},
        {"point-cloud quads, Moller-Trumbore", 0, true, 1e-3, cloud_quads},
        {"patches by leaf triangles, edge functions", 1, true, 1e-3, estimate},
        {"patches by leaf triangles, Moller-Trumbore", 0, true, 1e-3, estimate},
        {"patches by converged sub-patches", 0, true, 1e-2, adaptive},
    };
    return kinds;
}

}  // namespace

// The same far rays through the nearest walks into every leaf test: each
// finds the double test's nearest primitive, at its distance to the
// precision the double ray itself has (its own rounding, and the float
// tests' at the scale of the scene).
TEST(GasFarOrigin, EveryLeafTestGivesTheDoubleTestsNearestHits)
{
    const Parallelograms all = scattered_parallelograms(160, 917);
    CtxEvalShaders shaders(1);
    GasObject::create_ctx(shaders.get_shader(0));
    for (const LeafKind& leaf : leaf_kinds()) {
        for (const WalkKind& walk : walk_kinds()) {
            // The motion tree's leaves see the same rays as the plain tree's.
            if (!walk.nearest || std::string(walk.name) == "motion tree nearest") continue;
            const unsigned count = walk.box_count ? walk.box_count : unsigned(all.corners.size());
            const Boxes boxes(all.boxes.begin(), all.boxes.begin() + count);
            const std::vector<OracleRay> rays = far_rays_at(all, 324);
            std::vector<int> expected(rays.size());
            std::vector<double> distance(rays.size());
            std::vector<bool> clear(rays.size());
            unsigned hitting = 0;
            for (unsigned i = 0; i < rays.size(); ++i) {
                clear[i] = reference_nearest(all, count, leaf.whole, rays[i], expected[i], distance[i]);
                hitting += clear[i] && expected[i] >= 0;
            }
            if (!walk.box_count) {
                EXPECT_GT(hitting, rays.size() / 4) << leaf.name;
            }
            for (const RUzuzKernelIsa isa : {RUzuzKernelIsa::SSE2, RUzuzKernelIsa::AVX2}) {
                RUzuzKernelIsaScope scope(isa);
                if (!scope.is_set()) continue;
                SCOPED_TRACE(std::string(leaf.name) + ", " + walk.name + (isa == RUzuzKernelIsa::AVX2 ? ", AVX2" : ", SSE2"));
                OracleBatch batch(rays);
                batch.ctx().m_owner_value = leaf.mode;
                LeafItems items;
                items.eval = &shaders.get_ctx(0);
                items.test = [&](const CtxEval& eval, const unsigned& k, GeometryRaytraceCtx& ctx) {
                    leaf.test(all, eval, k, ctx);
                };
                OracleShader s;
                walk.run(boxes, batch, Leaves{&LeafItems::callback, &items}, s);
                expect_nearest(batch, rays, clear, expected, distance, leaf.space_tolerance);
            }
        }
    }
    GasObject::destroy_ctx(shaders.get_shader(0));
}

namespace {

// Straight curves scattered about the boxes' space, each of two vertices,
// with a normal for the ribbons; their tubes and ribbons cut each curve in
// two pieces.
struct Curves {
    std::vector<unsigned int> counts;
    std::vector<F3> points, normals;
    std::vector<D3> targets;  // a point on the centre line of each curve's first piece
    CurveMesh mesh;

    Curves(const unsigned& count, const unsigned& seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> place(-100.0f, 100.0f), edge(-6.0f, 6.0f), unit(-1.0f, 1.0f);
        while (counts.size() < count) {
            const F3 a(place(rng), place(rng), place(rng)), e(edge(rng), edge(rng), edge(rng));
            F3 n(unit(rng), unit(rng), unit(rng));
            if (e.dot(e) < 9.0f || n.dot(n) < 0.1f) continue;
            counts.push_back(2);
            points.push_back(a);
            points.push_back(a + e);
            normals.push_back(n);
            targets.push_back(wide(a) + (wide(a + e) - wide(a)) * 0.3);
        }
        EXPECT_TRUE(mesh.init(CoreBasicArray<unsigned int>(counts.data(), unsigned(counts.size())), points.data(),
                              nullptr, false));
        std::vector<GeometryNormalMap> maps(1);
        maps[0].m_values = CoreArray<F3>(CoreBasicArray<F3>(normals.data(), unsigned(normals.size())));
        maps[0].m_name = "n";
        EXPECT_TRUE(mesh.set_normal_maps(CoreBasicArray<GeometryNormalMap>(maps.data(), 1)));
    }
    CoreVector<unsigned int> all() const
    {
        CoreVector<unsigned int> selection;
        for (unsigned k = 0; k < counts.size(); ++k) selection.add(k);
        return selection;
    }
};

// The ray moved, in double, along its main axis to the plane through p,
// its window carried: an ordinary ray whose distances are shift less.
OracleRay moved_near(const OracleRay& r, const D3& p, double& shift)
{
    const D3& d = r.direction;
    const unsigned k = std::fabs(d.x) > std::fabs(d.y) ? (std::fabs(d.x) > std::fabs(d.z) ? 0u : 2u)
                                                      : (std::fabs(d.y) > std::fabs(d.z) ? 1u : 2u);
    shift = (p[k] - r.origin[k]) / d[k];
    OracleRay m = r;
    m.origin = r.origin + d * shift;
    m.origin[k] = p[k];
    m.tnear = r.tnear - shift;
    m.tfar = r.tfar - shift;
    return m;
}

struct CurveLeafKind {
    const char* name;
    double space_tolerance;
    std::unique_ptr<GeometryObject> (*make)(const Curves&);
};

template <class Tube>
std::unique_ptr<GeometryObject> fixed_kind(const Curves& curves)
{
    auto tube = std::make_unique<Tube>();
    tube->set_radius_info(true, 0.6f, 0.6f, 1.0f);
    tube->set(curves.mesh, std::is_same_v<Tube, RibbonMesh> ? 0.0 : 1.0, 2);
    return tube;
}

template <class Tube>
std::unique_ptr<GeometryObject> nakamaru_kind(const Curves& curves)
{
    auto tube = std::make_unique<Tube>();
    tube->set_radius_info(true, 0.6f, 0.6f, 1.0f);
    tube->set_subdiv_count(2);
    tube->set(curves.mesh, curves.all(), std::is_same_v<Tube, RibbonMeshNakamaru> ? 0.0 : 1.0, 0.5);
    return tube;
}

const std::vector<CurveLeafKind>& curve_leaf_kinds()
{
    static const std::vector<CurveLeafKind> kinds = {
        {"fixed tubes", 1e-6, &fixed_kind<TubeMeshFixed>},
        {"capped-cone tubes", 1e-6, &fixed_kind<TubeMesh3d>},
        {"ribbons", 1e-6, &fixed_kind<RibbonMesh>},
        {"Nakamaru tubes", 1e-6, &nakamaru_kind<TubeMeshNakamaru>},
        {"Nakamaru ribbons", 1e-6, &nakamaru_kind<RibbonMeshNakamaru>},
    };
    return kinds;
}

// A curve leaf test: the Nakamaru frames are made again for every call.
void curve_leaf(const GeometryObject& tube, const CtxEval& eval, const unsigned& k, GeometryRaytraceCtx& ctx)
{
    TubeMeshNakamaru::geometry_pre_hit(eval, ctx, nullptr);
    tube.intersect_primitive(eval, k, ctx);
}

}  // namespace

// Far rays through the nearest walks into the tubes' and ribbons' leaf
// tests: each finds the nearest piece the same ray finds from near the
// scene (moved there in double), at that ray's distance carried back.
TEST(GasFarOrigin, EveryCurveLeafTestGivesTheNearRaysNearestHits)
{
    const Curves curves(120, 919);
    CtxEvalShaders shaders(1);
    TubeMeshNakamaruThreadData thread_data;
    shaders.get_ctx(0).set_thread_data(&thread_data);
    GasObject::create_ctx(shaders.get_shader(0));
    const CtxEval& eval = shaders.get_ctx(0);
    const std::vector<OracleRay> rays = far_rays_toward(curves.targets, 324);
    for (const CurveLeafKind& leaf : curve_leaf_kinds()) {
        const std::unique_ptr<GeometryObject> made = leaf.make(curves);
        const GeometryObject& tube = *made;
        const unsigned pieces = tube.get_primitive_count();
        ASSERT_EQ(pieces, 2 * curves.counts.size()) << leaf.name;
        Boxes all_boxes;
        for (unsigned k = 0; k < pieces; ++k) {
            RUzuzBbox3<double> b;
            tube.compute_primitive_bbox(eval, k, b);
            RUzuzBbox3<float> f;
            for (unsigned a = 0; a < 3; ++a) {
                f.min[a] = std::nextafter(float(b.min[a]), -INFINITY);
                f.max[a] = std::nextafter(float(b.max[a]), INFINITY);
            }
            all_boxes.push_back(f);
        }
        // The reference: every piece against the rays moved near their
        // targets; a ray with two pieces too close to order is left out.
        std::vector<OracleRay> near(rays.size());
        std::vector<double> shifts(rays.size());
        for (unsigned i = 0; i < rays.size(); ++i)
            near[i] = moved_near(rays[i], curves.targets[(i * 7919u) % curves.targets.size()], shifts[i]);
        std::vector<std::vector<std::pair<double, int>>> found_near(rays.size());
        {
            OracleBatch batch(near);
            for (unsigned k = 0; k < pieces; ++k) {
                batch.reset();
                curve_leaf(tube, eval, k, batch.ctx());
                for (unsigned i = 0; i < rays.size(); ++i)
                    if (const GeometryIntersection* h = batch.map.get_path(i).m_first)
                        found_near[i].push_back({shifts[i] + h->m_t, int(k)});
            }
        }
        std::vector<int> expected(rays.size(), -1);
        std::vector<double> distance(rays.size());
        std::vector<bool> clear(rays.size(), true);
        unsigned hitting = 0;
        for (unsigned i = 0; i < rays.size(); ++i) {
            std::vector<std::pair<double, int>>& f = found_near[i];
            std::sort(f.begin(), f.end());
            distance[i] = rays[i].tfar;
            if (f.empty()) continue;
            expected[i] = f[0].second;
            distance[i] = f[0].first;
            // Two pieces of one curve meet at their ends.
            if (f.size() > 1 && f[1].first - f[0].first <= 1e-9 * std::fabs(f[0].first)) clear[i] = false;
            hitting += clear[i];
        }
        EXPECT_GT(hitting, rays.size() / 4) << leaf.name;
        for (const WalkKind& walk : walk_kinds()) {
            if (!walk.nearest || walk.box_count || std::string(walk.name) == "motion tree nearest") continue;
            for (const RUzuzKernelIsa isa : {RUzuzKernelIsa::SSE2, RUzuzKernelIsa::AVX2}) {
                RUzuzKernelIsaScope scope(isa);
                if (!scope.is_set()) continue;
                SCOPED_TRACE(std::string(leaf.name) + ", " + walk.name + (isa == RUzuzKernelIsa::AVX2 ? ", AVX2" : ", SSE2"));
                OracleBatch batch(rays);
                LeafItems items;
                items.eval = &eval;
                items.test = [&](const CtxEval& e, const unsigned& k, GeometryRaytraceCtx& ctx) {
                    curve_leaf(tube, e, k, ctx);
                };
                OracleShader s;
                walk.run(all_boxes, batch, Leaves{&LeafItems::callback, &items}, s);
                expect_nearest(batch, rays, clear, expected, distance, leaf.space_tolerance);
            }
        }
    }
    GasObject::destroy_ctx(shaders.get_shader(0));
    shaders.get_ctx(0).set_thread_data(nullptr);
}
