/*
 * Checks flat ribbons laid along a curve, for RibbonMesh and RibbonMeshNakamaru, through the hits
 * they record and the samples they compute. A test builds a curve mesh, gives it normals where
 * wanted, sets the ribbon on it with a radius, then traces rays or evaluates a fragment. Straight
 * strips in the plane x = 0 reduce the expected values to plain arithmetic, while random flat
 * curves are compared with distances to a densely sampled line. The ribbon keeps referring to its
 * mesh, so the fixtures hold both together.
 */
#include "nakamaru_fixture.h"
#include "qd_curve/ribbon_mesh.h"
#include "qd_geom/geometry_sample.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tube_rays;
using namespace nakamaru_fixture;

namespace {

// Shared and default-constructed. It is enough for RibbonMesh, but a Nakamaru ribbon traced with
// it records no hit, as the last test checks.
const CtxEval EVAL;

// The number of normals decides how they apply: one serves the whole curve, two give the root and
// the tip of a straight line their own. The map vector ends with this call and callers pass
// temporary normals, so the tests rely on the mesh holding its own values afterwards.
bool set_normals(CurveMesh& mesh, const std::vector<F3>& normals)
{
    std::vector<GeometryNormalMap> maps(1);
    maps[0].m_values = CoreArray<F3>(CoreBasicArray<F3>(const_cast<F3*>(normals.data()), unsigned(normals.size())));
    maps[0].m_name = "n";
    return mesh.set_normal_maps(CoreBasicArray<GeometryNormalMap>(maps.data(), 1));
}

// The straight curve (0, 0, 0) to (0, 0, 2) in two pieces, facing +x (the
// strip is the plane x = 0, |y| <= 0.1).
struct Strip {
    // Members are destroyed in reverse order, so the ribbon goes before the mesh it points to. For
    // the same reason a Strip must stay alive while its ribbon is used.
    Line line{F3(0, 0, 0), F3(0, 0, 2)};
    CurveMesh mesh;
    RibbonMesh ribbon;

    explicit Strip(const std::vector<F3>& normals = {F3(1, 0, 0)}, const float& radius = 0.1f,
                   const F3* velocity = nullptr)
    {
        EXPECT_TRUE(line.init(mesh, velocity));
        if (!normals.empty()) {
            EXPECT_TRUE(set_normals(mesh, normals));
        }
        ribbon.set_radius_info(true, radius, radius, 1.0f);
        // Two pieces over a length of 2: primitive 0 covers z from 0 to 1 and v from 0 to 0.5,
        // primitive 1 the rest.
        ribbon.set(mesh, 0.0, 2);
    }
};

std::vector<Hit> trace_x(const GeometryObject& ribbon, const unsigned int& primitive, const double& y,
                         const double& z)
{
    Rays rays;
    // The direction has unit length, so a hit in the plane x = 0 has t = 5. One primitive is asked
    // directly, which keeps a neighbouring piece from supplying the hit where the two overlap.
    rays.add(D3(-5, y, z), D3(1, 0, 0));
    ribbon.intersect_primitive(EVAL, primitive, rays.ctx());
    return rays.recorder.hits;
}

TEST(RibbonMesh, HitsTheStripInItsPlane)
{
    // u runs from 0 at y = 0.1 to 1 at y = -0.1. On the first piece v is z / 2, even on the disc
    // past its end. The last piece fits its length plus the end radius into v 0.5 to 1, so z =
    // 2.05 gives about 0.977. The point y = 0.08, z = 2.08 is 0.113 from the curve's end, outside
    // the disc of 0.1. The float 0.1f is slightly above 0.1, which leaves the edge cases inside.
    Strip s;
    struct Case {
        const char* what;
        unsigned int primitive;
        double y, z;
        bool hit;
        double u, v;
    } cases[] = {
        {"centre line", 0, 0.0, 0.5, true, 0.5, 0.25},
        {"edge", 0, 0.1, 0.5, true, 0.0, 0.25},
        {"other edge", 0, -0.1, 0.5, true, 1.0, 0.25},
        {"outside", 0, 0.1001, 0.5, false, 0, 0},
        {"past a middle piece's end", 0, 0.0, 1.05, true, 0.5, 0.525},
        {"past the curve's end", 1, 0.0, 2.05, true, 0.5, 0.5 + 0.5 * 1.05 / 1.1},
        {"outside the end disc", 1, 0.08, 2.08, false, 0, 0},
        {"behind a piece's start", 1, 0.0, 0.95, false, 0, 0},
    };
    for (const Case& c : cases) {
        const std::vector<Hit> hits = trace_x(s.ribbon, c.primitive, c.y, c.z);
        ASSERT_EQ(hits.size(), c.hit ? 1u : 0u) << c.what;
        if (!c.hit) continue;
        EXPECT_NEAR(hits[0].u, c.u, 1e-6) << c.what;
        EXPECT_NEAR(hits[0].v, c.v, 1e-6) << c.what;
        EXPECT_NEAR(hits[0].t, 5.0, 1e-9) << c.what;
        EXPECT_NEAR(hits[0].radius, 0.1, 1e-7) << c.what;
        EXPECT_LE(hits[0].v, 1.0) << c.what;
    }
}

TEST(RibbonMesh, ThePieceKeepsTheNormalOfItsStart)
{
    // Normals turning from +x at the root to +y at the tip: the first piece
    // stays in the plane x = 0 all along.
    Strip s({F3(1, 0, 0), F3(0, 1, 0)});
    const std::vector<Hit> hits = trace_x(s.ribbon, 0, 0.0, 0.95);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].t, 5.0, 1e-9);
}

