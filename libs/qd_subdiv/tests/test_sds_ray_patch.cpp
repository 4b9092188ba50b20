#include <cstring>

#include "qd_base/core_log.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_math/ruzuz_kernel_isa.h"
#include "qd_math/ruzuz_math.h"
#include "qd_subdiv/private/sds_patch_traversal.h"
#include "sds_patch_support.h"

using namespace sds_patch_test;

namespace {

// The unit square in z = 0, bilinear.
Controls flat_square()
{
    F3 grid[4][4];
    for (unsigned int j = 0; j < 4; ++j)
        for (unsigned int i = 0; i < 4; ++i) grid[j][i] = F3(float(i) / 3.0f, float(j) / 3.0f, 0.0f);
    return from_grid(grid);
}

Ray down_at(const double& x, const double& y) { return Ray{D3(x, y, 2.0), D3(0.0, 0.0, -1.0)}; }

struct TriangleHit {
    double t, u, v, margin;  // margin: the smallest barycentric
};

// Moller-Trumbore in double over (a, b, c); barycentrics of b and c.
bool triangle(const Ray& r, const D3& a, const D3& b, const D3& c, double& t, double& beta, double& gamma,
              double& margin)
{
    const D3 e1 = b - a, e2 = c - a;
    const D3 p = r.direction.cross(e2);
    const double det = e1.dot(p);
    if (det == 0.0) return false;
    const D3 s = r.origin - a;
    beta = s.dot(p) / det;
    const D3 q = s.cross(e1);
    gamma = r.direction.dot(q) / det;
    t = e2.dot(q) / det;
    margin = std::min(std::min(beta, gamma), 1.0 - beta - gamma);
    return margin > -1e-3 && t >= r.tnear && t < r.tfar;
}

// The hits of the 2 x 4^levels corner triangles of the uniform sub-patches,
// the corners evaluated on the patch in double.
std::vector<TriangleHit> corner_triangles(const Controls& c, const unsigned int& levels, const Ray& r)
{
    const unsigned int n = 1u << levels;
    std::vector<D3> g((n + 1) * (n + 1));
    for (unsigned int j = 0; j <= n; ++j)
        for (unsigned int i = 0; i <= n; ++i) g[j * (n + 1) + i] = patch_point(c, double(i) / n, double(j) / n);
    std::vector<TriangleHit> out;
    for (unsigned int j = 0; j < n; ++j)
        for (unsigned int i = 0; i < n; ++i) {
            const double u0 = double(i) / n, u1 = double(i + 1) / n, v0 = double(j) / n, v1 = double(j + 1) / n;
            const D3 &q0 = g[j * (n + 1) + i], &q1 = g[j * (n + 1) + i + 1], &q2 = g[(j + 1) * (n + 1) + i + 1],
                     &q3 = g[(j + 1) * (n + 1) + i];
            double t, b, cc, m;
            if (triangle(r, q0, q1, q2, t, b, cc, m))
                out.push_back(TriangleHit{t, (1 - b - cc) * u0 + (b + cc) * u1, (1 - cc) * v0 + cc * v1, m});
            if (triangle(r, q0, q2, q3, t, b, cc, m))
                out.push_back(TriangleHit{t, (1 - b) * u0 + b * u1, (1 - b - cc) * v0 + (b + cc) * v1, m});
        }
    return out;
}

bool matches(const Hit& h, const TriangleHit& e)
{
    return std::fabs(h.t - e.t) < 1e-4 && std::fabs(h.u - e.u) < 1e-3 && std::fabs(h.v - e.v) < 1e-3;
}

// Rays from above towards points of the patch's parameter square and a
// little beyond, some of them steep, some grazing.
std::vector<Ray> rays_towards(std::mt19937& rng, const Controls& c, const unsigned int& count)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Ray> rays;
    for (unsigned int k = 0; k < count; ++k) {
        const D3 target = patch_point(c, 1.2 * unit(rng) - 0.1, 1.2 * unit(rng) - 0.1);
        const double spread = k % 3 == 0 ? 4.0 : 0.5;
        const D3 origin(target.x + spread * (unit(rng) - 0.5), target.y + spread * (unit(rng) - 0.5), 2.0 + unit(rng));
        rays.push_back(Ray{origin, (target - origin) * (0.5 + unit(rng))});
    }
    return rays;
}

