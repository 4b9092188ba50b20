/*
 * Checks the four spreads of the cone generator: their solid angles, spot growth, cap placement,
 * distribution and frames. A test constructs a cone, gives it a position, an axis and a spread
 * through set_ or init_ calls, then maps samples of the unit square to rays. The first sample
 * coordinate turns around the axis, and the second runs from the cap's centre at 0 to its rim at
 * 1.
 */
#include "qd_rays/ray_generator_cone.h"

#include "ray_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Solid angles are compared with EXPECT_EQ, so these shortened constants have to keep the digits
// that the generator's results are built from; the exact 2 pi differs from TWO_PI by about
// 1.6e-12.
constexpr double TWO_PI = 6.283185307178;
constexpr double FOUR_PI = 12.566370614356;

enum class Spread { CONE_COSINE, CONE_UNIFORM, HEMISPHERE, SPHERE };

// The value is a half angle in radians for CONE_COSINE and a cosine for CONE_UNIFORM; the
// hemisphere and the sphere ignore it. f is the diff factor in all four.
void set_spread(RayGeneratorCone& cone, const Spread& spread, const double& value, const double& f)
{
    switch (spread) {
    case Spread::CONE_COSINE: cone.set_cone_cosine(value, f); break;
    case Spread::CONE_UNIFORM: cone.set_cone_uniform(value, f); break;
    case Spread::HEMISPHERE: cone.set_hemisphere_cosine(f); break;
    case Spread::SPHERE: cone.set_sphere_cosine(f); break;
    }
}

TEST(RayGeneratorCone, SpreadsGiveTheirSolidAnglesAndSpotGrowth)
{
    struct Case {
        Spread spread;
        double value, diff_factor, solid_angle;
    };
    // An angle is clamped to [0, pi] and a cosine to [-1, 1], while the diff factor passes through
    // as given. In the first case 2 pi * (1 - cos(0.5)) is about 0.769, and the spot grows by (1 -
    // 0.25) * 0.769 = 0.577. For the sphere, factor 2 makes the growth negative, -4 pi.
    const Case cases[] = {
        {Spread::CONE_COSINE, 0.5, 0.25, TWO_PI * (1.0 - std::cos(0.5))},
        {Spread::CONE_COSINE, -1.0, 0.0, 0.0},                   // as angle 0
        {Spread::CONE_COSINE, 4.0, 0.0, TWO_PI * (1.0 - std::cos(3.141592653589))},  // as pi
        {Spread::CONE_UNIFORM, 0.5, 1.0, TWO_PI * 0.5},
        {Spread::CONE_UNIFORM, 2.0, 0.0, 0.0},                   // as 1: every ray the axis
        {Spread::CONE_UNIFORM, -3.0, 0.5, FOUR_PI},              // as -1
        {Spread::HEMISPHERE, 0.0, 0.0, TWO_PI},
        {Spread::SPHERE, 0.0, 2.0, FOUR_PI},                     // the factor is not clamped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "spread " << static_cast<int>(c.spread) << " value " << c.value);
        RayGeneratorCone cone(RUzuzRay::TYPE_GI, 0.5);
        cone.set_position(RUzuzVec3<double>(1, 2, 3), 0.125);
        cone.set_orientation(RUzuzVec3<double>(0, 0, 1));
        set_spread(cone, c.spread, c.value, c.diff_factor);
        EXPECT_EQ(cone.get_solid_angle(), c.solid_angle);
        RUzuzRay ray;
        ASSERT_TRUE(cone.get_ray(RUzuzVec2<double>(0.3, 0.7), ray));
        EXPECT_EQ(ray.get_spot_size(), 0.125);
        EXPECT_EQ(ray.get_spot_size_diff(), (1.0 - c.diff_factor) * c.solid_angle);
        EXPECT_FALSE(ray.has_differentials());
        EXPECT_EQ(ray.get_type(), RUzuzRay::TYPE_GI);
        EXPECT_EQ(ray.get_time(), 0.5);
        EXPECT_EQ(ray.get_origin(), RUzuzVec3<double>(1, 2, 3));
        RUzuzRay mean;
        cone.get_mean_ray(mean);
        EXPECT_EQ(mean.get_direction(), RUzuzVec3<double>(0, 0, 1));
        // The diff factor does not reduce the growth of the mean ray, which takes the whole solid
        // angle.
        EXPECT_EQ(mean.get_spot_size_diff(), c.solid_angle);
    }
}

