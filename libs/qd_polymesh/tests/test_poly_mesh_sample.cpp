// Samples of hits on polygon meshes and smoothed meshes: corners and
// weights of triangles and quad halves, derivatives, the smoothed position,
// point samples, times and time deltas, uvw, colours, edge uvw and stored
// time samples.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "poly_mesh_fixture.h"
#include "poly_sample_fixture.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_sample.h"
#include "qd_polymesh/poly_helpers.h"
#include "qd_polymesh/poly_mesh_smoothed.h"

namespace {

using namespace poly_fixture;

typedef RUzuzVec3<double> D3;
const CtxEval NO_SHADER;
constexpr unsigned int X = 0xFFFFFFFFu;

using sample_fixture::fragment;
using sample_fixture::sample_of;

D3 wide(const F3& p) { return D3(p.x, p.y, p.z); }

void expect_near(const D3& a, const D3& b, const double& tolerance = 1e-6)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// A skew quad, kept as one primitive.
Input skew_quad()
{
    Input input;
    input.positions = {F3(0, 0, 0), F3(2, 0, 0.5f), F3(2.5f, 1.5f, 0), F3(-0.5f, 1, 0.25f)};
    input.indices = {0, 1, 2, 3};
    input.counts = {4};
    input.quad_test = false;
    return input;
}

TEST(PolyMeshSample, QuadCornersAndTheHalfOfTheDiagonal)
{
    const Input input = skew_quad();
    PolyMesh mesh;
    set(mesh, input);
    const std::vector<F3>& p = input.positions;
    struct Case {
        double u, v;
        D3 position;
    } cases[] = {{1, 0, wide(p[1])}, {1, 1, wide(p[2])}, {0, 1, wide(p[3])}, {0, 0, wide(p[0])}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.u + 2 * row.v);
        expect_near(sample_of(mesh, fragment(0, row.u, row.v)).get_geometric_position(), row.position);
    }
    // On the diagonal the upper half (q0, q2, q3) holds the hit.
    const GeometrySample diagonal = sample_of(mesh, fragment(0, 0.5, 0.5));
    expect_near(diagonal.get_geometric_dpdu(), wide(p[2] - p[3]));
    expect_near(diagonal.get_geometric_dpdv(), wide(p[3] - p[0]));
    expect_near(diagonal.get_geometric_position(), wide((p[0] + p[2]) * 0.5f));
    const GeometrySample lower = sample_of(mesh, fragment(0, 0.75, 0.25));
    expect_near(lower.get_geometric_dpdu(), wide(p[1] - p[0]));
    expect_near(lower.get_geometric_dpdv(), wide(p[2] - p[1]));
}

TEST(PolyMeshSample, ATriangleBlendsItsCorners)
{
    Input input;
    input.positions = {F3(0, 0, 0), F3(2, 0, 0), F3(0, 3, 1)};
    input.indices = {0, 1, 2};
    input.counts = {3};
    PolyMesh mesh;
    set(mesh, input);
    const std::vector<F3>& p = input.positions;
    const GeometrySample s = sample_of(mesh, fragment(0, 0.25, 0.5));
    expect_near(s.get_geometric_position(), wide(p[0] * 0.25f + p[1] * 0.25f + p[2] * 0.5f));
    expect_near(s.get_geometric_dpdu(), wide(p[1] - p[0]));
    expect_near(s.get_geometric_dpdv(), wide(p[2] - p[0]));
    expect_near(s.get_geometric_normal(), wide((p[1] - p[0]).cross(p[2] - p[0])));
    expect_near(s.get_geometric_dndu(), D3(0.0));
    // A flat face: the smoothed position is the position, the normal is constant.
    expect_near(s.get_smoothed_position(), s.get_geometric_position());
    expect_near(s.get_smoothed_dndu(), D3(0.0));
    expect_near(s.get_smoothed_dndv(), D3(0.0));
}