// Newton on P(u, v) = o + t d from a start; false when it does not settle.
bool newton(const Controls& c, const Ray& r, double& u, double& v, double& t)
{
    for (unsigned int it = 0; it < 30; ++it) {
        D3 pu, pv;
        const D3 f = patch_point(c, u, v, &pu, &pv) - (r.origin + r.direction * t);
        const D3 nd = r.direction * -1.0;
        // Columns pu, pv, -d.
        const double det = pu.dot(pv.cross(nd));
        if (det == 0.0) return false;
        const double du = f.dot(pv.cross(nd)) / det;
        const double dv = pu.dot(f.cross(nd)) / det;
        const double dt = pu.dot(pv.cross(f)) / det;
        u -= du;
        v -= dv;
        t -= dt;
        if (std::fabs(du) + std::fabs(dv) + std::fabs(dt) < 1e-13) return true;
    }
    return false;
}

}  // namespace

TEST(SdsPatchQuadrants, LowerHalfAndSlotChoice)
{
    EXPECT_EQ(sds_patch::quadrant_of(0.5f, 0.5f), 0u);
    EXPECT_EQ(sds_patch::quadrant_of(0.50001f, 0.5f), 1u);
    EXPECT_EQ(sds_patch::quadrant_of(0.5f, 0.7f), 2u);
    EXPECT_EQ(sds_patch::quadrant_of(0.9f, 0.9f), 3u);

    const SdsQuadrantHit none{0, SDS_PATCH_LARGEST, 0.0f, 0.0f};
    struct Case {
        SdsQuadrantHit front, back;
        unsigned int count;
        float first_t;
    } cases[] = {
        {none, none, 0, 0.0f},
        {{1, 2.0f, 0.1f, 0.1f}, none, 1, 2.0f},
        {none, {1, 3.0f, 0.1f, 0.1f}, 1, 3.0f},
        {{1, 2.0f, 0.1f, 0.1f}, {1, 2.0f, 0.2f, 0.1f}, 1, 2.0f},      // tie: facing 1 only
        {{1, 2.0f, 0.1f, 0.1f}, {1, 2.00005f, 0.2f, 0.1f}, 1, 2.0f},  // within the separation
        {{1, 2.0f, 0.1f, 0.1f}, {1, 2.0002f, 0.2f, 0.1f}, 2, 2.0f},   // beyond it
        {{1, 2.0002f, 0.1f, 0.1f}, {1, 2.0f, 0.2f, 0.1f}, 2, 2.0f},
    };
    for (const Case& c : cases) {
        const SdsQuadrantHit slots[2] = {c.front, c.back};
        const SdsQuadrantHit* out[2];
        ASSERT_EQ(sds_patch::quadrant_pushes(slots, 1e-4f, out), c.count);
        if (c.count) {
            EXPECT_EQ(out[0]->t, c.first_t);
        }
    }
    const SdsQuadrantHit tie[2] = {{1, 2.0f, 0.1f, 0.1f}, {1, 2.0f, 0.2f, 0.1f}};
    const SdsQuadrantHit* out[2];
    sds_patch::quadrant_pushes(tie, 1e-4f, out);
    EXPECT_EQ(out[0], &tie[1]);
}

