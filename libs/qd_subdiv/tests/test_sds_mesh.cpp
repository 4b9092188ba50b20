// The subdivision mesh object: binding, forwarded queries, the ray and
// frustum paths, and fragment sampling at a fixed level.

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_sample.h"
#include "qd_subdiv/sds_mesh.h"
#include "qd_subdiv/sds_patch_intersection.h"
#include "sds_bezier_support.h"
#include "sds_geometry_support.h"
#include "sds_maps_support.h"
#include "sds_patch_support.h"

// The tests reach the mesh's level factors, frustum depth, effective level and bound maps through
// these static accessors; each takes a const mesh, so reading through them cannot disturb the mesh
// under test.
struct SdsMeshProbe {
    static float scale(const SdsMesh& m) { return m.m_level_scale; }
    static float step(const SdsMesh& m) { return m.m_level_step; }
    static unsigned int frustum_depth(const SdsMesh& m) { return m.frustum_depth(); }
    static unsigned int effective_level(const SdsMesh& m) { return m.effective_level(); }
    static const SdsMeshMaps* maps(const SdsMesh& m) { return m.m_maps; }
};

using namespace sds_test;
using namespace sds_patch_test;

namespace {

using D3 = RUzuzVec3<double>;

// Tests that need a base mesh with its own subdivision step start from this cage; ForwardedQueries
// asserts that the step's topology exists before using it.
Cage mixed_grid() { return sds_cages::regular_grid(2, true); }

// A geometry, maps with one uv map per corner value, and the mesh bound to them.
struct Bound {
    // Declaration order matters here: members are destroyed in reverse, so the mesh goes before
    // the maps and the geometry it was bound to. The mesh reports the address of this object's own
    // base mesh, so pass a Bound by reference.
    Built built;
    SdsMeshMaps maps;
    SdsMesh mesh;

