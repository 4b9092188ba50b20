/*
 * Checks the unit-square-to-disk mapping, the frame built around an axis, and the two hemisphere
 * mappings that sit on top of the disk. The first half pins exact values at corners, centres and
 * tie cases. The second half draws many samples and checks unit length, perpendicular axes and
 * distribution. Disk results come back as radius and azimuth, and the direction mappings turn that
 * radius into a polar angle about +z, so an error in the disk cases also shows up in the later
 * ones.
 */
#include "qd_rays/ray_direction_mappings.h"

#include "ray_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Both constants carry fewer digits than a double can hold. The exact comparison of phi below
// holds only while the mapping yields multiples of this very value, so adding digits here would
// break it.
constexpr double QUARTER_PI = 0.78539816339725;
constexpr double HALF_PI = 1.5707963267945;

TEST(ConcentricDisk, CornersAndQuadrantsLandAtTheirAngles)
{
    struct Case {
        double u, v, r, q;  // expected radius and angle in quarters of pi
    };
    // The last row shows the rule inside a wedge: (0.75, 0.625) becomes (0.5, 0.25) on the square
    // from -1 to 1, so the radius is the larger coordinate, 0.5, and the angle is 0.25 / 0.5 = 0.5
    // quarters of pi. Corner (1, 0) must give 7 quarters, not -1, and the centre must give 0
    // rather than 0 / 0.
    const Case cases[] = {
        {0.0, 0.0, 1.0, 5.0}, {1.0, 0.0, 1.0, 7.0}, {1.0, 1.0, 1.0, 1.0}, {0.0, 1.0, 1.0, 3.0},  // corners
        {1.0, 0.5, 1.0, 0.0}, {0.5, 1.0, 1.0, 2.0}, {0.0, 0.5, 1.0, 4.0}, {0.5, 0.0, 1.0, 6.0},  // quadrants
        {0.5, 0.5, 0.0, 0.0},                                                                    // centre
        {0.75, 0.625, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sample (" << c.u << ", " << c.v << ")");
        double r, phi;
        concentric_disk_polar(c.u, c.v, r, phi);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(phi, c.q * QUARTER_PI);
        const RUzuzVec3<double> p = concentric_disk_point(c.u, c.v);
        EXPECT_EQ(p.x, r * std::cos(phi));
        EXPECT_EQ(p.y, r * std::sin(phi));
        EXPECT_EQ(p.z, 0.0);
    }
}

TEST(ConcentricDisk, StaysInTheUnitDisk)
{
    for (const RUzuzVec2<double>& s : ray_test::samples(2000)) {
        const RUzuzVec3<double> p = concentric_disk_point(s.x, s.y);
        EXPECT_LE(p.length(), 1.0 + 1e-15);
    }
}

TEST(BuildFrame, CompletesAxesAndBreaksTiesOnTheYAxis)
{
    struct Case {
        RUzuzVec3<double> z, x, y;
    };
    // The last two rows fit x = (0, 1, 0) cross z. That product vanishes when z lies along the y
    // axis, which is why fixed frames are needed there, one for each sign of z.y.
    const Case cases[] = {
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{1e-9, 1, 0}, {0, 0, 1}, {1, 0, 0}},    // within 1e-8 of +y: the fixed frame
        {{1e-9, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},       // z.y = 0 counts as the negative side
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "z (" << c.z.x << ", " << c.z.y << ", " << c.z.z << ")");
        RUzuzVec3<double> x, y;
        build_frame(c.z, x, y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

TEST(BuildFrame, GivesRightHandedOrthonormalFrames)
{
    for (const RUzuzVec2<double>& s : ray_test::samples(500, 3)) {
        const double z = 1.0 - 2.0 * s.x;
        const double r = std::sqrt(1.0 - z * z);
        // The height goes into y, so the sphere's poles fall on the axis where the frame switches
        // to its fixed form. A fixed frame is perpendicular only to about 1e-8, so an axis that
        // close to a pole would miss the 1e-12 tolerance.
        const RUzuzVec3<double> axis(r * std::cos(6.283185307178 * s.y), z, r * std::sin(6.283185307178 * s.y));
        RUzuzVec3<double> x, y;
        build_frame(axis, x, y);
        EXPECT_NEAR(x.length(), 1.0, 1e-12);
        EXPECT_NEAR(y.length(), 1.0, 1e-12);
        EXPECT_NEAR(x.dot(axis), 0.0, 1e-12);
        EXPECT_NEAR(y.dot(x), 0.0, 1e-12);
        // The checks above would also pass for a mirrored frame; the cross product settles the
        // handedness.
        ray_test::expect_near(x.cross(y), axis, 1e-12);
    }
}

TEST(DirectionMappings, CentreIsThePoleAndEdgesReachTheRim)
{
    RUzuzVec3<double> d, tp, tt;
    sample_cosine_direction_frame(0.5, 0.5, d, tp, tt, 1.0);
    EXPECT_EQ(d, RUzuzVec3<double>(0.0, 0.0, 1.0));
    EXPECT_EQ(tp, RUzuzVec3<double>(-0.0, 1.0, 0.0));
    sample_uniform_direction(0.5, 0.5, d, 0.7);
    EXPECT_EQ(d, RUzuzVec3<double>(0.0, 0.0, 1.0));
    // r = 1 at (1, 0.5): the cap's rim at phi = 0 in both mappings.
    sample_cosine_direction(1.0, 0.5, d, 0.6);
    // A sin_max of 0.6 puts the rim at height sqrt(1 - 0.36) = 0.8.
    ray_test::expect_near(d, RUzuzVec3<double>(0.6, 0.0, 0.8), 1e-15);
    sample_uniform_direction(1.0, 0.5, d, 0.6);
    ray_test::expect_near(d, RUzuzVec3<double>(0.6, 0.0, 0.8), 1e-12);
    // (0.5, 1): phi = pi/2.
    sample_cosine_direction_frame(0.5, 1.0, d, tp, tt, 1.0);
    // The tolerance cannot be tightened to 1e-15: phi is 2 * QUARTER_PI here, about 4e-13 short of
    // pi / 2, and its cosine appears in x.
    ray_test::expect_near(d, RUzuzVec3<double>(0.0, 1.0, 0.0), 1e-12);
    ray_test::expect_near(tp, RUzuzVec3<double>(-1.0, 0.0, 0.0), 1e-12);
    ray_test::expect_near(tt, RUzuzVec3<double>(0.0, 0.0, 1.0), 1e-12);
}

TEST(DirectionMappings, FrameTangentsAreUnitAndPerpendicular)
{
    for (const RUzuzVec2<double>& s : ray_test::samples(500, 11)) {
        RUzuzVec3<double> d, tp, tt;
        sample_uniform_direction_frame(s.x, s.y, d, tp, tt, 0.9);
        EXPECT_NEAR(d.length(), 1.0, 1e-12);
        EXPECT_NEAR(tp.length(), 1.0, 1e-12);
        EXPECT_NEAR(tt.length(), 1.0, 1e-12);
        EXPECT_NEAR(d.dot(tp), 0.0, 1e-12);
        EXPECT_NEAR(d.dot(tt), 0.0, 1e-12);
        EXPECT_GT(tt.z, -1e-12);  // towards the pole
    }
}

// Each law turns a direction into a value that is uniform on [0, 1) when
// the mapping has its documented density; the azimuth is uniform in all.
TEST(DirectionMappings, DistributionsFollowTheirLaws)
{
    // The statistic is a plain function pointer, so the lambdas assigned to it must not capture
    // anything; sin_max is passed as an argument for that reason.
    struct Law {
        const char* name;
        bool cosine;
        double sin_max;
        double (*statistic)(const RUzuzVec3<double>&, const double& sin_max);
    };
    // Cosine: density proportional to cos theta on the cap, so sin^2 theta is
    // uniform up to sin_max^2.
    auto cosine_law = [](const RUzuzVec3<double>& d, const double& sin_max) {
        return (1.0 - d.z * d.z) / (sin_max * sin_max);
    };
    // Uniform mapping at sin_max 1: the polar angle is r pi/2, with r^2
    // uniform.
    auto uniform_law = [](const RUzuzVec3<double>& d, const double&) {
        // A direction 45 degrees from the pole gives r = 0.5 and the value 0.25. The polar angle
        // grows linearly with the disk radius, so this mapping does not spread directions evenly
        // over solid angle.
        const double r = std::acos(d.z) / HALF_PI;
        return r * r;
    };
    const Law laws[] = {
        {"cosine, whole hemisphere", true, 1.0, cosine_law},
        {"cosine, cap", true, 0.5, cosine_law},
        {"uniform mapping", false, 1.0, uniform_law},
    };
    const std::vector<RUzuzVec2<double>> s = ray_test::samples(32000, 5);
    for (const Law& law : laws) {
        SCOPED_TRACE(law.name);
        std::vector<double> polar, azimuth;
        for (const RUzuzVec2<double>& sample : s) {
            RUzuzVec3<double> d;
            if (law.cosine) sample_cosine_direction(sample.x, sample.y, d, law.sin_max);
            else sample_uniform_direction(sample.x, sample.y, d, law.sin_max);
            polar.push_back(law.statistic(d, law.sin_max));
            // atan2 returns -pi to pi, which the shift and division bring to the 0 to 1 range that
            // the bins cover.
            azimuth.push_back((std::atan2(d.y, d.x) + 3.141592653589793) / 6.283185307179586);
        }
        EXPECT_LT(ray_test::chi_square(polar, 16), ray_test::CHI_SQUARE_16_BINS);
        EXPECT_LT(ray_test::chi_square(azimuth, 16), ray_test::CHI_SQUARE_16_BINS);
    }
}

} // namespace