TEST(SdsRayPatchEstimate, CornerTrianglesAtLevelZero)
{
    PatchShader shader;
    const Controls square = flat_square();
    // Through T1 (below the diagonal), T2 (above it), the diagonal, and
    // just outside the edge u = 0 (inside the tolerance: u clamped to 0).
    const double outside = -2e-7;
    PatchBatch batch({down_at(0.7, 0.2), down_at(0.2, 0.7), down_at(0.4, 0.4), down_at(outside, 0.5)}, false);
    for (unsigned int ray = 0; ray < 4; ++ray) {
        batch.set_range(int32_t(ray), int32_t(ray));
        ray_bezier_intersection_estimate(shader.ctx(), 7, square.data(), batch.ctx(), 0);
    }
    const std::vector<Hit> t1 = batch.hits_of(0), t2 = batch.hits_of(1), diagonal = batch.hits_of(2),
                           edge = batch.hits_of(3);
    ASSERT_EQ(t1.size(), 1u);
    EXPECT_NEAR(t1[0].u, 0.7, 1e-6);
    EXPECT_NEAR(t1[0].v, 0.2, 1e-6);
    EXPECT_NEAR(t1[0].t, 2.0, 1e-6);
    EXPECT_EQ(t1[0].tolerance, 0.0);
    ASSERT_EQ(t2.size(), 1u);
    EXPECT_NEAR(t2[0].u, 0.2, 1e-6);
    EXPECT_NEAR(t2[0].v, 0.7, 1e-6);
    ASSERT_EQ(diagonal.size(), 2u);  // both triangles report the shared edge
    EXPECT_NEAR(diagonal[0].t, diagonal[1].t, 1e-6);
    ASSERT_EQ(edge.size(), 1u);
    EXPECT_EQ(edge[0].u, 0.0);
    EXPECT_NEAR(edge[0].v, 0.5, 1e-6);

    // The edge-function test (mode 1) has no tolerance.
    batch.reset();
    batch.ctx().m_owner_value = 1;
    for (unsigned int ray = 0; ray < 4; ++ray) {
        batch.set_range(int32_t(ray), int32_t(ray));
        ray_bezier_intersection_estimate(shader.ctx(), 7, square.data(), batch.ctx(), 0);
    }
    EXPECT_EQ(batch.hits_of(0).size(), 1u);
    EXPECT_TRUE(batch.hits_of(3).empty());
}

TEST(SdsRayPatchEstimate, EqualEntriesVisitTheSecondChild)
{
    PatchShader shader;
    // x = z = 3u(1 - u), y = v: both halves in u cover the same points, so
    // the root's children have the same box and the same entry.
    F3 grid[4][4];
    const float fold[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    for (unsigned int j = 0; j < 4; ++j)
        for (unsigned int i = 0; i < 4; ++i) grid[j][i] = F3(fold[i], float(j) / 3.0f, fold[i]);
    const Controls c = from_grid(grid);
    PatchBatch batch({Ray{D3(0.0, 0.3, 0.6), D3(1.0, 0.0, 0.0)}}, false);
    batch.accept = true;
    ray_bezier_intersection_estimate(shader.ctx(), 0, c.data(), batch.ctx(), 1);
    ASSERT_EQ(batch.hits.size(), 1u);
    EXPECT_GT(batch.hits[0].u, 0.5);

    // A hit bit set before the call stops the first-hit traversal after its
    // first leaf; without it every leaf is reached while hits are refused.
    batch.reset();
    batch.accept = false;
    ray_bezier_intersection_estimate(shader.ctx(), 0, c.data(), batch.ctx(), 1);
    EXPECT_EQ(batch.hits.size(), 2u);
    batch.reset();
    batch.flags[0] = GeometryRaytraceData::FLAG_HIT;
    ray_bezier_intersection_estimate(shader.ctx(), 0, c.data(), batch.ctx(), 1);
    EXPECT_EQ(batch.hits.size(), 1u);
    EXPECT_GT(batch.hits[0].u, 0.5);
}

TEST(SdsRayPatchEstimate, MatchesCornerTrianglesInDouble)
{
    PatchShader shader;
    std::mt19937 rng(21);
    unsigned int robust = 0;
    for (unsigned int p = 0; p < 12; ++p) {
        const Controls c = p % 2 ? random_patch(rng) : height_patch(rng, 0.6f);
        const std::vector<Ray> rays = rays_towards(rng, c, 24);
        for (const bool with_map : {false, true}) {
            PatchBatch batch(rays, with_map);
            for (unsigned int levels = 0; levels < 4; ++levels) {
                batch.reset();
                for (unsigned int r = 0; r < rays.size(); ++r) {
                    batch.set_range(int32_t(r), int32_t(r));
                    ray_bezier_intersection_estimate(shader.ctx(), p, c.data(), batch.ctx(), levels);
                }
                for (unsigned int r = 0; r < rays.size(); ++r) {
                    SCOPED_TRACE(::testing::Message()
                                 << "patch " << p << " map " << with_map << " levels " << levels << " ray " << r);
                    const std::vector<TriangleHit> expected = corner_triangles(c, levels, rays[r]);
                    const std::vector<Hit> got = batch.hits_of(r);
                    for (const TriangleHit& e : expected) {
                        if (e.margin < 1e-4) continue;  // on an edge: either side may take it
                        ++robust;
                        EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const Hit& h) { return matches(h, e); }))
                            << "missed t " << e.t << " u " << e.u << " v " << e.v;
                    }
                    for (const Hit& h : got) {
                        EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                                                [&](const TriangleHit& e) { return matches(h, e); }))
                            << "extra t " << h.t << " u " << h.u << " v " << h.v;
                        EXPECT_EQ(h.tolerance, 0.0);
                    }
                }
            }
        }
    }
    EXPECT_GT(robust, 300u);
}