    // Without motion vectors the geometry is still; with them, each cage vertex carries one
    // displacement per unit of time.
    Bound(const Cage& cage, const unsigned int& level, const std::vector<F3>& motion = {})
        : built(cage, Geometry::INTERPOLATION_SMOOTH, motion)
    {
        std::vector<F3> uvs;
        // A cage point (2, 1, z) gets the uvw (0.5, 0.5, z). Keeping z carries the cage's height
        // into the third coordinate, so the map is not just a flat scaling of the grid.
        for (const F3& p : cage.positions) uvs.push_back(F3(p.x * 0.25f, p.y * 0.5f, p.z));
        CoreArray<unsigned int> counts(view(cage.counts));
        CoreArray<GeometryUvMap> u(1);
        // The uv values are indexed by the cage's own vertex indices, so polygons that meet at a
        // vertex share its uv there and the map has no seams.
        u[0] = uv_map(uvs, cage.indices);
        maps.set(built.base, counts, u, CoreArray<GeometryColorMap>(), SdsMeshMaps::INTERPOLATION_ALL_SMOOTHED,
                 nullptr);
        // Binding comes last, because it takes both the geometry and maps that have already been
        // set over the same base mesh; maps over another base are refused.
        mesh.set(built.g(), maps, level, nullptr);
    }
};

std::vector<F3> controls_of(const Geometry& g, const unsigned int& patch)
{
    // The query writes through a raw pointer, so the vector must already hold all 16 control
    // points of the bicubic patch.
    std::vector<F3> c(16);
    g.get_bezier_controls(patch, c.data());
    return c;
}

// P(u, v) of a patch.
D3 point(const std::vector<F3>& c, const float& u, const float& v) { return evaluate_patch_double(c.data(), u, v); }

// The tolerance is absolute and applies to each axis separately, so a failure shows which
// coordinate is off.
void expect_near(const D3& a, const D3& b, const double& tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

std::vector<Hit> hits_of(PatchBatch& batch, const unsigned int& ray)
{
    return batch.hits_of(ray);
}

}  // namespace

// Level factors and the routine that rays meet, with and without the
// base mesh's own subdivision step; the frustum depth beside them.
TEST(SdsMesh, LevelsSelectTheRoutine)
{
    struct Case {
        const char* name;
        bool mixed;
        unsigned int level;
        float scale, step;
        unsigned int depth, frustum;
    };
    // At level n the scale is 2^n and the step its inverse: level 3 over quads gives 8 and 0.125.
    // A subdivided base has already spent one level, so the same request leaves depth 2, scale 4
    // and step 0.25. Level 40 is held at depth 15, where 2^15 = 32768. The frustum depth equals
    // the remaining depth, except at level 0, where it is 3 over quads and 2 over a subdivided
    // base.
    const std::vector<Case> cases = {
        {"level 0, quads", false, 0, 1.0f, 1.0f, 0, 3},   {"level 0, subdivided", true, 0, 1.0f, 1.0f, 0, 2},
        {"level 1, quads", false, 1, 2.0f, 0.5f, 1, 1},   {"level 1, subdivided", true, 1, 1.0f, 1.0f, 0, 0},
        {"level 3, quads", false, 3, 8.0f, 0.125f, 3, 3}, {"level 3, subdivided", true, 3, 4.0f, 0.25f, 2, 2},
        {"level 40, quads", false, 40, 32768.0f, 1.0f / 32768.0f, 15, 15},
    };
    PatchShader shader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bound b(c.mixed ? mixed_grid() : wave_grid(), c.level);
        EXPECT_EQ(SdsMeshProbe::frustum_depth(b.mesh), c.frustum);
        // The factors in the level 0 rows are not compared, since the adaptive routine expected
        // there takes no depth.
        if (c.level > 0) {
            EXPECT_EQ(SdsMeshProbe::scale(b.mesh), c.scale);
            EXPECT_EQ(SdsMeshProbe::step(b.mesh), c.step);
            EXPECT_EQ(SdsMeshProbe::effective_level(b.mesh), c.depth);
        }
        // A ray down onto the middle of patch 0 hits as the routine alone does.
        const std::vector<F3> controls = controls_of(b.built.g(), 0);
        // The target is a point of the smooth patch itself; starting the ray 5 above it and aiming
        // straight down makes sure that it meets patch 0.
        const D3 target = point(controls, 0.37f, 0.61f);
        const std::vector<Ray> rays = {{target + D3(0.0, 0.0, 5.0), D3(0.0, 0.0, -1.0)}};
        // Each call gets its own batch built from the same rays, so what the first call records
        // cannot influence the second.
        PatchBatch ours(rays, false), direct(rays, false);
        b.mesh.intersect_primitive(shader.ctx(), 0, ours.ctx());
        // The choice depends on the requested level, not on the depth left over. Level 1 over a
        // subdivided base has depth 0 and still takes the estimate routine; testing the depth
        // against zero would send it to the adaptive one.
        if (c.level == 0) ray_bezier_intersection_adaptive(shader.ctx(), 0, controls.data(), direct.ctx());
        else ray_bezier_intersection_estimate(shader.ctx(), 0, controls.data(), direct.ctx(), c.depth);
        ASSERT_EQ(ours.hits.size(), direct.hits.size());
        ASSERT_FALSE(ours.hits.empty());
        // Exact equality is intended: the mesh should pass the same controls and depth on to the
        // same routine, so no rounding difference is tolerated.
        EXPECT_EQ(ours.hits[0].t, direct.hits[0].t);
        EXPECT_EQ(ours.hits[0].u, direct.hits[0].u);
    }
}

