#include "curve_fixture.h"

#include "qd_curve/curve_mesh_interpolate.h"
#include "qd_resources/testing/resource_property_values.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace curve_fixture;
using resource_testing::values;

namespace {

std::vector<std::vector<double>> scalars(const std::vector<double>& v)
{
    std::vector<std::vector<double>> items;
    for (const double& x : v) items.push_back({x});
    return items;
}

}  // namespace

// The worked numbers: a single segment and an inner one, in double and in
// 64-bit integers; a padded curve takes the inner case on its one segment.
TEST(CurveInterpolate, NamedNumbers)
{
    struct Case {
        std::string name;
        std::vector<unsigned int> counts;
        bool padded;
        std::vector<double> items;
        unsigned int curve;
        float v;
        double value, derivative;
        long long integer, integer_derivative;
    };
    const std::vector<Case> cases = {
        {"single", {2}, false, {0, 10}, 0, 0.5f, 5.0, 3.333333283662796, 4, 3},
        {"inner", {2, 4}, false, {7, 7, 0, 10, 20, 30}, 1, 0.5f, 15.0, 3.333333283662796, 14, 3},
        {"padded", {4}, true, {0, 10, 20, 30}, 0, 0.5f, 15.0, 3.333333283662796, 14, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurveMeshTopology t;
        fill(t, c.counts, c.padded);
        for (const ResourceProperty::Type type : {ResourceProperty::FLOAT_32, ResourceProperty::INT_32}) {
            const auto p = values(type, scalars(c.items));
            double value = 0, derivative = 0;
            long long integer = 0, integer_derivative = 0;
            if (type == ResourceProperty::FLOAT_32) {
                EXPECT_EQ((t.interpolate_values<float, double>(*p, c.curve, c.v, &value, &derivative, 8)), 1u);
                EXPECT_EQ((t.interpolate_values<float, long long>(*p, c.curve, c.v, &integer, &integer_derivative, 8)),
                          1u);
            } else {
                EXPECT_EQ((t.interpolate_values<int32_t, double>(*p, c.curve, c.v, &value, &derivative, 8)), 1u);
                EXPECT_EQ(
                    (t.interpolate_values<int32_t, long long>(*p, c.curve, c.v, &integer, &integer_derivative, 8)), 1u);
            }
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(derivative, c.derivative);
            EXPECT_EQ(integer, c.integer);
            EXPECT_EQ(integer_derivative, c.integer_derivative);
        }
    }
}

// In double the values follow the rule of the curve positions exactly (at
// parameters the single-precision steps represent exactly), padded or not,
// every segment and both ends included; past v = 1 the last cubic goes on.
TEST(CurveInterpolate, DoubleResultsFollowTheCurveRule)
{
    for (const bool padded : {false, true}) {
        SCOPED_TRACE(padded ? "padded" : "unpadded");
        std::mt19937 random(padded ? 21 : 17);
        const std::vector<unsigned int> counts =
            padded ? std::vector<unsigned int>{4, 6, 9, 5} : std::vector<unsigned int>{2, 3, 5, 9};
        CurveMeshTopology t;
        fill(t, counts, padded);
        const std::vector<F3> points = random_points(t.get_vertex_count(), random);
        CurveMeshGeometry g;
        g.m_point_cloud.init(unsigned(points.size()), points.data(), nullptr, nullptr);
        std::vector<std::vector<double>> items;
        for (const F3& p : points) items.push_back({p.x, p.y, p.z});
        const auto p = values(ResourceProperty::FLOAT_32, items);
        for (unsigned int c = 0; c < counts.size(); ++c) {
            // (At v = 1 the positions take their straight continuation's
            // derivative; the values keep the cubic's.)
            for (unsigned int m = 0; m < 64; ++m) {
                const float v = float(m) / 64.0f;
                double value[3], derivative[3];
                ASSERT_EQ((t.interpolate_values<float, double>(*p, c, v, value, derivative, 3)), 3u);
                D3 position, tangent;
                t.evaluate_curve(g.m_point_cloud.get_geometry(), c, double(v), position, tangent);
                EXPECT_EQ(D3(value[0], value[1], value[2]), position) << c << " " << v;
                EXPECT_EQ(D3(derivative[0], derivative[1], derivative[2]), tangent) << c << " " << v;
            }
            // The ends are the first and last vertex passed through.
            const unsigned int first = t.get_curve_vertex_offset(c) + (padded ? 1 : 0);
            const unsigned int last = t.get_curve_vertex_offset(c) + counts[c] - (padded ? 2 : 1);
            double value[3];
            t.interpolate_values<float, double>(*p, c, 0.0f, value, nullptr, 3);
            EXPECT_EQ(value[0], double(points[first].x));
            t.interpolate_values<float, double>(*p, c, 1.0f, value, nullptr, 3);
            EXPECT_EQ(value[2], double(points[last].z));
        }
    }
    // Past the end: the cubic at t = 1.5, not the end tangent's line.
    CurveMeshTopology t;
    fill(t, {3}, false);
    const auto p = values(ResourceProperty::FLOAT_64, scalars({0, 4, 6}));
    double value = 0;
    t.interpolate_values<double, double>(*p, 0, 1.25f, &value, nullptr, 1);
    const double third = CurveMeshTopology::s_one_third, sixth = CurveMeshTopology::s_one_sixth;
    const double c1 = 4 + (6 - 0) * sixth, c2 = 6 + (4 - 6) * third, u = 1.5, s = 1 - u;
    const double q0 = s * s * 4 + 2 * u * s * c1 + u * u * c2, q1 = s * s * c1 + 2 * u * s * c2 + u * u * 6;
    EXPECT_NEAR(value, s * q0 + u * q1, 1e-12);
}

// Counts: the smallest value count among the items read, never above the
// maximum; null outputs; curves without a segment.
TEST(CurveInterpolate, CountsAndOutputs)
{
    CurveMeshTopology t;
    fill(t, {4}, false);  // segments 0-1-2-3
    // Items of 3, 2, 4 and 1 values.
    const auto p = values(ResourceProperty::INT_16, {{1, 2, 3}, {4, 5}, {6, 7, 8, 9}, {1}});
    double value[4] = {-1, -1, -1, -1}, derivative[4] = {-1, -1, -1, -1};
    struct Case {
        float v;
        unsigned int max_count, count;
    };
    // First segment: items 0, 1 and 2 (next); middle: 0-3; last: 1, 2, 3.
    for (const Case& c : {Case{0.1f, 8, 2}, Case{0.5f, 8, 1}, Case{0.9f, 8, 1}, Case{0.1f, 1, 1}, Case{0.1f, 0, 0}}) {
        EXPECT_EQ((t.interpolate_values<int16_t, double>(*p, 0, c.v, value, derivative, c.max_count)), c.count) << c.v;
    }
    EXPECT_EQ((t.interpolate_values<int16_t, double>(*p, 0, 0.1f, nullptr, nullptr, 8)), 2u);
    double only = -1;
    value[0] = -1;
    EXPECT_EQ((t.interpolate_values<int16_t, double>(*p, 0, 0.0f, nullptr, &only, 1)), 1u);
    EXPECT_NE(only, -1.0);

    // Too few vertices for a segment, or values that do not reach the
    // curve's items: nothing.
    CurveMeshTopology short_curves;
    fill(short_curves, {1, 4}, false);
    EXPECT_EQ((short_curves.interpolate_values<int16_t, double>(*p, 0, 0.5f, value, derivative, 8)), 0u);
    EXPECT_EQ((short_curves.interpolate_values<int16_t, double>(*p, 1, 0.5f, value, derivative, 8)), 0u);
    // NaN and negative parameters stay on the first segment.
    EXPECT_EQ((t.interpolate_values<int16_t, double>(*p, 0, -3.0f, value, derivative, 8)), 2u);
    EXPECT_EQ(
        (t.interpolate_values<int16_t, double>(*p, 0, std::numeric_limits<float>::quiet_NaN(), value, derivative, 8)),
        2u);
}