TEST(SdsRayPatchEstimate, RangesEqualSingleRays)
{
    PatchShader shader;
    std::mt19937 rng(5);
    for (unsigned int p = 0; p < 6; ++p) {
        const Controls c = random_patch(rng);
        const std::vector<Ray> rays = rays_towards(rng, c, 19);
        for (const bool with_map : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "patch " << p << " map " << with_map);
            PatchBatch single(rays, with_map), range(rays, with_map);
            for (unsigned int r = 0; r < rays.size(); ++r) {
                single.set_range(int32_t(r), int32_t(r));
                ray_bezier_intersection_estimate(shader.ctx(), 3, c.data(), single.ctx(), 2);
            }
            // A range that starts and ends inside a block of four.
            range.set_range(1, 17);
            ray_bezier_intersection_estimate(shader.ctx(), 3, c.data(), range.ctx(), 2);
            for (unsigned int r = 0; r < rays.size(); ++r) {
                const std::vector<Hit> a = single.hits_of(r), b = range.hits_of(r);
                if (r < 1 || r > 17) {
                    EXPECT_TRUE(b.empty()) << r;
                    continue;
                }
                ASSERT_EQ(a.size(), b.size()) << r;
                for (unsigned int k = 0; k < a.size(); ++k) {
                    EXPECT_EQ(a[k].t, b[k].t) << r;
                    EXPECT_EQ(a[k].u, b[k].u) << r;
                    EXPECT_EQ(a[k].v, b[k].v) << r;
                }
            }
        }
    }
}

// A patch collapsed to a point is one leaf at every depth: every box of its
// sub-patches holds the ray and every triangle is degenerate, so a deep
// estimate used to reach each of the 4^levels leaves (and, past the node
// pool, refused splits with a warning). It now ends at once with what the
// unsplit estimate gives, by every traversal, without a warning.
TEST(SdsRayPatchEstimate, ACollapsedPatchCostsOneLeafAtAnyDepth)
{
    PatchShader shader;
    Controls point;
    point.fill(F3(0.25f, 0.5f, 0.0f));
    const std::vector<Ray> rays{down_at(0.25, 0.5), down_at(0.25, 0.5), down_at(0.3, 0.5), down_at(0.25, 0.5)};
    CoreLogCapture capture;
    CoreLogHandler& log = CoreLogHandler::s_main_log_handler;
    CoreLogger* previous = log.set_logger(capture);
    const int level = log.get_level();
    log.set_level(CoreLogHandler::LEVEL_WARNING);
    for (const bool with_map : {false, true}) {
        PatchBatch unsplit(rays, with_map);
        ray_bezier_intersection_estimate(shader.ctx(), 0, point.data(), unsplit.ctx(), 0);
        for (const unsigned int levels : {12u, 20u, 70u}) {
            SCOPED_TRACE(::testing::Message() << "map " << with_map << " levels " << levels);
            PatchBatch deep(rays, with_map);
            deep.accept = false;  // no hit ends a first-hit walk early
            ray_bezier_intersection_estimate(shader.ctx(), 0, point.data(), deep.ctx(), levels);
            deep.set_range(1, 1);
            ray_bezier_intersection_estimate(shader.ctx(), 0, point.data(), deep.ctx(), levels);
            EXPECT_EQ(deep.hits.size(), unsplit.hits.size());
        }
    }
    log.set_level(level);
    log.set_logger(previous);
    EXPECT_TRUE(capture.get_texts(CoreLogHandler::LEVEL_WARNING).empty());
}

