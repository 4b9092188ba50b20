#include <cmath>
#include <vector>

#include "qd_appcore/app_progress_bar.h"
#include "qd_appcore/testing/app_test_app.h"
#include "sds_geometry_support.h"

using namespace sds_test;

namespace {

// A strip of n unit quads.
Cage strip(const unsigned int& n)
{
    Cage cage;
    cage.vertex_count = 2 * (n + 1);
    for (unsigned int i = 0; i <= n; ++i) {
        cage.positions.push_back(F3(float(i), 0.0f, 0.1f * float(i % 3)));
        cage.positions.push_back(F3(float(i), 1.0f, 0.0f));
    }
    for (unsigned int i = 0; i < n; ++i) cage.add({2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1});
    return cage;
}

std::vector<F3> controls_of(const Geometry& g, const unsigned int& patch)
{
    std::vector<F3> c(16);
    g.get_bezier_controls(patch, c.data());
    return c;
}

}  // namespace

// From 128 patches the stages run as tasks, with the bar detached from the
// main thread (it then reports no more updates there); the bar ends at 1.
TEST(SdsGeometryBuild, From128PatchesTheBarIsDetachedAndEndsAtOne)
{
    for (const unsigned int n : {127u, 128u}) {
        SCOPED_TRACE(n);
        const Cage cage = strip(n);
        AppTestApp app;
        AppProgressBar* bar = app.create_progress_bar("build", false, false);
        Built b(cage, Geometry::INTERPOLATION_SMOOTH, {}, bar);
        EXPECT_FLOAT_EQ(bar->get_value(), 1.0f);
        const unsigned int before = app.get_progress_update_count();
        bar->set_value(0.5f);
        EXPECT_EQ(app.get_progress_update_count() > before, n < 128);
        bar->destroy();
        Built serial(cage, Geometry::INTERPOLATION_SMOOTH);
        EXPECT_EQ(b.g().get_patch_count(), n);
        EXPECT_EQ(GProbe::tangents(b.g()).get_count(), GProbe::tangents(serial.g()).get_count());
        for (unsigned int k = 0; k < GProbe::tangents(b.g()).get_count(); ++k)
            EXPECT_EQ(GProbe::tangents(b.g())[k], GProbe::tangents(serial.g())[k]) << k;
        EXPECT_EQ(b.g().get_bbox(), serial.g().get_bbox());
    }
}

TEST(SdsGeometryBuild, MotionVectorsOnlyWithTheCountOfThePositions)
{
    const Cage cage = sds_cages::regular_grid(3, false);
    const size_t n = cage.positions.size();
    struct Case {
        size_t count;
        bool motion;
    };
    for (const Case& c : {Case{0, false}, Case{n - 1, false}, Case{n + 1, false}, Case{n, true}}) {
        SCOPED_TRACE(c.count);
        Built b(cage, Geometry::INTERPOLATION_SMOOTH, std::vector<F3>(c.count, F3(1.0f, 0.0f, 0.0f)));
        EXPECT_EQ(b.g().has_motion_vectors(), c.motion);
        EXPECT_EQ(b.g().get_point_cloud()->has_velocities(), c.motion);
        EXPECT_EQ(b.g().is_animated(), c.motion);
        EXPECT_EQ(GProbe::corners_motion(b.g()).get_count(), c.motion ? n : 0u);
        EXPECT_EQ(b.g().get_motion_vectors().get_count(), c.motion ? n : 0u);
        EXPECT_EQ(b.g().get_point_cloud()->get_point_count(), n);
    }
}

TEST(SdsGeometryBuild, LinearBuildsNoBezierDataAndBilinearControls)
{
    const Cage cage = sds_cages::regular_grid(2, false);
    Built b(cage, Geometry::INTERPOLATION_LINEAR, std::vector<F3>(cage.positions.size(), F3(1.0f)));
    EXPECT_TRUE(GProbe::bezier_patches(b.g()).is_empty());
    EXPECT_TRUE(GProbe::corners(b.g()).is_empty());
    EXPECT_TRUE(GProbe::corners_motion(b.g()).is_empty());
    EXPECT_TRUE(GProbe::tangents(b.g()).is_empty());
    for (const SdsMeshBase::VertexInfo& info : GProbe::vertex_infos(b.g())) EXPECT_TRUE(info.m_fixed);
    const std::vector<F3> c = controls_of(b.g(), 0);
    const F3 p0 = cage.positions[0], p1 = cage.positions[1];
    EXPECT_NEAR(c[1].x, (p0.x * 2.0f + p1.x) / 3.0f, 1e-6f);
    EXPECT_EQ(c[0], p0);
    F3 t[24];
    b.g().get_bezier_tangents(0, t);
    EXPECT_EQ(t[0], c[1] - c[0]);
}

