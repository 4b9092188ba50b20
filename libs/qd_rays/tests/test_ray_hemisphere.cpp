/*
 * Checks the directions, footprints, clipping and frusta that a hemisphere ray generator derives
 * from a position or a line, a normal and an aperture angle. A test sets the generator up through
 * one of the init overloads, may then switch clipping, flip or move the origin, and finally reads
 * rays back singly or through batch(). Expected values are worked out by hand from the half angle,
 * while sampled rays are held against bounds such as the cap's cosine or the frustum planes.
 * Because clipping and line mode can yield fewer rays than samples, the tests follow the returned
 * count and the index array instead of assuming one ray for one sample.
 */
#include "qd_rays/ray_generator_hemisphere.h"

#include "ray_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

typedef RayGeneratorHemisphere H;
const RUzuzVec3<double> POSITION(1.0, -2.0, 0.5);
const RUzuzVec3<double> NORMAL(0.0, 0.0, 1.0);

// Runs a whole sample set through get_rays and cuts the result to the number of rays made. A
// caller's index array is resized to the sample count and not cut afterwards, so only its first
// *made entries belong to rays. Without one, a local array takes the indices. No values are
// requested here.
std::vector<RUzuzRay> batch(const RayGenerator& g, const std::vector<RUzuzVec2<double>>& s,
                            std::vector<unsigned int>* indices = nullptr, unsigned int* made = nullptr)
{
    std::vector<RUzuzRay> rays(s.size());
    std::vector<unsigned int> local(s.size());
    const unsigned int n = g.get_rays(s.data(), static_cast<unsigned int>(s.size()), rays.data(),
                                      indices != nullptr ? (indices->resize(s.size()), indices->data()) : local.data(),
                                      nullptr);
    if (made != nullptr) *made = n;
    rays.resize(n);
    return rays;
}

TEST(RayGeneratorHemisphere, MajorRaySpansTheFoldedAndClampedCap)
{
    struct Case {
        double aperture, half_angle;
    };
    // The half angle is half the absolute aperture, capped just below a quarter turn: -1.0 gives
    // 0.5 just as 1.0 does, and 10.0 ends at the same 1.5707963267945 as 3.1415926535890. Aperture
    // 0 leaves the normal as the single direction.
    const Case cases[] = {{1.0, 0.5}, {-1.0, 0.5}, {3.1415926535890, 1.5707963267945}, {10.0, 1.5707963267945},
                          {0.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "aperture " << c.aperture);
        H g(H::SAMPLING_MODE_COSINE, RUzuzRay::TYPE_GI, 0.5);
        g.init(POSITION, NORMAL, 0.25, c.aperture, 0.0, 0.0);
        RUzuzRay major;
        g.get_major_ray(major);
        EXPECT_EQ(major.get_direction(), NORMAL);
        EXPECT_EQ(major.get_spot_size_diff(), c.half_angle);
        EXPECT_EQ(major.get_spot_size(), 0.25);
        // The neighbour is the normalised vector (h, 0, 1), so the half angle acts as a tangent
        // offset and not as a rotation angle. For h = 0.5 the cosine is 1 / sqrt(1.25) = 0.894 and
        // the x part 0.447.
        const double cosine = 1.0 / std::sqrt(c.half_angle * c.half_angle + 1.0);
        const RUzuzRayDifferential& d = major.get_differentials();
        ray_test::expect_near(d.rx_direction, RUzuzVec3<double>(cosine * c.half_angle, 0.0, cosine), 1e-15);
        ray_test::expect_near(d.rx_origin, POSITION + RUzuzVec3<double>(0.25, 0.0, 0.0), 1e-15);
        ray_test::expect_near(d.ry_origin, POSITION + RUzuzVec3<double>(0.0, 0.25, 0.0), 1e-15);
        // Every ray stays in the cap.
        for (const RUzuzRay& r : batch(g, ray_test::samples(200)))
            EXPECT_GE(r.get_direction().z, std::cos(c.half_angle) - 1e-12);
    }
}