TEST(PolyMeshSample, DerivativesAreFiniteDifferencesAndCornersKeepTheirPositions)
{
    std::unique_ptr<PolyMesh> sphere(PolyHelpers::create_poly_sphere(7, 5, D3(1, 2, 3)));
    std::mt19937 random(105);
    std::uniform_real_distribution<double> unit(0.05, 0.95);
    const double h = 1e-3;
    for (unsigned int p = 0; p < sphere->get_primitive_count(); ++p) {
        SCOPED_TRACE(p);
        const bool quad = sphere->get_primitive_edge_count(p) == 4;
        double u = unit(random), v = unit(random);
        if (!quad && u + v > 0.9) {
            u *= 0.4;
            v *= 0.4;
        }
        if (quad && std::fabs(u - v) < 3 * h) v = u * 0.5;
        const GeometrySample s = sample_of(*sphere, fragment(p, u, v));
        const D3 du = (sample_of(*sphere, fragment(p, u + h, v)).get_geometric_position() -
                       sample_of(*sphere, fragment(p, u - h, v)).get_geometric_position()) * (0.5 / h);
        const D3 dv = (sample_of(*sphere, fragment(p, u, v + h)).get_geometric_position() -
                       sample_of(*sphere, fragment(p, u, v - h)).get_geometric_position()) * (0.5 / h);
        expect_near(s.get_geometric_dpdu(), du, 1e-3);
        expect_near(s.get_geometric_dpdv(), dv, 1e-3);
        // At a corner (weight 1) the smoothed position is the corner.
        for (const auto& [cu, cv] : {std::pair{0.0, 0.0}, std::pair{1.0, 0.0}, std::pair{0.0, 1.0}}) {
            const GeometrySample corner = sample_of(*sphere, fragment(p, cu, cv));
            expect_near(corner.get_smoothed_position(), corner.get_geometric_position(), 1e-6);
        }
    }
}

// A flat triangle whose corner normals lean away from its centroid, up
// out of the plane, through an active mesh normal map.
TEST(PolyMeshSample, TiltedCornerNormalsLiftTheSmoothedPosition)
{
    Input input;
    input.positions = {F3(0, 0, 0), F3(1, 0, 0), F3(0, 1, 0)};
    input.indices = {0, 1, 2};
    input.counts = {3};
    GeometryNormalMap tilted;
    tilted.m_name = "tilted";
    const F3 centroid(1.0f / 3, 1.0f / 3, 0);
    tilted.m_values.set_count(3);
    for (unsigned int k = 0; k < 3; ++k) tilted.m_values[k] = (input.positions[k] - centroid) + F3(0, 0, 1);
    input.normal_maps = {tilted};
    PolyMesh mesh;
    set(mesh, input);
    PolyMeshSmoothed smoothed;
    smoothed.set(mesh, 30.0, 0, nullptr);
    ASSERT_FALSE(smoothed.is_smoothed_map_active());
    const GeometrySample middle = sample_of(smoothed, fragment(0, 1.0 / 3, 1.0 / 3));
    EXPECT_GT(middle.get_smoothed_position().z, 0.01);
    EXPECT_NEAR(middle.get_geometric_position().z, 0.0, 1e-7);
    EXPECT_GT(middle.get_smoothed_normal().z, 0.0);
    for (unsigned int k = 0; k < 3; ++k) {
        const GeometrySample corner = sample_of(smoothed, fragment(0, k == 1 ? 1.0 : 0.0, k == 2 ? 1.0 : 0.0));
        expect_near(corner.get_smoothed_position(), wide(input.positions[k]), 1e-6);
    }
}

TEST(PolyMeshSample, ZeroNormalsAddNothingToTheSmoothedPosition)
{
    // A zero-area triangle: its points' normals and its face normal are zero.
    Input input;
    input.positions = {F3(0, 0, 0), F3(1, 0, 0), F3(2, 0, 0)};
    input.indices = {0, 1, 2};
    input.counts = {3};
    PolyMesh mesh;
    set(mesh, input);
    ASSERT_EQ(mesh.get_primitive_count(), 1u);
    PolyMeshSmoothed smoothed;
    smoothed.set(mesh, 30.0, 0, nullptr);
    for (const GeometryObject* object : {static_cast<const GeometryObject*>(&mesh),
                                         static_cast<const GeometryObject*>(&smoothed)}) {
        const GeometrySample s = sample_of(*object, fragment(0, 0.25, 0.25));
        expect_near(s.get_smoothed_position(), s.get_geometric_position());
        EXPECT_FALSE(std::isnan(s.get_smoothed_position().x));
    }
}

