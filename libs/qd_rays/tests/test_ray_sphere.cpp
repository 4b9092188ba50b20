/*
 * Checks the generator that sends rays over the whole sphere around an axis. A generator is
 * constructed with a sampling mode, ray type and time, and then needs an init that supplies the
 * origin, frame, spot size and two factors that narrow the neighbour rays. The directions are
 * checked at fixed samples and by distribution, the neighbours by their angle to the ray. Further
 * cases cover the major ray, the sources of the origins, and a mode that places the origins along
 * a line.
 */
#include "qd_rays/ray_generator_sphere.h"

#include "ray_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

typedef RayGeneratorSphere S;
const RUzuzVec3<double> AXIS(0.0, 0.0, 1.0);

// Uses EXPECT_TRUE because ASSERT_TRUE returns without a value and would not compile in a function
// that returns a ray. After a failure the caller therefore still gets a ray.
RUzuzRay one_ray(const S& g, const RUzuzVec2<double>& sample)
{
    RUzuzRay ray;
    EXPECT_TRUE(g.get_ray(sample, ray));
    return ray;
}

TEST(RayGeneratorSphere, PolarAngleFollowsTheFirstCoordinate)
{
    struct Case {
        S::SamplingMode mode;
        double sx, z;
    };
    // At 0, 0.5 and 1 both modes reach the pole, the equator and the opposite pole. The last row
    // pins the uniform mode in between: z = 1 - 2 * 0.25 = 0.5.
    const Case cases[] = {
        {S::SAMPLING_MODE_COSINE, 0.0, 1.0},  {S::SAMPLING_MODE_COSINE, 0.5, 0.0},
        {S::SAMPLING_MODE_COSINE, 1.0, -1.0}, {S::SAMPLING_MODE_UNIFORM, 0.0, 1.0},
        {S::SAMPLING_MODE_UNIFORM, 0.5, 0.0}, {S::SAMPLING_MODE_UNIFORM, 1.0, -1.0},
        {S::SAMPLING_MODE_UNIFORM, 0.25, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " sx " << c.sx);
        S g(c.mode, RUzuzRay::TYPE_GI, 0.0);
        g.init(RUzuzVec3<double>(), AXIS, 0.0, 1.0, 1.0);
        EXPECT_NEAR(one_ray(g, RUzuzVec2<double>(c.sx, 0.3)).get_direction().z, c.z, 1e-12);
        // sy = 1 comes back to the azimuth of sy = 0.
        ray_test::expect_near(one_ray(g, RUzuzVec2<double>(c.sx, 1.0)).get_direction(),
                              one_ray(g, RUzuzVec2<double>(c.sx, 0.0)).get_direction(), 1e-11);
    }
}

TEST(RayGeneratorSphere, UniformModeIsUniformInHeight)
{
    S g(S::SAMPLING_MODE_UNIFORM, RUzuzRay::TYPE_GI, 0.0);
    g.init(RUzuzVec3<double>(), AXIS, 0.0, 1.0, 1.0);
    std::vector<double> height, azimuth;
    for (const RUzuzVec2<double>& s : ray_test::samples(32000, 23)) {
        const RUzuzVec3<double> d = one_ray(g, s).get_direction();
        // Slices of equal height have equal area on a sphere, so directions uniform over the
        // sphere have a uniform z. The shift maps -1 to 1 onto 0 to 1 for the bins.
        height.push_back((d.z + 1.0) * 0.5);
        azimuth.push_back((std::atan2(d.y, d.x) + 3.141592653589793) / 6.283185307179586);
    }
    EXPECT_LT(ray_test::chi_square(height, 16), ray_test::CHI_SQUARE_16_BINS);
    EXPECT_LT(ray_test::chi_square(azimuth, 16), ray_test::CHI_SQUARE_16_BINS);
}