// The factors 0.5 and 1.0 shrink the half angle to h * (1 - f), giving 0.25 for x and 0 for y.
// These act as tangents, so the x neighbour lies atan(0.25), about 0.245, away from its ray
// wherever that ray points in the cap.
TEST(RayGeneratorHemisphere, NeighbourRaysRotateByTheNarrowedHalfAngle)
{
    H g(H::SAMPLING_MODE_UNIFORM, RUzuzRay::TYPE_GI, 0.0);
    g.init(POSITION, NORMAL, 0.1, 1.0, 0.5, 1.0);  // h = 0.5, tx = 0.25, ty = 0
    for (const RUzuzRay& r : batch(g, ray_test::samples(50))) {
        const RUzuzRayDifferential& d = r.get_differentials();
        EXPECT_TRUE(r.has_differentials());
        // atan2 of the cross and dot products stays accurate at small angles, where acos of a dot
        // product near 1 loses digits.
        EXPECT_NEAR(std::atan2(d.rx_direction.cross(r.get_direction()).length(), d.rx_direction.dot(r.get_direction())),
                    std::atan(0.25), 1e-12);
        EXPECT_EQ(d.ry_direction, r.get_direction());  // fy = 1: no rotation
        EXPECT_EQ(r.get_spot_size_diff(), 0.25);
        EXPECT_EQ(r.get_spot_size(), 0.1);
    }
}

TEST(RayGeneratorHemisphere, PositionDifferentialsSetTheFootprint)
{
    H g(H::SAMPLING_MODE_COSINE, RUzuzRay::TYPE_GI, 0.0);
    GeometryPositionDifferential differential;
    // Without its normal part the vector is (0.3, 0.4, 0), of length 0.5. That beats the 0.2 of
    // dpdy and becomes the spot size. The neighbour origins use only the lengths, laid along the
    // frame's axes: x moves by (0.5, 0, 0), not by (0.3, 0.4, 0).
    differential.dpdx = RUzuzVec3<double>(0.3, 0.4, 7.0);  // the normal part is dropped
    differential.dpdy = RUzuzVec3<double>(0.0, -0.2, 0.0);
    differential.area = 0.1;
    g.init(POSITION, NORMAL, differential, 1.0, 0.0, 0.0);
    RUzuzRay major;
    g.get_major_ray(major);
    EXPECT_NEAR(major.get_spot_size(), 0.5, 1e-15);
    ray_test::expect_near(major.get_differentials().rx_origin, POSITION + RUzuzVec3<double>(0.5, 0.0, 0.0), 1e-15);
    ray_test::expect_near(major.get_differentials().ry_origin, POSITION + RUzuzVec3<double>(0.0, 0.2, 0.0), 1e-15);
    // Only the area changes, dpdx and dpdy still hold their vectors. The area alone therefore
    // decides whether the footprint is used, and without it both neighbour origins fall back onto
    // the position.
    differential.area = 1e308;  // not available
    g.init(POSITION, NORMAL, differential, 1.0, 0.0, 0.0);
    g.get_major_ray(major);
    EXPECT_EQ(major.get_spot_size(), 0.0);
    EXPECT_EQ(major.get_differentials().rx_origin, POSITION);
    EXPECT_EQ(major.get_differentials().ry_origin, POSITION);
    // change_origin keeps the neighbour offsets.
    g.init(POSITION, NORMAL, 0.25, 1.0, 0.0, 0.0);
    g.change_origin(RUzuzVec3<double>(5, 5, 5));
    g.get_major_ray(major);
    EXPECT_EQ(major.get_origin(), RUzuzVec3<double>(5, 5, 5));
    ray_test::expect_near(major.get_differentials().rx_origin, RUzuzVec3<double>(5.25, 5, 5), 1e-15);
}

TEST(RayGeneratorHemisphere, ClippingKeepsRaysAboveThePlanePacked)
{
    const std::vector<RUzuzVec2<double>> s = ray_test::samples(64);
    for (const H::SamplingMode mode : {H::SAMPLING_MODE_UNIFORM, H::SAMPLING_MODE_COSINE}) {
        H g(mode, RUzuzRay::TYPE_GI, 0.0);
        // Aperture 3.0 opens the cap to 1.5 radians on either side of the normal, so the plane x =
        // 0 cuts it through the middle and both outcomes occur among the samples.
        g.init(POSITION, NORMAL, 0.0, 3.0, 0.0, 0.0);
        const std::vector<RUzuzRay> all = batch(g, s);
        g.discard_clipped_samples(RUzuzVec3<double>(1.0, 0.0, 0.0));
        std::vector<unsigned int> indices;
        unsigned int n = 0;
        const std::vector<RUzuzRay> kept = batch(g, s, &indices, &n);
        unsigned int expected = 0;
        for (unsigned int i = 0; i < s.size(); ++i) {
            // The comparison is strict, so a ray lying in the plane counts as clipped. expected is
            // both the number of survivors so far and the slot where the next one must sit, which
            // proves that kept rays are packed in sample order.
            if (!(all[i].get_direction().x > 0.0)) continue;
            // Stops the test before kept and indices are read past the rays that were made.
            ASSERT_LT(expected, n);
            EXPECT_EQ(indices[expected], i);
            EXPECT_EQ(kept[expected].get_direction(), all[i].get_direction());
            ++expected;
        }
        EXPECT_EQ(n, expected);
        // Guards against a trivial pass: of 64 samples, clearly more than none and clearly fewer
        // than all must survive.
        EXPECT_GT(n, 10u);
        EXPECT_LT(n, 54u);
        // The negated normal keeps nothing and writes no values.
        g.discard_clipped_samples(-NORMAL);
        std::vector<RUzuzRay> rays(s.size());
        std::vector<unsigned int> idx(s.size());
        std::vector<double> values(s.size(), -1.0);
        EXPECT_EQ(g.get_rays(s.data(), 64, rays.data(), idx.data(), values.data()), 0u);
        EXPECT_EQ(values[0], -1.0);
        g.disable_clipping();
        EXPECT_EQ(batch(g, s).size(), s.size());
    }
}