TEST(RibbonMesh, SamplesAcrossTheStrip)
{
    Strip s;
    const D3 eye(1, 0, 0);
    struct Case {
        double u;
        D3 p;
    } cases[] = {{0.5, D3(0, 0, 0.5)}, {0.0, D3(0, 0.1, 0.5)}, {1.0, D3(0, -0.1, 0.5)}};
    for (const Case& c : cases) {
        GeometrySample sample;
        s.ribbon.compute_fragment_sample(EVAL, fragment(0, c.u, 0.25, eye), sample);
        for (unsigned int a = 0; a < 3; ++a) {
            EXPECT_NEAR(sample.get_geometric_position()[a], c.p[a], 1e-6) << c.u;
            EXPECT_NEAR(sample.get_smoothed_normal().normalized()[a], D3(1, 0, 0)[a], 1e-6) << c.u;
        }
        // One unit of u crosses the whole strip, so the derivative is as long as the full width, 2
        // * 0.1.
        EXPECT_NEAR(sample.get_geometric_dpdu().length(), 0.2, 1e-6);
    }
    const F3 velocity(1, 0, 0);
    Strip moving({F3(1, 0, 0)}, 0.1f, &velocity);
    GeometrySample sample;
    // The last two arguments are the time and the step to the second time. At speed 1 the strip is
    // at x = 0.25 and, 0.5 later, at 0.75, so the dt value is a position and not an offset.
    moving.ribbon.compute_fragment_sample(EVAL, fragment(0, 0.5, 0.25, eye, 0.25, 0.5), sample);
    EXPECT_NEAR(sample.get_geometric_position().x, 0.25, 1e-6);
    EXPECT_NEAR(sample.get_geometric_position_dt().x, 0.75, 1e-6);
}

TEST(RibbonMesh, WithoutNormalsOrRadius)
{
    // Curves without a normal map: no hit, a cleared sample.
    Strip bare(std::vector<F3>{});
    EXPECT_TRUE(trace_x(bare.ribbon, 0, 0.0, 0.5).empty());
    GeometrySample sample;
    // Filled beforehand, so that a cleared sample can be told from one left untouched.
    sample.init_point(D3(1, 2, 3));
    bare.ribbon.compute_fragment_sample(EVAL, fragment(0, 0.5, 0.25, D3(1, 0, 0)), sample);
    EXPECT_EQ(sample.get_geometric_position(), D3(0.0));

    // A zero radius: only the centre line, at the middle of the strip.
    Strip thin({F3(1, 0, 0)}, 0.0f);
    const std::vector<Hit> hits = trace_x(thin.ribbon, 0, 0.0, 0.5);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].u, 0.5);
    EXPECT_TRUE(trace_x(thin.ribbon, 0, 1e-6, 0.5).empty());

    std::unique_ptr<GeometryObject> copy(thin.ribbon.get_copy());
    EXPECT_STREQ(copy->get_class_info().get_name().get_data(), "RibbonMesh");
    EXPECT_EQ(trace_x(*copy, 0, 0.0, 0.5).size(), 1u);
}