TEST(SdsMesh, ForwardedQueries)
{
    Bound b(mixed_grid(), 2);
    const SdsMesh& m = b.mesh;
    EXPECT_EQ(m.get_base_mesh(), &b.built.base);
    EXPECT_EQ(m.get_primitive_count(), b.built.base.get_primitive_count());
    // The answer is 4 for whatever index is asked, because the primitives are quads even where the
    // cage has other polygons.
    EXPECT_EQ(m.get_primitive_edge_count(12345), 4u);
    EXPECT_EQ(items(m.get_quad_indices()), items(b.built.base.get_quad_indices()));
    CoreArray<unsigned int> indices;
    m.get_primitive_indices(indices);
    EXPECT_EQ(items(indices), items(b.built.base.get_quad_indices()));
    EXPECT_EQ(m.get_point_cloud(), b.built.g().get_point_cloud());
    EXPECT_EQ(m.get_uv_map_count(), 1u);
    EXPECT_EQ(m.get_uv_map_name(0), CoreString("uv"));
    EXPECT_FALSE(m.is_animated());
    // The geometry's bounds are widened from float to double, which is exact, so equality needs no
    // tolerance.
    EXPECT_EQ(m.get_bbox().max.x, double(b.built.g().get_bbox().max.x));
    // Every quad of a subdivided polygon names that polygon.
    const auto* topology = Probe::subdivision(b.built.base);
    // An assertion rather than an expectation, because the loop below dereferences the topology.
    ASSERT_NE(topology, nullptr);
    for (unsigned int q = 0; q < m.get_primitive_count(); ++q)
        EXPECT_EQ(m.get_primitive_polygon_id(q), topology->m_quad_polygons[q]) << q;

    // Without a subdivision step there is no quad-to-polygon table, and each quad is its own
    // polygon.
    Bound quads(wave_grid(), 0);
    for (unsigned int q = 0; q < quads.mesh.get_primitive_count(); ++q)
        EXPECT_EQ(quads.mesh.get_primitive_polygon_id(q), q);

    // Copies share the pieces.
    SdsMesh copy(m);
    EXPECT_EQ(copy.get_base_mesh(), m.get_base_mesh());
    // The caller owns the returned copy, so the unique_ptr deletes it through the base class.
    std::unique_ptr<GeometryObject> other(m.get_copy());
    EXPECT_EQ(other->get_primitive_count(), m.get_primitive_count());
    SdsMesh assigned;
    assigned = m;
    // Assigning onto a default mesh must bring the level factors along with the bindings, or the
    // copy would sample at another resolution.
    EXPECT_EQ(SdsMeshProbe::scale(assigned), SdsMeshProbe::scale(m));
    EXPECT_EQ(&assigned.get_class_info(), &SdsMesh::class_info());
    EXPECT_EQ(SdsMesh::class_info().get_base(), &GeometryObject::class_info());
}

// Flags 0x40: edge 2 visible, no crease; 0x04 the other way round.
TEST(SdsMesh, EdgeFlags)
{
    Bound b(wave_grid(), 0);
    // This reference edits the base mesh after binding; the queries below must see each change, so
    // the mesh may not keep flags of its own.
    CoreArray<unsigned char>& flags = Probe::edge_flags(b.built.base);
    flags[0] = 0x40;
    EXPECT_TRUE(b.mesh.is_primitive_edge_visible(0, 2));
    EXPECT_FALSE(b.mesh.is_primitive_edge_crease(0, 2));
    flags[0] = 0x04;
    EXPECT_FALSE(b.mesh.is_primitive_edge_visible(0, 2));
    EXPECT_TRUE(b.mesh.is_primitive_edge_crease(0, 2));
    // With every bit set, a false answer for edge 4 can only come from the range check on the edge
    // number. Shifting without that check would read a bit that belongs to another edge.
    flags[0] = 0xFF;
    EXPECT_FALSE(b.mesh.is_primitive_edge_visible(0, 4));
    EXPECT_FALSE(b.mesh.is_primitive_edge_crease(0, 4));
}