TEST(RayGeneratorHemisphere, FlipKeepsCapAndClipTogether)
{
    H g(H::SAMPLING_MODE_COSINE, RUzuzRay::TYPE_GI, 0.0);
    g.init(POSITION, NORMAL, 0.0, 3.0, 0.0, 0.0);
    // The half angle 1.5 keeps direction z at cos(1.5) = 0.07 or more, so clipping against the
    // cap's own normal drops nothing.
    g.discard_clipped_samples(NORMAL);
    const std::vector<RUzuzVec2<double>> s = ray_test::samples(64, 2, RUzuzVec2<double>(0.1, 0.1),
                                                               RUzuzVec2<double>(0.9, 0.9));
    EXPECT_EQ(batch(g, s).size(), s.size());
    // Cap and clipping plane have to turn together. If only the cap turned, all its rays would lie
    // behind the old plane and the next batch would be empty.
    g.flip_direction();
    const std::vector<RUzuzRay> flipped = batch(g, s);
    EXPECT_EQ(flipped.size(), s.size());
    for (const RUzuzRay& r : flipped) EXPECT_LT(r.get_direction().z, 0.0);
}

TEST(RayGeneratorHemisphere, LineModeChoosesParametersByPosition)
{
    RUzuzRay line(RUzuzVec3<double>(0, 0, 0), RUzuzVec3<double>(1, 0, 0));
    line.set_spot_size(0.5, 0.25);
    double params[4] = {0.0, 1.0, 2.0, 4.0};
    H g(H::SAMPLING_MODE_UNIFORM, RUzuzRay::TYPE_GI, 0.0);
    g.init(line, CoreBasicArray<double>(params, 4), NORMAL, 1.0, 0.0, 0.0);
    // One repeated sample gives one repeated direction, so differences between the rays can come
    // only from the parameter at the same position in the array.
    const RUzuzVec2<double> same(0.3, 0.6);
    const std::vector<RUzuzVec2<double>> s(6, same);  // more samples than parameters
    std::vector<unsigned int> indices;
    unsigned int n = 0;
    const std::vector<RUzuzRay> rays = batch(g, s, &indices, &n);
    ASSERT_EQ(n, 4u);
    for (unsigned int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(indices[i], i);
        EXPECT_EQ(rays[i].get_origin(), RUzuzVec3<double>(params[i], 0, 0));
        // The spot follows the line's own spot at the parameter: 0.5, 0.75, 1.0 and 1.5 for the
        // four entries.
        EXPECT_EQ(rays[i].get_spot_size(), 0.5 + 0.25 * params[i]);
        EXPECT_EQ(rays[i].get_direction(), rays[0].get_direction());
        ray_test::expect_near(rays[i].get_differentials().rx_origin - rays[i].get_origin(),
                              RUzuzVec3<double>(1, 0, 0) * rays[i].get_spot_size(), 1e-15);
    }
    RUzuzFrustum frustum;
    // The origins are spread along the line, so no single set of planes is offered: the call fails
    // and leaves the plane count at 0.
    EXPECT_FALSE(g.get_frustum(RUzuzVec2<double>(0, 0), RUzuzVec2<double>(1, 1), frustum));
    EXPECT_EQ(frustum.m_plane_count, 0u);
    // Clipping switches take the generator back to its point rays.
    g.disable_clipping();
    // Six rays instead of four show that the parameter count no longer limits the batch.
    EXPECT_EQ(batch(g, s).size(), s.size());
}

