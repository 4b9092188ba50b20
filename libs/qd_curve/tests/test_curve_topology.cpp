/*
 * Compares curve evaluation with an independent evaluator on random curves, then pins down exact
 * points on small hand-made ones. Topology and points are set up separately: fill gives the vertex
 * count of each curve, and the point cloud holds the points of all curves in the same order.
 * Padded curves use their first and last points just to shape the ends, so they have two segments
 * fewer than unpadded ones of equal length.
 */
#include "curve_fixture.h"

#include "qd_curve/curve_mesh_topology.h"

#include <gtest/gtest.h>

#include <limits>

using namespace curve_fixture;

namespace {

// Random curves laid back to back in one point cloud.
struct RandomCurves {
    CurveMeshTopology topology;
    CurveMeshGeometry geometry;
    // The points of each curve on its own, as the independent evaluator takes one curve at a time.
    std::vector<std::vector<F3>> curves;

    RandomCurves(const bool& padded, const unsigned int& seed)
    {
        std::mt19937 random(seed);
        // The lower bounds are the shortest curves that still have one segment: four points when
        // padded, two otherwise.
        std::uniform_int_distribution<unsigned int> length(padded ? 4 : 2, 9);
        std::vector<unsigned int> counts;
        std::vector<F3> all;
        for (unsigned int c = 0; c < 12; ++c) {
            curves.push_back(random_points(length(random), random));
            counts.push_back(unsigned(curves.back().size()));
            // Appending in the order of counts is what lets the topology find a curve: with counts
            // 5 and 3, curve 1 starts at point 5.
            all.insert(all.end(), curves.back().begin(), curves.back().end());
        }
        fill(topology, counts, padded);
        geometry.m_point_cloud.init(unsigned(all.size()), all.data(), nullptr, nullptr);
    }
};

void expect_near(const D3& a, const D3& b, const double& tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

}  // namespace

TEST(CurveTopology, NewTopologyIsEmpty)
{
    const CurveMeshTopology t;
    EXPECT_EQ(t.get_curve_count(), 0u);
    EXPECT_EQ(t.get_vertex_count(), 0u);
    EXPECT_FALSE(t.m_padded);
    ASSERT_EQ(t.m_shading_group_names.get_count(), 1u);
    EXPECT_STREQ(t.m_shading_group_names[0].get_data(), "default");
    EXPECT_FALSE(t.has_curve_radius());
    // Curve 0 does not exist here, and the radius query must still answer with 0.
    EXPECT_EQ(t.get_curve_radius(0, 0.5f), 0.0f);
    EXPECT_EQ(t.m_roots.get_point_count(), 0u);
    EXPECT_TRUE(t.m_root_indices.is_empty());
}

// Both evaluations (rest positions and positions at a time) against the
// independent evaluator, inside the curves and past their ends.
TEST(CurveTopology, EvaluationMatchesIndependentCatmullRom)
{
    for (const bool padded : {false, true}) {
        SCOPED_TRACE(padded ? "padded" : "unpadded");
        const RandomCurves random(padded, padded ? 7u : 3u);
        const CurveMeshTopology& t = random.topology;
        const GeometryPositionArray at_time = random.geometry.m_point_cloud.get_positions_at(0.0);
        // The generator restarts for each padding mode, so both modes are tested with the same
        // parameters.
        std::mt19937 parameters(11);
        std::uniform_real_distribution<double> inside(0.0, 1.0), beyond(1.0, 1.5);
        for (unsigned int c = 0; c < t.get_curve_count(); ++c) {
            // Nine points give eight segments unpadded and six padded.
            EXPECT_EQ(t.get_curve_segment_count(c), random.curves[c].size() - (padded ? 3 : 1));
            // Both ends are added by hand, since random numbers would hardly ever hit them.
            std::vector<double> ts = {0.0, 1.0};
            for (int k = 0; k < 20; ++k) ts.push_back(inside(parameters));
            for (int k = 0; k < 5; ++k) ts.push_back(beyond(parameters));
            for (const double& tt : ts) {
                SCOPED_TRACE(tt);
                D3 expected_p, expected_d, p, d, q, e;
                reference(random.curves[c], padded, tt, expected_p, expected_d);
                t.evaluate_curve(random.geometry.m_point_cloud.get_geometry(), c, tt, p, d);
                expect_near(p, expected_p, 1e-12);
                expect_near(d, expected_d, 1e-12);
                t.evaluate_curve(at_time, c, tt, q, e);
                // The two overloads are expected to agree exactly; a tolerance is granted just
                // against the independent evaluator.
                EXPECT_EQ(q, p);
                EXPECT_EQ(e, d);
            }
        }
    }
}

// The named points of the evaluation, exactly.
TEST(CurveTopology, EndsVerticesAndContinuation)
{
    CurveMeshTopology t;
    CurveMeshGeometry g;
    // A two-vertex curve, then three vertices: laid back to back.
    const std::vector<F3> points = {{0, 0, 0}, {3, 0, 0}, {1, 1, 1}, {2, 3, 1}, {4, 2, 0}};
    fill(t, {2, 3}, false);
    g.m_point_cloud.init(5, points.data(), nullptr, nullptr);
    const GeometryPointCloud::Geometry& rest = g.m_point_cloud.get_geometry();
    D3 p, d;
    t.evaluate_curve(rest, 0, 0.5, p, d);
    EXPECT_NEAR(p.x, 1.5, 1e-12);
    EXPECT_NEAR(d.x, 1.0, 1e-7);  // (B - A) / 3 with the stored 1/3
    struct Case {
        double t;
        unsigned int vertex;
    };
    // Three vertices make two segments, so the joints lie at 0, 0.5 and 1. Curve 1 starts at point
    // 2 because curve 0 takes the first two.
    for (const Case& c : {Case{0.0, 2}, Case{0.5, 3}, Case{1.0, 4}}) {
        t.evaluate_curve(rest, 1, c.t, p, d);
        EXPECT_EQ(p, wide(points[c.vertex])) << c.t;
    }
    // Past the end: a straight line with derivative 2 (B3 - B2).
    D3 p1, d1;
    t.evaluate_curve(rest, 1, 1.0, p1, d1);
    t.evaluate_curve(rest, 1, 1.25, p, d);
    // The inner control point lies a third of the way back from the last vertex. From (4, 2, 0)
    // toward (2, 3, 1) that is about (3.33, 2.33, 0.33), which makes the derivative about (1.33,
    // -0.67, -0.67).
    const D3 b2 = wide(points[4]) + (wide(points[3]) - wide(points[4])) * double(CurveMeshTopology::s_one_third);
    const D3 expected_d = (wide(points[4]) - b2) * 2.0;
    EXPECT_NEAR((d - expected_d).length(), 0.0, 1e-12);
    // The derivative is per segment, not per curve: 0.25 past the end of two segments is 0.5 of a
    // segment, hence the factor.
    EXPECT_NEAR((p - (p1 + expected_d * 0.5)).length(), 0.0, 1e-12);

    // Padded: four vertices make one segment from the second to the third.
    CurveMeshTopology padded;
    fill(padded, {4}, true);
    EXPECT_EQ(padded.get_curve_segment_count(0), 1u);
    CurveMeshGeometry pg;
    // The points are taken from index 1 on, so the second and third vertices of this curve are
    // points[2] and points[3].
    pg.m_point_cloud.init(4, points.data() + 1, nullptr, nullptr);
    padded.evaluate_curve(pg.m_point_cloud.get_geometry(), 0, 0.0, p, d);
    EXPECT_EQ(p, wide(points[2]));
    padded.evaluate_curve(pg.m_point_cloud.get_geometry(), 0, 1.0, p, d);
    EXPECT_EQ(p, wide(points[3]));
}

// Parameters outside 0 .. 1 pick a segment without an undefined conversion:
// negative and NaN the first, huge ones the last.
TEST(CurveTopology, ParametersOutsideTheCurveStayOnItsSegments)
{
    CurveMeshTopology t;
    CurveMeshGeometry g;
    const std::vector<F3> points = {{0, 0, 0}, {3, 0, 0}};
    fill(t, {2}, false);
    g.m_point_cloud.init(2, points.data(), nullptr, nullptr);
    D3 p, d;
    t.evaluate_curve(g.m_point_cloud.get_geometry(), 0, -1.0, p, d);
    // Before the start the first segment is simply continued: x is 3t here, so -1 gives -3.
    EXPECT_NEAR(p.x, -3.0, 1e-6);
    t.evaluate_curve(g.m_point_cloud.get_geometry(), 0, 1e30, p, d);
    EXPECT_GT(p.x, 1e29);
    t.evaluate_curve(g.m_point_cloud.get_geometry(), 0, std::numeric_limits<double>::quiet_NaN(), p, d);
    // NaN selects a valid segment but still carries through to the position, so the caller can see
    // it.
    EXPECT_TRUE(std::isnan(p.x));
    EXPECT_EQ(curve_segment_of(-0.5, 4), 0u);
    EXPECT_EQ(curve_segment_of(std::numeric_limits<float>::quiet_NaN(), 4), 0u);
    // 3.5e9 exceeds the signed 32-bit range, so the limit has to be applied before any conversion
    // to such an integer.
    EXPECT_EQ(curve_segment_of(3.5e9f, 4), 3u);
    EXPECT_EQ(curve_segment_of(2.5, 4), 2u);
}