TEST(PolyMeshSample, PointSamplesAndClearedSamples)
{
    Input input = grid(1, 1);
    input.velocities.assign(4, F3(1, 0, -2));
    PolyMesh mesh;
    set(mesh, input);
    const GeometrySample point = sample_of(mesh, fragment(7, 0.5, 0.5, 0.0, 0.0, 3));
    expect_near(point.get_geometric_position(), D3(1, 1, 0));
    EXPECT_TRUE(point.has_normal());
    EXPECT_FALSE(point.is_normalized());
    expect_near(point.get_geometric_normal(), wide(mesh.get_point_cloud()->get_normal(3)));
    // At time 2 with velocity V: P + 2 V; the time delta moves the end position.
    const GeometrySample later = sample_of(mesh, fragment(7, 0.5, 0.5, 2.0, 0.5, 3));
    expect_near(later.get_geometric_position(), D3(3, 1, -4));
    expect_near(later.get_geometric_position_dt(), D3(3.5, 1, -5));
    const GeometrySample none = sample_of(mesh, fragment(7, 0.5, 0.5, 0.0, 0.0, 4));
    EXPECT_EQ(none.get_flags(), 0u);
    expect_near(none.get_geometric_position(), D3(0.0));
    PolyMeshSmoothed smoothed;
    smoothed.set(mesh, 30.0, 0, nullptr);
    expect_near(sample_of(smoothed, fragment(7, 0.5, 0.5, 2.0, 0.0, 3)).get_geometric_position(), D3(3, 1, -4));
    // Tiny and negative times move by the velocity too.
    EXPECT_EQ(mesh.get_point_position_at(3, -1e-9, RUzuzTimeSampling()), F3(1, 1, 0) + F3(float(-1e-9), 0, float(2e-9)));
}

