/*
 * Compares the samples and area estimates of a built geometry with references worked out from its
 * own Bezier controls. The 16 controls of a patch are read back and evaluated in double, and
 * central differences of that evaluation stand in for the derivatives, so the expected values do
 * not come from the sampling code under test. Motion, edge walks and areas are checked through
 * numbers that follow from the cage, such as a unit square of area 1. One GeometrySample is often
 * reused across calls, so a call that must clear it starts from filled values.
 */
#include <cmath>
#include <vector>

#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_sample.h"
#include "qd_modules/ctx_eval.h"
#include "sds_bezier_support.h"
#include "sds_geometry_support.h"

using namespace sds_test;

namespace {

using D3 = RUzuzVec3<double>;
using M4 = RUzuzMatrix4x4<double>;

// Passes the raw pointer on, so c must hold all 16 controls of the patch.
D3 patch_point(const std::vector<F3>& c, const double& u, const double& v)
{
    return evaluate_patch_double(c.data(), u, v);
}

// The vector is sized to 16 first because get_bezier_controls writes through a bare pointer and
// cannot grow it.
std::vector<F3> controls_of(const Geometry& g, const unsigned int& patch)
{
    std::vector<F3> c(16);
    g.get_bezier_controls(patch, c.data());
    return c;
}

// Compares per component, and a difference equal to the tolerance still passes, so a tolerance of
// 0.0 asks for exact equality.
void expect_near(const D3& a, const D3& b, const double& tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

D3 cross(const D3& a, const D3& b) { return D3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x); }

// Only the diagonal is written; the other entries stay as the default constructor leaves them.
M4 scaling(const double& sx, const double& sy, const double& sz)
{
    M4 m;
    m[0][0] = sx;
    m[1][1] = sy;
    m[2][2] = sz;
    return m;
}

}  // namespace

// Position, first and second derivatives against the patch in double.
TEST(SdsGeometrySampling, FragmentFrameIsThePatchAndItsDerivatives)
{
    Built b(sds_cages::regular_grid(4, false), Geometry::INTERPOLATION_SMOOTH);
    const CtxEval none;
    const std::vector<F3> c = controls_of(b.g(), 6);
    GeometrySample s;
    b.g().compute_fragment_sample(none, fragment(6, 0.0, 0.0), s);
    // At u = v = 0 a Bezier patch is its first control, which is why no tolerance is given.
    expect_near(s.get_geometric_position(), D3(c[0]), 0.0);
    // The end derivative of a cubic is three times the step to the next control. From corner c[0]
    // that neighbour is c[1] along u and c[3] along v.
    expect_near(s.get_geometric_dpdu(), D3(c[1] - c[0]) * 3.0, 1e-6);
    expect_near(s.get_geometric_dpdv(), D3(c[3] - c[0]) * 3.0, 1e-6);

    const double u = 0.3, v = 0.65, h = 1e-4;
    b.g().compute_fragment_sample(none, fragment(6, u, v), s);
    expect_near(s.get_geometric_position(), patch_point(c, u, v), 1e-5);
    // Central difference: dividing by 2h is the same as multiplying by 0.5 / h, here 5000. Its
    // error shrinks with h squared, about 1e-8, far below the tolerance of 1e-4.
    const D3 du = (patch_point(c, u + h, v) - patch_point(c, u - h, v)) * (0.5 / h);
    const D3 dv = (patch_point(c, u, v + h) - patch_point(c, u, v - h)) * (0.5 / h);
    expect_near(s.get_geometric_dpdu(), du, 1e-4);
    expect_near(s.get_geometric_dpdv(), dv, 1e-4);
    // The smoothed normal of a regular patch agrees in direction.
    const D3 n = s.get_smoothed_normal(), g = cross(du, dv);
    // The cosine of the angle between the two normals, so neither needs unit length. Above 0.999
    // means within about 2.6 degrees and on the same side of the surface.
    EXPECT_GT((n.x * g.x + n.y * g.y + n.z * g.z) / (std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z) *
                                                      std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z)),
              0.999);
}

