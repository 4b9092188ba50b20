#include <cmath>
#include <vector>

#include "sds_geometry_support.h"

using namespace sds_test;

namespace {

std::vector<F3> motion_of(const Cage& cage)
{
    std::vector<F3> motion;
    for (size_t i = 0; i < cage.positions.size(); ++i) motion.push_back(F3(0.5f, -0.25f * float(i % 3), 1.0f));
    return motion;
}

std::vector<F3> controls_of(const SdsBezierMesh& mesh, const unsigned int& patch)
{
    std::vector<F3> c(16);
    mesh.get_patch_controls(patch, c.data());
    return c;
}

void expect_controls_near(const std::vector<F3>& a, const std::vector<F3>& b, const float& tolerance)
{
    for (unsigned int k = 0; k < 16; ++k) {
        EXPECT_NEAR(a[k].x, b[k].x, tolerance) << k;
        EXPECT_NEAR(a[k].y, b[k].y, tolerance) << k;
        EXPECT_NEAR(a[k].z, b[k].z, tolerance) << k;
    }
}

struct Source {
    const F3* quad;
    const F3* patch;
    float weight;
};

std::vector<Source> sources(const SdsBezierMesh& mesh)
{
    std::vector<Source> out;
    for (unsigned int s = 0; s < mesh.get_source_count(); ++s)
        out.push_back({mesh.get_quad_vertices(s), mesh.get_patch_vertices(s), mesh.get_weight(s)});
    return out;
}

}  // namespace

// Samples at 0, 0.5 and 1; sample k is the cage moved by k along z.
TEST(SdsGeometryTime, OwnSamplesBracketClampAndDropSmallWeights)
{
    const Cage cage = wave_grid();
    Built b(cage, Geometry::INTERPOLATION_SMOOTH);
    Geometry& g = b.g();
    g.set_positions_sampling(RUzuzTimeSampling(3, 0.0, 1.0), shift_loader(cage.positions));
    struct Case {
        double time;
        std::vector<std::pair<unsigned int, float>> expected;  // (sample, weight)
    };
    const Case cases[] = {
        {0.5, {{1, 1.0f}}},                        // on a sample: one source
        {-3.0, {{0, 1.0f}}},                       // clamped
        {7.0, {{2, 1.0f}}},                        //
        {0.25, {{0, 0.5f}, {1, 0.5f}}},            //
        {0.499975, {{1, 1.0f}}},                   // the small side dropped, the kept one renormalised
        {0.000025, {{0, 1.0f}}},                   //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        const SdsBezierMesh mesh = g.get_bezier_mesh_at(c.time);
        const std::vector<Source> got = sources(mesh);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t k = 0; k < got.size(); ++k) {
            const unsigned int s = c.expected[k].first;
            EXPECT_EQ(got[k].quad, g.get_point_cloud()->get_sample_positions(s));
            EXPECT_EQ(got[k].patch, GProbe::corners_sample(g, s));
            EXPECT_NEAR(got[k].weight, c.expected[k].second, 2e-6f);
        }
    }
    // Sample 2 is the rest mesh moved by 2 along z, corners included.
    std::vector<F3> moved = controls_of(g.get_bezier_mesh(), 5);
    for (F3& p : moved) p.z += 2.0f;
    expect_controls_near(controls_of(g.get_bezier_mesh_sample(2), 5), moved, 1e-5f);
    std::vector<F3> c(16);
    g.get_bezier_controls_sample(5, 2, c.data());
    expect_controls_near(c, moved, 1e-5f);
    g.get_bezier_controls_at(5, 1.0, c.data());
    expect_controls_near(c, moved, 1e-5f);
    const CoreBasicArray<F3> vertices = g.get_vertices_sample(2);
    ASSERT_EQ(vertices.get_count(), cage.positions.size());
    EXPECT_EQ(vertices[3], cage.positions[3] + F3(0.0f, 0.0f, 2.0f));
}

