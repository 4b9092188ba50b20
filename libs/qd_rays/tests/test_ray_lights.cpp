// Disk, square, line and point light generators.
#include "qd_rays/ray_generator_disk.h"
#include "qd_rays/ray_generator_line.h"
#include "qd_rays/ray_generator_point.h"
#include "qd_rays/ray_generator_square.h"

#include "ray_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A light frame: rotated about x by 0.3, then moved to (0.5, -1, 6).
struct LightFrame {
    // The three axes are orthonormal and right-handed. local() depends on this, since it inverts
    // the rotation with plain dot products; the scale is kept apart so that the axes stay at unit
    // length.
    RUzuzVec3<double> x{1.0, 0.0, 0.0};
    RUzuzVec3<double> y{0.0, std::cos(0.3), std::sin(0.3)};
    RUzuzVec3<double> z{0.0, -std::sin(0.3), std::cos(0.3)};
    RUzuzVec3<double> t{0.5, -1.0, 6.0};
    double scale = 1.0;

    // Puts the scaled axes into the first three columns and the unscaled translation into the
    // fourth, with the arguments running row by row. The scale therefore changes the size of the
    // light but not the place of its centre.
    RUzuzMatrix4x4<double> matrix() const
    {
        return RUzuzMatrix4x4<double>(x.x * scale, y.x * scale, z.x * scale, t.x, x.y * scale, y.y * scale,
                                      z.y * scale, t.y, x.z * scale, y.z * scale, z.z * scale, t.z, 0, 0, 0, 1);
    }
    // Local coordinates of a world point, in units of the scale.
    RUzuzVec3<double> local(const RUzuzVec3<double>& p) const
    {
        // Undoes matrix() in reverse order: translation first, then rotation, then scale. With
        // scale 2 the world point t + 2 * x comes back as (1, 0, 0), so tests can compare with the
        // unscaled radius or side.
        const RUzuzVec3<double> d = p - t;
        return RUzuzVec3<double>(d.dot(x), d.dot(y), d.dot(z)) / scale;
    }
};

const RUzuzVec3<double> POSITION(0.3, -0.2, 0.0);

// Result of one get_rays call. The arrays keep the length of the sample set and only the first
// count entries belong to rays; the rest still hold what batch() put there beforehand.
struct Batch {
    std::vector<RUzuzRay> rays;
    std::vector<unsigned int> indices;
    std::vector<double> values;
    unsigned int count = 0;
};

// Fills indices and values with markers before the call, so that a test can tell an untouched slot
// from a written one. A value of -1.0 cannot be a distance, which makes it a dependable sign that
// nothing was stored.
Batch batch(const RayGenerator& g, const std::vector<RUzuzVec2<double>>& s)
{
    Batch b;
    b.rays.resize(s.size());
    b.indices.assign(s.size(), 99u);
    b.values.assign(s.size(), -1.0);
    b.count = g.get_rays(s.data(), static_cast<unsigned int>(s.size()), b.rays.data(), b.indices.data(),
                         b.values.data());
    return b;
}

// Gives the target on the light, because the generators return the distance along a unit direction
// at which the ray reaches it.
RUzuzVec3<double> end_point(const RUzuzRay& ray, const double& distance) { return ray.compute_position(distance); }

// Points along every ray of each cell of an n x n grid over the samples (the
// whole square, halves, quarters) lie in the cell's frustum.
void expect_cells_contain_rays(const RayGenerator& g, const unsigned int& n = 4)
{
    // The default n = 4 makes 16 cells of side 0.25; n = 1 tests the whole sample square as one
    // cell.
    const double w = 1.0 / n;
    for (unsigned int i = 0; i < n; ++i) {
        for (unsigned int j = 0; j < n; ++j) {
            const RUzuzVec2<double> a(w * i, w * j), b(w * (i + 1), w * (j + 1));
            RUzuzFrustum frustum;
            ASSERT_TRUE(g.get_frustum(a, b, frustum));
            ASSERT_EQ(frustum.m_plane_count, 4u);
            for (const RUzuzVec2<double>& s : ray_test::samples(30, 29, a, b)) {
                RUzuzRay ray;
                double distance;
                ASSERT_TRUE(g.get_ray(s, ray, distance));
                // Takes points before, at and beyond the target. The four planes bound the sides
                // only, so a point past the light still has to be inside.
                for (const double f : {0.5, 1.0, 1.5}) {
                    const RUzuzVec3<double> q = ray.compute_position(f * distance);
                    for (unsigned int k = 0; k < 4; ++k)
                        EXPECT_GE(frustum.evaluate_plane(k, q), -1e-9 * frustum.m_normals[k].length() * distance)
                            << "cell " << i << "," << j << " plane " << k;
                }
            }
        }
    }
}