// Points along every ray of a sample rectangle lie in its frustum.
void expect_rays_in_frustum(const H& g, const RUzuzVec2<double>& a, const RUzuzVec2<double>& b)
{
    RUzuzFrustum frustum;
    // A failed ASSERT leaves only this helper, and the calling loop goes on with the next
    // rectangle.
    ASSERT_TRUE(g.get_frustum(a, b, frustum));
    ASSERT_EQ(frustum.m_plane_count, 4u);
    for (const RUzuzVec2<double>& s : ray_test::samples(40, 13, a, b)) {
        RUzuzRay ray;
        ASSERT_TRUE(g.get_ray(s, ray));
        for (const double t : {0.5, 1.0, 10.0}) {
            const RUzuzVec3<double> q = ray.compute_position(t);
            // Inside means a plane value of at least 0. The values grow with the normal's length
            // and with the distance t, so the rounding allowance is scaled by both.
            for (unsigned int i = 0; i < 4; ++i)
                EXPECT_GE(frustum.evaluate_plane(i, q), -1e-12 * frustum.m_normals[i].length() * t)
                    << "plane " << i << " t " << t;
        }
    }
}

TEST(RayGeneratorHemisphere, FrustaContainTheirRays)
{
    for (const H::SamplingMode mode : {H::SAMPLING_MODE_UNIFORM, H::SAMPLING_MODE_COSINE}) {
        for (const double aperture : {0.4, 1.0, 2.0, 3.1}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " aperture " << aperture);
            H g(mode, RUzuzRay::TYPE_GI, 0.0);
            g.init(POSITION, RUzuzVec3<double>(0.6, 0.0, 0.8), 0.0, aperture, 0.0, 0.0);
            // The whole square, halves and quarters: wide caps bulge out of
            // the planes through the corners by more than the fixed tilt.
            for (const unsigned int n : {1u, 2u, 4u}) {
                // For n = 4 the cells have side 0.25. The grids of 1, 4 and 16 cells make 21
                // rectangles for each mode and aperture.
                const double w = 1.0 / n;
                for (unsigned int i = 0; i < n; ++i)
                    for (unsigned int j = 0; j < n; ++j)
                        expect_rays_in_frustum(g, RUzuzVec2<double>(w * i, w * j),
                                               RUzuzVec2<double>(w * (i + 1), w * (j + 1)));
            }
        }
    }
    // The whole hemisphere: the tangent plane alone.
    H g(H::SAMPLING_MODE_COSINE, RUzuzRay::TYPE_GI, 0.0);
    g.init(POSITION, NORMAL, 0.0, 3.141592653589, 0.0, 0.0);
    RUzuzFrustum frustum;
    ASSERT_TRUE(g.get_frustum(RUzuzVec2<double>(0, 0), RUzuzVec2<double>(1, 1), frustum));
    EXPECT_EQ(frustum.m_plane_count, 1u);
    EXPECT_EQ(frustum.m_normals[0], NORMAL);
    // The offset is minus the dot product of NORMAL and POSITION, here -(1.0 * 0.5), which puts
    // the plane through the ray origin.
    EXPECT_EQ(frustum.m_offsets[0], -0.5);
}

TEST(RayGeneratorHemisphere, MovesEmptyTheSourcesParameters)
{
    double params[2] = {1.0, 2.0};
    H g(H::SAMPLING_MODE_UNIFORM, RUzuzRay::TYPE_GI, 0.0);
    g.init(RUzuzRay(RUzuzVec3<double>(), RUzuzVec3<double>(1, 0, 0)), CoreBasicArray<double>(params, 2), NORMAL, 1.0,
           0.0, 0.0);
    // Taken before the move, so the copy must keep its own reference to the parameters when the
    // source loses its one.
    H copy(g);
    H moved(std::move(g));
    const std::vector<RUzuzVec2<double>> s(2, RUzuzVec2<double>(0.5, 0.5));
    EXPECT_EQ(batch(copy, s).size(), 2u);
    EXPECT_EQ(batch(moved, s).size(), 2u);
    EXPECT_EQ(batch(g, s).size(), 0u);  // the source refers to no parameters any more
    // Moving an object onto itself must not run into the step that empties the source, otherwise
    // the parameters would be lost here.
    moved = std::move(moved);
    EXPECT_EQ(batch(moved, s).size(), 2u);
}

} // namespace