TEST(RayGeneratorSphere, NeighbourRotationsFromTheFactors)
{
    S g(S::SAMPLING_MODE_COSINE, RUzuzRay::TYPE_GI, 0.0);
    // The two factors differ on purpose: 0 for x gives the widest rotation checked here, with a
    // tangent of pi or about 72 degrees, while 1 for y leaves that neighbour on the ray. Swapped
    // factors would fail at once.
    g.init(RUzuzVec3<double>(), AXIS, 0.0, 0.0, 1.0);
    for (const RUzuzVec2<double>& s : ray_test::samples(20)) {
        const RUzuzRay r = one_ray(g, s);
        const RUzuzRayDifferential& d = r.get_differentials();
        // fx = 0: cosine 1 / sqrt(pi^2 + 1) and sine pi times that.
        EXPECT_NEAR(d.rx_direction.dot(r.get_direction()), 0.3033144710534224, 1e-12);
        // The length of the cross product is the sine of the angle, whichever way the neighbour
        // was rotated.
        EXPECT_NEAR(d.rx_direction.cross(r.get_direction()).length(), 0.9528905139886652, 1e-12);
        EXPECT_EQ(d.ry_direction, r.get_direction());
        EXPECT_EQ(r.get_spot_size_diff(), 3.141592653589);
    }
    g.init(RUzuzVec3<double>(), AXIS, 0.0, 1.0, 1.0);
    const RUzuzRay r = one_ray(g, RUzuzVec2<double>(0.3, 0.4));
    EXPECT_EQ(r.get_differentials().rx_direction, r.get_direction());
    EXPECT_EQ(r.get_spot_size_diff(), 0.0);
}

TEST(RayGeneratorSphere, MajorRayIsFixed)
{
    // The factors passed to init run through 0, 0.5 and 1, yet the expected values stay the same:
    // the major ray ignores them.
    for (const double f : {0.0, 0.5, 1.0}) {
        S g(S::SAMPLING_MODE_UNIFORM, RUzuzRay::TYPE_SHADOW, 0.75);
        g.init(RUzuzVec3<double>(1, 1, 1), AXIS, 0.5, f, f);
        RUzuzRay major;
        g.get_major_ray(major);
        EXPECT_EQ(major.get_direction(), AXIS);
        EXPECT_EQ(major.get_spot_size_diff(), 1.5707963267945);
        EXPECT_EQ(major.get_spot_size(), 0.5);
        EXPECT_EQ(major.get_type(), RUzuzRay::TYPE_SHADOW);
        EXPECT_EQ(major.get_time(), 0.75);
        // The components are the sine and cosine of the angle whose tangent is the spot size
        // difference: 0.8436 / 0.5370 = 1.5708. The tolerance is below the spacing of doubles
        // between 0.5 and 1, so they have to match to the last bit.
        ray_test::expect_near(major.get_differentials().rx_direction,
                              RUzuzVec3<double>(0.8435636080687072, 0.0, 0.5370292721464116), 1e-16);
        ray_test::expect_near(major.get_differentials().ry_direction,
                              RUzuzVec3<double>(0.0, 0.8435636080687072, 0.5370292721464116), 1e-16);
    }
}

