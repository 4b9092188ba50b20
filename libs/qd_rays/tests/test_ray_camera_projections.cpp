/*
 * Checks the rays that the orthographic, fisheye and panoramic cameras make against values worked
 * out by hand. Image positions run from (0, 0) at the top left to (1, 1) at the bottom right, and
 * the camera looks along -z with +y up, so a growing image y means a falling world y. The ray
 * tests set the matrix and shape, call init, then pass positions to shoot or shoot_one and compare
 * the results. Each test builds its own cameras, so none depends on another's state.
 */
#include "camera_test_support.h"
#include "ray_test_support.h"

#include "qd_rays/ray_generator_camera_fisheye.h"
#include "qd_rays/ray_generator_camera_orthographic.h"
#include "qd_rays/ray_generator_camera_panoramic.h"

#include <gtest/gtest.h>

#include <cmath>

using camera_test::shoot;
using camera_test::shoot_one;

namespace {

typedef RUzuzVec3<double> V3;
typedef RUzuzVec2<double> V2;
typedef RUzuzMatrix4x4<double> M4;

// ---- Orthographic --------------------------------------------------------

TEST(RayGeneratorCameraOrthographic, ParallelRaysOnTheViewRectangle)
{
    RayGeneratorCameraOrthographic camera;
    camera.set_camera(M4());
    camera.set_size(2.0);
    // The view is 2 high and 1.5 * 2 = 3 wide, so its top left corner is (-1.5, 1). The steps are
    // fractions of the image: 0.01 * 3 = 0.03 across and 0.02 * 2 = 0.04 down.
    camera.init(1.5, 0.01, 0.02, 1, 0);
    EXPECT_EQ(camera.get_sampling_dimension_count(), 0u);
    const camera_test::Batch batch = shoot(camera, {{0.0, 0.0}, {1.0, 1.0}, {0.5, 0.5}});
    ASSERT_EQ(batch.count, 3u);
    ray_test::expect_near(batch.rays[0].get_origin(), V3(-1.5, 1.0, 0.0), 0.0);
    ray_test::expect_near(batch.rays[1].get_origin(), V3(1.5, -1.0, 0.0), 0.0);
    for (unsigned int i = 0; i < 3; ++i) {
        const RUzuzRay& ray = batch.rays[i];
        ray_test::expect_near(ray.get_direction(), V3(0.0, 0.0, -1.0), 0.0);
        EXPECT_EQ(batch.scales[i], 1.0);
        // The spot is the larger of the two steps, 0.04 rather than 0.03. Neighbouring doubles
        // near 0.04 lie about 7e-18 apart, so 1e-17 leaves room for a single rounding step.
        EXPECT_NEAR(ray.get_spot_size(), 0.04, 1e-17);
        EXPECT_EQ(ray.get_spot_size_diff(), 0.0);
        EXPECT_EQ(ray.get_focus_distance(), 0.0);
        EXPECT_EQ(ray.get_defocus_speed(), 0.0);
        // Steps 0.03 and 0.04: the offset rays start one step away.
        ray_test::expect_near(ray.get_differentials().rx_origin - ray.get_origin(), V3(0.03, 0.0, 0.0), 1e-15);
        ray_test::expect_near(ray.get_differentials().ry_origin - ray.get_origin(), V3(0.0, -0.04, 0.0), 1e-15);
        ray_test::expect_near(ray.get_differentials().rx_direction, V3(0.0, 0.0, -1.0), 0.0);
    }
    // Steps of 0: no spot, and the offset origins sit on the ray's own.
    camera.set_camera(M4::translation(V3(0.0, 0.0, 5.0)));
    camera.init(1.5, 0.0, 0.0, 1, 0);
    const RUzuzRay ray = shoot_one(camera, V2(0.0, 0.0));
    EXPECT_EQ(ray.get_spot_size(), 0.0);
    ray_test::expect_near(ray.get_origin(), V3(-1.5, 1.0, 5.0), 0.0);
    ray_test::expect_near(ray.get_differentials().rx_origin, ray.get_origin(), 0.0);
    ray_test::expect_near(ray.get_differentials().ry_origin, ray.get_origin(), 0.0);
}

TEST(RayGeneratorCameraOrthographic, WholeImageFrustumIsTheViewBoxAtAnyDepth)
{
    RayGeneratorCameraOrthographic camera;
    camera.set_camera(M4());
    camera.set_size(2.0);
    camera.init(1.5, 0.01, 0.01, 1, 0);
    RUzuzFrustum frustum;
    ASSERT_TRUE(camera.get_frustum(V2(0.0, 0.0), V2(1.0, 1.0), frustum));
    // Four side planes and no near or far plane, which is why z = 3, behind the ray origins, must
    // also be inside. Points exactly on a side count as inside.
    EXPECT_EQ(frustum.m_plane_count, 4u);
    for (const double z : {0.0, -1.0, -1e6, 3.0}) {
        EXPECT_TRUE(frustum.is_inside(V3(1.5, 1.0, z)));
        EXPECT_TRUE(frustum.is_inside(V3(-1.5, -1.0, z)));
        EXPECT_FALSE(frustum.is_inside(V3(1.5 + 1e-9, 0.0, z)));
        EXPECT_FALSE(frustum.is_inside(V3(-1.5 - 1e-9, 0.0, z)));
        EXPECT_FALSE(frustum.is_inside(V3(0.0, 1.0 + 1e-9, z)));
        EXPECT_FALSE(frustum.is_inside(V3(0.0, -1.0 - 1e-9, z)));
    }
}

// ---- Fisheye -------------------------------------------------------------

TEST(RayGeneratorCameraFisheye, DirectionsAt180And360Degrees)
{
    // The angle from the view axis grows linearly with the distance from the image centre and
    // reaches half the field of view at distance 0.5. For 360 degrees, y = 0.125 is 0.375 from the
    // centre, so the angle is 0.375 / 0.5 * 180 = 135 degrees, up and behind.
    struct Case {
        double fov;
        V2 position;
        V3 direction;
    } cases[] = {
        {180, {0.5, 0.5}, {0.0, 0.0, -1.0}},
        {180, {1.0, 0.5}, {1.0, 0.0, 0.0}},
        {180, {0.5, 0.0}, {0.0, 1.0, 0.0}},
        {180, {0.75, 0.5}, {std::sqrt(0.5), 0.0, -std::sqrt(0.5)}},
        {360, {0.75, 0.5}, {1.0, 0.0, 0.0}},
        {360, {1.0, 0.5}, {0.0, 0.0, 1.0}},
        {360, {0.5, 0.625}, {0.0, -std::sqrt(0.5), -std::sqrt(0.5)}},
        {360, {0.5, 0.125}, {0.0, std::sqrt(0.5), std::sqrt(0.5)}},
    };
    for (const Case& c : cases) {
        RayGeneratorCameraFisheye camera(c.fov);
        camera.set_camera(M4());
        camera.init(1.0, 0.001, 0.001, 1, 0);
        const camera_test::Batch batch = shoot(camera, {c.position});
        ASSERT_EQ(batch.count, 1u);
        ray_test::expect_near(batch.rays[0].get_direction(), c.direction, 1e-11);
        EXPECT_NEAR(batch.scales[0], 1.0, 1e-15);
        ray_test::expect_near(batch.rays[0].get_origin(), V3(0.0, 0.0, 0.0), 0.0);
    }
    EXPECT_NEAR(RayGeneratorCameraFisheye().get_field_of_view(), 180.0, 1e-12);
    RayGeneratorCameraFisheye camera;
    camera.set_field_of_view(200);
    EXPECT_NEAR(camera.get_field_of_view(), 200.0, 1e-12);
    RUzuzFrustum frustum;
    // Starts from a nonzero count so that the check below shows get_frustum clearing it even when
    // it returns false.
    frustum.m_plane_count = 4;
    camera.set_camera(M4());
    EXPECT_FALSE(camera.get_frustum(V2(0, 0), V2(1, 1), frustum));
    EXPECT_EQ(frustum.m_plane_count, 0u);
}

// Positions more than 0.5 from the image centre are dropped, so a batch can hold fewer rays than
// positions and needs its indices to match them up. The distance is taken in normalized positions,
// so at 640 by 480 the disk is an ellipse in pixels.
TEST(RayGeneratorCameraFisheye, PositionsOutsideTheDiskMakeNoRay)
{
    RayGeneratorCameraFisheye camera(180);
    camera.set_camera(M4::translation(V3(1.0, 2.0, 3.0)));
    camera.init(640, 480, 1, 1, 0.0, 0);
    const std::vector<V2> positions = ray_test::samples(400, 3);
    const camera_test::Batch batch = shoot(camera, positions);
    unsigned int inside = 0;
    for (unsigned int i = 0; i < positions.size(); ++i) {
        const double x = 2.0 * (positions[i].x - 0.5), y = 2.0 * (0.5 - positions[i].y);
        if (x * x + y * y > 1.0) continue;
        // Rays are packed in sample order and name their positions.
        ASSERT_LT(inside, batch.count);
        EXPECT_EQ(batch.indices[inside], i);
        const RUzuzRay& ray = batch.rays[inside];
        ray_test::expect_near(ray.get_origin(), V3(1.0, 2.0, 3.0), 0.0);
        EXPECT_NEAR(ray.get_direction().length(), 1.0, 1e-15);
        // The footprint comes from the offset rays.
        EXPECT_GT(ray.get_spot_size_diff(), 0.0);
        EXPECT_EQ(ray.get_spot_size(), 0.0);
        ++inside;
    }
    EXPECT_EQ(batch.count, inside);
    EXPECT_LT(inside, positions.size());
    // The disk covers pi / 4 of the square, about 314 of 400 positions.
    EXPECT_GT(inside, 250u);
    EXPECT_EQ(shoot(camera, {{1.0, 0.0}}).count, 0u);
}

// A local point holds an offset from the image centre in x and y, where length 0.5 is the rim, and
// the distance from the camera in z. The angle from the view axis is that length times the field
// of view.
TEST(RayGeneratorCameraFisheye, LocalAndWorldPointsRoundTrip)
{
    for (const double fov : {90.0, 180.0, 250.0, 360.0}) {
        RayGeneratorCameraFisheye camera(fov);
        // The largest radius, 0.4, gives 144 degrees at a field of 360. Past 180 degrees a second
        // local point would name the same direction, and the trip back could not tell which one it
        // started from.
        for (const V3& local : {V3(0.1, -0.2, 3.0), V3(-0.35, 0.1, 0.5), V3(0.0, 0.4, 2.0), V3(0.0, 0.0, 1.5)}) {
            V3 world, back;
            camera.local_to_world(local, world);
            EXPECT_NEAR(world.length(), local.z, 1e-12);
            camera.world_to_local(world, back);
            ray_test::expect_near(back, local, 1e-9);
        }
    }
    RayGeneratorCameraFisheye camera(360);
    V3 local;
    camera.world_to_local(V3(0.0, 0.0, 0.0), local);
    ray_test::expect_near(local, V3(0.0, 0.0, 0.0), 0.0);
    camera.world_to_local(V3(0.0, 0.0, -4.0), local);
    ray_test::expect_near(local, V3(0.0, 0.0, 4.0), 0.0);
    // Straight behind: the limit radius, on the rim for 360 degrees.
    camera.world_to_local(V3(0.0, 0.0, 2.0), local);
    ray_test::expect_near(local, V3(0.5, 0.0, 2.0), 1e-12);
    // The radius is not cut off at the rim: 180 degrees divided by a field of 180 gives 1, twice
    // the rim radius of 0.5.
    RayGeneratorCameraFisheye(180).world_to_local(V3(0.0, 0.0, 2.0), local);
    ray_test::expect_near(local, V3(1.0, 0.0, 2.0), 1e-12);
}

// ---- Panoramic -----------------------------------------------------------

TEST(RayGeneratorCameraPanoramic, EyeModesAndConvergence)
{
    // r is half the eye distance e, the radius of the circle on which the eyes sit. With a
    // convergence distance of 1 the turn is asin(r / 1).
    const double e = 0.064, r = 0.032;
    const double theta = std::asin(0.032);
    // Mode 0 has no eye offset, 1 puts the left eye in the left half, 2 the right eye on top, 3
    // the left eye on top, and 4 and 5 give the whole image to the left or the right eye. In a
    // split layout each half is a full panorama, so x = 0.25 in mode 1 is the middle of the left
    // one, azimuth 0. Convergence turns the left eye towards +x and the right eye towards -x, so
    // both look inwards.
    struct Case {
        unsigned int mode;
        unsigned int converge;
        double convergence;
        V2 position;
        double azimuth; // of the direction, about +y from -z towards +x
        int eye;        // -1 left, 0 none, 1 right
    } cases[] = {
        {0, 0, 0.0, {0.5, 0.5}, 0.0, 0},
        {0, 0, 0.0, {0.75, 0.5}, 1.5707963267945, 0},
        {0, 1, 1.0, {0.5, 0.5}, 0.0, 0}, // mode 0 never converges
        {4, 0, 0.0, {0.5, 0.5}, 0.0, -1},
        {5, 0, 0.0, {0.5, 0.5}, 0.0, 1},
        {1, 0, 0.0, {0.25, 0.5}, 0.0, -1},
        {1, 0, 0.0, {0.75, 0.5}, 0.0, 1},
        {2, 0, 0.0, {0.5, 0.25}, 0.0, 1},
        {2, 0, 0.0, {0.5, 0.75}, 0.0, -1},
        {3, 0, 0.0, {0.5, 0.25}, 0.0, -1},
        {3, 0, 0.0, {0.5, 0.75}, 0.0, 1},
        {1, 1, 1.0, {0.25, 0.5}, theta, -1},
        {1, 1, 1.0, {0.75, 0.5}, -theta, 1},
        {4, 1, 1.0, {0.5, 0.5}, theta, -1},
        {5, 1, 1.0, {0.5, 0.5}, -theta, 1},
        // A convergence distance below the eye distance turns by asin(0.5).
        {1, 1, 0.01, {0.25, 0.5}, std::asin(0.5), -1},
        {3, 1, 0.01, {0.5, 0.75}, -std::asin(0.5), 1},
    };
    // For a convergence of 0.01 the eye distance takes its place in the ratio: asin(0.032 / 0.064)
    // = asin(0.5). Dividing by 0.01 would ask for asin(3.2), which has no real value.
    for (const Case& c : cases) {
        RayGeneratorCameraPanoramic camera;
        camera.set_camera(M4());
        camera.set_eye_stereoscopique(c.mode, e, c.converge, c.convergence);
        camera.init(1000, 500, 1, 1, 0.0, 0);
        const RUzuzRay ray = shoot_one(camera, c.position);
        const V3 d(std::sin(c.azimuth), 0.0, -std::cos(c.azimuth));
        ray_test::expect_near(ray.get_direction(), d, 1e-12);
        // The eye sits on the circle, perpendicular to the azimuth.
        const V3 side(std::cos(c.azimuth), 0.0, std::sin(c.azimuth));
        ray_test::expect_near(ray.get_origin(), side * (c.eye * r), 1e-12);
        EXPECT_EQ(ray.get_time(), 0.0);
        EXPECT_EQ(ray.get_spot_size(), 0.0);
        // Offset rays start at the ray's own eye point, not at the eye point of the neighbouring
        // azimuth.
        ray_test::expect_near(ray.get_differentials().rx_origin, ray.get_origin(), 0.0);
    }
}

TEST(RayGeneratorCameraPanoramic, CentreModeAnglesAndSteps)
{
    RayGeneratorCameraPanoramic camera;
    camera.set_camera(M4());
    camera.init(1000, 500, 1, 1, 0.0, 0);
    EXPECT_EQ(camera.get_sampling_dimension_count(), 0u);
    ray_test::expect_near(shoot_one(camera, V2(0.5, 0.0)).get_direction(), V3(0.0, 1.0, 0.0), 1e-12);
    ray_test::expect_near(shoot_one(camera, V2(0.5, 1.0)).get_direction(), V3(0.0, -1.0, 0.0), 1e-12);
    ray_test::expect_near(shoot_one(camera, V2(0.0, 0.5)).get_direction(), V3(0.0, 0.0, 1.0), 1e-12);
    // Both steps are one thousandth of a turn; the spot grows by their tangent.
    const RUzuzRay ray = shoot_one(camera, V2(0.3, 0.4));
    const double step = 0.006283185307178;
    EXPECT_NEAR(ray.get_spot_size_diff(), std::tan(step), 1e-15);
    // These shortened values of pi have to match the camera's results within 1e-15; the exact 2 pi
    // times 0.2 would already differ by about 3e-13. b grows downwards, hence the -sin(b) in the
    // expected y.
    const double a = (0.3 - 0.5) * 6.283185307178, b = (0.4 - 0.5) * 3.141592653589;
    ray_test::expect_near(ray.get_differentials().rx_direction,
                          V3(std::sin(a + step) * std::cos(b), -std::sin(b), -std::cos(a + step) * std::cos(b)),
                          1e-15);
    ray_test::expect_near(ray.get_differentials().ry_direction,
                          V3(std::sin(a) * std::cos(b + step), -std::sin(b + step), -std::cos(a) * std::cos(b + step)),
                          1e-15);
    // Eye origins meet at the poles.
    camera.set_eye_stereoscopique(4, 0.064, 0, 0.0);
    EXPECT_LT(shoot_one(camera, V2(0.3, 0.0)).get_origin().length(), 1e-12);
    camera.set_eye_stereoscopique(5, 0.064, 0, 0.0);
    EXPECT_LT(shoot_one(camera, V2(0.8, 0.0)).get_origin().length(), 1e-12);
    // A narrower field scales the angles.
    camera.set_field_of_view(90, 45);
    camera.set_eye_stereoscopique(0, 0.0, 0, 0.0);
    camera.init(1000, 500, 1, 1, 0.0, 0);
    const double half = 0.7853981633972450;
    ray_test::expect_near(shoot_one(camera, V2(1.0, 0.5)).get_direction(), V3(std::sin(half), 0.0, -std::cos(half)),
                          1e-12);
}

TEST(RayGeneratorCameraPanoramic, SetUpEdgesAndBatches)
{
    RayGeneratorCameraPanoramic camera;
    camera.set_camera(M4());
    camera.init(1000, 500, 1, 1, 0.0, 0);
    // Mode 7 keeps the layout (side by side) but stores the distances.
    camera.set_eye_stereoscopique(1, 0.064, 0, 0.0);
    // Half of the new distance 0.1 gives x = -0.05. The origin expected is that of an unturned
    // ray, although converge is 1: a turn by asin(0.05) would move it about 0.0025 off the x axis.
    camera.set_eye_stereoscopique(7, 0.1, 1, 1.0);
    ray_test::expect_near(shoot_one(camera, V2(0.25, 0.5)).get_origin(), V3(-0.05, 0.0, 0.0), 1e-12);
    // Both distances 0 with convergence: no turn and no eye offset.
    camera.set_eye_stereoscopique(1, 0.0, 1, 0.0);
    // With both distances 0 the ratio for the turn would be 0 / 0; the tolerance of 0 demands an
    // exactly straight ray from the centre.
    const RUzuzRay ray = shoot_one(camera, V2(0.25, 0.5));
    ray_test::expect_near(ray.get_direction(), V3(0.0, 0.0, -1.0), 0.0);
    ray_test::expect_near(ray.get_origin(), V3(0.0, 0.0, 0.0), 0.0);
    // Every position makes a ray, named in order; an empty batch writes nothing.
    for (const unsigned int mode : {0u, 1u, 2u, 3u, 4u, 5u}) {
        camera.set_eye_stereoscopique(mode, 0.064, 1, 2.0);
        const camera_test::Batch batch = shoot(camera, ray_test::samples(9, mode + 1));
        ASSERT_EQ(batch.count, 9u);
        for (unsigned int i = 0; i < 9; ++i) EXPECT_EQ(batch.indices[i], i);
        RUzuzRay untouched;
        // No index in a batch of 9 is 77, so a stray write would show. The null inputs also mean
        // that nothing may be read through them when the count is 0.
        unsigned int index = 77;
        EXPECT_EQ(camera.get_rays(nullptr, nullptr, 0, &untouched, &index, nullptr), 0u);
        EXPECT_EQ(index, 77u);
    }
    RUzuzFrustum frustum;
    EXPECT_FALSE(camera.get_frustum(V2(0, 0), V2(1, 1), frustum));
}

} // namespace
