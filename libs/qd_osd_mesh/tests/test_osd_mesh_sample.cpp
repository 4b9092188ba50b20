// The surface at hits on the refined quads: corners, the diagonal and the
// frame of each half, the smoothed position (flat for geometric normals, a
// corner without a normal adding nothing), times and time deltas, point
// samples, uvw, colours and edge uvw, boxes at a time and area estimates.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "../../qd_polymesh/tests/poly_ray_fixture.h"
#include "../../qd_polymesh/tests/poly_sample_fixture.h"
#include "osd_fixture.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_sample.h"
#include "qd_math/ruzuz_matrix.h"

namespace {

using namespace osd_fixture;
typedef RUzuzVec3<double> D3;
typedef RUzuzVec4<unsigned char> C4;
const CtxEval NO_SHADER;
constexpr unsigned int X = 0xFFFFFFFFu;

D3 wide(const F3& p) { return D3(p.x, p.y, p.z); }

void expect_near(const D3& a, const D3& b, const double& tolerance = 1e-6)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

struct Quads {
    std::vector<F3> positions, velocities;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> groups;  // 0 for every quad when empty
    std::vector<GeometryUvMap> uv_maps;
    std::vector<GeometryColorMap> color_maps;
};

void set(OsdMesh& mesh, const Quads& q)
{
    const uint32_t n = uint32_t(q.indices.size() / 4);
    const std::vector<uint32_t> counts(n, 4);
    const std::vector<uint32_t> groups = q.groups.empty() ? std::vector<uint32_t>(n, 0) : q.groups;
    const CoreArray<CoreString> names{CoreString("a"), CoreString("b")};
    mesh.set(array(q.positions), array(q.velocities), array(q.indices), array(counts), array(groups), names,
             array(q.uv_maps), array(q.color_maps), 1, nullptr, nullptr, nullptr);
    ASSERT_EQ(mesh.get_primitive_count(), n);
}

// One quad of four distinct, not coplanar corners.
Quads skew_quad()
{
    Quads q;
    q.positions = {F3(0, 0, 0), F3(2, 0, 0.5f), F3(2, 3, 0), F3(0, 3, 1)};
    q.indices = {0, 1, 2, 3};
    return q;
}

using sample_fixture::fragment;
using sample_fixture::sample_of;

TEST(OsdMeshSample, CornersDiagonalAndTheFrameOfEachHalf)
{
    OsdMesh mesh;
    set(mesh, skew_quad());
    const GeometryPointCloud& cloud = *mesh.get_point_cloud();
    D3 p[4], n[4];
    for (unsigned int k = 0; k < 4; ++k) {
        p[k] = wide(cloud.get_position(k));
        n[k] = wide(cloud.get_normal(k));
    }
    const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (unsigned int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const GeometrySample s = sample_of(mesh, fragment(0, corners[k][0], corners[k][1]));
        expect_near(s.get_geometric_position(), p[k]);
        expect_near(s.get_smoothed_position(), p[k]);  // a corner lies in its own tangent plane
        expect_near(s.get_smoothed_normal(), n[k]);
    }
    // The diagonal is read on the half (0, 2, 3), where both halves meet.
    const GeometrySample diagonal = sample_of(mesh, fragment(0, 0.4, 0.4));
    expect_near(diagonal.get_geometric_position(), p[0] * 0.6 + p[2] * 0.4);
    expect_near(diagonal.get_geometric_dpdu(), p[2] - p[3]);
    expect_near(diagonal.get_geometric_dpdv(), p[3] - p[0]);
    // The half (0, 1, 2) below it.
    const GeometrySample lower = sample_of(mesh, fragment(0, 0.7, 0.2));
    expect_near(lower.get_geometric_position(), p[0] * 0.3 + p[1] * 0.5 + p[2] * 0.2);
    expect_near(lower.get_geometric_dpdu(), p[1] - p[0]);
    expect_near(lower.get_geometric_dpdv(), p[2] - p[1]);
    expect_near(lower.get_smoothed_normal(), n[0] * 0.3 + n[1] * 0.5 + n[2] * 0.2);
    expect_near(lower.get_smoothed_dndu(), n[1] - n[0]);
    expect_near(lower.get_smoothed_dndv(), n[2] - n[1]);
    expect_near(lower.get_geometric_dndu(), D3(0.0));
    const D3 normal = (p[1] - p[0]).cross(p[2] - p[1]);
    expect_near(lower.get_geometric_normal(), normal, 1e-5);  // dP/du x dP/dv
}

TEST(OsdMeshSample, SmoothedPositionIsFlatForGeometricNormalsAndSkipsZeroNormals)
{
    // A planar quad: every corner normal is the plane's.
    Quads flat;
    flat.positions = {F3(0, 0, 1), F3(2, 0, 1), F3(2, 1, 1), F3(0, 1, 1)};
    flat.indices = {0, 1, 2, 3};
    OsdMesh plane;
    set(plane, flat);
    for (const auto& [u, v] : {std::pair<double, double>{0.3, 0.8}, {0.9, 0.1}}) {
        const GeometrySample s = sample_of(plane, fragment(0, u, v));
        expect_near(s.get_smoothed_position(), s.get_geometric_position());
    }

    // On the skew quad corner 2's normal is made zero: its term drops out.
    OsdMesh mesh;
    set(mesh, skew_quad());
    GeometryPointCloud shared(*mesh.get_point_cloud());  // shares the mesh's records
    shared.set_normal(F3(0.0f), 2);
    const double u = 0.7, v = 0.2;  // the half (0, 1, 2), weights 0.3, 0.5, 0.2
    const GeometrySample s = sample_of(mesh, fragment(0, u, v));
    const D3 flat_point = s.get_geometric_position();
    D3 expected = flat_point;
    const double w[2] = {0.3, 0.5};
    for (unsigned int k = 0; k < 2; ++k) {
        const D3 p = wide(shared.get_position(k)), n = wide(shared.get_normal(k));
        expected = expected + n * (w[k] * (p - flat_point).dot(n) / n.dot(n));
    }
    EXPECT_FALSE(std::isnan(s.get_smoothed_position().x));
    expect_near(s.get_smoothed_position(), expected, 1e-5);
    EXPECT_GT(std::fabs(s.get_smoothed_position().z - flat_point.z), 1e-3);  // the others still pull
}

TEST(OsdMeshSample, TimesTimeDeltasAndPointSamples)
{
    Quads q = skew_quad();
    q.velocities.assign(4, F3(0, 0, 1));
    OsdMesh moving;
    set(moving, q);
    OsdMesh still;
    set(still, skew_quad());
    const double z = 0.3 * 0.0 + 0.5 * 0.5 + 0.2 * 0.0;  // at rest on the half (0, 1, 2)
    struct Case {
        const char* name;
        const OsdMesh* mesh;
        double time, dt;
        double z, z_dt;
        bool motion;
    } cases[] = {
        {"a time of 1e-9 uses the rest positions", &moving, 1e-9, 0.0, z, 0.0, false},
        {"a time of 1e-8 too", &moving, 1e-8, 0.0, z, 0.0, false},
        {"then the time delta alone is the later time", &moving, 1e-9, 0.5, z, z + 0.5, true},
        {"a time moves the surface", &moving, 2.0, 0.0, z + 2.0, 0.0, false},
        {"a time delta of 1e-8 sets no end", &moving, 2.0, 1e-8, z + 2.0, 0.0, false},
        {"the end at the time plus its delta", &moving, 2.0, 0.5, z + 2.0, z + 2.5, true},
        {"a still mesh never moves", &still, 2.0, 0.5, z, 0.0, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const GeometrySample s = sample_of(*row.mesh, fragment(0, 0.7, 0.2, row.time, row.dt));
        EXPECT_NEAR(s.get_geometric_position().z, row.z, 1e-6);
        EXPECT_EQ(s.has_motion(), row.motion);
        if (row.motion) {
            EXPECT_NEAR(s.get_geometric_position_dt().z, row.z_dt, 1e-6);
        }
    }

    // A primitive id past the count is a hit on the point of the vertex id.
    const GeometrySample point = sample_of(moving, fragment(5, 0.5, 0.5, 2.0, 0.5, 3));
    expect_near(point.get_geometric_position(), D3(0, 3, 3));
    expect_near(point.get_geometric_position_dt(), D3(0, 3, 3.5));
    EXPECT_TRUE(point.has_normal());
    expect_near(point.get_geometric_normal(), wide(moving.get_point_cloud()->get_normal(3)));
    for (const unsigned int vertex : {4u, X}) {
        const GeometrySample none = sample_of(moving, fragment(X, 0.5, 0.5, 0.0, 0.0, vertex));
        EXPECT_EQ(none.get_flags(), 0u);
        expect_near(none.get_geometric_position(), D3(0.0));
    }
}

TEST(OsdMeshSample, UvwColoursAndEdgesWithMissingEntries)
{
    Quads q;
    q.positions = {F3(0, 0, 0), F3(1, 0, 0), F3(1, 1, 0), F3(0, 1, 0), F3(2, 0, 0), F3(2, 1, 0)};
    q.indices = {0, 1, 2, 3, 1, 4, 5, 2};
    q.uv_maps = {uv_map("uv", {F3(0, 0, 0), F3(2, 0, 0), F3(2, 4, 0), F3(0, 4, 0), F3(4, 0, 1)},
                        {0, 1, 2, 3, 1, 4, 9, 2})};  // corner 2 of quad 1 names no value
    q.color_maps = {color_map("colour", {C4(255, 128, 0, 255), C4(0, 0, 255, 0)}, {0, 0, 0, 0, 1, 1, X, 1})};
    OsdMesh mesh;
    set(mesh, q);
    const double uv_tolerance = 1e-3;  // the uvs are stored compressed
    D3 uvw, du, dv;
    mesh.compute_fragment_uvw(NO_SHADER, fragment(0, 0.25, 0.75), 0, uvw, du, dv);
    expect_near(uvw, D3(0.5, 3, 0), uv_tolerance);
    expect_near(du, D3(2, 0, 0), uv_tolerance);
    expect_near(dv, D3(0, 4, 0), uv_tolerance);
    // The corner without a value reads zero: at (0.5, 0.25) the half (0, 1, 2)
    // weighs corners 1 and 2 of quad 1 with 0.25 each.
    mesh.compute_fragment_uvw(NO_SHADER, fragment(1, 0.5, 0.25), 0, uvw, du, dv);
    expect_near(uvw, D3(2, 0, 0) * 0.5 + D3(4, 0, 1) * 0.25, uv_tolerance);
    expect_near(dv, D3(0.0) - D3(4, 0, 1), uv_tolerance);
    EXPECT_TRUE(mesh.is_primitive_uv_mapped(0, 0));
    EXPECT_FALSE(mesh.is_primitive_uv_mapped(1, 0));
    EXPECT_FALSE(mesh.is_primitive_uv_mapped(0, 1));
    EXPECT_FALSE(mesh.is_primitive_uv_mapped(2, 0));
    // An unknown map or primitive gives zero.
    for (const auto& [primitive, map] : {std::pair<unsigned int, unsigned int>{0, 1}, {2, 0}, {X, 0}}) {
        mesh.compute_fragment_uvw(NO_SHADER, fragment(primitive, 0.5, 0.5), map, uvw, du, dv);
        expect_near(uvw, D3(0.0), 0.0);
        expect_near(du, D3(0.0), 0.0);
        RUzuzVec4<float> c(1.0f, 1.0f, 1.0f, 1.0f);
        mesh.compute_fragment_color(NO_SHADER, fragment(primitive, 0.5, 0.5), map, c);
        EXPECT_EQ(c.x + c.y + c.z + c.w, 0.0f);
        D3 e(1.0);
        mesh.compute_edge_uvw(NO_SHADER, primitive, 0, map, 0.5, e);
        expect_near(e, D3(0.0), 0.0);
    }

    RUzuzVec4<float> c;
    mesh.compute_fragment_color(NO_SHADER, fragment(0, 0.3, 0.6), 0, c);
    EXPECT_FLOAT_EQ(c.x, 1.0f);
    EXPECT_FLOAT_EQ(c.y, 128.0f * 0.003921569f);
    EXPECT_FLOAT_EQ(c.z, 0.0f);
    EXPECT_FLOAT_EQ(c.w, 1.0f);
    mesh.compute_fragment_color(NO_SHADER, fragment(1, 1.0, 1.0), 0, c);  // the corner without a colour
    EXPECT_EQ(c.z, 0.0f);
    mesh.compute_fragment_color(NO_SHADER, fragment(1, 0.5, 0.25), 0, c);
    EXPECT_FLOAT_EQ(c.z, 0.75f);  // weights 0.5 and 0.25 of colour 1, the last corner none

    D3 a, b;
    mesh.compute_edge_uvw(NO_SHADER, 0, 1, 0, 0.25, a);
    mesh.compute_edge_uvw(NO_SHADER, 0, 5, 0, 0.25, b);  // the edge taken modulo 4
    expect_near(a, D3(2, 1, 0), uv_tolerance);
    expect_near(a, b, 0.0);
    mesh.compute_edge_uvw(NO_SHADER, 1, 1, 0, 0.25, a);  // from (4, 0, 1) toward the missing value
    expect_near(a, D3(3, 0, 0.75), uv_tolerance);
    mesh.compute_edge_uvw(NO_SHADER, 0, 3, 0, 1.0, a);  // edge 3 ends at corner 0
    expect_near(a, D3(0.0), uv_tolerance);
}

TEST(OsdMeshSample, BoxesAtATime)
{
    Quads q = skew_quad();
    q.positions.push_back(F3(5, 5, 5));  // a vertex of the second quad
    q.indices.insert(q.indices.end(), {1, 4, 2, 2});
    q.groups = {0, 1};
    q.velocities.assign(5, F3(1, 0, 0));
    OsdMesh mesh;
    set(mesh, q);
    const RUzuzBbox3<double> rest = mesh.get_bbox();
    for (const double time : {0.0, 1e-9, 1e-8}) {
        const RUzuzBbox3<double> box = mesh.get_bbox_at(NO_SHADER, time);
        expect_near(box.min, rest.min, 0.0);
        expect_near(box.max, rest.max, 0.0);
    }
    const RUzuzBbox3<double> later = mesh.get_bbox_at(NO_SHADER, 2.0);
    expect_near(later.min, rest.min + D3(2, 0, 0), 0.0);
    expect_near(later.max, rest.max + D3(2, 0, 0), 0.0);

    RUzuzBbox3<double> box;
    mesh.compute_primitive_bbox(NO_SHADER, 0, box);
    expect_near(box.min, D3(0, 0, 0), 0.0);
    expect_near(box.max, D3(2, 3, 1), 0.0);
    mesh.compute_primitive_bbox_at(NO_SHADER, 0, 1e-9, box);  // no threshold on the time here
    expect_near(box.min, D3(1e-9, 0, 0), 1e-15);
    mesh.compute_primitive_bbox_at(NO_SHADER, 1, -1.0, box);
    expect_near(box.min, D3(1, 0, 0), 0.0);
    expect_near(box.max, D3(4, 5, 5), 0.0);

    const D3 empty_min(FLT_MAX, FLT_MAX, FLT_MAX), empty_max(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const unsigned int primitive : {2u, X}) {
        mesh.compute_primitive_bbox(NO_SHADER, primitive, box);
        expect_near(box.min, empty_min, 0.0);
        mesh.compute_primitive_bbox_at(NO_SHADER, primitive, 1.0, box);
        expect_near(box.max, empty_max, 0.0);
    }
    expect_near(mesh.get_shading_group_bbox(1).max, D3(5, 5, 5), 0.0);
    expect_near(mesh.get_shading_group_bbox(2).min, empty_min, 0.0);

    // Positions that are not finite at the time leave the empty box.
    Quads wild = skew_quad();
    wild.velocities.assign(4, F3(INFINITY, 0, 0));
    OsdMesh running;
    set(running, wild);
    const RUzuzBbox3<double> gone = running.get_bbox_at(NO_SHADER, 1.0);
    expect_near(gone.min, empty_min, 0.0);
    expect_near(gone.max, empty_max, 0.0);
}

TEST(OsdMeshSample, AreaEstimates)
{
    // A 3 x 2 grid of unit quads in the xy plane and a tilted quad in group 1.
    Cage cage = grid(3, 2);
    Quads q;
    q.positions = cage.positions;
    q.indices = cage.indices;
    q.groups.assign(6, 0);
    const uint32_t first = uint32_t(q.positions.size());
    for (const F3& p : {F3(0, 0, 1), F3(2, 0, 1), F3(2, 1, 2), F3(0, 1, 2)}) q.positions.push_back(p);
    q.indices.insert(q.indices.end(), {first, first + 1, first + 2, first + 3});
    q.groups.push_back(1);
    OsdMesh mesh;
    set(mesh, q);
    const RUzuzMatrix4x4<double> identity;  // the default
    const double tilted = 2.0 * std::sqrt(2.0);
    EXPECT_NEAR(mesh.estimate_shading_group_area(NO_SHADER, 0, identity), 6.0, 1e-6);
    EXPECT_NEAR(mesh.estimate_shading_group_area(NO_SHADER, 1, identity), tilted, 1e-5);
    EXPECT_NEAR(mesh.estimate_area(NO_SHADER, identity), 6.0 + tilted, 1e-5);
    EXPECT_EQ(mesh.estimate_shading_group_area(NO_SHADER, 2, identity), 0.0);
    EXPECT_EQ(mesh.estimate_primitive_area(NO_SHADER, 7, identity), 0.0);

    // Scales of 2, 3 and 4 (and a mirror): the flat group grows by 2 x 3.
    RUzuzMatrix4x4<double> scale;
    scale.m[0][0] = -2.0;
    scale.m[1][1] = 3.0;
    scale.m[2][2] = 4.0;
    scale.m[0][3] = 7.0;
    EXPECT_NEAR(mesh.estimate_shading_group_area(NO_SHADER, 0, scale), 36.0, 1e-5);

    // A primitive's area under a random transform, from the corners
    // transformed in double (their differences are exact in float).
    std::mt19937 random(105);
    std::uniform_real_distribution<double> unit(-2.0, 2.0);
    for (unsigned int round = 0; round < 20; ++round) {
        RUzuzMatrix4x4<double> m;
        for (unsigned int r = 0; r < 4; ++r)
            for (unsigned int c = 0; c < 4; ++c) m.m[r][c] = r == 3 ? (c == 3 ? 1.0 : 0.0) : unit(random);
        auto at = [&](const unsigned int& k) {
            const F3& p = q.positions[q.indices[4 * 6 + k]];
            return D3(m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
                      m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
                      m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]);
        };
        const D3 a = (at(1) - at(0)).cross(at(2) - at(0)), b = (at(2) - at(0)).cross(at(3) - at(0));
        const double expected = 0.5 * (std::sqrt(a.dot(a)) + std::sqrt(b.dot(b)));
        EXPECT_NEAR(mesh.estimate_primitive_area(NO_SHADER, 6, m), expected, 1e-12 * expected);
    }
}

// Hits of the intersection sampled back: the sample lies where the ray met
// the surface, on either half and with either kernel.
TEST(OsdMeshSample, HitsOfTheIntersectionSampleBackToTheRayPoint)
{
    Records records(cube());
    OsdMesh mesh;
    records.refine(mesh, 2);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (const unsigned int kernel : {1u, 0u}) {
        poly_fixture::RayBatch batch(kernel, true, 0.0);
        for (unsigned int r = 0; r < 200; ++r) batch.add(D3(0.5, 0.5, 0.5), D3(unit(random), unit(random), unit(random)));
        GeometryRaytraceCtx& ctx = batch.ctx();
        for (unsigned int p = 0; p < mesh.get_primitive_count(); ++p) mesh.intersect_primitive(NO_SHADER, p, ctx);
        ASSERT_GE(batch.recorder.hits.size(), 200u);
        for (const poly_fixture::RecordedHit& h : batch.recorder.hits) {
            const GeometrySample s = sample_of(mesh, fragment(h.primitive, h.u, h.v));
            const D3 point = batch.world[h.ray].get_origin() + batch.world[h.ray].get_direction() * h.t;
            expect_near(s.get_geometric_position(), point, 1e-5);
        }
    }
}

} // namespace