TEST(RayGeneratorCone, InitStoresTheFixedSpreads)
{
    RayGeneratorCone cone(RUzuzRay::TYPE_GI, 0.0);
    cone.init_sphere_cosine(RUzuzVec3<double>(), 0.0, 0.0);
    EXPECT_EQ(cone.get_solid_angle(), 12.566370614356);
    // Setting up the same cone again has to replace the solid angle of the sphere.
    cone.init_hemisphere_cosine(RUzuzVec3<double>(), 0.0, 0.0);
    EXPECT_EQ(cone.get_solid_angle(), 6.283185307178);
}

// The cosine mode fills the cap around -z, the uniform mode around +z.
TEST(RayGeneratorCone, CosineCapFacesTheNegatedAxisUniformCapTheAxis)
{
    const RUzuzVec3<double> axis(0, 0, 1);
    RayGeneratorCone cosine(RUzuzRay::TYPE_GI, 0.0);
    cosine.init_cosine(RUzuzVec3<double>(), axis, 0.0, 0.4, 0.0);
    RayGeneratorCone uniform(RUzuzRay::TYPE_GI, 0.0);
    // init_uniform takes the cosine where init_cosine takes the angle, so both caps have a half
    // angle of 0.4.
    uniform.init_uniform(RUzuzVec3<double>(), axis, 0.0, std::cos(0.4), 0.0);
    RUzuzRay ray;
    ASSERT_TRUE(cosine.get_ray(RUzuzVec2<double>(0.7, 0.0), ray));
    EXPECT_EQ(ray.get_direction(), RUzuzVec3<double>(0, 0, -1));
    ASSERT_TRUE(uniform.get_ray(RUzuzVec2<double>(0.7, 0.0), ray));
    EXPECT_EQ(ray.get_direction(), axis);
    for (const RUzuzVec2<double>& s : ray_test::samples(500)) {
        ASSERT_TRUE(cosine.get_ray(s, ray));
        EXPECT_LE(ray.get_direction().z, -std::cos(0.4) + 1e-12);
        ASSERT_TRUE(uniform.get_ray(s, ray));
        EXPECT_GE(ray.get_direction().z, std::cos(0.4) - 1e-12);
    }
    // Angle 0: every cosine ray is -z (cos(pi) is -1 here).
    cosine.set_cone_cosine(0.0, 0.0);
    ASSERT_TRUE(cosine.get_ray(RUzuzVec2<double>(0.3, 0.9), ray));
    EXPECT_EQ(ray.get_direction().z, -1.0);
    // Rim: the second coordinate 1 reaches the half angle.
    cosine.set_cone_cosine(0.4, 0.0);
    ASSERT_TRUE(cosine.get_ray(RUzuzVec2<double>(0.3, 1.0), ray));
    EXPECT_NEAR(ray.get_direction().z, -std::cos(0.4), 1e-12);
}

TEST(RayGeneratorCone, UniformModeIsUniformInSolidAngle)
{
    RayGeneratorCone cone(RUzuzRay::TYPE_GI, 0.0);
    const double cos_angle = 0.2;
    cone.init_uniform(RUzuzVec3<double>(), RUzuzVec3<double>(0, 0, 1), 0.0, cos_angle, 0.0);
    const std::vector<RUzuzVec2<double>> s = ray_test::samples(32000, 19);
    // get_rays writes through bare pointers, so rays and indices need room for one entry per
    // sample; the pointer for the values may be null.
    std::vector<RUzuzRay> rays(s.size());
    std::vector<unsigned int> indices(s.size());
    ASSERT_EQ(cone.get_rays(s.data(), static_cast<unsigned int>(s.size()), rays.data(), indices.data(), nullptr),
              s.size());
    std::vector<double> height, azimuth;
    for (const RUzuzRay& r : rays) {
        const RUzuzVec3<double>& d = r.get_direction();
        // On a sphere equal steps in z cover equal areas, so uniform solid angle means uniform z
        // between 0.2 and 1. This maps that range to [0, 1]: z = 0.6 gives 0.4 / 0.8 = 0.5.
        height.push_back((d.z - cos_angle) / (1.0 - cos_angle));
        azimuth.push_back((std::atan2(d.y, d.x) + 3.141592653589793) / 6.283185307179586);
    }
    // 32000 samples over 16 bins put 2000 in each on average.
    EXPECT_LT(ray_test::chi_square(height, 16), ray_test::CHI_SQUARE_16_BINS);
    EXPECT_LT(ray_test::chi_square(azimuth, 16), ray_test::CHI_SQUARE_16_BINS);
}