TEST(RayGeneratorSphere, OriginsFromRadiusDifferentialsAndPositions)
{
    S g(S::SAMPLING_MODE_COSINE, RUzuzRay::TYPE_GI, 0.0);
    g.init(RUzuzVec3<double>(), 2.0, 1.0, 1.0);  // the fixed frame
    RUzuzRay r = one_ray(g, RUzuzVec2<double>(0.2, 0.2));
    // The offsets have the length of the radius and run along z for x and along x for y, the same
    // axes that build_frame gives for +y.
    EXPECT_EQ(r.get_differentials().rx_origin, RUzuzVec3<double>(0, 0, 2));
    EXPECT_EQ(r.get_differentials().ry_origin, RUzuzVec3<double>(2, 0, 0));
    EXPECT_EQ(r.get_spot_size(), 2.0);

    GeometryPositionDifferential differential;
    // An area this large must end in a spot size of 0, with the neighbours on the position, and
    // not in an overflowed value.
    differential.area = 1e308;
    g.init(RUzuzVec3<double>(1, 2, 3), AXIS, differential, 1.0, 1.0);
    r = one_ray(g, RUzuzVec2<double>(0.2, 0.2));
    EXPECT_EQ(r.get_spot_size(), 0.0);
    EXPECT_EQ(r.get_differentials().rx_origin, RUzuzVec3<double>(1, 2, 3));

    // A position ray matches the batch ray's direction; spot 0 keeps the
    // neighbours on the position.
    g.init(RUzuzVec3<double>(), AXIS, 0.5, 0.5, 0.5);
    RUzuzRay p;
    // The position and spot size passed here take the place of those from init, while the frame
    // and factors still come from it.
    g.get_position_ray(RUzuzVec2<double>(0.2, 0.7), RUzuzVec3<double>(4, 5, 6), 0.0, p);
    EXPECT_EQ(p.get_direction(), one_ray(g, RUzuzVec2<double>(0.2, 0.7)).get_direction());
    EXPECT_EQ(p.get_origin(), RUzuzVec3<double>(4, 5, 6));
    EXPECT_EQ(p.get_differentials().rx_origin, RUzuzVec3<double>(4, 5, 6));
    EXPECT_EQ(p.get_differentials().ry_origin, RUzuzVec3<double>(4, 5, 6));

    // Before any init a position ray writes nothing.
    S fresh(S::SAMPLING_MODE_COSINE, RUzuzRay::TYPE_GI, 0.0);
    RUzuzRay untouched(RUzuzVec3<double>(9, 9, 9), AXIS);
    fresh.get_position_ray(RUzuzVec2<double>(0.2, 0.7), RUzuzVec3<double>(4, 5, 6), 0.0, untouched);
    EXPECT_EQ(untouched.get_origin(), RUzuzVec3<double>(9, 9, 9));
}

TEST(RayGeneratorSphere, LineModeChoosesParametersByPosition)
{
    // The direction has length 2 and is not normalised, so parameter 3 lies at z = 6.
    RUzuzRay line(RUzuzVec3<double>(0, 1, 0), RUzuzVec3<double>(0, 0, 2));
    line.set_spot_size(0.1, 0.5);
    // Unsorted on purpose: ray i must take parameter i as given, which makes the spot sizes 1.6,
    // 0.1 and 0.6.
    double params[3] = {3.0, 0.0, 1.0};
    S g(S::SAMPLING_MODE_UNIFORM, RUzuzRay::TYPE_GI, 0.0);
    g.init(line, CoreBasicArray<double>(params, 3), 1.0, 1.0);
    const std::vector<RUzuzVec2<double>> s(5, RUzuzVec2<double>(0.4, 0.4));
    RUzuzRay rays[5];
    unsigned int indices[5];
    double values[5] = {0, 0, 0, 0, 0};
    // Five samples meet three parameters, so the batch stops at three and leaves the rest of
    // values at 0. All samples are equal, which leaves the parameter as the one input that differs
    // between the rays.
    ASSERT_EQ(g.get_rays(s.data(), 5, rays, indices, values), 3u);
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_EQ(indices[i], i);
        EXPECT_EQ(values[i], 1.0);
        EXPECT_EQ(rays[i].get_origin(), RUzuzVec3<double>(0, 1, 2 * params[i]));
        EXPECT_EQ(rays[i].get_spot_size(), 0.1 + 0.5 * params[i]);
    }
    EXPECT_EQ(values[3], 0.0);
    RUzuzFrustum frustum;
    EXPECT_FALSE(g.get_frustum(RUzuzVec2<double>(0, 0), RUzuzVec2<double>(1, 1), frustum));
}

} // namespace