TEST(PolyMeshSample, TimesAndTimeDeltasOnSurfaces)
{
    Input input = grid(1, 1);
    input.velocities.assign(4, F3(0, 0, 1));
    PolyMesh moving;
    set(moving, input);
    PolyMesh still;
    set(still, grid(1, 1));
    struct Case {
        const char* name;
        const PolyMesh* mesh;
        double time, dt;
        double z, z_dt;
    } cases[] = {
        {"a tiny time uses the rest positions", &moving, 1e-8, 0.0, 0.0, 0.0},
        {"a time moves the surface", &moving, 2.0, 0.0, 2.0, 2.0},
        {"a tiny time delta leaves the end position", &moving, 2.0, 1e-8, 2.0, 2.0},
        {"a time delta", &moving, 2.0, 0.5, 2.0, 2.5},
        {"at rest the end is at the time delta", &moving, 0.0, 0.5, 0.0, 0.5},
        {"a still mesh never moves", &still, 2.0, 0.5, 0.0, 0.0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const GeometrySample s = sample_of(*row.mesh, fragment(0, 0.3, 0.6, row.time, row.dt));
        EXPECT_NEAR(s.get_geometric_position().z, row.z, 1e-6);
        EXPECT_NEAR(s.get_geometric_position_dt().z, row.z_dt, 1e-6);
    }
}

TEST(PolyMeshSample, UvwColoursAndEdges)
{
    Input input = grid(1, 1);
    input.positions.push_back(F3(2, 0, 0));  // a triangle beside the quad
    input.indices.insert(input.indices.end(), {1, 4, 2});
    input.counts.push_back(3);
    GeometryUvMap uv;
    uv.m_name = "uv";
    uv.m_values = {F3(0, 0, 0), F3(2, 0, 0), F3(2, 4, 0), F3(0, 4, 0), F3(4, 0, 1)};
    uv.m_indices = {0, 1, 2, 3, 1, 4, 9};  // the last corner names no value
    input.uv_maps = {uv};
    GeometryColorMap color;
    color.m_name = "colour";
    color.m_values = {RUzuzVec4<unsigned char>(255, 128, 0, 255)};
    color.m_indices = {0, 0, 0, 0, 0, 0, X};
    input.color_maps = {color};
    PolyMesh mesh;
    mesh.set_uv_map_compression_mode(PolyMesh::COMPRESSION_MODE_NONE);
    set(mesh, input);
    ASSERT_EQ(mesh.get_primitive_count(), 2u);
    D3 uvw, du, dv;
    mesh.compute_fragment_uvw(NO_SHADER, fragment(0, 0.25, 0.75), 0, uvw, du, dv);
    expect_near(uvw, D3(0.5, 3, 0));
    expect_near(du, D3(2, 0, 0));
    expect_near(dv, D3(0, 4, 0));
    // The triangle's third corner has no value: it reads zero.
    mesh.compute_fragment_uvw(NO_SHADER, fragment(1, 0.5, 0.5), 0, uvw, du, dv);
    expect_near(uvw, D3(2, 0, 0.5));
    // An unknown map or primitive gives zero.
    mesh.compute_fragment_uvw(NO_SHADER, fragment(1, 0.5, 0.5), 3, uvw, du, dv);
    expect_near(uvw, D3(0.0));
    mesh.compute_fragment_uvw(NO_SHADER, fragment(9, 0.5, 0.5), 0, uvw, du, dv);
    expect_near(du, D3(0.0));

    RUzuzVec4<float> c;
    mesh.compute_fragment_color(NO_SHADER, fragment(0, 0.3, 0.6), 0, c);
    EXPECT_FLOAT_EQ(c.x, 1.0f);
    EXPECT_FLOAT_EQ(c.y, 0.5019608f);
    EXPECT_FLOAT_EQ(c.z, 0.0f);
    EXPECT_FLOAT_EQ(c.w, 1.0f);
    mesh.compute_fragment_color(NO_SHADER, fragment(1, 0.0, 1.0), 0, c);  // the corner without a colour
    EXPECT_EQ(c.x, 0.0f);
    mesh.compute_fragment_color(NO_SHADER, fragment(0, 0.3, 0.6), 1, c);
    EXPECT_EQ(c.w, 0.0f);

    D3 a, b;
    mesh.compute_edge_uvw(NO_SHADER, 0, 5, 0, 0.5, a);
    mesh.compute_edge_uvw(NO_SHADER, 0, 1, 0, 0.5, b);
    expect_near(a, D3(2, 2, 0));  // the mean of the corners 1 and 2
    expect_near(a, b);
    mesh.compute_edge_uvw(NO_SHADER, 0, 1, 0, 1.5, a);
    expect_near(a, D3(2, 6, 0));  // past the end
    mesh.compute_edge_uvw(NO_SHADER, 1, 4, 0, 0.25, a);
    mesh.compute_edge_uvw(NO_SHADER, 1, 1, 0, 0.25, b);
    expect_near(a, b);
    expect_near(a, D3(3, 0, 0.75));  // from (4, 0, 1) toward the missing value
    // The smoothed mesh forwards them.
    PolyMeshSmoothed smoothed;
    smoothed.set(mesh, 30.0, 0, nullptr);
    smoothed.compute_edge_uvw(NO_SHADER, 0, 5, 0, 0.5, a);
    expect_near(a, D3(2, 2, 0));
}

// Stored positions: sample k is the base grid moved by k in z.
class ShiftedSamples : public GeometryPointCloud::SampleLoader {
public:
    void get_positions(const RUzuzTimeSampling&, const unsigned& sample, RUzuzVec3<float>* positions) override
    {
        for (unsigned int i = 0; i < 4; ++i) positions[i] = F3(float(i % 2), float(i / 2), 3.0f * float(sample));
    }
};

TEST(PolyMeshSample, StoredSamplesSnapNearTheirTimesAndBlendBetween)
{
    PolyMesh mesh;
    set(mesh, grid(1, 1));
    GeometryPointCloud cloud(*mesh.get_point_cloud());
    cloud.init_sampling(RUzuzTimeSampling(2, 0.0, 1.0), GeometryPointCloud::LoaderPointer(new ShiftedSamples()));
    ASSERT_TRUE(mesh.set_point_cloud(cloud, nullptr));
    const RUzuzTimeSampling one;  // a shutter of one sample
    struct Case {
        double time;
        float z;
    } cases[] = {{0.00005, 0.0f}, {0.99995, 3.0f}, {0.5, 1.5f}, {0.25, 0.75f}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.time);
        EXPECT_EQ(mesh.get_point_position_at(3, row.time, one), F3(1, 1, row.z));
        EXPECT_EQ(sample_of(mesh, fragment(9, 0, 0, row.time, 0.0, 3)).get_geometric_position(), D3(1, 1, row.z));
    }
    // A shutter of two keys at 0 and 0.5: between them the point moves
    // linearly between its positions at the keys.
    const RUzuzTimeSampling keys(2, 0.0, 0.5);
    EXPECT_NEAR(mesh.get_point_position_at(3, 0.25, keys).z, 0.75f, 1e-6f);
    EXPECT_EQ(mesh.get_point_position_at(3, 0.5, keys).z, 1.5f);
}