TEST(RayGeneratorDisk, TargetsLieOnTheDiskAndCornersOnItsRim)
{
    LightFrame frame;
    // The matrix scales the radius as well: 0.75 becomes 1.5 in the world, while frame.local()
    // divides by the scale again and the limits below stay at 0.75.
    frame.scale = 2.0;
    RayGeneratorDisk g(RUzuzRay::TYPE_SHADOW, 0.25);
    g.init(POSITION, frame.matrix(), 0.75, 1.0, 1.0);
    const std::vector<RUzuzVec2<double>> s = ray_test::samples(300);
    const Batch b = batch(g, s);
    ASSERT_EQ(b.count, s.size());
    for (unsigned int i = 0; i < b.count; ++i) {
        EXPECT_EQ(b.indices[i], i);
        EXPECT_EQ(b.rays[i].get_type(), RUzuzRay::TYPE_SHADOW);
        EXPECT_EQ(b.rays[i].get_time(), 0.25);
        EXPECT_EQ(b.rays[i].get_origin(), POSITION);
        EXPECT_NEAR(b.rays[i].get_direction().length(), 1.0, 1e-15);
        const RUzuzVec3<double> l = frame.local(end_point(b.rays[i], b.values[i]));
        EXPECT_NEAR(l.z, 0.0, 1e-12);
        EXPECT_LE(std::hypot(l.x, l.y), 0.75 + 1e-12);
    }
    // The centre, and the four corners of the sample square on the rim.
    const struct {
        RUzuzVec2<double> sample;
        double angle;  // in quarters of pi; -1: the centre
    } cases[] = {{{0.5, 0.5}, -1}, {{0, 0}, 5}, {{1, 0}, 7}, {{1, 1}, 1}, {{0, 1}, 3}};
    // Corners of the sample square must land on the diagonals of the disk at full radius, as a
    // mapping from square to disk that keeps neighbours together does. Sample (0, 0) belongs to
    // the angle 5 * pi / 4, in the quadrant where local x and y are both negative.
    for (const auto& c : cases) {
        RUzuzRay ray;
        double distance;
        ASSERT_TRUE(g.get_ray(c.sample, ray, distance));
        const RUzuzVec3<double> l = frame.local(end_point(ray, distance));
        // The centre has no angle, so it is compared as a point.
        if (c.angle < 0) {
            ray_test::expect_near(l, RUzuzVec3<double>(0, 0, 0), 1e-12);
        } else {
            EXPECT_NEAR(std::hypot(l.x, l.y), 0.75, 1e-12);
            // atan2 returns angles from -pi to pi, and remainder brings the expected one into that
            // range: 5 quarters, or 3.927, become -2.356.
            EXPECT_NEAR(std::atan2(l.y, l.x), std::remainder(c.angle * 0.78539816339725, 6.283185307179586), 1e-12);
        }
    }
}

TEST(RayGeneratorDisk, FrustaContainTheRaysOfTheirCells)
{
    // Near disks bulge out of the planes through the corners by more than
    // the fixed tilt covers.
    for (const double distance : {0.25, 1.0, 6.0}) {
        for (const unsigned int n : {1u, 2u, 4u}) {
            SCOPED_TRACE(testing::Message() << "distance " << distance << " grid " << n);
            LightFrame frame;
            // Only the height changes with the distance. The tilt and the sideways shift stay, so
            // the near disk is seen at a steep angle from a point that is not below its centre.
            frame.t = RUzuzVec3<double>(0.5, -1.0, distance);
            RayGeneratorDisk g;
            g.init(POSITION, frame.matrix(), 1.5, 0.0, 0.0);
            expect_cells_contain_rays(g, n);
        }
    }
}

