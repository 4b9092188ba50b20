// Properties that hold for random inputs: frusta of screen rectangles hold
// exactly the rays of the positions inside, and the offset rays are the rays
// one pixel step away.
#include "camera_test_support.h"
#include "ray_test_support.h"

#include "qd_rays/ray_generator_camera_fisheye.h"
#include "qd_rays/ray_generator_camera_orthographic.h"
#include "qd_rays/ray_generator_camera_panoramic.h"
#include "qd_rays/ray_generator_camera_perspective.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using camera_test::shoot;

namespace {

typedef RUzuzVec3<double> V3;
typedef RUzuzVec2<double> V2;
typedef RUzuzMatrix4x4<double> M4;
typedef RayGeneratorCameraPerspective Perspective;

// Scaled by 1.5, turned by 0.7 about (1, 2, 3), moved to (3, -2, 5).
M4 camera_matrix()
{
    const V3 k = V3(1.0, 2.0, 3.0) / V3(1.0, 2.0, 3.0).length();
    const double c = std::cos(0.7), s = std::sin(0.7), t = 1.0 - c;
    const M4 rotation(t * k.x * k.x + c, t * k.x * k.y - s * k.z, t * k.x * k.z + s * k.y, 0.0,
                      t * k.x * k.y + s * k.z, t * k.y * k.y + c, t * k.y * k.z - s * k.x, 0.0,
                      t * k.x * k.z - s * k.y, t * k.y * k.z + s * k.x, t * k.z * k.z + c, 0.0, 0.0, 0.0, 0.0, 1.0);
    return M4::translation(V3(3.0, -2.0, 5.0)) * rotation * M4::scaling(V3(1.5, 1.5, 1.5));
}

// Positions strictly inside [lo, hi] (by margin) or strictly outside it
// (by margin) within the image.
std::vector<V2> positions_around(std::mt19937_64& engine, const V2& lo, const V2& hi, const bool& inside,
                                 const unsigned int& n)
{
    const double margin = 1e-6;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<V2> result;
    while (result.size() < n) {
        const V2 p(unit(engine), unit(engine));
        const bool in = p.x > lo.x + margin && p.x < hi.x - margin && p.y > lo.y + margin && p.y < hi.y - margin;
        const bool out = p.x < lo.x - margin || p.x > hi.x + margin || p.y < lo.y - margin || p.y > hi.y + margin;
        if (inside ? in : out) result.push_back(p);
    }
    return result;
}

// For random rectangles: points of the rays of positions inside lie inside
// the frustum at random distances, and, when check_outside, those of
// positions outside lie outside.
void check_frustum(const RayGeneratorCamera& camera, const bool& check_outside, const unsigned int& seed)
{
    std::mt19937_64 engine(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (unsigned int r = 0; r < 40; ++r) {
        V2 lo(unit(engine), unit(engine)), hi(unit(engine), unit(engine));
        if (lo.x > hi.x) std::swap(lo.x, hi.x);
        if (lo.y > hi.y) std::swap(lo.y, hi.y);
        if (hi.x - lo.x < 0.01 || hi.y - lo.y < 0.01) continue;
        RUzuzFrustum frustum;
        ASSERT_TRUE(camera.get_frustum(lo, hi, frustum));
        for (const bool inside : {true, false}) {
            if (!inside && !check_outside) continue;
            const std::vector<V2> positions = positions_around(engine, lo, hi, inside, 50);
            std::vector<double> times(positions.size());
            const camera_test::Batch batch = shoot(camera, positions, times);
            for (unsigned int i = 0; i < batch.count; ++i) {
                const double distance = 0.01 + 100.0 * unit(engine);
                const V3 q = batch.rays[i].compute_position(distance);
                EXPECT_EQ(frustum.is_inside(q), inside)
                    << "rectangle (" << lo.x << ", " << lo.y << ") - (" << hi.x << ", " << hi.y << ") position ("
                    << positions[i].x << ", " << positions[i].y << ") distance " << distance;
            }
        }
    }
}

TEST(CameraProperties, FrustaHoldTheRaysOfTheirRectangle)
{
    Perspective pinhole;
    pinhole.set_camera(camera_matrix());
    pinhole.set_shape(0.036, 0.024, 0.035, 0, 0, Perspective::FIT_MODE_FILL);
    pinhole.set_offset(0.003, -0.002);
    pinhole.init(800, 600, 2, 2, 1.0, 0);
    check_frustum(pinhole, true, 1);

    RayGeneratorCameraOrthographic orthographic;
    orthographic.set_camera(camera_matrix());
    orthographic.set_size(4.0);
    orthographic.init(800, 600, 1, 1, 0.0, 0);
    check_frustum(orthographic, true, 2);

    // Lens rays leave the pinhole cone: only the inside is exact. A focus
    // plane nearer than 1 needs the wider spread past it.
    for (const double focus : {0.5, 3.0}) {
        Perspective lens;
        lens.set_camera(camera_matrix());
        lens.set_shape(0.036, 0.024, 0.05, 1.2, focus, Perspective::FIT_MODE_HORIZONTAL);
        lens.init(800, 600, 2, 2, 1.0, 3);
        check_frustum(lens, false, 3);
    }
}

// The offset rays of each ray against the rays made one step to the right
// and one step down, through the same camera.
void check_differentials(const RayGeneratorCamera& camera, const std::vector<V2>& positions, const double& step_x,
                         const double& step_y, const double& tolerance)
{
    std::vector<V2> right(positions), down(positions);
    for (V2& p : right) p.x += step_x;
    for (V2& p : down) p.y += step_y;
    const camera_test::Batch batch = shoot(camera, positions);
    const camera_test::Batch batch_right = shoot(camera, right);
    const camera_test::Batch batch_down = shoot(camera, down);
    ASSERT_EQ(batch.count, positions.size());
    ASSERT_EQ(batch_right.count, positions.size());
    ASSERT_EQ(batch_down.count, positions.size());
    for (unsigned int i = 0; i < batch.count; ++i) {
        const RUzuzRayDifferential& d = batch.rays[i].get_differentials();
        ASSERT_TRUE(batch.rays[i].has_differentials());
        ray_test::expect_near(d.rx_origin, batch_right.rays[i].get_origin(), tolerance);
        ray_test::expect_near(d.rx_direction, batch_right.rays[i].get_direction(), tolerance);
        ray_test::expect_near(d.ry_origin, batch_down.rays[i].get_origin(), tolerance);
        ray_test::expect_near(d.ry_direction, batch_down.rays[i].get_direction(), tolerance);
    }
}

V2 s_lens(0.0, 0.0);
void fixed_lens(const Perspective&, const ImagePixelSample&, V2& lens)
{
    lens = s_lens;
}

TEST(CameraProperties, OffsetRaysAreTheRaysOneStepAway)
{
    const double px = 1.0 / 800.0, py = 1.0 / 600.0;
    // Second order in the step.
    const double tolerance = 1e-5;
    const std::vector<V2> positions = ray_test::samples(200, 5, V2(0.05, 0.05), V2(0.95, 0.95));

    Perspective pinhole;
    pinhole.set_camera(camera_matrix());
    pinhole.set_shape(0.036, 0.024, 0.035, 0, 0, Perspective::FIT_MODE_VERTICAL);
    pinhole.init(800, 600, 1, 1, 0.0, 0);
    check_differentials(pinhole, positions, px, py, tolerance);

    // A lens ray's offset rays share its lens point.
    Perspective lens(pinhole);
    lens.set_shape(0.036, 0.024, 0.035, 2.0, 2.5, Perspective::FIT_MODE_VERTICAL);
    lens.set_lens_sample_callback(&fixed_lens);
    lens.init(800, 600, 1, 1, 0.0, 0);
    s_lens = V2(0.6, 0.3);
    check_differentials(lens, positions, px, py, tolerance);

    RayGeneratorCameraOrthographic orthographic;
    orthographic.set_camera(camera_matrix());
    orthographic.set_size(3.0);
    orthographic.init(800, 600, 1, 1, 0.0, 0);
    check_differentials(orthographic, positions, px, py, tolerance);

    RayGeneratorCameraFisheye fisheye(220);
    fisheye.set_camera(camera_matrix());
    fisheye.init(800, 600, 1, 1, 0.0, 0);
    check_differentials(fisheye, ray_test::samples(200, 6, V2(0.2, 0.2), V2(0.8, 0.8)), px, py, tolerance);

    // The centre panorama: the eye layouts keep the offset rays on the eye's
    // own origin.
    RayGeneratorCameraPanoramic panoramic;
    panoramic.set_camera(camera_matrix());
    panoramic.init(800, 600, 1, 1, 0.0, 0);
    check_differentials(panoramic, positions, px, py, tolerance);
}

} // namespace