// Levels above 15 count as 15, as in the frustum test: the same hits, and
// no split refused for want of nodes.
TEST(SdsRayPatchEstimate, LevelsAboveFifteenCountAsFifteen)
{
    PatchShader shader;
    std::mt19937 rng(8);
    const Controls c = height_patch(rng, 0.6f);
    const std::vector<Ray> rays = rays_towards(rng, c, 8);
    CoreLogCapture capture;
    CoreLogHandler& log = CoreLogHandler::s_main_log_handler;
    CoreLogger* previous = log.set_logger(capture);
    const int level = log.get_level();
    log.set_level(CoreLogHandler::LEVEL_WARNING);
    PatchBatch capped(rays, true), deep(rays, true);
    ray_bezier_intersection_estimate(shader.ctx(), 2, c.data(), capped.ctx(), 15);
    ray_bezier_intersection_estimate(shader.ctx(), 2, c.data(), deep.ctx(), 40);
    log.set_level(level);
    log.set_logger(previous);
    EXPECT_TRUE(capture.get_texts(CoreLogHandler::LEVEL_WARNING).empty());
    unsigned int hits = 0;
    for (unsigned int r = 0; r < rays.size(); ++r) {
        const std::vector<Hit> a = capped.hits_of(r), b = deep.hits_of(r);
        ASSERT_EQ(a.size(), b.size()) << r;
        hits += unsigned(a.size());
        for (unsigned int k = 0; k < a.size(); ++k) {
            EXPECT_EQ(a[k].t, b[k].t) << r;
            EXPECT_EQ(a[k].u, b[k].u) << r;
            EXPECT_EQ(a[k].v, b[k].v) << r;
        }
    }
    EXPECT_GT(hits, 0u);
}

TEST(SdsRayPatchAdaptive, HitsAgreeWithNewton)
{
    PatchShader shader;
    std::mt19937 rng(9);
    unsigned int checked = 0;
    // The patches' boxes are centred within 1 of the origin.
    const double size_epsilon = 3.0 * RUzuz<float>::s_epsilon;
    for (unsigned int p = 0; p < 10; ++p) {
        const Controls c = height_patch(rng, 0.4f);
        std::vector<Ray> rays;
        std::uniform_real_distribution<double> unit(0.05, 0.95);
        for (unsigned int k = 0; k < 12; ++k) {
            const D3 target = patch_point(c, unit(rng), unit(rng));
            const D3 origin(target.x + 0.3 * (unit(rng) - 0.5), target.y + 0.3 * (unit(rng) - 0.5), 2.0);
            rays.push_back(Ray{origin, (target - origin) * 0.7});
        }
        for (const bool with_map : {false, true}) {
            PatchBatch batch(rays, with_map);
            batch.accept = !with_map;  // first hits; with a map every quadrant estimate
            ray_bezier_intersection_adaptive(shader.ctx(), p, c.data(), batch.ctx());
            for (unsigned int r = 0; r < rays.size(); ++r) {
                SCOPED_TRACE(::testing::Message() << "patch " << p << " map " << with_map << " ray " << r);
                const std::vector<Hit> hits = batch.hits_of(r);
                ASSERT_FALSE(hits.empty());
                if (!with_map) {
                    EXPECT_EQ(hits.size(), 1u);
                }
                for (const Hit& h : hits) {
                    const D3 on_ray = rays[r].origin + rays[r].direction * h.t;
                    EXPECT_LT((patch_point(c, h.u, h.v) - on_ray).length(), size_epsilon);
                    double u = h.u, v = h.v, t = h.t;
                    ASSERT_TRUE(newton(c, rays[r], u, v, t));
                    EXPECT_NEAR(t, h.t, 1e-4);
                    EXPECT_EQ(h.tolerance, with_map ? double(1e-4f) : 0.0);
                    ++checked;
                }
            }
        }
    }
    EXPECT_GE(checked, 240u);
}

