/*
 * Feeds hand-made camera-space rays to a ProbeCamera, sends them through its camera matrix and
 * compares the world-space result with worked numbers. A test fills m_camera_rays, calls
 * set_camera with a static matrix or a set of motion matrices, and then shoots positions at chosen
 * times or asks for a frustum. Each shot returns the ray, its index and the length its direction
 * had after the matrix but before normalising, so transform and scale can be checked apart. The
 * init tests shoot nothing and look at the values the camera stores, including after a refused
 * call.
 */
#include "camera_test_support.h"
#include "ray_test_support.h"

#include "qd_base/testing/core_log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using camera_test::ProbeCamera;
using camera_test::shoot;
using camera_test::Shutter;

namespace {

typedef RUzuzVec3<double> V3;
typedef RUzuzMatrix4x4<double> M4;

// The direction is stored as given, without normalising, so tests can check the length the camera
// reports. The offset rays differ from the main one by 0.1 in origin and 0.01 in direction, to the
// right for rx and downwards for ry. The spot size difference is 0.25 and the focus distance 3,
// which later tests expect back unchanged or scaled.
RUzuzRay camera_ray(const V3& direction, const double& spot_size = 0.0, const double& defocus_speed = 0.0)
{
    RUzuzRay ray(V3(0.0, 0.0, 0.0), direction);
    RUzuzRayDifferential differentials;
    differentials.rx_origin = V3(0.1, 0.0, 0.0);
    differentials.rx_direction = direction + V3(0.01, 0.0, 0.0);
    differentials.ry_origin = V3(0.0, -0.1, 0.0);
    differentials.ry_direction = direction + V3(0.0, -0.01, 0.0);
    ray.set_differentials(differentials, spot_size, 0.25);
    ray.set_depth_of_field(3.0, defocus_speed);
    return ray;
}

TEST(RayGeneratorCamera, InitFromThePixelGrid)
{
    // The weight moves the step from pixel spacing to sample spacing: at 0 it is 1 / 1920, one
    // pixel, and at 1 it is 1 / (1920 * 4) = 1 / 7680, one of the four sample columns in a pixel.
    // The y step does the same with 1080 and 4320.
    struct Case {
        double weight;
        double step_x;
        double step_y;
    } cases[] = {{1.0, 1.0 / 7680.0, 1.0 / 4320.0}, {0.0, 1.0 / 1920.0, 1.0 / 1080.0}};
    for (const Case& c : cases) {
        ProbeCamera camera;
        camera.init(1920, 1080, 4, 4, c.weight, 7);
        EXPECT_EQ(camera.get_pixel_sample_count(), 16u);
        EXPECT_EQ(camera.get_sampling_dimension_offset(), 7u);
        EXPECT_EQ(camera.get_sampling_dimension_count(), 0u);
        EXPECT_EQ(camera.m_init_calls, 1u);
        EXPECT_DOUBLE_EQ(camera.m_aspect_ratio, 1920.0 / 1080.0);
        EXPECT_DOUBLE_EQ(camera.m_step_x, c.step_x) << c.weight;
        EXPECT_DOUBLE_EQ(camera.m_step_y, c.step_y) << c.weight;
    }
    // The direct form passes its values on unchanged.
    ProbeCamera camera;
    camera.init(2.5, 0.125, 0.0625, 9, 3);
    EXPECT_EQ(camera.get_pixel_sample_count(), 9u);
    EXPECT_EQ(camera.get_sampling_dimension_offset(), 3u);
    EXPECT_EQ(camera.m_aspect_ratio, 2.5);
    EXPECT_EQ(camera.m_step_x, 0.125);
    EXPECT_EQ(camera.m_step_y, 0.0625);
}

TEST(RayGeneratorCamera, InitRefusesAZeroSizeOrSampleCountAndKeepsTheSetUp)
{
    // Each row zeroes a different argument and keeps the other three valid, so each of the four
    // checks has to work alone.
    const unsigned int cases[][4] = {{0, 1080, 4, 4}, {1920, 0, 4, 4}, {1920, 1080, 0, 4}, {1920, 1080, 4, 0}};
    for (const auto& c : cases) {
        ProbeCamera camera;
        // A valid set-up comes first, with 2 * 3 = 6 samples and offset 5, so that the checks
        // below can tell a kept state from a default one. The refused call asks for offset 9,
        // which must not show up.
        camera.init(640, 480, 2, 3, 1.0, 5);
        CoreLogCapture capture(2);
        camera.init(c[0], c[1], c[2], c[3], 1.0, 9);
        ASSERT_EQ(capture.get_count(), 1u);
        EXPECT_EQ(capture.get_entries()[0].level, 2);
        EXPECT_EQ(capture.get_all_text(), CoreString("RayGeneratorCamera.init: image size or sample count is zero: "
                                                     "image=") +
                                              std::to_string(c[0]).c_str() + "x" + std::to_string(c[1]).c_str() +
                                              " samples=" + std::to_string(c[2]).c_str() + "x" +
                                              std::to_string(c[3]).c_str() + "\n");
        // The count stays at 1 because the refusal comes before the init callback is reached.
        EXPECT_EQ(camera.m_init_calls, 1u);
        EXPECT_EQ(camera.get_pixel_sample_count(), 6u);
        EXPECT_EQ(camera.get_sampling_dimension_offset(), 5u);
        EXPECT_DOUBLE_EQ(camera.m_aspect_ratio, 640.0 / 480.0);
    }
}

TEST(RayGeneratorCamera, IdentityCameraNormalisesAndReportsDirectionScales)
{
    ProbeCamera camera;
    // The lengths are 1.3, from sqrt(0.09 + 0.16 + 1.44), and 2, so a scale that was mixed up
    // between the two rays or left at 1 would fail.
    camera.m_camera_rays = {camera_ray(V3(0.3, -0.4, -1.2)), camera_ray(V3(0.0, 0.0, -2.0))};
    camera.set_camera(M4());
    camera.set_ray_type(RUzuzRay::TYPE_PREVIZ);
    const camera_test::Batch batch = shoot(camera, {{0.1, 0.2}, {0.3, 0.4}}, {0.7});
    ASSERT_EQ(batch.count, 2u);
    for (unsigned int i = 0; i < 2; ++i) {
        const V3 d = camera.m_camera_rays[i].get_direction();
        EXPECT_DOUBLE_EQ(batch.scales[i], d.length());
        ray_test::expect_near(batch.rays[i].get_direction(), d / d.length(), 1e-15);
        // No motion blur was given to set_camera, so the sample time 0.7 does not reach the ray.
        EXPECT_EQ(batch.rays[i].get_time(), 0.0);
        EXPECT_EQ(batch.rays[i].get_type(), RUzuzRay::TYPE_PREVIZ);
        EXPECT_EQ(batch.indices[i], i);
        // Inverse direction and signs follow the stored direction.
        EXPECT_DOUBLE_EQ(batch.rays[i].get_inverse_direction().z, 1.0 / batch.rays[i].get_direction().z);
        // Both directions point to negative z, so the sign entry for z has to be set.
        EXPECT_TRUE(batch.rays[i].get_sign()[2]);
    }
    // Without a scales array nothing is written there.
    RUzuzVec2<double> position(0.5, 0.5);
    ImagePixelSample sample(0, 0, 0.0);
    RUzuzRay ray;
    // Starts at 9 so that the 0 expected below proves the index was written.
    unsigned int index = 9;
    EXPECT_EQ(camera.get_rays(&position, &sample, 1, &ray, &index, nullptr), 1u);
    EXPECT_EQ(index, 0u);
}

// 0, then a quarter turn about z, then a translation by 4 along x.
std::vector<M4> motion_matrices()
{
    // The second matrix is written row by row: x' = -y and y' = x, so (1, 0, 0) goes to (0, 1, 0).
    return {M4(), M4(0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), M4::translation(V3(4.0, 0.0, 0.0))};
}

TEST(RayGeneratorCamera, MotionMatricesBlendElementByElementAtTheClampedTime)
{
    // Three motion steps put the three matrices at local times 0, 0.5 and 1.
    Shutter shutter(3);
    const std::vector<M4> xforms = motion_matrices();
    ProbeCamera camera;
    camera.m_camera_rays = {camera_ray(V3(1.0, 0.0, 0.0))};
    // An origin away from zero makes the rotation visible in the origin as well. The direction
    // must turn with the matrix but ignore its translation.
    camera.m_camera_rays[0].set_origin(V3(1.0, 0.0, 0.0));
    camera.set_camera(M4(), M4(), &shutter.m_motion_blur, xforms.data());
    EXPECT_EQ(camera.get_camera_motion_xform(2), xforms[2]);
    // At 0.75 the origin (1, 0, 0) goes to (0, 1, 0) under the turn and to (5, 0, 0) under the
    // translation, and the mean is (2.5, 0.5, 0). The direction becomes (0.5, 0.5, 0), whose
    // length sqrt(0.5) is the reported scale. At -0.5 the time clamps to 0, which leaves the ray
    // as it was.
    struct Case {
        double time;
        V3 origin;
        V3 direction;
        double scale;
    } cases[] = {
        // Half-way from the quarter turn to the translation, blended per
        // element: the 3x3 block is (R + I) / 2, which shortens (1, 0, 0).
        {0.75, V3(0.5 + 2.0, 0.5, 0.0), V3(std::sqrt(0.5), std::sqrt(0.5), 0.0), std::sqrt(0.5)},
        {1.0, V3(5.0, 0.0, 0.0), V3(1.0, 0.0, 0.0), 1.0},
        {-0.5, V3(1.0, 0.0, 0.0), V3(1.0, 0.0, 0.0), 1.0},
        {0.5, V3(0.0, 1.0, 0.0), V3(0.0, 1.0, 0.0), 1.0},
    };
    for (const Case& c : cases) {
        const camera_test::Batch batch = shoot(camera, {{0.5, 0.5}}, {c.time});
        ray_test::expect_near(batch.rays[0].get_origin(), c.origin, 1e-15);
        ray_test::expect_near(batch.rays[0].get_direction(), c.direction, 1e-15);
        EXPECT_NEAR(batch.scales[0], c.scale, 1e-15) << c.time;
        // The ray time comes from the unclamped sample time.
        EXPECT_DOUBLE_EQ(batch.rays[0].get_time(), shutter.m_motion_blur.local_to_delta_time(c.time)) << c.time;
    }
    // This shutter halves local time, so -0.5 becomes -0.25 although the matrix used was the one
    // for time 0.
    EXPECT_DOUBLE_EQ(shoot(camera, {{0.5, 0.5}}, {-0.5}).rays[0].get_time(), -0.25);
    // Blended cameras have no frustum.
    RUzuzFrustum frustum;
    // Starts at 4 so that the 0 below shows that a refusal also empties the caller's frustum.
    frustum.m_plane_count = 4;
    EXPECT_FALSE(camera.get_frustum(RUzuzVec2<double>(0, 0), RUzuzVec2<double>(1, 1), frustum));
    EXPECT_EQ(frustum.m_plane_count, 0u);
}

TEST(RayGeneratorCamera, ShutterWithoutMatricesOrNotEnabledKeepsTheStaticMatrix)
{
    Shutter shutter(2);
    CtxMotionBlur single;
    single.init(1, CtxMotionBlur::DIRECTION_FORWARD, 0.5, 0.0, 1.0);
    // The second case relies on this: a motion blur with a single step does not count as enabled.
    ASSERT_FALSE(single.is_enabled());
    const M4 xform = M4::translation(V3(0.0, 7.0, 0.0));
    const std::vector<M4> xforms = motion_matrices();
    // With an enabled shutter but no matrices the ray still gets its time, 0.25 halved to 0.125,
    // while the matrix stays static. With a shutter that is not enabled, the matrices passed along
    // are ignored and the time is 0.
    struct Case {
        const CtxMotionBlur* motion_blur;
        const M4* motion_xforms;
        double time;
    } cases[] = {{&shutter.m_motion_blur, nullptr, 0.5 * 0.25}, {&single, xforms.data(), 0.0}, {nullptr, nullptr, 0.0}};
    for (const Case& c : cases) {
        ProbeCamera camera;
        camera.m_camera_rays = {camera_ray(V3(0.0, 0.0, -1.0))};
        // The second matrix is the inverse of the first, worked out by hand: moving by -7 undoes
        // moving by 7.
        camera.set_camera(xform, M4::translation(V3(0.0, -7.0, 0.0)), c.motion_blur, c.motion_xforms);
        const RUzuzRay ray = shoot(camera, {{0.5, 0.5}}, {0.25}).rays[0];
        // The motion matrices would leave this origin at zero for time 0.25, so a y of 7 shows
        // that the static matrix was used.
        ray_test::expect_near(ray.get_origin(), V3(0.0, 7.0, 0.0), 0.0);
        EXPECT_DOUBLE_EQ(ray.get_time(), c.time);
        // A static camera with a frustum callback answers with its frustum.
        RUzuzFrustum frustum;
        EXPECT_TRUE(camera.get_frustum(RUzuzVec2<double>(0, 0), RUzuzVec2<double>(1, 1), frustum));
    }
}

TEST(RayGeneratorCamera, UniformScaleDoublesDirectionScalesAndDefocusedFocusDistances)
{
    ProbeCamera camera;
    // Both directions have unit length, so the reported scales are those of the matrix alone. The
    // rays differ in defocus speed, 0.5 against 0.
    camera.m_camera_rays = {camera_ray(V3(0.0, 0.0, -1.0), 0.0, 0.5), camera_ray(V3(0.6, 0.0, -0.8), 0.0, 0.0)};
    camera.set_camera(M4::scaling(V3(2.0, 2.0, 2.0)));
    const camera_test::Batch batch = shoot(camera, {{0.5, 0.5}, {0.5, 0.5}});
    EXPECT_DOUBLE_EQ(batch.scales[0], 2.0);
    EXPECT_DOUBLE_EQ(batch.scales[1], 2.0);
    // The focus distance is scaled with the direction, 3 * 2 = 6, only when the defocus speed is
    // not zero. The second ray therefore keeps its 3, and the speed itself is not scaled.
    EXPECT_DOUBLE_EQ(batch.rays[0].get_focus_distance(), 6.0);
    EXPECT_DOUBLE_EQ(batch.rays[0].get_defocus_speed(), 0.5);
    EXPECT_DOUBLE_EQ(batch.rays[1].get_focus_distance(), 3.0);
}

TEST(RayGeneratorCamera, DifferentialsFollowTheMatrix)
{
    // The scaling applies first and the translation second, so the offset origin (0.1, 0, 0) goes
    // to (0.2, 0, 0) and then to (1.2, 2, 3). In the other order it would end at (2.2, 4, 6).
    const M4 xform = M4::translation(V3(1.0, 2.0, 3.0)) * M4::scaling(V3(2.0, 2.0, 2.0));
    // A non-zero spot size carries the offset origins as points; a zero one
    // puts them on the carried main origin.
    for (const double spot : {0.0, 0.125}) {
        ProbeCamera camera;
        camera.m_camera_rays = {camera_ray(V3(0.0, 0.0, -1.0), spot)};
        camera.set_camera(xform);
        const RUzuzRay ray = shoot(camera, {{0.5, 0.5}}).rays[0];
        const RUzuzRayDifferential& d = ray.get_differentials();
        ASSERT_TRUE(ray.has_differentials());
        ray_test::expect_near(ray.get_origin(), V3(1.0, 2.0, 3.0), 0.0);
        ray_test::expect_near(d.rx_origin, spot != 0.0 ? V3(1.2, 2.0, 3.0) : V3(1.0, 2.0, 3.0), 1e-15);
        ray_test::expect_near(d.ry_origin, spot != 0.0 ? V3(1.0, 1.8, 3.0) : V3(1.0, 2.0, 3.0), 1e-15);
        // The uniform factor 2 drops out when the offset direction is normalised, which leaves the
        // camera-space direction at unit length.
        ray_test::expect_near(d.rx_direction, V3(0.01, 0.0, -1.0) / V3(0.01, 0.0, -1.0).length(), 1e-15);
        ray_test::expect_near(d.ry_direction, V3(0.0, -0.01, -1.0) / V3(0.0, -0.01, -1.0).length(), 1e-15);
        // Neither spot value is multiplied by the scale of the matrix.
        EXPECT_EQ(ray.get_spot_size(), spot);
        EXPECT_EQ(ray.get_spot_size_diff(), 0.25);
    }
}

TEST(RayGeneratorCamera, TinyDirectionsStayUnnormalisedAndTinyOffsetDirectionsVanish)
{
    ProbeCamera camera;
    RUzuzRay ray(V3(0.0, 0.0, 0.0), V3(0.0, 0.0, -1.0));
    RUzuzRayDifferential differentials;
    differentials.rx_direction = V3(1.0, 0.0, 0.0);
    differentials.ry_direction = V3(0.0, 1.0, 0.0);
    ray.set_differentials(differentials, 0.0, 0.0);
    camera.m_camera_rays = {ray};
    // Shrinks the three directions to a length of 1e-9, too short to be normalised. The main ray
    // then keeps its tiny direction and still reports its length, whereas the two offset
    // directions become exactly zero.
    camera.set_camera(M4::scaling(V3(1e-9, 1e-9, 1e-9)));
    const camera_test::Batch batch = shoot(camera, {{0.5, 0.5}});
    ray_test::expect_near(batch.rays[0].get_direction(), V3(0.0, 0.0, -1e-9), 1e-24);
    EXPECT_DOUBLE_EQ(batch.scales[0], 1e-9);
    ray_test::expect_near(batch.rays[0].get_differentials().rx_direction, V3(0.0, 0.0, 0.0), 0.0);
    ray_test::expect_near(batch.rays[0].get_differentials().ry_direction, V3(0.0, 0.0, 0.0), 0.0);
}

TEST(RayGeneratorCamera, FrustumGoesToWorldSpaceOrIsRefused)
{
    ProbeCamera camera;
    // Keeps x >= 1 in camera space.
    camera.m_frustum.set_plane(0, V3(1.0, 0.0, 0.0), V3(1.0, 0.0, 0.0));
    camera.m_frustum.m_plane_count = 1;
    // Camera x is world y, shifted by 10.
    const M4 xform(0, 0, 1, 0, 1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 0, 1);
    camera.set_camera(xform);
    RUzuzFrustum frustum;
    ASSERT_TRUE(camera.get_frustum(RUzuzVec2<double>(0, 0), RUzuzVec2<double>(1, 1), frustum));
    EXPECT_EQ(frustum.m_plane_count, 1u);
    // World y is camera x plus 10, so 11.5 is camera x 1.5, inside the plane at 1, and 10.5 is
    // 0.5, outside it. The plane's point (1, 0, 0) moves to (0, 11, 0).
    EXPECT_TRUE(frustum.is_inside(V3(5.0, 11.5, -3.0)));
    EXPECT_FALSE(frustum.is_inside(V3(5.0, 10.5, -3.0)));
    ray_test::expect_near(frustum.m_points[0], V3(0.0, 11.0, 0.0), 1e-15);

    // No frustum callback, or a matrix that cannot be inverted: refused.
    camera.set_camera(M4::scaling(V3(1.0, 0.0, 1.0)));
    frustum.m_plane_count = 4;
    EXPECT_FALSE(camera.get_frustum(RUzuzVec2<double>(0, 0), RUzuzVec2<double>(1, 1), frustum));
    EXPECT_EQ(frustum.m_plane_count, 0u);
    // Goes back to the matrix that worked above, so the next refusal can only come from the
    // removed callback.
    camera.set_camera(xform);
    camera.remove_frustum();
    frustum.m_plane_count = 4;
    EXPECT_FALSE(camera.get_frustum(RUzuzVec2<double>(0, 0), RUzuzVec2<double>(1, 1), frustum));
    EXPECT_EQ(frustum.m_plane_count, 0u);
}

TEST(RayGeneratorCamera, CopiesOwnTheirMotionMatrices)
{
    Shutter shutter(3);
    const std::vector<M4> xforms = motion_matrices();
    auto source = std::make_unique<ProbeCamera>();
    source->m_camera_rays = {camera_ray(V3(1.0, 0.0, 0.0))};
    source->set_camera(M4(), M4(), &shutter.m_motion_blur, xforms.data());
    ProbeCamera copy(*source);
    ProbeCamera assigned;
    // Gives the target a matrix of its own, so the assignment has to replace state and not just
    // fill an empty camera.
    assigned.set_camera(M4::translation(V3(1.0, 1.0, 1.0)));
    assigned = *source;
    // The source is destroyed before the copies are used. A copy that still pointed at the
    // source's matrices would now read freed memory.
    source.reset();
    for (const ProbeCamera* camera : {&copy, &assigned}) {
        EXPECT_EQ(camera->get_camera_motion_xform(1), xforms[1]);
        // Time 1 selects the last matrix, which moves the zero origin to (4, 0, 0).
        const RUzuzRay ray = shoot(*camera, {{0.5, 0.5}}, {1.0}).rays[0];
        ray_test::expect_near(ray.get_origin(), V3(4.0, 0.0, 0.0), 0.0);
    }
    // Going static drops the matrices.
    copy.set_camera(M4());
    const RUzuzRay ray = shoot(copy, {{0.5, 0.5}}, {1.0}).rays[0];
    ray_test::expect_near(ray.get_origin(), V3(0.0, 0.0, 0.0), 0.0);
    EXPECT_EQ(ray.get_time(), 0.0);
}

} // namespace
