/*
 * Checks the perspective camera by reading its screen window and lens points back from the rays it
 * shoots. Most tests set an identity camera and a shape, call init, shoot, and compare with film
 * size divided by focal length; init has to follow the shape and offset setters, because that is
 * when their values take effect. Depth of field adds a lens sample per ray, which comes from the
 * shared sampler or from fixed_lens and the value in s_lens. Further tests cover shapes that
 * change over the shutter, refused arguments and copies that outlive their source.
 */
#include "camera_test_support.h"
#include "ray_test_support.h"

#include "qd_base/testing/core_log_capture.h"
#include "qd_rays/ray_generator_camera_perspective.h"

#include <gtest/gtest.h>

#include <cmath>

using camera_test::camera_direction;
using camera_test::shoot;

namespace {

typedef RUzuzVec3<double> V3;
typedef RUzuzVec2<double> V2;
typedef RUzuzMatrix4x4<double> M4;
typedef RayGeneratorCameraPerspective Perspective;

// Turns a full angle in degrees into half that angle in radians. For 90 the product falls just
// short of pi / 4, so twice its tangent is not exactly 2, and expected values have to be built
// with this same constant.
constexpr double HALF_DEGREE = 0.008726646259969445;

// The camera-space direction (not normalised) of the ray at one position.
V3 direction_at(const Perspective& camera, const V2& position, const double& time = 0.0)
{
    return camera_direction(shoot(camera, {position}, {time}), 0);
}

// The screen window (width, height, offset x, offset y) of an identity
// camera, read back from its rays.
struct Window {
    double width, height, offset_x, offset_y;
};
// Works because the directions have z = -1, so x and y are positions on the screen at distance 1.
// The centre ray gives the offset, and position (1, 0) is the top right corner, half a window away
// from it. With a corner of (0.36, 0.24, -1) and a centre of (0, 0, -1) the window is 0.72 by
// 0.48.
Window window_of(const Perspective& camera, const double& time = 0.0)
{
    const V3 centre = direction_at(camera, V2(0.5, 0.5), time);
    const V3 corner = direction_at(camera, V2(1.0, 0.0), time);
    return {2.0 * (corner.x - centre.x), 2.0 * (corner.y - centre.y), centre.x, centre.y};
}

// The lens sample a test chooses.
V2 s_lens(0.0, 0.0);
// Ignores the camera and the sample, so the rays share one lens point. It reads s_lens when a ray
// is made, not at init, and the value carries over between tests, so a test has to write it before
// shooting.
void fixed_lens(const Perspective&, const ImagePixelSample&, V2& lens)
{
    lens = s_lens;
}

TEST(RayGeneratorCameraPerspective, DefaultRemapWindowAndCentreRay)
{
    Perspective camera;
    camera.set_camera(M4());
    // No shape was set, so this shows the defaults, with 0.72 / 0.48 = 1.5 matching the aspect
    // ratio passed here.
    camera.init(1.5, 0.001, 0.001, 1, 0);
    const Window w = window_of(camera);
    EXPECT_NEAR(w.width, 0.72, 1e-15);
    EXPECT_NEAR(w.height, 0.48, 1e-15);
    const camera_test::Batch batch = shoot(camera, {{0.5, 0.5}, {0.0, 0.0}});
    const RUzuzRay& centre = batch.rays[0];
    ray_test::expect_near(centre.get_direction(), V3(0.0, 0.0, -1.0), 0.0);
    ray_test::expect_near(centre.get_origin(), V3(0.0, 0.0, 0.0), 0.0);
    EXPECT_EQ(centre.get_spot_size(), 0.0);
    // The larger of the two screen steps counts: 0.72 * 0.001 = 0.00072 against 0.48 * 0.001 =
    // 0.00048.
    EXPECT_DOUBLE_EQ(centre.get_spot_size_diff(), 0.00072);
    EXPECT_EQ(centre.get_focus_distance(), 0.0);
    EXPECT_EQ(centre.get_defocus_speed(), 0.0);
    EXPECT_EQ(camera.get_sampling_dimension_count(), 0u);
    // The corner ray keeps its camera-space direction (-0.36, 0.24, -1).
    ray_test::expect_near(camera_direction(batch, 1), V3(-0.36, 0.24, -1.0), 1e-15);
    // The differential directions lie one step to the right and one down.
    const RUzuzRayDifferential& d = centre.get_differentials();
    ray_test::expect_near(d.rx_direction, V3(0.00072, 0.0, -1.0) / V3(0.00072, 0.0, -1.0).length(), 1e-15);
    ray_test::expect_near(d.ry_direction, V3(0.0, -0.00048, -1.0) / V3(0.0, -0.00048, -1.0).length(), 1e-15);
    ray_test::expect_near(d.rx_origin, V3(0.0, 0.0, 0.0), 0.0);
}

TEST(RayGeneratorCameraPerspective, FieldOfViewSettersAndFitRules)
{
    Perspective camera;
    camera.set_camera(M4());
    // The two zeros are the f-stop and the focus distance, which leave depth of field off. The
    // height follows from the width and the image aspect ratio, about 2 / 2 = 1.
    camera.set_horizontal_field_of_view(90, 0.05, 0, 0);
    camera.init(2.0, 0.001, 0.001, 1, 0);
    const double width = 2.0 * std::tan(90 * HALF_DEGREE);
    Window w = window_of(camera);
    EXPECT_NEAR(w.width, width, 1e-14);
    EXPECT_NEAR(w.height, width / 2.0, 1e-14);
    EXPECT_NE(width, 2.0); // the truncated pi shows
    EXPECT_EQ(camera.get_sampling_dimension_count(), 0u);

    // The vertical angle fixes the height, 2 * tan(30 degrees) or about 1.155, and the aspect
    // ratio doubles it for the width. The different focal length must not change the window, since
    // the film is sized from the angle and the focal length divides out again.
    camera.set_vertical_field_of_view(60, 0.035, 0, 0);
    camera.init(2.0, 0.001, 0.001, 1, 0);
    w = window_of(camera);
    EXPECT_NEAR(w.height, 2.0 * std::tan(60 * HALF_DEGREE), 1e-14);
    EXPECT_NEAR(w.width, 2.0 * w.height, 1e-14);

    // The film gives 0.036 / 0.05 = 0.72 by 0.024 / 0.05 = 0.48. Horizontal fit keeps 0.72 and
    // divides by the aspect ratio, vertical fit keeps 0.48 and multiplies by it, and remap keeps
    // both. Fill compares the film ratio 1.5 with the image: for 1.2 it keeps the height, so the
    // width is 0.48 * 1.2 = 0.576, and for 2.0 it keeps the width.
    struct Case {
        Perspective::FitMode fit;
        double aspect;
        double width, height;
    } cases[] = {
        {Perspective::FIT_MODE_HORIZONTAL, 2.0, 0.72, 0.36},
        {Perspective::FIT_MODE_VERTICAL, 2.0, 0.96, 0.48},
        {Perspective::FIT_MODE_REMAP, 2.0, 0.72, 0.48},
        // A film wider than the image fits its height, a narrower one its width.
        {Perspective::FIT_MODE_FILL, 1.2, 0.576, 0.48},
        {Perspective::FIT_MODE_FILL, 2.0, 0.72, 0.36},
    };
    for (const Case& c : cases) {
        camera.set_shape(0.036, 0.024, 0.05, 0, 0, c.fit);
        camera.init(c.aspect, 0.001, 0.001, 1, 0);
        w = window_of(camera);
        EXPECT_NEAR(w.width, c.width, 1e-14) << c.fit << " " << c.aspect;
        EXPECT_NEAR(w.height, c.height, 1e-14) << c.fit << " " << c.aspect;
    }

    // Angles in set_field_of_view give the film, the fit mode the window; a
    // fit mode outside the four keeps the installed init callback (vertical).
    camera.set_field_of_view(90, 60, 0.05, 0, 0, Perspective::FIT_MODE_VERTICAL);
    camera.set_field_of_view(90, 60, 0.05, 0, 0, static_cast<Perspective::FitMode>(7));
    // An aspect ratio not used before tells the fits apart: only the vertical rule gives a width
    // of three times the height here.
    camera.init(3.0, 0.001, 0.001, 1, 0);
    w = window_of(camera);
    EXPECT_NEAR(w.height, 2.0 * std::tan(60 * HALF_DEGREE), 1e-14);
    EXPECT_NEAR(w.width, 3.0 * w.height, 1e-14);
}

TEST(RayGeneratorCameraPerspective, FillTieUsesTheHorizontalRule)
{
    // Film and image of one ratio; the two rules round the height apart.
    const double film_w = 0.035, film_h = 0.021, f = 0.05;
    // Uses the same division as the comparison below, so both sides are equal to the last bit and
    // the fill rule meets a true tie.
    const double aspect = film_w / film_h;
    ASSERT_FALSE(film_w / film_h > aspect);
    const double horizontal_height = (film_w / f) / aspect;
    const double vertical_height = film_h / f;
    // The two heights differ only by rounding. Without that difference the exact comparison at the
    // end could not tell which rule was used.
    ASSERT_NE(horizontal_height, vertical_height);
    Perspective camera;
    camera.set_camera(M4());
    camera.set_shape(film_w, film_h, f, 0, 0, Perspective::FIT_MODE_FILL);
    camera.init(aspect, 0.001, 0.001, 1, 0);
    // The frustum's top plane holds the exact screen term.
    RUzuzFrustum frustum;
    ASSERT_TRUE(camera.get_frustum(V2(0.0, 0.0), V2(1.0, 1.0), frustum));
    // Compared without tolerance, because a tolerance would hide the rounding that separates the
    // rules. The factor 0.5 adds no rounding of its own.
    EXPECT_EQ(frustum.m_normals[2].z, -(0.5 * horizontal_height));
}

TEST(RayGeneratorCameraPerspective, OffsetTakesEffectAtInitAndShapeResetsIt)
{
    Perspective camera;
    camera.set_camera(M4());
    camera.init(1.5, 0.001, 0.001, 1, 0);
    // The offset is a length on the film and is divided by the focal length: 0.01 / 0.05 = 0.2 and
    // -0.005 / 0.05 = -0.1. Until the next init the rays still use the old value.
    camera.set_offset(0.01, -0.005);
    EXPECT_EQ(window_of(camera).offset_x, 0.0);
    camera.init(1.5, 0.001, 0.001, 1, 0);
    Window w = window_of(camera);
    EXPECT_NEAR(w.offset_x, 0.2, 1e-15);
    EXPECT_NEAR(w.offset_y, -0.1, 1e-15);
    // The angle setters keep the offset, the six-value shape clears it.
    camera.set_horizontal_field_of_view(40, 0.05, 0, 0);
    camera.init(1.5, 0.001, 0.001, 1, 0);
    EXPECT_NEAR(window_of(camera).offset_x, 0.2, 1e-15);
    camera.set_shape(0.036, 0.024, 0.05, 0, 0, Perspective::FIT_MODE_FILL);
    camera.init(1.5, 0.001, 0.001, 1, 0);
    w = window_of(camera);
    EXPECT_EQ(w.offset_x, 0.0);
    EXPECT_EQ(w.offset_y, 0.0);
}

TEST(RayGeneratorCameraPerspective, FocalLengthZeroIsRefused)
{
    Perspective camera;
    camera.set_camera(M4());
    // Chosen to differ from the refused calls in fit mode and depth of field, so that a call that
    // changed part of the state before refusing would show below.
    camera.set_shape(0.036, 0.024, 0.05, 2.8, 4.0, Perspective::FIT_MODE_HORIZONTAL);
    CoreLogCapture capture(2);
    camera.set_shape(0.036, 0.024, 0.0, 0, 0, Perspective::FIT_MODE_VERTICAL);
    camera.set_field_of_view(40, 30, 0.0, 0, 0, Perspective::FIT_MODE_VERTICAL);
    camera.set_horizontal_field_of_view(40, 0.0, 0, 0);
    camera.set_vertical_field_of_view(40, 0.0, 0, 0);
    EXPECT_EQ(capture.get_texts(2),
              (std::vector<CoreString>{"RayGeneratorCameraPerspective.set_shape: the focal length is zero\n",
                                       "RayGeneratorCameraPerspective.set_field_of_view: the focal length is zero\n",
                                       "RayGeneratorCameraPerspective.set_horizontal_field_of_view: the focal "
                                       "length is zero\n",
                                       "RayGeneratorCameraPerspective.set_vertical_field_of_view: the focal length "
                                       "is zero\n"}));
    // The previous set-up stands: horizontal fit, depth of field on.
    camera.init(2.0, 0.001, 0.001, 1, 0);
    EXPECT_EQ(camera.get_sampling_dimension_count(), 2u);
    // Horizontal fit gives 0.72 / 2 = 0.36, where the refused vertical fit would give 0.48. The
    // height is the difference of two directions, so a lens shift common to both cancels out.
    EXPECT_NEAR(window_of(camera).height, 0.36, 1e-14);
}

TEST(RayGeneratorCameraPerspective, DepthOfFieldSwitchAndLensRadius)
{
    // Depth of field needs both a positive f-stop and a positive focus distance. An f-stop of
    // 1e308 is positive and finite, yet it too counts as off.
    struct Case {
        double f_stop, focus;
        bool on;
    } cases[] = {{2.8, 4.0, true}, {1e308, 4.0, false}, {0.0, 4.0, false}, {-2.0, 4.0, false},
                 // A focus plane at or behind the lens would make non-finite rays.
                 {2.8, 0.0, false}, {2.8, -1.0, false}};
    for (const Case& c : cases) {
        Perspective camera;
        camera.set_camera(M4());
        camera.set_lens_sample_callback(&fixed_lens);
        camera.set_shape(0.036, 0.024, 0.05, c.f_stop, c.focus, Perspective::FIT_MODE_HORIZONTAL);
        camera.init(1.5, 0.001, 0.001, 16, 0);
        // The lens sample takes two sampling dimensions, and a pinhole takes none.
        EXPECT_EQ(camera.get_sampling_dimension_count(), c.on ? 2u : 0u) << c.f_stop << " " << c.focus;
        // The first value gives the radius through a square root, sqrt(0.25) = 0.5 of the lens,
        // and the second gives the angle as a part of a full turn, 0.25 or 90 degrees.
        s_lens = V2(0.25, 0.25);
        const camera_test::Batch batch = shoot(camera, {{0.5, 0.5}});
        const RUzuzRay& ray = batch.rays[0];
        if (!c.on) {
            ray_test::expect_near(ray.get_origin(), V3(0.0, 0.0, 0.0), 0.0);
            EXPECT_EQ(ray.get_focus_distance(), 0.0);
            EXPECT_EQ(ray.get_defocus_speed(), 0.0);
            continue;
        }
        // Half the radius, a quarter turn: the lens point (0, R / 2, 0).
        const double radius = 0.05 * 0.5 / 2.8;
        EXPECT_NEAR(radius, 0.008928571428571428, 1e-17);
        ray_test::expect_near(ray.get_origin(), V3(0.0, 0.5 * radius, 0.0), 1e-13);
        // The offset rays leave from the same lens point as the main ray and differ only in
        // direction.
        ray_test::expect_near(ray.get_differentials().rx_origin, ray.get_origin(), 0.0);
        ray_test::expect_near(ray.get_differentials().ry_origin, ray.get_origin(), 0.0);
        // The focus distance is carried along the unit world ray.
        const double length = batch.scales[0];
        // Before normalising, the direction has z = -1, so the focus plane at z = -4 is reached
        // after 4 times its length.
        EXPECT_DOUBLE_EQ(ray.get_focus_distance(), 4.0 * length);
        // focal length / (sqrt(16) * F * N * |d'|).
        EXPECT_NEAR(ray.get_defocus_speed(), 0.05 * (1.0 / (4.0 * (4.0 * 2.8))) / length, 1e-18);
        EXPECT_DOUBLE_EQ(ray.get_spot_size_diff(), 0.00072);
    }
}

TEST(RayGeneratorCameraPerspective, DepthOfFieldRaysMeetThePinholeRayAtTheFocusPlane)
{
    Perspective pinhole;
    pinhole.set_camera(M4());
    pinhole.set_shape(0.036, 0.024, 0.05, 0, 0, Perspective::FIT_MODE_FILL);
    // Has to come after set_shape with its separate values, which would clear the offset again.
    pinhole.set_offset(0.002, 0.001);
    pinhole.init(640, 480, 2, 2, 1.0, 0);
    const double focus = 3.5;
    Perspective lens(pinhole);
    // This form takes the offset inside the Shape, after the focal length and film size, so no
    // set_offset call is needed. Film, offset and fit mode equal those of the pinhole camera, and
    // the two windows must agree for the rays to meet.
    lens.set_shape(Perspective::Shape{0.05, {0.036, 0.024}, {0.002, 0.001}}, 1.4, focus, Perspective::FIT_MODE_FILL);
    lens.init(640, 480, 2, 2, 1.0, 0);
    const std::vector<V2> positions = ray_test::samples(64, 11);
    for (const V2& p : positions) {
        const V3 pinhole_direction = direction_at(pinhole, p);
        // The pinhole direction has z = -1, so multiplying it by 3.5 gives its point on the plane
        // z = -3.5.
        const V3 focus_point = pinhole_direction * focus; // z = -focus
        // Several lens samples from the shared Halton sampler.
        std::vector<V2> repeated(8, p);
        std::vector<ImagePixelSample> samples(8);
        std::vector<RUzuzRay> rays(8);
        std::vector<unsigned int> indices(8);
        std::vector<double> scales(8);
        // The first value stays at 17 and the second runs 1, 4, 7 up to 22, which gives the eight
        // rays different lens samples at one image position.
        for (unsigned int i = 0; i < 8; ++i) samples[i] = ImagePixelSample(17, 3 * i + 1, 0.0);
        ASSERT_EQ(lens.get_rays(repeated.data(), samples.data(), 8, rays.data(), indices.data(), scales.data()), 8u);
        for (unsigned int i = 0; i < 8; ++i) {
            const RUzuzRay& ray = rays[i];
            // Solves for the distance at which this ray crosses z = -focus. Whatever its lens
            // point, it must arrive at the pinhole ray's point there.
            const double t = (-focus - ray.get_origin().z) / ray.get_direction().z;
            ray_test::expect_near(ray.compute_position(t), focus_point, 1e-12);
            // The lens lies in the plane z = 0, so sampling it moves the origin only in x and y.
            EXPECT_EQ(ray.get_origin().z, 0.0);
        }
    }
}

TEST(RayGeneratorCameraPerspective, LensPointsAreUniformOnTheDisk)
{
    Perspective camera;
    camera.set_camera(M4());
    camera.set_shape(0.036, 0.024, 0.05, 2.0, 2.0, Perspective::FIT_MODE_FILL);
    camera.init(100, 100, 1, 1, 0.0, 5);
    const double radius = 0.05 * 0.5 / 2.0;
    const unsigned int n = 4096;
    std::vector<V2> positions(n, V2(0.3, 0.6));
    std::vector<ImagePixelSample> samples(n);
    // Gives the pairs (0, 0), (0, 1), (1, 1), (1, 2) and so on. The two parts add up to i, so no
    // pair occurs twice.
    for (unsigned int i = 0; i < n; ++i) samples[i] = ImagePixelSample(i / 2, i - i / 2, 0.0);
    std::vector<RUzuzRay> rays(n);
    std::vector<unsigned int> indices(n);
    ASSERT_EQ(camera.get_rays(positions.data(), samples.data(), n, rays.data(), indices.data(), nullptr), n);
    // Equal-area rings (r^2) and equal sectors, 16 bins each.
    std::vector<double> rings, sectors;
    for (const RUzuzRay& ray : rays) {
        const V3 o = ray.get_origin() / radius;
        // After division by the radius the lens is the unit disk. The small margin allows for
        // rounding at the rim.
        ASSERT_LE(o.x * o.x + o.y * o.y, 1.0 + 1e-12);
        rings.push_back(o.x * o.x + o.y * o.y);
        // Maps the angle from -pi .. pi to 0 .. 1, the range that is split into bins. The squared
        // radius already lies in that range.
        sectors.push_back((std::atan2(o.y, o.x) + M_PI) / (2.0 * M_PI));
    }
    EXPECT_LT(ray_test::chi_square(rings, 16), ray_test::CHI_SQUARE_16_BINS);
    EXPECT_LT(ray_test::chi_square(sectors, 16), ray_test::CHI_SQUARE_16_BINS);
}

TEST(RayGeneratorCameraPerspective, AnimatedShapeIsInterpolatedAtTheShutterTime)
{
    camera_test::Shutter shutter(2, 0.5); // delta times 0 .. 0.5
    // Places the three shapes at delta times 0, 0.25 and 0.5, which are local shutter times 0, 0.5
    // and 1.
    const RUzuzTimeSampling sampling(3, 0.0, 0.5);
    const Perspective::Shape shapes[3] = {
        {0.05, {0.036, 0.024}, {0.0, 0.0}}, {0.025, {0.036, 0.024}, {0.005, 0.0}}, {0.05, {0.072, 0.024}, {0.0, 0.0}}};
    Perspective camera;
    camera.set_camera(M4());
    camera.set_shape(shutter.m_motion_blur, sampling, shapes, 0, 0, Perspective::FIT_MODE_REMAP);
    camera.init(1.5, 0.001, 0.002, 1, 0);
    // Time 0.25 lies midway between the first two shapes, so the focal length is (0.05 + 0.025) /
    // 2 = 0.0375 and the width 0.036 / 0.0375 = 0.96. The shape values are blended before the
    // division; blending the finished windows would give (0.72 + 1.44) / 2 = 1.08.
    struct Case {
        double time;
        double width, height, offset_x;
    } cases[] = {
        {0.0, 0.72, 0.48, 0.0},
        {0.5, 1.44, 0.96, 0.2},
        // A quarter of the way: focal 0.0375, offset 0.0025.
        {0.25, 0.036 / 0.0375, 0.024 / 0.0375, 0.0025 / 0.0375},
        {1.0, 1.44, 0.48, 0.0},
        // Times beyond the sampling are clamped there.
        {1.5, 1.44, 0.48, 0.0},
    };
    for (const Case& c : cases) {
        const Window w = window_of(camera, c.time);
        EXPECT_NEAR(w.width, c.width, 1e-13) << c.time;
        EXPECT_NEAR(w.height, c.height, 1e-13) << c.time;
        EXPECT_NEAR(w.offset_x, c.offset_x, 1e-13) << c.time;
        // The steps follow the window of the ray.
        const RUzuzRay ray = shoot(camera, {{0.5, 0.5}}, {c.time}).rays[0];
        // The y step is twice the x step, so the larger term changes sides: at time 0 it is the
        // height, 0.48 * 0.002 = 0.00096 against 0.00072, and at time 1 the width, 1.44 * 0.001 =
        // 0.00144 against 0.00096.
        EXPECT_NEAR(ray.get_spot_size_diff(), std::max(c.width * 0.001, c.height * 0.002), 1e-15) << c.time;
    }
    // Horizontal fit per ray uses the aspect ratio given at init.
    camera.set_shape(shutter.m_motion_blur, sampling, shapes, 0, 0, Perspective::FIT_MODE_HORIZONTAL);
    camera.init(2.0, 0.001, 0.001, 1, 0);
    // The last shape is 0.072 / 0.05 = 1.44 wide, and the new aspect ratio 2 halves that to 0.72.
    // The ratio 1.5 from the earlier init would give 0.96.
    EXPECT_NEAR(window_of(camera, 1.0).height, 0.72, 1e-13);
    // An animated camera has no frustum.
    RUzuzFrustum frustum;
    EXPECT_FALSE(camera.get_frustum(V2(0, 0), V2(1, 1), frustum));
    EXPECT_EQ(frustum.m_plane_count, 0u);
    // With depth of field, the lens radius uses the interpolated focal length.
    camera.set_shape(shutter.m_motion_blur, sampling, shapes, 2.5, 1.0, Perspective::FIT_MODE_HORIZONTAL);
    camera.set_lens_sample_callback(&fixed_lens);
    // Full radius at angle zero, which puts the lens point at (R, 0, 0). With the blended focal
    // length, R is 0.0375 * 0.5 / 2.5 = 0.0075.
    s_lens = V2(1.0, 0.0);
    camera.init(2.0, 0.001, 0.001, 1, 0);
    EXPECT_EQ(camera.get_sampling_dimension_count(), 2u);
    ray_test::expect_near(shoot(camera, {{0.5, 0.5}}, {0.25}).rays[0].get_origin(),
                          V3(0.0375 * 0.5 / 2.5, 0.0, 0.0), 1e-15);
    // A static setter restores the static shape and the frustum.
    camera.set_shape(0.036, 0.024, 0.05, 0, 0, Perspective::FIT_MODE_REMAP);
    camera.init(1.5, 0.001, 0.001, 1, 0);
    EXPECT_TRUE(camera.get_frustum(V2(0, 0), V2(1, 1), frustum));
    EXPECT_NEAR(window_of(camera, 1.0).width, 0.72, 1e-14);
}

TEST(RayGeneratorCameraPerspective, AnimatedShapeWithOneTimeIsStaticAndWithoutOneIsRefused)
{
    camera_test::Shutter shutter(2, 0.5);
    const Perspective::Shape shape{0.025, {0.036, 0.024}, {0.0, 0.0}};
    Perspective camera;
    camera.set_camera(M4());
    camera.set_shape(shutter.m_motion_blur, RUzuzTimeSampling(0.25), &shape, 0, 0, Perspective::FIT_MODE_REMAP);
    camera.init(1.5, 0.001, 0.001, 1, 0);
    // A single sample time makes the shape constant, so a shutter time far from it still gives
    // 0.036 / 0.025 = 1.44.
    EXPECT_NEAR(window_of(camera, 0.7).width, 1.44, 1e-14);
    RUzuzFrustum frustum;
    EXPECT_TRUE(camera.get_frustum(V2(0, 0), V2(1, 1), frustum));

    CoreLogCapture capture(2);
    camera.set_shape(shutter.m_motion_blur, RUzuzTimeSampling(), &shape, 0, 0, Perspective::FIT_MODE_REMAP);
    // The sampling is valid here, so the missing shape array is the only reason left to refuse.
    camera.set_shape(shutter.m_motion_blur, RUzuzTimeSampling(2, 0.0, 0.5), nullptr, 0, 0,
                     Perspective::FIT_MODE_REMAP);
    EXPECT_EQ(capture.get_texts(2),
              (std::vector<CoreString>{
                  "RayGeneratorCameraPerspective.set_shape: an animated shape without sample times\n",
                  "RayGeneratorCameraPerspective.set_shape: an animated shape without shapes\n"}));
    // The static shape from before the two refused calls is still in place, so its frustum is
    // still available.
    EXPECT_TRUE(camera.get_frustum(V2(0, 0), V2(1, 1), frustum));
}

TEST(RayGeneratorCameraPerspective, CopiesReadTheirOwnShape)
{
    auto source = std::make_unique<Perspective>();
    source->set_camera(M4());
    // A focal length of 0.025 doubles the default window width of 0.72 to 1.44, so a copy that
    // fell back to the defaults would be noticed.
    source->set_shape(0.036, 0.024, 0.025, 0, 0, Perspective::FIT_MODE_REMAP);
    source->init(1.5, 0.001, 0.001, 1, 0);
    Perspective copy(*source);
    Perspective assigned;
    assigned = *source;
    source.reset();
    for (Perspective* camera : {&copy, &assigned}) {
        // Runs init again after the source is gone, which makes each copy read its shape afresh. A
        // callback still tied to the source's shape would read freed memory here.
        camera->init(1.5, 0.001, 0.001, 1, 0);
        EXPECT_NEAR(window_of(*camera).width, 1.44, 1e-14);
    }
}

} // namespace