TEST(RayGeneratorDisk, DifferentialFactors)
{
    LightFrame frame;
    RayGeneratorDisk g;
    struct Case {
        double fx, fy;
        bool differentials;
    };
    // A factor below 1 on either axis is enough to give the ray differentials. Factors of 1 and
    // more give none, and neither does NaN, which fails every ordered comparison.
    const Case cases[] = {{1.0, 1.0, false}, {2.0, 5.0, false}, {NAN, 1.0, false},
                          {1.0, 0.5, true},  {0.0, 0.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fx " << c.fx << " fy " << c.fy);
        g.init(POSITION, frame.matrix(), 1.0, c.fx, c.fy);
        RUzuzRay ray;
        double distance;
        ASSERT_TRUE(g.get_ray(RUzuzVec2<double>(0.3, 0.8), ray, distance));
        EXPECT_EQ(ray.has_differentials(), c.differentials);
        // Without differentials both spot numbers must be exactly 0, and the neighbour checks
        // below do not apply.
        if (!c.differentials) {
            EXPECT_EQ(ray.get_spot_size(), 0.0);
            EXPECT_EQ(ray.get_spot_size_diff(), 0.0);
            continue;
        }
        // fx = 1 keeps the x neighbour on the ray.
        if (c.fx == 1.0) {
            EXPECT_EQ(ray.get_differentials().rx_direction, ray.get_direction());
        }
        // Both neighbours start at the origin: spot 0, growing with the
        // neighbours' angles.
        const RUzuzRayDifferential& d = ray.get_differentials();
        EXPECT_EQ(d.rx_origin, POSITION);
        EXPECT_EQ(ray.get_spot_size(), 0.0);
        // With fx = 1 the x neighbour coincides with the ray, so growth of the spot is only
        // demanded where both neighbours really diverge.
        if (c.fx < 1.0 && c.fy < 1.0) {
            EXPECT_GT(ray.get_spot_size_diff(), 0.0);
        }
        // w leads from the origin to the target. A neighbour aims at the target moved along the
        // disk's axis by (1 - f) times the diameter 2: for fy = 0.5 that is 1.0, for factor 0 it
        // is 2.0. The result is normalised again to give the expected direction.
        const RUzuzVec3<double> w = ray.get_direction() * distance;
        const RUzuzVec3<double> dx = frame.x * ((1.0 - c.fx) * 2.0);
        const RUzuzVec3<double> dy = frame.y * ((1.0 - c.fy) * 2.0);
        ray_test::expect_near(d.rx_direction, (w + dx) / (w + dx).length(), 1e-12);
        ray_test::expect_near(d.ry_direction, (w + dy) / (w + dy).length(), 1e-12);
    }
}

TEST(RayGeneratorDisk, ClippingDropsSamplesNotInFrontOfThePlane)
{
    // The disk faces the origin along +z: the centre sample lies in the plane
    // x = 0, the samples (1, 0.5) and (0.75, 0.5) in front of it.
    RayGeneratorDisk g;
    g.init(RUzuzVec3<double>(), RUzuzMatrix4x4<double>::translation(RUzuzVec3<double>(0, 0, 5)), 1.5, 1.0, 1.0);
    // In this order the targets have x = 0, x > 0, x < 0 and x > 0, so a normal along +x keeps
    // indices 1 and 3 and one along -x keeps index 2.
    const std::vector<RUzuzVec2<double>> s = {{0.5, 0.5}, {1.0, 0.5}, {0.0, 0.5}, {0.75, 0.5}};
    struct Case {
        const char* name;
        std::vector<RUzuzVec3<double>> normals;  // discard_clipped_samples with each in turn
        std::vector<unsigned int> kept;
    };
    // A target is kept only if its dot product with the normal is greater than 0. A zero normal
    // makes that product 0 for all targets and so drops them. In the third case applying both
    // normals together would leave nothing; index 2 survives because the later normal replaces the
    // earlier one.
    const Case cases[] = {
        {"zero normal drops all", {{0, 0, 0}}, {}},
        {"in-plane centre dropped", {{1, 0, 0}}, {1, 3}},
        {"second normal wins", {{1, 0, 0}, {-1, 0, 0}}, {2}},
        {"no clipping", {}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The generator is shared by the cases, so the clipping left by the previous one has to be
        // removed first.
        g.disable_clipping();
        g.disable_clipping();  // in an unclipped mode: no change
        for (const RUzuzVec3<double>& n : c.normals) g.discard_clipped_samples(n);
        const Batch b = batch(g, s);
        ASSERT_EQ(b.count, c.kept.size());
        for (unsigned int k = 0; k < b.count; ++k) {
            EXPECT_EQ(b.indices[k], c.kept[k]);
            RUzuzRay expected;
            double distance;
            // Clipping is lifted to compute the reference ray for this sample and set again after
            // it. The batch was stored before, so these switches do not affect the results being
            // compared.
            g.disable_clipping();
            ASSERT_TRUE(g.get_ray(s[c.kept[k]], expected, distance));
            for (const RUzuzVec3<double>& n : c.normals) g.discard_clipped_samples(n);
            EXPECT_EQ(b.rays[k].get_direction(), expected.get_direction());
            EXPECT_EQ(b.values[k], distance);
        }
        // Nothing was kept, so the first slot must still hold the marker from batch().
        if (b.count == 0) {
            EXPECT_EQ(b.values[0], -1.0);
        }
        RUzuzRay ray;
        // Sample 0 is the centre, whose target lies in the plane for each normal used here. The
        // single-ray call must therefore report failure in the clipped cases and succeed only
        // without clipping.
        EXPECT_EQ(g.get_ray(s[0], ray), !c.normals.empty() ? false : true);
    }
}

// The position is the centre of the disk, so the centre sample has a target at distance 0 and no
// direction of its own. The generator must then supply a unit direction and must not divide by the
// distance, or infinities and NaN would reach the differentials and the spot growth.
TEST(RayGeneratorDisk, TargetOnTheOriginGivesAFiniteRay)
{
    RayGeneratorDisk g;
    g.init(RUzuzVec3<double>(0, 0, 5), RUzuzMatrix4x4<double>::translation(RUzuzVec3<double>(0, 0, 5)), 1.0, 0.0, 0.0);
    RUzuzRay ray;
    // Starts at a value that is no distance, so the check for 0 proves that the call wrote it.
    double distance = -1.0;
    ASSERT_TRUE(g.get_ray(RUzuzVec2<double>(0.5, 0.5), ray, distance));
    EXPECT_EQ(distance, 0.0);
    EXPECT_EQ(ray.get_direction(), RUzuzVec3<double>(0, 0, 1));
    EXPECT_TRUE(std::isfinite(ray.get_spot_size_diff()));
    EXPECT_TRUE(std::isfinite(ray.get_differentials().rx_direction.x));
    EXPECT_TRUE(std::isfinite(ray.get_inverse_direction().z));
}

TEST(RayGeneratorDisk, LineModeGrowsTheSpotAndPairsSamplesWithParameters)
{
    RUzuzRay line(RUzuzVec3<double>(0, 0, -1), RUzuzVec3<double>(0, 0, 1));
    line.set_spot_size(0.2, 0.1);
    // Unsorted on purpose of the check: the origins must come out at z = -0.5, 1.0 and -0.75, in
    // the order of the array and not along the line.
    double params[3] = {0.5, 2.0, 0.25};
    RayGeneratorDisk g;
    g.init(line, CoreBasicArray<double>(params, 3), RUzuzMatrix4x4<double>::translation(RUzuzVec3<double>(3, 0, 0)),
           0.5, 0.0, 0.0);
    const std::vector<RUzuzVec2<double>> s(5, RUzuzVec2<double>(0.5, 0.5));  // more samples than parameters
    Batch b = batch(g, s);
    ASSERT_EQ(b.count, 3u);
    for (unsigned int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(b.rays[i].get_origin(), RUzuzVec3<double>(0, 0, -1 + params[i]));
        // The line's spot is evaluated at the parameter, for example 0.2 + 0.1 * 2.0 = 0.4. It
        // does not grow further along the new ray, and no differentials arise although both
        // factors are 0.
        EXPECT_EQ(b.rays[i].get_spot_size(), 0.2 + 0.1 * params[i]);
        EXPECT_EQ(b.rays[i].get_spot_size_diff(), 0.0);
        EXPECT_FALSE(b.rays[i].has_differentials());
        // The target is the centre (3, 0, 0), so the distance is the hypotenuse of 3 and the
        // origin's height; for the first parameter that is hypot(3, -0.5), about 3.04.
        EXPECT_NEAR(b.values[i], std::hypot(3.0, -1 + params[i]), 1e-15);
    }
    // The fourth slot keeps its marker: nothing is written for samples that have no parameter.
    EXPECT_EQ(b.values[3], -1.0);
    RUzuzFrustum frustum;
    EXPECT_FALSE(g.get_frustum(RUzuzVec2<double>(0, 0), RUzuzVec2<double>(1, 1), frustum));
    EXPECT_EQ(frustum.m_plane_count, 0u);
    // Clipped line mode: only origins below the disk's plane z = 0 see it
    // in front of the normal (0, 0, 1).
    g.discard_clipped_samples(RUzuzVec3<double>(0, 0, 1));
    b = batch(g, s);
    // From the origins to the target the z steps are 0.5, -1.0 and 0.75. The second one is behind
    // the plane, so the ray of parameter 2 moves up into slot 1 while its index stays 2.
    ASSERT_EQ(b.count, 2u);
    EXPECT_EQ(b.indices[0], 0u);
    EXPECT_EQ(b.indices[1], 2u);
    EXPECT_EQ(b.rays[1].get_origin(), RUzuzVec3<double>(0, 0, -0.75));
}

TEST(RayGeneratorSquare, TargetsCornersAndFrusta)
{
    LightFrame frame;
    // Before any init the generator has no square to bound, so the request must fail and leave no
    // planes.
    RayGeneratorSquare fresh;
    RUzuzFrustum frustum;
    EXPECT_FALSE(fresh.get_frustum(RUzuzVec2<double>(0, 0), RUzuzVec2<double>(1, 1), frustum));
    EXPECT_EQ(frustum.m_plane_count, 0u);

    RayGeneratorSquare g(RUzuzRay::TYPE_SHADOW, 0.0);
    // With side 2 the sample coordinates 0 to 1 map linearly to -1 to 1 on the square, for example
    // 0.25 to 2 * (0.25 - 0.5) = -0.5.
    g.init(POSITION, frame.matrix(), 2.0, 0.0, 0.0);
    for (const RUzuzVec2<double>& s : ray_test::samples(200)) {
        RUzuzRay ray;
        double distance;
        ASSERT_TRUE(g.get_ray(s, ray, distance));
        ray_test::expect_near(frame.local(end_point(ray, distance)),
                              RUzuzVec3<double>(2.0 * (s.x - 0.5), 2.0 * (s.y - 0.5), 0.0), 1e-12);
        // fx = fy = 0: the offsets are one side along each axis.
        const RUzuzVec3<double> w = ray.get_direction() * distance;
        ray_test::expect_near(ray.get_differentials().rx_direction, (w + frame.x * 2.0) / (w + frame.x * 2.0).length(),
                              1e-12);
    }
    RUzuzRay ray;
    double distance;
    ASSERT_TRUE(g.get_ray(RUzuzVec2<double>(0, 0), ray, distance));
    ray_test::expect_near(frame.local(end_point(ray, distance)), RUzuzVec3<double>(-1, -1, 0), 1e-12);
    ASSERT_TRUE(g.get_ray(RUzuzVec2<double>(1, 1), ray, distance));
    ray_test::expect_near(frame.local(end_point(ray, distance)), RUzuzVec3<double>(1, 1, 0), 1e-12);
    // The whole square lies in the frustum of the whole sample square.
    ASSERT_TRUE(g.get_frustum(RUzuzVec2<double>(0, 0), RUzuzVec2<double>(1, 1), frustum));
    for (const RUzuzVec2<double>& s : ray_test::samples(200, 4)) {
        ASSERT_TRUE(g.get_ray(s, ray, distance));
        EXPECT_TRUE(frustum.is_inside(end_point(ray, distance * (1.0 - 1e-12))));
    }
    // First the whole sample square as one cell, then the default grid of 16.
    expect_cells_contain_rays(g, 1);
    expect_cells_contain_rays(g);
    // Line mode makes rays for at most the parameters there are.
    double params[2] = {0.0, 1.0};
    RayGeneratorSquare line_mode;
    line_mode.init(RUzuzRay(RUzuzVec3<double>(), RUzuzVec3<double>(1, 0, 0)), CoreBasicArray<double>(params, 2),
                   frame.matrix(), 2.0, 0.0, 0.0);
    // Four samples meet two parameters, so the batch ends after the second ray.
    const Batch lines = batch(line_mode, ray_test::samples(4));
    ASSERT_EQ(lines.count, 2u);
    EXPECT_EQ(lines.rays[1].get_origin(), RUzuzVec3<double>(1, 0, 0));
    EXPECT_NEAR(frame.local(end_point(lines.rays[1], lines.values[1])).z, 0.0, 1e-12);  // on the square
    // create_ray starts at the position.
    g.create_ray(RUzuzVec3<double>(0, 0, 2), ray, distance);
    // The vector passed in is the way from the position to the target, and its length is the
    // distance. Read as a world point, (0, 0, 2) would be about 2.03 away from POSITION.
    EXPECT_EQ(distance, 2.0);
    EXPECT_EQ(ray.get_origin(), POSITION);
}

TEST(RayGeneratorLine, TargetsLieOnTheSegment)
{
    LightFrame frame;
    frame.scale = 3.0;
    RayGeneratorLine g(RUzuzRay::TYPE_SHADOW, 0.0);
    // The segment has length 1 in local units, from x = -0.5 to 0.5, and is 3 long in the world
    // through the scale. The last argument is the differential factor, which has no influence on
    // the targets.
    g.init(POSITION, frame.matrix(), 0.5);
    for (const RUzuzVec2<double>& s : ray_test::samples(200)) {
        RUzuzRay ray, other;
        double distance, other_distance;
        ASSERT_TRUE(g.get_ray(s, ray, distance));
        ray_test::expect_near(frame.local(end_point(ray, distance)), RUzuzVec3<double>(s.x - 0.5, 0, 0), 1e-12);
        // The second coordinate is ignored.
        ASSERT_TRUE(g.get_ray(RUzuzVec2<double>(s.x, 1.0 - s.y), other, other_distance));
        EXPECT_EQ(other.get_direction(), ray.get_direction());
        EXPECT_EQ(other_distance, distance);
    }
    RUzuzRay ray;
    double distance;
    ASSERT_TRUE(g.get_ray(RUzuzVec2<double>(0.5, 0.2), ray, distance));
    ray_test::expect_near(end_point(ray, distance), frame.t, 1e-12);
    // The cells still have four planes although the targets have no extent across the segment.
    expect_cells_contain_rays(g);
}

TEST(RayGeneratorLine, YDifferentialLeavesThePlaneAtAFixedAngle)
{
    // Segment along x at height z = d; the origin below its centre sees it
    // perpendicular, so the y neighbour opens by atan(|axis|) at any d.
    for (const double d : {1.0, 10.0, 100.0}) {
        RayGeneratorLine g;
        // The factor 0.25 leaves 0.75 of the axis length 1 as the opening. The offset has to grow
        // with the distance to keep the angle at atan(0.75), about 0.64; a constant offset of 0.75
        // would shrink to atan(0.075) at d = 10.
        g.init(RUzuzVec3<double>(), RUzuzMatrix4x4<double>::translation(RUzuzVec3<double>(0, 0, d)), 0.25);
        RUzuzRay ray;
        ASSERT_TRUE(g.get_ray(RUzuzVec2<double>(0.5, 0.5), ray));
        const RUzuzVec3<double>& ry = ray.get_differentials().ry_direction;
        EXPECT_NEAR(std::acos(ry.dot(ray.get_direction())), std::atan(0.75), 1e-12) << d;
    }
    RayGeneratorLine g;
    // Factor 1 narrows the offset to nothing, so the ray carries neither differentials nor a spot.
    g.init(RUzuzVec3<double>(), RUzuzMatrix4x4<double>::translation(RUzuzVec3<double>(0, 0, 1)), 1.0);
    RUzuzRay ray;
    ASSERT_TRUE(g.get_ray(RUzuzVec2<double>(0.3, 0.5), ray));
    EXPECT_FALSE(ray.has_differentials());
    EXPECT_EQ(ray.get_spot_size(), 0.0);
    EXPECT_EQ(ray.get_spot_size_diff(), 0.0);
}

// Sets up both modes on one generator. The second init selects the line, yet the position from the
// first one stays stored and is what clipped rays start from. Swapping the two calls would leave
// the generator in sample mode and break the first origin check.
TEST(RayGeneratorLine, ClippingAlwaysTakesTheSampleRays)
{
    RUzuzRay line(RUzuzVec3<double>(5, 5, 5), RUzuzVec3<double>(1, 0, 0));
    double params[1] = {1.0};
    RayGeneratorLine g;
    g.init(RUzuzVec3<double>(), RUzuzMatrix4x4<double>::translation(RUzuzVec3<double>(0, 0, 1)), 1.0);
    g.init(line, CoreBasicArray<double>(params, 1), RUzuzMatrix4x4<double>::translation(RUzuzVec3<double>(0, 0, 1)),
           0.0);
    RUzuzRay ray;
    ASSERT_TRUE(g.get_ray(RUzuzVec2<double>(0.5, 0.5), ray));
    // The line starts at (5, 5, 5) and is followed for the parameter 1 along x.
    EXPECT_EQ(ray.get_origin(), RUzuzVec3<double>(6, 5, 5));
    EXPECT_EQ(batch(g, std::vector<RUzuzVec2<double>>(3, RUzuzVec2<double>(0.5, 0.5))).count, 1u);  // one parameter
    g.discard_clipped_samples(RUzuzVec3<double>(0, 0, 1));
    ASSERT_TRUE(g.get_ray(RUzuzVec2<double>(0.5, 0.5), ray));
    EXPECT_EQ(ray.get_origin(), RUzuzVec3<double>(0, 0, 0));  // the sample-mode position
    RUzuzFrustum frustum;
    // Once clipping is on, no frustum is given, even though the rays start at a single point
    // again.
    EXPECT_FALSE(g.get_frustum(RUzuzVec2<double>(0, 0), RUzuzVec2<double>(1, 1), frustum));
    // The target at z = 1 lies behind this reversed normal, so the only candidate ray is dropped.
    g.discard_clipped_samples(RUzuzVec3<double>(0, 0, -1));
    EXPECT_FALSE(g.get_ray(RUzuzVec2<double>(0.5, 0.5), ray));
}

// The point light: a sphere of radius 1 around (0, 0, 4), seen from P.
const RUzuzVec3<double> LIGHT(0.0, 0.0, 4.0);
const RUzuzVec3<double> P(0.5, 0.25, -0.5);

TEST(RayGeneratorPoint, TargetsLieOnTheCapThePositionSees)
{
    RayGeneratorPoint g(RUzuzRay::TYPE_SHADOW, 0.5);
    g.init(P, 0.01, LIGHT, 1.0, 0.5, 0.5);
    // Leads from the light's centre to the position and has length 4.53. A point q on the unit
    // sphere is visible from there exactly when q dotted with this vector is at least the squared
    // radius, 1; equality marks the circle where the view touches the sphere.
    const RUzuzVec3<double> to_position = P - LIGHT;
    for (const RUzuzVec2<double>& s : ray_test::samples(300)) {
        RUzuzRay ray;
        double distance;
        ASSERT_TRUE(g.get_ray(s, ray, distance));
        const RUzuzVec3<double> q = end_point(ray, distance) - LIGHT;
        EXPECT_NEAR(q.length(), 1.0, 1e-12);
        EXPECT_GE(q.dot(to_position), 1.0 - 1e-12);  // the cap facing P
        EXPECT_EQ(ray.get_spot_size(), 0.01);
    }
    // The centre sample aims at the pole, the nearest point.
    RUzuzRay ray;
    double distance;
    ASSERT_TRUE(g.get_ray(RUzuzVec2<double>(0.5, 0.5), ray, distance));
    ray_test::expect_near(end_point(ray, distance), LIGHT + to_position / to_position.length(), 1e-12);
    // The pole is one radius nearer than the centre, at about 3.53.
    EXPECT_NEAR(distance, to_position.length() - 1.0, 1e-12);
    expect_cells_contain_rays(g);
}

TEST(RayGeneratorPoint, FootprintAndFactorCases)
{
    // One way of giving the footprint together with the spot it must lead to. differential_size
    // goes into the area field, where 1e308 stands for an unavailable differential; light_radius,
    // fx and fy decide whether the neighbours can leave the ray.
    struct Case {
        const char* name;
        double light_radius, fx, fy;
        bool use_differential;
        double differential_size;
        double spot_size;
        bool neighbours_follow_ray;
    };
    // The neighbours stay on the ray for two different reasons: a light of radius 0 has no extent
    // to spread them over even with factors 0, and factors of 1 cancel the spread of a light that
    // has one. An unavailable differential gives spot 0, although dpdx is not zero.
    const Case cases[] = {
        {"radius 0 aims at the centre", 0.0, 0.0, 0.0, false, 0.0, 0.25, true},
        {"factors 1", 1.0, 1.0, 1.0, false, 0.0, 0.25, true},
        {"differentials not available", 1.0, 0.0, 0.0, true, 1e308, 0.0, false},
        {"differentials", 1.0, 0.0, 0.0, true, 0.5, 0.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RayGeneratorPoint g(RUzuzRay::TYPE_SHADOW, 0.0);
        if (c.use_differential) {
            GeometryPositionDifferential differential;
            differential.dpdx = RUzuzVec3<double>(0.0, 0.5, 0.0);
            differential.area = c.differential_size;
            g.init(RUzuzVec3<double>(), differential, LIGHT, c.light_radius, c.fx, c.fy);
        } else {
            g.init(RUzuzVec3<double>(), 0.25, LIGHT, c.light_radius, c.fx, c.fy);
        }
        RUzuzRay ray;
        double distance;
        ASSERT_TRUE(g.get_ray(RUzuzVec2<double>(0.2, 0.9), ray, distance));
        EXPECT_EQ(ray.get_spot_size(), c.spot_size);
        const RUzuzRayDifferential& d = ray.get_differentials();
        if (c.neighbours_follow_ray) {
            EXPECT_EQ(d.rx_direction, ray.get_direction());
            EXPECT_EQ(d.ry_direction, ray.get_direction());
            EXPECT_EQ(ray.get_spot_size_diff(), 0.0);
        }
        // All samples share one target, so the corner directions of the cell are parallel and span
        // no planes. The frustum is still delivered with four planes, but their normals have
        // length 0.
        if (c.light_radius == 0.0) {
            ray_test::expect_near(end_point(ray, distance), LIGHT, 1e-12);
            RUzuzFrustum frustum;
            ASSERT_TRUE(g.get_frustum(RUzuzVec2<double>(0, 0), RUzuzVec2<double>(1, 1), frustum));
            for (unsigned int k = 0; k < 4; ++k) EXPECT_EQ(frustum.m_normals[k].length(), 0.0);
        }
        if (c.use_differential && c.differential_size >= 1e308) {
            EXPECT_EQ(d.rx_origin, RUzuzVec3<double>());
            EXPECT_EQ(d.ry_origin, RUzuzVec3<double>());
        }
    }
}

// Origins inside the light's sphere, on it or at its centre see all of it:
// finite rays over all directions that end on the sphere.
TEST(RayGeneratorPoint, InsideOriginsGiveFiniteRaysToTheSphere)
{
    // One origin between centre and surface, one at the centre and one exactly on the sphere.
    // There is no cap to sample from these places, so the usual construction from the tangent cone
    // does not apply.
    const RUzuzVec3<double> positions[] = {LIGHT + RUzuzVec3<double>(0.3, 0, 0), LIGHT,
                                           LIGHT + RUzuzVec3<double>(0, 0, -1)};
    for (const RUzuzVec3<double>& position : positions) {
        // The exact comparison holds because 4.0 - 1.0 is represented without rounding.
        const bool on_sphere = position.z == 3.0;
        SCOPED_TRACE(testing::Message() << "z " << position.z << " x " << position.x);
        RayGeneratorPoint g(RUzuzRay::TYPE_SHADOW, 0.0);
        // Factors 0 would normally ask for the widest neighbours, but origins like these must
        // still produce rays without differentials and with a spot that does not grow.
        g.init(position, 0.125, LIGHT, 1.0, 0.0, 0.0);
        const std::vector<RUzuzVec2<double>> s = ray_test::samples(100);
        const Batch b = batch(g, s);
        ASSERT_EQ(b.count, s.size());
        for (unsigned int i = 0; i < b.count; ++i) {
            const RUzuzRay& r = b.rays[i];
            EXPECT_TRUE(std::isfinite(b.values[i]));
            EXPECT_GE(b.values[i], 0.0);
            EXPECT_NEAR(r.get_direction().length(), 1.0, 1e-12);
            EXPECT_FALSE(r.has_differentials());
            EXPECT_EQ(r.get_spot_size(), 0.125);
            EXPECT_EQ(r.get_spot_size_diff(), 0.0);
            if (on_sphere) {  // it reaches the light at once
                EXPECT_EQ(b.values[i], 0.0);
            } else {
                EXPECT_NEAR((end_point(r, b.values[i]) - LIGHT).length(), 1.0, 1e-12);
            }
        }
        RUzuzFrustum frustum;
        // The directions cover the full sphere, which side planes cannot enclose.
        EXPECT_FALSE(g.get_frustum(RUzuzVec2<double>(0, 0), RUzuzVec2<double>(1, 1), frustum));
        // Clipping keeps the rays whose targets lie on the normal's side (on
        // the sphere every target is the origin itself).
        g.discard_clipped_samples(RUzuzVec3<double>(0, 0, 1));
        const Batch kept = batch(g, s);
        if (on_sphere) {
            // The step from origin to target is zero here, so its dot product with the normal is 0
            // and fails the strict test.
            EXPECT_EQ(kept.count, 0u);
        } else {
            // A lower bound that shows clipping leaves a good share of the 100 rays, so that the
            // direction check below has something to look at.
            EXPECT_GT(kept.count, 20u);
        }
        for (unsigned int k = 0; k < kept.count; ++k) EXPECT_GT(kept.rays[k].get_direction().z, 0.0);
    }
}

TEST(RayGeneratorPoint, LineModeOriginsOutsideOnAndInside)
{
    RUzuzRay line(RUzuzVec3<double>(0.5, 0.0, 0.0), RUzuzVec3<double>(0.0, 0.0, 1.0));
    line.set_spot_size(0.0, 0.5);
    // The line runs parallel to z at x = 0.5. It meets the unit sphere where 0.25 + dz * dz = 1,
    // so at dz = sqrt(0.75) below the centre, or parameter 3.134. Parameter 4 is level with the
    // centre and only 0.5 from it.
    double params[4] = {0.0, 4.0 - std::sqrt(0.75), 4.0, 1.0};  // outside, on, inside, outside
    RayGeneratorPoint g(RUzuzRay::TYPE_SHADOW, 0.0);
    g.init(line, CoreBasicArray<double>(params, 4), LIGHT, 1.0, 0.0, 0.0);
    // The fifth sample has no parameter and yields no ray.
    const std::vector<RUzuzVec2<double>> s = {{0.3, 0.6}, {0.9, 0.9}, {0.1, 0.4}, {0.7, 0.2}, {0.5, 0.5}};
    const Batch b = batch(g, s);
    ASSERT_EQ(b.count, 4u);
    for (unsigned int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(b.rays[i].get_origin(), line.compute_position(params[i]));
        EXPECT_EQ(b.rays[i].get_spot_size(), 0.5 * params[i]);
        EXPECT_FALSE(b.rays[i].has_differentials());
    }
    // Only the first and last origins lie outside the sphere, so only their targets have to be on
    // the cap that faces them.
    for (const unsigned int i : {0u, 3u}) {
        const RUzuzVec3<double> q = end_point(b.rays[i], b.values[i]) - LIGHT;
        EXPECT_NEAR(q.length(), 1.0, 1e-12);
        EXPECT_GE(q.dot(b.rays[i].get_origin() - LIGHT), 1.0 - 1e-12);
    }
    // Rounding in the square root may leave this origin a hair off the surface, so a tiny distance
    // is accepted.
    EXPECT_NEAR(b.values[1], 0.0, 1e-15);  // on the sphere: distance 0
    EXPECT_NEAR((end_point(b.rays[2], b.values[2]) - LIGHT).length(), 1.0, 1e-12);

    // A line through the centre: the targets stay on the axis towards it.
    RUzuzRay axis_line(RUzuzVec3<double>(0, 0, 0), RUzuzVec3<double>(0, 0, 1));
    double near_params[1] = {0.5};
    g.init(axis_line, CoreBasicArray<double>(near_params, 1), LIGHT, 1.0, 0.0, 0.0);
    RUzuzRay ray;
    double distance;
    ASSERT_TRUE(g.get_ray(RUzuzVec2<double>(0.9, 0.1), ray, distance));
    // The sample (0.9, 0.1) is far from the middle of the square, so a direction along the axis
    // shows that it does not spread the target in this case.
    ray_test::expect_near(ray.get_direction(), RUzuzVec3<double>(0, 0, 1), 1e-12);
}

} // namespace