// ---- Nakamaru ribbons ------------------------------------------------------------------------

TEST(RibbonMeshNakamaru, FlatCurvesFacingTheRayAreHitWithinTheirRadius)
{
    Thread thread;
    std::mt19937 random(21108);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), radius(0.02, 0.2);
    unsigned int hits = 0, misses = 0;
    for (unsigned int n = 0; n < 40; ++n) {
        // A curve in the plane z = 0 facing +z, seen along -z.
        RandomCurve source(random, 4 + n % 3);
        // Flattened before init, so that the curve lies in the plane perpendicular to its normal
        // and a ray from z = 5 meets it at t = 5.
        for (F3& p : source.points) p.z = 0.0f;
        CurveMesh mesh;
        ASSERT_TRUE(source.init(mesh));
        ASSERT_TRUE(set_normals(mesh, {F3(0, 0, 1)}));
        const DenseLine line(mesh, 0);
        const float r = float(radius(random));
        RibbonMeshNakamaru ribbon;
        ribbon.set_radius_info(true, r, r, 1.0f);
        ribbon.set_subdiv_count(1 + n % 2);
        ribbon.set(mesh, CoreVector<unsigned int>{0}, 0.0, 0.99);
        Rays rays;
        for (unsigned int k = 0; k < 50; ++k) {
            // Each axis is shifted by up to 2 r from a point of the curve, so rays land both
            // inside and outside the half width r.
            const D3 at = line.points[random() % line.points.size()] + D3(unit(random), unit(random), 0) * (2.0 * r);
            rays.add(D3(at.x, at.y, 5.0), D3(0, 0, -1));
        }
        trace_all(ribbon, thread.ctx(), rays);
        for (unsigned int k = 0; k < rays.world.size(); ++k) {
            const std::vector<double> d = line.distances(rays.world[k].get_origin(), rays.world[k].get_direction());
            const size_t at = std::min_element(d.begin(), d.end()) - d.begin();
            const double nearest = d[at];
            // The line is only a sampling of the curve, so its distances are slightly off. Within
            // 1 percent of the edge, 0.099 to 0.101 for r = 0.1, the ray is not judged.
            if (std::fabs(nearest - r) < 0.01 * r) continue;
            // Near an end the sampled distance describes a round end, which need not be the
            // ribbon's shape, so those rays are left out.
            if ((line.points[at] - line.points.front()).length() < 2.0 * r ||
                (line.points[at] - line.points.back()).length() < 2.0 * r)
                continue;
            const std::vector<Hit> found = rays.of(k);
            ASSERT_EQ(!found.empty(), nearest < r) << "curve " << n << " ray " << k;
            for (const Hit& h : found) {
                EXPECT_NEAR(h.t, 5.0, 1e-9);  // the plane's own distance
                // A wide or bending strip can cover the ray at several curve parameters. The
                // reported v is compared with the closest parameter whose sample lies within the
                // radius; if none does, off stays 1 and the check fails.
                double off = 1.0;
                for (size_t i = 0; i < d.size(); ++i)
                    if (d[i] <= r * 1.01) off = std::min(off, std::fabs(line.params[i] - h.v));
                EXPECT_LT(off, 1e-3) << "curve " << n << " ray " << k;
                ASSERT_TRUE(h.has_custom);
                // The record's across direction lies in the strip's plane.
                EXPECT_NEAR(h.custom[5], 0.0, 1e-9);
            }
            (found.empty() ? misses : hits) += 1;
        }
    }
    // Guards against a run that passes because nearly all of the 2000 rays were skipped or fell on
    // one side.
    EXPECT_GT(hits, 300u);
    EXPECT_GT(misses, 300u);
}

// The straight curve facing +x as a Nakamaru ribbon.
struct NakamaruStrip {
    Line line{F3(0, 0, 0), F3(0, 0, 2)};
    CurveMesh mesh;
    RibbonMeshNakamaru ribbon;