TEST(SdsRayPatchAdaptive, TinyPatchSplitsTheRootOnce)
{
    PatchShader shader;
    // A patch shrunk to a point converges at once, but the root is always
    // split: the hit is the centre of a child (equal edges split the rows).
    Controls point;
    point.fill(F3(1.0f, 2.0f, 3.0f));
    PatchBatch batch({Ray{D3(1.0, 2.0, 5.0), D3(0.0, 0.0, -1.0)}}, false);
    batch.accept = true;
    ray_bezier_intersection_adaptive(shader.ctx(), 0, point.data(), batch.ctx());
    ASSERT_EQ(batch.hits.size(), 1u);
    EXPECT_EQ(batch.hits[0].u, 0.5);
    EXPECT_TRUE(batch.hits[0].v == 0.25 || batch.hits[0].v == 0.75) << batch.hits[0].v;
    EXPECT_NEAR(batch.hits[0].t, 2.0, 1e-6);
}

TEST(SdsRayPatch, NothingWithoutPoolsOrRays)
{
    const Controls square = flat_square();
    PatchBatch batch({down_at(0.3, 0.6)}, false);
    // No shading context, and one without pools.
    const CtxEval none;
    ray_bezier_intersection_estimate(none, 0, square.data(), batch.ctx(), 1);
    ray_bezier_intersection_adaptive(none, 0, square.data(), batch.ctx());
    CtxEvalShaders bare(1);
    ray_bezier_intersection_estimate(bare.get_ctx(0), 0, square.data(), batch.ctx(), 1);
    ray_bezier_intersection_adaptive(bare.get_ctx(0), 0, square.data(), batch.ctx());
    EXPECT_TRUE(batch.hits.empty());
    // An empty range.
    PatchShader shader;
    batch.set_range(1, 0);
    ray_bezier_intersection_estimate(shader.ctx(), 0, square.data(), batch.ctx(), 1);
    ray_bezier_intersection_adaptive(shader.ctx(), 0, square.data(), batch.ctx());
    EXPECT_TRUE(batch.hits.empty());
    // The start node of the context is not used and not changed.
    batch.set_range(0, 0);
    batch.ctx().m_start_node = 5;
    ray_bezier_intersection_estimate(shader.ctx(), 0, square.data(), batch.ctx(), 1);
    EXPECT_EQ(batch.hits.size(), 1u);
    EXPECT_EQ(batch.ctx().m_start_node, 5u);
}

TEST(SdsRayPatch, NegativeNearDistanceAtTheHit)
{
    // The ray starts above the plane of the patch and its window opens
    // exactly at the hit behind it: the sub-patch boxes are not culled by a
    // start distance rounded into the window.
    PatchShader shader;
    const Controls square = flat_square();
    Ray r{D3(0.3, 0.6, -1.0), D3(0.0, 0.0, -1.0)};
    r.tnear = -1.0;
    r.tfar = 1.0;
    PatchBatch batch({r}, false);
    ray_bezier_intersection_estimate(shader.ctx(), 0, square.data(), batch.ctx(), 2);
    ASSERT_EQ(batch.hits.size(), 1u);
    EXPECT_EQ(batch.hits[0].t, -1.0);
    batch.reset();
    ray_bezier_intersection_adaptive(shader.ctx(), 0, square.data(), batch.ctx());
    ASSERT_FALSE(batch.hits.empty());
    EXPECT_EQ(batch.hits[0].t, -1.0);
}

