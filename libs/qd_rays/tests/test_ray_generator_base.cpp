/*
 * Checks what generators do around their callbacks: refuse rays when none is installed, serve
 * single and empty requests through an installed one, and take over the source's mode on
 * assignment. A newly constructed cone or square makes no rays yet; a cone starts to after
 * init_cosine or init_uniform. Recognisable values placed in the outputs beforehand show whether a
 * call wrote anything.
 */
#include "qd_rays/ray_generator.h"
#include "qd_rays/ray_generator_cone.h"
#include "qd_rays/ray_generator_reflection.h"
#include "qd_rays/ray_generator_square.h"

#include <gtest/gtest.h>

namespace {

// Generators without installed callbacks make nothing and touch nothing.
TEST(RayGenerator, WithoutCallbacksMakesNoRays)
{
    const RayGeneratorCone cone(RUzuzRay::TYPE_GI, 0.0);
    const RayGeneratorSquare square;
    const RayGenerator* generators[] = {&cone, &square};
    for (const RayGenerator* g : generators) {
        RUzuzRay ray(RUzuzVec3<double>(1, 2, 3), RUzuzVec3<double>(0, 0, 1));
        const RUzuzRay before = ray;
        double value = 42.0;
        unsigned int index = 7;
        const RUzuzVec2<double> sample(0.5, 0.5);
        EXPECT_FALSE(g->get_ray(sample, ray));
        EXPECT_FALSE(g->get_ray(sample, ray, value));
        EXPECT_FALSE(g->get_ray_dn(sample, ray));
        EXPECT_EQ(g->get_rays(&sample, 1, &ray, &index, &value), 0u);
        EXPECT_EQ(g->get_rays_dn(&sample, 1, &ray), 0u);
        EXPECT_EQ(ray.get_origin(), before.get_origin());
        EXPECT_EQ(ray.get_direction(), before.get_direction());
        EXPECT_EQ(value, 42.0);
        EXPECT_EQ(index, 7u);
        RUzuzFrustum frustum;
        frustum.m_plane_count = 3;
        frustum.m_offsets[0] = 5.0;
        EXPECT_FALSE(g->get_frustum(RUzuzVec2<double>(0, 0), RUzuzVec2<double>(1, 1), frustum));
        // Just the count is cleared and the offset stays as it was, so plane data must not be read
        // past m_plane_count.
        EXPECT_EQ(frustum.m_plane_count, 0u);
        EXPECT_EQ(frustum.m_offsets[0], 5.0);
    }
    // Reflection rays have a rays callback but no differential one before
    // init_dn.
    const RayGeneratorReflection reflection;
    RUzuzRay ray;
    EXPECT_FALSE(reflection.get_ray_dn(RUzuzVec2<double>(0.5, 0.5), ray));
}

TEST(RayGenerator, SingleRaysAndCountZeroGoThroughTheCallback)
{
    RayGeneratorCone cone(RUzuzRay::TYPE_GI, 0.25);
    // A cosine of 0 makes the cap a hemisphere, and sample (0, 0) is its centre, hence the
    // direction equal to the axis.
    cone.init_uniform(RUzuzVec3<double>(1, 2, 3), RUzuzVec3<double>(0, 0, 1), 0.5, 0.0, 0.0);
    RUzuzRay ray;
    double value = 0.0;
    EXPECT_TRUE(cone.get_ray(RUzuzVec2<double>(0.0, 0.0), ray, value));
    EXPECT_EQ(value, 1.0);
    EXPECT_EQ(ray.get_direction(), RUzuzVec3<double>(0, 0, 1));
    EXPECT_TRUE(cone.get_ray(RUzuzVec2<double>(0.0, 0.0), ray));

    RUzuzRay rays[2];
    unsigned int indices[2] = {9, 9};
    double values[2] = {5.0, 5.0};
    const RUzuzVec2<double> samples[2];
    // This cone can make rays, so the 0 comes from the empty batch and not from a missing
    // callback.
    EXPECT_EQ(cone.get_rays(samples, 0, rays, indices, values), 0u);
    EXPECT_EQ(indices[0], 9u);
    EXPECT_EQ(values[0], 5.0);
}

TEST(RayGenerator, CopyAssignmentTakesTheSourcesMode)
{
    RayGeneratorCone cosine(RUzuzRay::TYPE_GI, 0.0);
    cosine.init_cosine(RUzuzVec3<double>(), RUzuzVec3<double>(0, 0, 1), 0.0, 1.0, 0.0);
    RayGeneratorCone target(RUzuzRay::TYPE_GI, 0.0);
    target.init_uniform(RUzuzVec3<double>(), RUzuzVec3<double>(0, 0, 1), 0.0, 0.5, 0.0);
    // The mode has to be copied along with the parameters: if target stayed uniform, sample (0.3,
    // 0) would give +z instead of -z.
    target = cosine;
    RUzuzRay ray;
    ASSERT_TRUE(target.get_ray(RUzuzVec2<double>(0.3, 0.0), ray));
    EXPECT_EQ(ray.get_direction(), RUzuzVec3<double>(0, 0, -1));  // the cosine mode's first ray
}

} // namespace