// Controls on a regular grid in z = 0: no curvature, normals along z.
TEST(SdsGeometrySampling, FlatRegularPatchHasZNormalsAndNoCurvature)
{
    Cage cage = sds_cages::regular_grid(4, false);
    for (F3& p : cage.positions) p.z = 0.0f;
    Built b(cage, Geometry::INTERPOLATION_SMOOTH);
    GeometrySample s;
    b.g().compute_fragment_sample(CtxEval(), fragment(5, 0.4, 0.2), s);
    expect_near(s.get_geometric_dndu(), D3(0.0), 1e-6);
    expect_near(s.get_geometric_dndv(), D3(0.0), 1e-6);
    for (const D3& n : {s.get_geometric_normal(), s.get_smoothed_normal()}) {
        EXPECT_NEAR(n.x, 0.0, 1e-6);
        EXPECT_NEAR(n.y, 0.0, 1e-6);
        // Accepts either orientation but rejects a zero vector, which would pass the two checks on
        // x and y.
        EXPECT_GT(std::fabs(n.z), 0.1);
    }
    for (unsigned int e = 0; e < 4; ++e) {
        b.g().compute_edge_sample(5, e, 0.3, D3(0.0), s);
        const D3 n = cross(s.get_geometric_dpdu(), s.get_geometric_dpdv());
        EXPECT_NEAR(n.x, 0.0, 1e-6) << e;
        EXPECT_NEAR(n.y, 0.0, 1e-6) << e;
        EXPECT_GT(std::fabs(n.z), 0.1) << e;
    }
}

TEST(SdsGeometrySampling, TimesAndTimeDeltas)
{
    const Cage cage = sds_cages::regular_grid(3, false);
    // The motion is 1e6 along z per unit of time, so that even tiny times give a measurable shift.
    Built moving(cage, Geometry::INTERPOLATION_SMOOTH, std::vector<F3>(cage.positions.size(), F3(0.0f, 0.0f, 1e6f)));
    const CtxEval none;
    const std::vector<F3> c = controls_of(moving.g(), 4);
    const double rest_z = patch_point(c, 0.5, 0.5).z;
    GeometrySample s;
    moving.g().compute_fragment_sample(none, fragment(4, 0.5, 0.5, 5e-9), s);
    // A time of 5e-9 would shift z by 0.005, far over the tolerance, so times this small must
    // count as rest. The next one, 2e-8, must count and gives 0.02.
    EXPECT_NEAR(s.get_geometric_position().z, rest_z, 1e-5);
    moving.g().compute_fragment_sample(none, fragment(4, 0.5, 0.5, 2e-8), s);
    EXPECT_NEAR(s.get_geometric_position().z, rest_z + 0.02, 1e-3);
    moving.g().compute_fragment_sample(none, fragment(4, 0.5, 0.5, 0.0, 1e-6), s);
    // The dt position is the whole position at the shifted time, not a difference: 1e-6 times 1e6
    // adds 1.0 to rest_z.
    EXPECT_NEAR(s.get_geometric_position_dt().z, rest_z + 1.0, 1e-3);

    Built still(cage, Geometry::INTERPOLATION_SMOOTH);
    // Without motion the two positions must be bit for bit equal, for a zero, positive or negative
    // delta.
    for (const double delta : {0.0, 0.5, -2.0}) {
        still.g().compute_fragment_sample(none, fragment(4, 0.5, 0.5, 0.0, delta), s);
        EXPECT_EQ(s.get_geometric_position_dt(), s.get_geometric_position()) << delta;
    }
}

TEST(SdsGeometrySampling, EdgeSamplesRunFromCornerToCorner)
{
    // Patch 4 is interior and regular: its tangent patches are a third of
    // the derivatives.
    Built b(sds_cages::regular_grid(3, false), Geometry::INTERPOLATION_SMOOTH);
    const unsigned int p = 4;
    const std::vector<F3> c = controls_of(b.g(), p);
    GeometrySample s;
    for (unsigned int e = 0; e < 4; ++e) {
        SCOPED_TRACE(e);
        b.g().compute_edge_sample(p, e, 0.0, D3(0.0), s);
        expect_near(s.get_geometric_position(), D3(c[4 * e]), 1e-6);
        b.g().compute_edge_sample(p, e, 1.0, D3(0.0), s);
        // Corners sit at every fourth control, and the modulo closes the loop: edge 3 runs from
        // c[12] back to c[0].
        expect_near(s.get_geometric_position(), D3(c[4 * ((e + 1) % 4)]), 1e-6);
        const double t = 0.35, h = 1e-4;
        // Where parameter t of each edge lies on the patch. The walk goes round the square, so
        // edges 2 and 3 run backwards: edge 2 at t = 0.35 is (0.65, 1).
        const double uv[4][2] = {{t, 0.0}, {1.0, t}, {1.0 - t, 1.0}, {0.0, 1.0 - t}};
        const double u = uv[e][0], v = uv[e][1];
        b.g().compute_edge_sample(p, e, t, D3(0.0), s);
        expect_near(s.get_geometric_position(), patch_point(c, u, v), 1e-5);
        // On an edge one of the differences steps just outside the unit square, for instance to v
        // = -1e-4 on edge 0, so the patch is evaluated slightly beyond its border.
        const D3 du = (patch_point(c, u + h, v) - patch_point(c, u - h, v)) * (0.5 / h);
        const D3 dv = (patch_point(c, u, v + h) - patch_point(c, u, v - h)) * (0.5 / h);
        expect_near(s.get_geometric_dpdu() * 3.0, du, 2e-4);
        expect_near(s.get_geometric_dpdv() * 3.0, dv, 2e-4);
    }
    // Edge 4 is past the last one. The sample still holds edge 3's values, so the zeros show that
    // the call clears it.
    b.g().compute_edge_sample(p, 4, 0.5, D3(0.0), s);
    EXPECT_EQ(s.get_geometric_position(), D3(0.0));
    EXPECT_EQ(s.get_geometric_dpdu(), D3(0.0));
}