TEST(SdsRayPatch, RaysThroughSeamsReachTheirLeaves)
{
    // Oblique rays through corners and edges of the sub-patches inside the
    // patch, which lie on faces of the flat sub-patch boxes: whichever side
    // the rounded ray passes, the rounded slab distances must not drop the
    // leaves there.
    PatchShader shader;
    const Controls square = flat_square();
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> eighth(1, 7);
    std::vector<Ray> rays;
    for (unsigned int k = 0; k < 400; ++k) {
        const D3 p(eighth(rng) / 8.0, k % 2 ? eighth(rng) / 8.0 : 0.3, 0.0);
        const D3 d(0.7 * unit(rng), 0.7 * unit(rng), -1.0 - std::fabs(unit(rng)));
        const double back = 1.0 + 3.0 * std::fabs(unit(rng));
        rays.push_back(Ray{p - d * back, d});
    }
    for (const unsigned int levels : {1u, 2u, 3u}) {
        PatchBatch batch(rays, false);
        for (unsigned int r = 0; r < rays.size(); ++r) {
            batch.set_range(int32_t(r), int32_t(r));
            ray_bezier_intersection_estimate(shader.ctx(), 0, square.data(), batch.ctx(), levels);
        }
        unsigned int missed = 0;
        for (unsigned int r = 0; r < rays.size(); ++r) missed += batch.hits_of(r).empty() ? 1 : 0;
        EXPECT_EQ(missed, 0u) << levels;
    }
}

// Both patch walks, built for SSE2 and for AVX2, push the same hits, bit
// for bit, on the same rays: adaptive and estimated at two levels, single
// rays and ranges, with and without a map.
TEST(SdsRayPatch, BothInstructionSetsGiveTheSameHits)
{
    PatchShader shader;
    const auto trace = [&]() {
        std::mt19937 rng(77);
        std::vector<Hit> all;
        for (unsigned int p = 0; p < 8; ++p) {
            const Controls c = p % 2 ? random_patch(rng) : height_patch(rng, 0.4f);
            const std::vector<Ray> rays = rays_towards(rng, c, 21);
            for (const bool with_map : {false, true}) {
                PatchBatch batch(rays, with_map);
                ray_bezier_intersection_adaptive(shader.ctx(), p, c.data(), batch.ctx());
                for (const unsigned int levels : {1u, 3u}) {
                    ray_bezier_intersection_estimate(shader.ctx(), p, c.data(), batch.ctx(), levels);
                    for (unsigned int r = 0; r < rays.size(); ++r) {
                        batch.set_range(int32_t(r), int32_t(r));
                        ray_bezier_intersection_estimate(shader.ctx(), p, c.data(), batch.ctx(), levels);
                    }
                    batch.set_range(0, int32_t(rays.size()) - 1);
                }
                all.insert(all.end(), batch.hits.begin(), batch.hits.end());
                all.push_back(Hit{~0u, 0.0, 0.0, 0.0, 0.0});
            }
        }
        return all;
    };
    std::vector<Hit> hits[2];
    {
        RUzuzKernelIsaScope sse2(RUzuzKernelIsa::SSE2);
        ASSERT_TRUE(sse2.is_set());
        hits[0] = trace();
    }
    ASSERT_GT(hits[0].size(), 500u);
    RUzuzKernelIsaScope avx2(RUzuzKernelIsa::AVX2);
    if (!avx2.is_set()) GTEST_SKIP() << "no AVX2 on this processor: only the SSE2 walks ran";
    hits[1] = trace();
    ASSERT_EQ(hits[0].size(), hits[1].size());
    unsigned int differ = 0;
    for (size_t i = 0; i < hits[0].size(); ++i) {
        const Hit& a = hits[0][i];
        const Hit& b = hits[1][i];
        differ += a.ray == b.ray && std::memcmp(&a.u, &b.u, sizeof(double)) == 0 &&
                          std::memcmp(&a.v, &b.v, sizeof(double)) == 0 &&
                          std::memcmp(&a.t, &b.t, sizeof(double)) == 0 &&
                          std::memcmp(&a.tolerance, &b.tolerance, sizeof(double)) == 0
                      ? 0
                      : 1;
    }
    EXPECT_EQ(differ, 0u);
}