// Which vertices each mode fixes on a 2 x 2 grid: corners 0 2 6 8, border
// middles 1 3 5 7, centre 4. Another value keeps the base's infos and
// builds Bezier patches.
TEST(SdsGeometryBuild, ModesFixTheirVertices)
{
    const Cage cage = sds_cages::regular_grid(2, false);
    struct Case {
        uint32_t mode;
        std::vector<unsigned int> fixed;
    };
    const Case cases[] = {{0, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
                          {1, {1, 0, 1, 0, 0, 0, 1, 0, 1}},
                          {2, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
                          {3, {1, 1, 1, 1, 0, 1, 1, 1, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Built b(cage, Geometry::InterpolationMode(c.mode));
        EXPECT_EQ(fixed_bits(GProbe::vertex_infos(b.g())), c.fixed);
    }
    Built seven(cage, Geometry::InterpolationMode(7));
    EXPECT_EQ(fixed_bits(GProbe::vertex_infos(seven.g())), fixed_bits(Probe::vertex_infos(seven.base)));
    EXPECT_EQ(GProbe::bezier_patches(seven.g()).get_count(), 4u);
    EXPECT_EQ(GProbe::corners(seven.g()).get_count(), 9u);
}

// Differences of the net where a patch has no flag; the stored tangents
// replace outputs 0 and 12 with bit 0.
TEST(SdsGeometryBuild, TangentsAreNetDifferencesOrStoredOnes)
{
    const Cage cage = sds_cages::regular_grid(4, false);
    Built b(cage, Geometry::INTERPOLATION_SMOOTH);
    const unsigned int patch = 5;  // interior: all corners regular
    SdsMeshBase::PatchTangentInfo& info = GProbe::tangent_infos(b.g())[patch];
    ASSERT_EQ(info.m_irregular_corners | info.m_irregular_edges, 0u);
    const std::vector<F3> c = controls_of(b.g(), patch);
    F3 t[24];
    b.g().get_bezier_tangents(patch, t);
    EXPECT_EQ(t[0], c[1] - c[0]);
    EXPECT_EQ(t[12], c[3] - c[0]);
    EXPECT_EQ(t[23], c[8] - c[11]);
    EXPECT_EQ(t[11], c[8] - c[9]);

    CoreArray<F3>& stored = GProbe::tangents(b.g());
    const unsigned int offset = stored.get_count();
    stored.set_count(offset + 2);
    stored[offset] = F3(7.0f, 0.0f, 0.0f);
    stored[offset + 1] = F3(0.0f, 9.0f, 0.0f);
    info.m_tangent_offset = offset;
    info.m_irregular_corners = 1;
    F3 s[24];
    b.g().get_bezier_tangents(patch, s);
    EXPECT_EQ(s[0], F3(7.0f, 0.0f, 0.0f));
    EXPECT_EQ(s[12], F3(0.0f, 9.0f, 0.0f));
    for (unsigned int k = 0; k < 24; ++k) {
        if (k != 0 && k != 12) {
            EXPECT_EQ(s[k], t[k]) << k;
        }
    }
}

// Positions that do not match the base mesh (its vertices, or the source
// vertices of a split mesh) give an empty geometry instead of being read
// past their end.
TEST(SdsGeometryBuild, MismatchedPositionsGiveAnEmptyGeometry)
{
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split);
        Cage cage = sds_cages::regular_grid(3, split);
        SdsMeshBase base;
        set(base, cage, {CoreString("a"), CoreString("b")});
        cage.positions.pop_back();
        AppTestApp app;
        AppProgressBar* bar = app.create_progress_bar("build", false, false);
        Geometry g;
        g.set(base, array_of(cage.positions), array_of(cage.positions), Geometry::INTERPOLATION_SMOOTH, bar);
        EXPECT_FLOAT_EQ(bar->get_value(), 1.0f);
        bar->destroy();
        EXPECT_EQ(g.get_base_mesh(), &base);
        EXPECT_EQ(g.get_point_cloud()->get_point_count(), 0u);
        EXPECT_EQ(g.get_patch_count(), 0u);
        EXPECT_FALSE(g.is_animated());
        EXPECT_EQ(g.get_bbox().max, F3(0.0f));
        EXPECT_EQ(g.get_shading_group_bbox(1).min, F3(0.0f));
        EXPECT_TRUE(GProbe::corners(g).is_empty());
    }
}

// A quad with a missing corner has no neighbours, so each of its corners
// takes the one-face rule; the missing vertex reads the zero vector, as it
// does in the patch's controls, and is never read from the positions.
TEST(SdsGeometryBuild, MissingCornersReadTheZeroVectorInTheCornerTangents)
{
    Cage holed = strip(3);
    holed.indices[4 * 1 + 2] = none;  // quad 1 is {2, 4, 5, 3}
    Built b(holed, Geometry::INTERPOLATION_SMOOTH);
    ASSERT_EQ(b.g().get_patch_count(), 3u);
    const SdsMeshBase::PatchTangentInfo& info = GProbe::tangent_infos(b.g())[1];
    ASSERT_EQ(info.m_irregular_corners, 0xFu);

    // The same quad alone, its missing vertex at the origin.
    Cage lone = cage_of(4, {{0, 1, 2, 3}});
    lone.positions = {holed.positions[2], holed.positions[4], F3(0.0f), holed.positions[3]};
    Built alone(lone, Geometry::INTERPOLATION_SMOOTH);
    const CoreArray<F3>& got = GProbe::tangents(b.g());
    const CoreArray<F3>& want = GProbe::tangents(alone.g());
    for (unsigned int k = 0; k < 8; ++k) EXPECT_EQ(got[info.m_tangent_offset + k], want[k]) << k;

    // A split polygon with a missing vertex: quads without any vertex.
    Cage split = cage_of(5, {{0, 1, 4, 3}, {1, 2, none}});
    split.positions = {F3(0.0f, 0.0f, 0.0f), F3(1.0f, 0.0f, 0.0f), F3(2.0f, 0.0f, 0.0f), F3(0.0f, 1.0f, 0.0f),
                       F3(1.0f, 1.0f, 0.0f)};
    Built b_split(split, Geometry::INTERPOLATION_SMOOTH);
    ASSERT_EQ(b_split.g().get_patch_count(), 7u);
    for (unsigned int p = 4; p < 7; ++p) {
        F3 t[24];
        b_split.g().get_bezier_tangents(p, t);
        for (unsigned int k = 0; k < 24; ++k) EXPECT_TRUE(std::isfinite(t[k].x + t[k].y + t[k].z)) << p << " " << k;
    }
}