// Point gathering marks the quad's vertices that the marks cover; modes
// outside 0..3 do nothing.
TEST(SdsMesh, FrustumGatherModes)
{
    Bound b(wave_grid(), 0);
    PatchShader shader;
    const unsigned int* quad = b.built.base.get_quad_indices(5);
    struct Case {
        int mode;
        unsigned int mark_count;
        unsigned int marked;
    };
    // Quad 5 has vertices 6, 7, 12, 11: marks for 12 points cover three.
    ASSERT_EQ(quad[2], 12u);
    // Modes 2 and 3 gather points, while 4 and -1 fall outside the known modes and must leave the
    // marks alone. In the last row vertices 6, 7 and 11 fit into 12 marks and vertex 12 is
    // skipped, which gives 3.
    const std::vector<Case> cases = {{2, 25, 4}, {3, 25, 4}, {4, 25, 0}, {-1, 25, 0}, {2, 12, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        GeometryFrustumData data;
        data.m_gather_mode = static_cast<GeometryFrustumData::GatherMode>(c.mode);
        GeometryFrustumCtx& ctx = data.get_ctx();
        // The size of the mark array is the bound that gathering must respect, and it starts at
        // zero so that the sum below counts new marks only.
        ctx.m_point_marks = CoreArray<unsigned char>(c.mark_count, 0);
        b.mesh.intersect_primitive(shader.ctx(), 5, ctx);
        unsigned int marked = 0;
        for (unsigned int v = 0; v < c.mark_count; ++v) marked += ctx.m_point_marks[v];
        EXPECT_EQ(marked, c.marked);
        if (c.marked == 4) {
            // The sum is already known to be 4; finding a 1 at each of the quad's four vertices
            // therefore proves that no other vertex was marked.
            for (unsigned int k = 0; k < 4; ++k) EXPECT_EQ(ctx.m_point_marks[quad[k]], 1);
        }
        // Gathering points is separate from counting hits, so the hit count stays at zero even
        // when marks were set.
        EXPECT_EQ(ctx.m_hit_count, 0);
    }
}

// Rays of one context with different times each meet the patch at their
// own time, as rays traced one per context do.
TEST(SdsMesh, RaysOfOneContextKeepTheirTimes)
{
    const Cage cage = wave_grid();
    // One displacement for the whole cage moves the surface rigidly: at time t it lies t higher.
    const std::vector<F3> motion(cage.positions.size(), F3(0.0f, 0.0f, 1.0f));
    PatchShader shader;
    // Level 0 covers the adaptive path and level 2 the fixed one; both have to separate the rays
    // by time.
    for (const unsigned int level : {0u, 2u}) {
        SCOPED_TRACE(level);
        Bound b(cage, level, motion);
        ASSERT_TRUE(b.mesh.is_animated());
        const std::vector<F3> controls = controls_of(b.built.g(), 5);
        const D3 target = point(controls, 0.5f, 0.5f);
        // From 10 above the rest pose the expected distances are about 10, 9.5, 9.5 and 10.25. The
        // repeated 0.5 puts two neighbouring rays at one time, and the negative value covers a
        // time before the rest pose.
        const std::vector<double> times = {0.0, 0.5, 0.5, -0.25};
        std::vector<Ray> rays(times.size(), Ray{target + D3(0.0, 0.0, 10.0), D3(0.0, 0.0, -1.0)});
        PatchBatch all(rays, false);
        all.ctx().m_motion_mode = 1;
        // Times must be set before the intersection call, which poses the patch from them.
        for (unsigned int r = 0; r < times.size(); ++r) all.world[r].set_time(times[r]);
        b.mesh.intersect_primitive(shader.ctx(), 5, all.ctx());
        // The context's ray range must span all four rays again after the call, whatever smaller
        // groups were traced inside it; otherwise the next primitive would miss some of them.
        EXPECT_EQ(all.data.m_first_index, 0);
        EXPECT_EQ(all.data.m_last_index, 3);
        std::vector<double> distances;
        for (unsigned int r = 0; r < times.size(); ++r) {
            // The reference is a fresh context holding this ray alone, so no other ray's time can
            // affect it; its hits are found under index 0.
            PatchBatch one({rays[r]}, false);
            one.ctx().m_motion_mode = 1;
            one.world[0].set_time(times[r]);
            b.mesh.intersect_primitive(shader.ctx(), 5, one.ctx());
            const std::vector<Hit> a = hits_of(all, r), s = hits_of(one, 0);
            ASSERT_EQ(a.size(), s.size()) << r;
            ASSERT_FALSE(a.empty()) << r;
            EXPECT_EQ(a[0].t, s[0].t) << r;
            distances.push_back(a[0].t);
        }
        // The surface moves up with time: later rays hit sooner.
        EXPECT_GT(distances[0], distances[1]);
        EXPECT_LT(distances[0], distances[3]);
    }
}

// Maps over another base mesh are refused; an unbound mesh is empty.
TEST(SdsMesh, ForeignMapsAndUnboundMesh)
{
    Bound b(wave_grid(), 0);
    Bound other(mixed_grid(), 0);
    SdsMesh mesh;
    EXPECT_EQ(mesh.get_primitive_count(), 0u);
    EXPECT_EQ(mesh.get_uv_map_count(), 0u);
    EXPECT_EQ(mesh.get_shading_group_names().get_count(), 0u);
    GeometrySample sample;
    PatchShader shader;
    // Nothing is compared afterwards: the check is that sampling a mesh without geometry returns.
    mesh.compute_fragment_sample(shader.ctx(), fragment(0, 0.5, 0.5), sample);
    // These maps belong to the other cage's base mesh, so their patch numbering does not fit this
    // geometry. The mesh keeps no maps, and the queries below must cope with that.
    mesh.set(b.built.g(), other.maps, 2, nullptr);
    EXPECT_EQ(SdsMeshProbe::maps(mesh), nullptr);
    EXPECT_EQ(mesh.get_uv_map_count(), 0u);
    EXPECT_EQ(mesh.get_color_map_count(), 0u);
    EXPECT_FALSE(mesh.is_primitive_uv_mapped(0, 0));
    // Starting from ones makes the zeros below meaningful: they show that the call wrote its
    // outputs rather than left them untouched.
    D3 uvw(1.0), du(1.0), dv(1.0);
    mesh.compute_fragment_uvw(shader.ctx(), fragment(0, 0.5, 0.5), 0, uvw, du, dv);
    EXPECT_EQ(uvw, D3(0.0, 0.0, 0.0));
    EXPECT_EQ(du, D3(0.0, 0.0, 0.0));
}

// The cell and triangle of a hit at level 2, the diagonal, the far edge,
// and a primitive past the count.
TEST(SdsMeshSampling, CellsAndTriangles)
{
    Bound b(wave_grid(), 2);
    PatchShader shader;
    const std::vector<F3> c = controls_of(b.built.g(), 5);
    // The pair cu, cv is the lower corner of the expected cell, and the weights belong to the
    // listed corners in the same order and add up to 1.
    struct Case {
        const char* name;
        double u, v;
        float cu, cv;
        std::vector<std::pair<float, float>> corners;  // (du, dv) offsets of the weighted corners
        std::vector<double> weights;
    };
    // Level 2 has four cells a side. For (0.6, 0.3) the scaled position is (2.4, 1.2): cell (2, 1)
    // starts at (0.5, 0.25), with 0.4 and 0.2 left inside it. As 0.4 > 0.2, the triangle is the
    // one through (0.25, 0), with weights 1 - 0.4, 0.4 - 0.2 and 0.2. At u = 1 the scaled value 4
    // must be held to cell 3 with a remainder of 1, or the lookup would leave the patch.
    const std::vector<Case> cases = {
        {"(0.6, 0.3)", 0.6, 0.3, 0.5f, 0.25f, {{0, 0}, {0.25f, 0}, {0.25f, 0.25f}}, {0.6, 0.2, 0.2}},
        {"diagonal", 0.6, 0.35, 0.5f, 0.25f, {{0, 0}, {0.25f, 0.25f}}, {0.6, 0.4}},
        {"far edge u = 1", 1.0, 0.3, 0.75f, 0.25f, {{0.25f, 0}, {0.25f, 0.25f}}, {0.8, 0.2}},
        {"far corner", 1.0, 1.0, 0.75f, 0.75f, {{0.25f, 0.25f}}, {1.0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GeometrySample sample;
        b.mesh.compute_fragment_sample(shader.ctx(), fragment(5, k.u, k.v), sample);
        D3 expected(0.0, 0.0, 0.0);
        for (size_t i = 0; i < k.corners.size(); ++i)
            expected = expected + point(c, k.cu + k.corners[i].first, k.cv + k.corners[i].second) * k.weights[i];
        expect_near(sample.get_geometric_position(), expected, 1e-5);
        // The smoothed position comes from the curved patch, while the geometric one above lies on
        // the flat triangle; the two agree only where the triangle touches the patch.
        expect_near(sample.get_smoothed_position(), point(c, float(k.u), float(k.v)), 1e-5);
        EXPECT_EQ(sample.get_geometric_position_dt(), sample.get_geometric_position());
    }
    // The first triangle's derivatives at (0.6, 0.3).
    GeometrySample sample;
    b.mesh.compute_fragment_sample(shader.ctx(), fragment(5, 0.6, 0.3), sample);
    // The edge between these corners spans 0.25 in u, so dividing by that width is multiplying by
    // 4. The next check does the same in v along the triangle's other axis-parallel edge.
    expect_near(sample.get_geometric_dpdu(), (point(c, 0.75f, 0.25f) - point(c, 0.5f, 0.25f)) * 4.0, 1e-5);
    expect_near(sample.get_geometric_dpdv(), (point(c, 0.75f, 0.5f) - point(c, 0.75f, 0.25f)) * 4.0, 1e-5);

    GeometrySample cleared;
    // The primitive count is the first index out of range, so this catches a bound check that is
    // off by one.
    b.mesh.compute_fragment_sample(shader.ctx(), fragment(b.mesh.get_primitive_count(), 0.5, 0.5), cleared);
    EXPECT_EQ(cleared.get_geometric_position(), D3(0.0, 0.0, 0.0));
}

// Times at the thresholds: a time of 1e-8 is the rest pose, a time delta
// of 1e-8 moves nothing, a larger one moves the end position.
TEST(SdsMeshSampling, TimeThresholds)
{
    const Cage cage = wave_grid();
    const std::vector<F3> motion(cage.positions.size(), F3(0.0f, 0.0f, 1.0f));
    // Both meshes share cage and level and differ only in having motion, which separates the
    // effect of the time delta from that of the vectors.
    Bound moving(cage, 2, motion), still(cage, 2);
    PatchShader shader;
    GeometrySample rest, at_threshold, moved, no_delta, delta, still_delta;
    moving.mesh.compute_fragment_sample(shader.ctx(), fragment(5, 0.6, 0.3), rest);
    moving.mesh.compute_fragment_sample(shader.ctx(), fragment(5, 0.6, 0.3, 1e-8), at_threshold);
    moving.mesh.compute_fragment_sample(shader.ctx(), fragment(5, 0.6, 0.3, 0.5), moved);
    // Exact equality shows that a time at the threshold takes the rest pose itself instead of
    // adding a tiny displacement.
    EXPECT_EQ(at_threshold.get_geometric_position(), rest.get_geometric_position());
    EXPECT_NEAR(moved.get_geometric_position().z - rest.get_geometric_position().z, 0.5, 1e-5);
    // The last argument is the time delta; the time before it stays 0, so only the end position
    // could move.
    moving.mesh.compute_fragment_sample(shader.ctx(), fragment(5, 0.6, 0.3, 0.0, 1e-8), no_delta);
    EXPECT_EQ(no_delta.get_geometric_position_dt(), no_delta.get_geometric_position());
    moving.mesh.compute_fragment_sample(shader.ctx(), fragment(5, 0.6, 0.3, 0.0, 0.25), delta);
    EXPECT_NEAR(delta.get_geometric_position_dt().z - delta.get_geometric_position().z, 0.25, 1e-5);
    // The delta is well above the threshold here, but without motion vectors the end position must
    // still equal the start.
    still.mesh.compute_fragment_sample(shader.ctx(), fragment(5, 0.6, 0.3, 0.0, 0.25), still_delta);
    EXPECT_EQ(still_delta.get_geometric_position_dt(), still_delta.get_geometric_position());
}

// The uvw of a hit on a cell's diagonal is the same from either triangle;
// off the diagonal it is the triangle's interpolation of the uv corners.
TEST(SdsMeshSampling, UvwOnTriangles)
{
    Bound b(wave_grid(), 2);
    PatchShader shader;
    std::vector<F3> c(16);
    // These are the control points of the uv patch, not of the surface, so the expected values
    // below are worked out in uv space.
    b.maps.get_bezier_controls(5, 0, c.data());
    D3 uvw, du, dv;
    b.mesh.compute_fragment_uvw(shader.ctx(), fragment(5, 0.6, 0.3), 0, uvw, du, dv);
    const D3 p00 = point(c, 0.5f, 0.25f), p10 = point(c, 0.75f, 0.25f), p11 = point(c, 0.75f, 0.5f);
    // The weights are those of the surface hit at (0.6, 0.3): uvw must use the same cell and
    // triangle as the position, or textures would slide against the facets.
    expect_near(uvw, p00 * 0.6 + p10 * 0.2 + p11 * 0.2, 1e-6);
    expect_near(du, (p10 - p00) * 4.0, 1e-5);
    expect_near(dv, (p11 - p10) * 4.0, 1e-5);

    // Just either side of the diagonal u' = v' = 0.4.
    D3 below, above;
    // Nudging u by 1e-7 lands in one triangle and nudging v in the other. Only the uvw is
    // compared, since the derivatives are constant on each triangle and may jump across the
    // diagonal.
    b.mesh.compute_fragment_uvw(shader.ctx(), fragment(5, 0.6 + 1e-7, 0.35), 0, below, du, dv);
    b.mesh.compute_fragment_uvw(shader.ctx(), fragment(5, 0.6, 0.35 + 1e-7), 0, above, du, dv);
    expect_near(below, above, 1e-6);
    expect_near(below, p00 * 0.6 + p11 * 0.4, 1e-6);
    // An unknown map gives zeros.
    b.mesh.compute_fragment_uvw(shader.ctx(), fragment(5, 0.6, 0.3), 7, uvw, du, dv);
    // The variable still held the result of the first lookup, so zeros show that the call cleared
    // it.
    EXPECT_EQ(uvw, D3(0.0, 0.0, 0.0));
}

// Level 0 samples as the geometry and the maps do.
TEST(SdsMeshSampling, AdaptiveForwards)
{
    Bound b(wave_grid(), 0);
    PatchShader shader;
    GeometrySample ours, theirs;
    b.mesh.compute_fragment_sample(shader.ctx(), fragment(5, 0.6, 0.3), ours);
    b.built.g().compute_fragment_sample(shader.ctx(), fragment(5, 0.6, 0.3), theirs);
    // Level 0 has no facets of its own, so its results must be identical to the geometry's, not
    // merely close.
    EXPECT_EQ(ours.get_geometric_position(), theirs.get_geometric_position());
    EXPECT_EQ(ours.get_smoothed_normal(), theirs.get_smoothed_normal());
    D3 a, da, dva, m, dm, dvm;
    b.mesh.compute_fragment_uvw(shader.ctx(), fragment(5, 0.6, 0.3), 0, a, da, dva);
    b.maps.compute_fragment_uvw(shader.ctx(), fragment(5, 0.6, 0.3), 0, m, dm, dvm);
    EXPECT_EQ(a, m);
    EXPECT_EQ(da, dm);
}

// Rays aimed at the centroids of the leaf triangles of a level-2 mesh over
// a bumpy cage hit those triangles; the sample lies on the triangle and its
// smoothed normal is the patch's own at the hit.
TEST(SdsMeshSampling, CentroidRaysLandOnTheirTriangles)
{
    std::mt19937 rng(67);
    const Cage cage = sds_cages::grid_cage(rng, 4, 4);
    Bound b(cage, 2);
    PatchShader shader;
    // The cage has triangles: the base is one step finer, two cells a side.
    const float h = SdsMeshProbe::step(b.mesh);
    // Level 2 less the base's own step leaves scale 2 and step 0.5: four cells and eight triangles
    // per patch.
    const unsigned int side = unsigned(SdsMeshProbe::scale(b.mesh));
    unsigned int checked = 0;
    for (unsigned int patch = 0; patch < b.mesh.get_primitive_count(); patch += 5) {
        const std::vector<F3> c = controls_of(b.built.g(), patch);
        for (unsigned int cell = 0; cell < side * side; ++cell) {
            // Cells are numbered along u first: with two a side, cell 3 starts at (0.5, 0.5).
            const float cu = float(cell % side) * h, cv = float(cell / side) * h;
            for (const bool first : {true, false}) {
                const D3 p00 = point(c, cu, cv), p11 = point(c, cu + h, cv + h);
                const D3 p = first ? point(c, cu + h, cv) : point(c, cu, cv + h);
                const D3 centroid = (p00 + p + p11) * (1.0 / 3.0);
                // Both triangles take the edge to p11 second, but their middle corners lie on
                // opposite sides of the diagonal, so the second cross product points the other
                // way. The sign turns it back to the side of the first.
                const D3 normal = (p - p00).cross(p11 - p00) * (first ? 1.0 : -1.0);
                const D3 n = normal * (1.0 / std::sqrt(normal.dot(normal)));
                // The ray starts 2 units out along the facet's normal and runs straight back, so
                // it crosses the triangle's plane exactly at the centroid.
                PatchBatch batch({{centroid + n * 2.0, n * -1.0}}, false);
                b.mesh.intersect_primitive(shader.ctx(), patch, batch.ctx());
                const std::vector<Hit> hits = batch.hits_of(0);
                ASSERT_FALSE(hits.empty()) << patch << " " << cell;
                GeometrySample ours, patch_sample;
                b.mesh.compute_fragment_sample(shader.ctx(), fragment(patch, hits[0].u, hits[0].v), ours);
                // Sampling the geometry at the hit's own u and v gives the patch's normal there,
                // which the fixed-level sample must reproduce although its position is on the
                // facet.
                b.built.g().compute_fragment_sample(shader.ctx(), fragment(patch, hits[0].u, hits[0].v), patch_sample);
                expect_near(ours.get_geometric_position(), centroid, 1e-5);
                D3 a = ours.get_smoothed_normal(), e = patch_sample.get_smoothed_normal();
                // Both normals are scaled to unit length first, so the comparison is about
                // direction and not about length.
                a = a * (1.0 / std::sqrt(a.dot(a)));
                e = e * (1.0 / std::sqrt(e.dot(e)));
                expect_near(a, e, 1e-5);
                ++checked;
            }
        }
    }
    // With eight triangles per patch this needs at least three patches, so the test cannot pass on
    // loops that barely ran.
    EXPECT_GT(checked, 20u);
}