TEST(PolyMeshSample, SmoothedCornersTakeTheirMapsNormals)
{
    // Cap corners take the face normal, side corners their fan normal.
    Input input;
    const unsigned int n = 12;
    for (unsigned int ring = 0; ring < 2; ++ring)
        for (unsigned int k = 0; k < n; ++k) {
            const double a = 2.0 * M_PI * k / n;
            input.positions.push_back(F3(float(std::cos(a)), float(ring), float(-std::sin(a))));
        }
    for (unsigned int k = 0; k < n; ++k) {
        input.indices.insert(input.indices.end(), {k, (k + 1) % n, n + (k + 1) % n, n + k});
        input.counts.push_back(4);
    }
    for (unsigned int k = 0; k < n; ++k) input.indices.push_back(n + k);
    input.counts.push_back(n);
    PolyMesh mesh;
    set(mesh, input);
    PolyMeshSmoothed smoothed;
    smoothed.set(mesh, 45.0, 0, nullptr);
    const PolyMeshNormalMap& map = smoothed.get_smoothed_map();
    ASSERT_GT(map.normals.get_count(), 0u);
    // Side quad 0 at its corner 0 (point 0, a rim point with a fan normal).
    const unsigned int entry = map.indices.get(0);
    ASSERT_GE(entry, mesh.get_vertex_count());
    const RUzuzShortNormal& code = map.normals[entry - mesh.get_vertex_count()];
    const uint16_t codes[3] = {code.x, code.y, code.z};
    expect_near(sample_of(smoothed, fragment(0, 0, 0)).get_smoothed_normal(),
                wide(GeometryPointCloud::decode_normal(codes)));
    // The cap (cut into triangles): every corner has no index, so the face normal.
    const unsigned int cap = mesh.get_primitive_count() - 1;
    ASSERT_EQ(map.indices.get(4 * n), X);
    const GeometrySample top = sample_of(smoothed, fragment(cap, 0.2, 0.3));
    expect_near(top.get_smoothed_normal(), D3(0, 1, 0), 1e-6);
    // Where no edge is hard the point's own normal: an open grid's inner point.
    PolyMesh grid_mesh;
    set(grid_mesh, grid(2, 2));
    PolyMeshSmoothed flat;
    flat.set(grid_mesh, 10.0, 0, nullptr);
    ASSERT_EQ(flat.get_smoothed_map().indices.get(2), 4u);  // quad 0, corner 2: point 4
    expect_near(sample_of(flat, fragment(0, 1, 1)).get_smoothed_normal(),
                wide(grid_mesh.get_point_cloud()->get_normal(4)));
    // A mesh's own sampling ignores its normal maps and smoothed meshes.
    expect_near(sample_of(mesh, fragment(0, 0, 0)).get_smoothed_normal(), wide(mesh.get_point_cloud()->get_normal(0)));
}

} // namespace