// Through a shutter of two samples each bracket is blended from the own
// samples; a shutter of one sample is the own blend.
TEST(SdsGeometryTime, ShutterBracketsBlendUpToFourSources)
{
    const Cage cage = wave_grid();
    Built b(cage, Geometry::INTERPOLATION_SMOOTH);
    Geometry& g = b.g();
    g.set_positions_sampling(RUzuzTimeSampling(3, 0.0, 1.0), shift_loader(cage.positions));
    const RUzuzTimeSampling shutter(2, 0.2, 0.8);
    const std::vector<Source> four = sources(g.get_bezier_mesh_at(0.5, shutter));
    const float expected[4] = {0.3f, 0.2f, 0.2f, 0.3f};
    const unsigned int samples[4] = {0, 1, 1, 2};
    ASSERT_EQ(four.size(), 4u);
    for (unsigned int k = 0; k < 4; ++k) {
        EXPECT_NEAR(four[k].weight, expected[k], 1e-6f) << k;
        EXPECT_EQ(four[k].quad, g.get_point_cloud()->get_sample_positions(samples[k])) << k;
    }
    // The blend of the four is the rest moved by 2 x 0.5 along z.
    std::vector<F3> moved = controls_of(g.get_bezier_mesh(), 0);
    for (F3& p : moved) p.z += 1.0f;
    std::vector<F3> c(16);
    g.get_bezier_controls_at(0, 0.5, shutter, c.data());
    expect_controls_near(c, moved, 1e-5f);

    for (const RUzuzTimeSampling& one : {RUzuzTimeSampling(), RUzuzTimeSampling(0.3)}) {
        const std::vector<Source> a = sources(g.get_bezier_mesh_at(0.3, one));
        const std::vector<Source> e = sources(g.get_bezier_mesh_at(0.3));
        ASSERT_EQ(a.size(), e.size());
        for (size_t k = 0; k < a.size(); ++k) {
            EXPECT_EQ(a[k].quad, e[k].quad);
            EXPECT_EQ(a[k].weight, e[k].weight);
        }
    }
    // A term dropped at either level leaves the kept weights summing to 1:
    // at 0.20003 the shutter keeps 0.2 alone, whose own blend is 0.6 / 0.4;
    // on a shutter of 0 and 1, 0.99995 keeps own sample 2 alone; on one of
    // 0.000025 and 0.499975 each bracket keeps one own sample.
    struct Kept {
        RUzuzTimeSampling shutter;
        double time;
        std::vector<std::pair<unsigned int, float>> expected;
    };
    const Kept kept[] = {
        {shutter, 0.20003, {{0, 0.6f}, {1, 0.4f}}},
        {RUzuzTimeSampling(2, 0.0, 1.0), 0.99995, {{2, 1.0f}}},
        {RUzuzTimeSampling(2, 0.000025, 0.499975), 0.25, {{0, 0.5f}, {1, 0.5f}}},
    };
    for (const Kept& k : kept) {
        SCOPED_TRACE(k.time);
        const std::vector<Source> got = sources(g.get_bezier_mesh_at(k.time, k.shutter));
        ASSERT_EQ(got.size(), k.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].quad, g.get_point_cloud()->get_sample_positions(k.expected[i].first)) << i;
            EXPECT_NEAR(got[i].weight, k.expected[i].second, 1e-6f) << i;
        }
    }

    // Vertices through the shutter: the point cloud's own blend.
    const GeometryPositionArray vertices = g.get_vertices_at(0.5, shutter);
    EXPECT_NEAR(vertices[4].z, cage.positions[4].z + 1.0f, 1e-5f);
    EXPECT_NEAR(g.get_vertices_at(0.25)[4].z, cage.positions[4].z + 0.5f, 1e-5f);
}

TEST(SdsGeometryTime, MotionVectorsMoveTheCornersByTheTime)
{
    const Cage cage = wave_grid();
    const std::vector<F3> motion = motion_of(cage);
    Built b(cage, Geometry::INTERPOLATION_SMOOTH, motion);
    Geometry& g = b.g();
    ASSERT_TRUE(g.has_motion_vectors());
    const std::vector<F3> rest = controls_of(g.get_bezier_mesh(), 6);
    expect_controls_near(controls_of(g.get_bezier_mesh_at(0.0), 6), rest, 0.0f);
    // A built geometry over the moved positions has these controls.
    for (const double t : {0.4, -0.7}) {
        SCOPED_TRACE(t);
        Cage moved_cage = cage;
        for (size_t i = 0; i < cage.positions.size(); ++i) moved_cage.positions[i] = cage.positions[i] + motion[i] * float(t);
        Built moved(moved_cage, Geometry::INTERPOLATION_SMOOTH);
        const SdsBezierMesh at = g.get_bezier_mesh_at(t);
        ASSERT_EQ(at.get_source_count(), 2u);
        EXPECT_EQ(at.get_weight(1), float(t));
        EXPECT_EQ(at.get_patch_vertices(1), GProbe::corners_motion(g).get_data());
        expect_controls_near(controls_of(at, 6), controls_of(moved.g().get_bezier_mesh(), 6), 2e-5f);
        std::vector<F3> c(16);
        g.get_bezier_controls_at(6, t, RUzuzTimeSampling(2, 0.0, 1.0), c.data());
        expect_controls_near(c, controls_of(at, 6), 0.0f);
    }
    // Without samples the vertices at a time are the rest moved by the motion.
    const GeometryPositionArray v = g.get_vertices_at(0.5);
    EXPECT_EQ(v.get_source_count(), 2u);
    EXPECT_NEAR(v[7].x, cage.positions[7].x + 0.25f, 1e-6f);
    // A static geometry hands out its rest mesh at any time.
    Built still(cage, Geometry::INTERPOLATION_SMOOTH);
    EXPECT_EQ(still.g().get_bezier_mesh_at(0.3).get_source_count(), 1u);
}

TEST(SdsGeometryTime, LinearSamplesUseTheirPositionsAsPatchVertices)
{
    const Cage cage = wave_grid();
    Built b(cage, Geometry::INTERPOLATION_LINEAR);
    Geometry& g = b.g();
    g.set_positions_sampling(RUzuzTimeSampling(2, 0.0, 1.0), shift_loader(cage.positions));
    const SdsBezierMesh mesh = g.get_bezier_mesh_sample(1);
    ASSERT_EQ(mesh.get_source_count(), 1u);
    EXPECT_EQ(mesh.get_patch_vertices(0), mesh.get_quad_vertices(0));
    EXPECT_EQ(GProbe::corners_sample(g, 1), nullptr);
    EXPECT_EQ(GProbe::filled_slots(g), 0u);
    std::vector<F3> moved = controls_of(g.get_bezier_mesh(), 2);
    for (F3& p : moved) p.z += 1.0f;
    expect_controls_near(controls_of(mesh, 2), moved, 1e-6f);
}