TEST(RayGeneratorCone, OrientationsUseTheOneFrameCompletion)
{
    RayGeneratorCone cone(RUzuzRay::TYPE_GI, 0.0);
    cone.init_uniform(RUzuzVec3<double>(), 0.0, 0.0, 0.0);  // the default frame: axis +y
    RUzuzRay mean, ray;
    cone.get_mean_ray(mean);
    EXPECT_EQ(mean.get_direction(), RUzuzVec3<double>(0, 1, 0));
    // phi = 0 at the rim of a hemisphere points along the frame's x axis.
    ASSERT_TRUE(cone.get_ray(RUzuzVec2<double>(0.0, 1.0), ray));
    ray_test::expect_near(ray.get_direction(), RUzuzVec3<double>(0, 0, 1), 1e-15);
    cone.set_orientation(RUzuzVec3<double>(0, 1, 0));
    ASSERT_TRUE(cone.get_ray(RUzuzVec2<double>(0.0, 1.0), ray));
    ray_test::expect_near(ray.get_direction(), RUzuzVec3<double>(0, 0, 1), 1e-15);
    // Turning the axis over does not keep or negate the frame's x axis: it becomes (1, 0, 0)
    // instead of (0, 0, 1), so phi = 0 points elsewhere.
    cone.set_orientation(RUzuzVec3<double>(0, -1, 0));
    ASSERT_TRUE(cone.get_ray(RUzuzVec2<double>(0.0, 1.0), ray));
    ray_test::expect_near(ray.get_direction(), RUzuzVec3<double>(1, 0, 0), 1e-15);
    // A matrix gives its columns as x, y, z.
    const RUzuzMatrix3x3<double> frame(0, 1, 0, 0, 0, 1, 1, 0, 0);  // x = (0,0,1), y = (1,0,0), z = (0,1,0)
    // The nine numbers are given row by row, so the first column reads (0, 0, 1). Its x and z axes
    // agree with the frame completed for +y, hence the same expected rays.
    cone.set_orientation(frame);
    cone.get_mean_ray(mean);
    EXPECT_EQ(mean.get_direction(), RUzuzVec3<double>(0, 1, 0));
    ASSERT_TRUE(cone.get_ray(RUzuzVec2<double>(0.0, 1.0), ray));
    ray_test::expect_near(ray.get_direction(), RUzuzVec3<double>(0, 0, 1), 1e-15);
}

TEST(RayGeneratorCone, BatchesWriteIndicesAndUnitValues)
{
    RayGeneratorCone cone(RUzuzRay::TYPE_GI, 0.0);
    cone.init_hemisphere_cosine(RUzuzVec3<double>(), RUzuzVec3<double>(0, 0, 1), 0.0, 0.0);
    const std::vector<RUzuzVec2<double>> s = ray_test::samples(5);
    RUzuzRay rays[5];
    unsigned int indices[5];
    // Starting at 0 lets the 1.0 expected below prove a write.
    double values[5] = {0, 0, 0, 0, 0};
    ASSERT_EQ(cone.get_rays(s.data(), 5, rays, indices, values), 5u);
    for (unsigned int i = 0; i < 5; ++i) {
        EXPECT_EQ(indices[i], i);
        EXPECT_EQ(values[i], 1.0);
    }
}

} // namespace