    explicit NakamaruStrip(const bool& normals = true, const F3* velocity = nullptr)
    {
        EXPECT_TRUE(line.init(mesh, velocity));
        if (normals) {
            EXPECT_TRUE(set_normals(mesh, {F3(1, 0, 0)}));
        }
        ribbon.set_radius_info(true, 0.1f, 0.1f, 1.0f);
        ribbon.set_subdiv_count(2);
        ribbon.set(mesh, CoreVector<unsigned int>{0}, 0.0, 0.5);
    }
};

TEST(RibbonMeshNakamaru, HitSampleAndItsRecord)
{
    Thread thread;
    NakamaruStrip s;
    Rays rays;
    rays.add(D3(-5, 0.05, 0.5), D3(1, 0, 0));
    const std::vector<Hit> hits = trace_all(s.ribbon, thread.ctx(), rays);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].t, 5.0, 1e-9);
    EXPECT_NEAR(hits[0].v, 0.25, 1e-3);
    // u is 0.5 + y / 0.2 here, so y = 0.05 gives 0.75. RibbonMesh counts u the other way across.
    EXPECT_NEAR(hits[0].u, 0.75, 1e-6);  // W = T x n runs along +y
    const D3 eye(1, 0, 0);
    // The sample must come out the same whether it is computed from u and v alone or with the
    // record stored by the hit.
    for (const bool with_record : {false, true}) {
        GeometrySample sample;
        GeometryFragment f = fragment(0, hits[0].u, hits[0].v, eye);
        CtxRaytracePool& pool = thread.shaders.get_shader(0).get_raytrace_pool();
        GeometryCustomData* block = nullptr;
        if (with_record) {
            block = pool.new_custom_data(sizeof(hits[0].custom));
            std::memcpy(block->get_data(), hits[0].custom, sizeof(hits[0].custom));
            f.set_custom_data(block);
        }
        s.ribbon.compute_fragment_sample(thread.ctx(), f, sample);
        // The fragment refers to the block while the sample is computed, so it is released only
        // afterwards.
        pool.free_custom_data(block);
        EXPECT_NEAR(sample.get_geometric_position().x, 0.0, 1e-6);
        EXPECT_NEAR(sample.get_geometric_position().y, 0.05, 1e-6);
        EXPECT_NEAR(sample.get_smoothed_normal().normalized().x, 1.0, 1e-9);
    }
    std::unique_ptr<GeometryObject> copy(s.ribbon.get_copy());
    EXPECT_STREQ(copy->get_class_info().get_name().get_data(), "RibbonMeshNakamaru");
}

TEST(RibbonMeshNakamaru, MovingRibbonsGetMotionVectors)
{
    Thread thread;
    const F3 velocity(1, 0, 0);
    NakamaruStrip s(true, &velocity);
    Rays rays;
    rays.add(D3(-5, 0.0, 0.5), D3(1, 0, 0), 0.5);
    const std::vector<Hit> hits = trace_all(s.ribbon, thread.ctx(), rays, 1);
    ASSERT_EQ(hits.size(), 1u);
    // At ray time 0.5 the strip has moved to x = 0.5, which adds 0.5 to the distance from x = -5.
    EXPECT_NEAR(hits[0].t, 5.5, 1e-6);
    GeometrySample sample;
    s.ribbon.compute_fragment_sample(thread.ctx(), fragment(0, 0.5, 0.25, D3(1, 0, 0), 0.25, 0.5), sample);
    EXPECT_NEAR(sample.get_geometric_position().x, 0.25, 1e-6);
    EXPECT_NEAR(sample.get_geometric_position_dt().x, 0.75, 1e-6);
}

TEST(RibbonMeshNakamaru, NothingWithoutNormalsOrShadingContext)
{
    Thread thread;
    NakamaruStrip bare(false);
    Rays rays;
    rays.add(D3(-5, 0.0, 0.5), D3(1, 0, 0));
    EXPECT_TRUE(trace_all(bare.ribbon, thread.ctx(), rays).empty());
    GeometrySample sample;
    sample.init_point(D3(1, 2, 3));
    bare.ribbon.compute_fragment_sample(thread.ctx(), fragment(0, 0.5, 0.25, D3(1, 0, 0)), sample);
    EXPECT_EQ(sample.get_geometric_position(), D3(0.0));
    NakamaruStrip s;
    // This strip has normals, so the empty result is due to the context alone.
    EXPECT_TRUE(trace_all(s.ribbon, EVAL, rays).empty());
}

}  // namespace