TEST(SdsGeometrySampling, AreaEstimates)
{
    Cage square;
    square.vertex_count = 4;
    square.add({0, 1, 2, 3});
    square.positions = {F3(0.0f, 0.0f, 0.0f), F3(1.0f, 0.0f, 0.0f), F3(1.0f, 1.0f, 0.0f), F3(0.0f, 1.0f, 0.0f)};
    Built unit(square, Geometry::INTERPOLATION_LINEAR);
    const CtxEval none;
    EXPECT_NEAR(unit.g().estimate_primitive_area(none, 0, M4()), 1.0, 1e-6);
    EXPECT_NEAR(unit.g().estimate_primitive_area(none, 0, scaling(2.0, 1.0, 1.0)), 2.0, 1e-6);
    // The cage has one quad, so primitive 1 does not exist and counts as zero area.
    EXPECT_EQ(unit.g().estimate_primitive_area(none, 1, M4()), 0.0);
    EXPECT_NEAR(unit.g().estimate_area(none, M4()), 1.0, 1e-5);

    Built wave(sds_cages::regular_grid(4, false), Geometry::INTERPOLATION_SMOOTH);
    const double identity = wave.g().estimate_area(none, M4());
    EXPECT_GT(identity, 1.0);
    const double a = 0.7;
    M4 rotation;
    rotation[0][0] = std::cos(a);
    rotation[0][1] = -std::sin(a);
    rotation[1][0] = std::sin(a);
    rotation[1][1] = std::cos(a);
    // Together with the offset in the last column this is a rigid move, which must leave the area
    // as it was.
    rotation[0][3] = 5.0;
    EXPECT_NEAR(wave.g().estimate_area(none, rotation), identity, 1e-5 * identity);
    // Scaling lengths by 3 scales areas by 9, and the tolerance grows with them.
    EXPECT_NEAR(wave.g().estimate_area(none, scaling(3.0, 3.0, 3.0)), 9.0 * identity, 1e-5 * 9.0 * identity);
    EXPECT_NEAR(wave.g().estimate_shading_group_area(none, 0, M4()), identity, 1e-6 * identity);
    EXPECT_EQ(wave.g().estimate_shading_group_area(none, 1, M4()), 0.0);
    EXPECT_EQ(wave.g().estimate_area(none, scaling(0.0, 0.0, 0.0)), 0.0);
}

// A fragment past the patches gives a cleared sample.
TEST(SdsGeometrySampling, OutOfRangeFragmentClearsTheSample)
{
    Built b(sds_cages::regular_grid(2, false), Geometry::INTERPOLATION_SMOOTH);
    GeometrySample s;
    b.g().compute_fragment_sample(CtxEval(), fragment(3, 0.5, 0.5), s);
    // Patch 3 is the last of the 2 by 2 grid. This makes sure the sample is filled before patch 4
    // has to clear it.
    ASSERT_NE(s.get_geometric_position(), D3(0.0));
    b.g().compute_fragment_sample(CtxEval(), fragment(4, 0.5, 0.5), s);
    EXPECT_EQ(s.get_geometric_position(), D3(0.0));
    EXPECT_EQ(s.get_geometric_normal(), D3(0.0));
}
