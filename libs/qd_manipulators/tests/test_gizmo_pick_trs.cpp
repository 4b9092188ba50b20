// Picking the rotate, scale and combined manipulators under the test
// program's X server.
#include <gtest/gtest.h>

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include <cmath>
#include <cstdlib>
#include <string>

#include "pick_scene.h"
#include "qd_gl/testing/gl_pixels.h"
#include "qd_manipulators/gizmo_rotate.h"
#include "qd_manipulators/gizmo_scale.h"

namespace {

// The point of the ring about a nearest to the camera: on its front half.
Vec ring_front(const PickScene& scene, const Vec& a, double radius)
{
    const Vec e = scene.view.get_position().normalized();
    return (e - a * e.dot(a)).normalized() * radius;
}

}  // namespace

TEST(GizmoRotatePick, RingsViewRingAndTrackball)
{
    PickScene scene;
    ASSERT_TRUE(scene.begin()) << "no GL context (is DISPLAY set?)";
    GizmoRotate gizmo;
    const double s = scene.size();
    struct Case {
        const char* what;
        Vec point;
        int handle;
    } cases[] = {
        {"x ring", ring_front(scene, Vec(1, 0, 0), s), 0},
        {"y ring", ring_front(scene, Vec(0, 1, 0), s), 1},
        {"z ring", ring_front(scene, Vec(0, 0, 1), s), 2},
        {"view ring", scene.view.get_right() * (1.2 * s), 3},
        {"view ring above", scene.view.get_up() * (-1.2 * s), 3},
        {"trackball", Vec(0, 0, 0), 4},
        {"outside", scene.view.get_right() * (1.6 * s), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scene.handle_at(gizmo, c.point), c.handle) << c.what;

    // A ring's back half is clipped away: the trackball lies there.
    EXPECT_EQ(scene.handle_at(gizmo, -ring_front(scene, Vec(0, 1, 0), s)), 4);

    // Disabled rings stay in the pick outside gimbal mode, not in it.
    gizmo.disable_handles(1 << 2);
    EXPECT_EQ(scene.handle_at(gizmo, ring_front(scene, Vec(0, 0, 1), s)), 2);
    gizmo.set_gimbal_rotation(Vec(0, 0, 0), RUZUZ_ROTATION_ORDER_XYZ, RUzuzMatrix4x4<double>());
    EXPECT_NE(scene.handle_at(gizmo, ring_front(scene, Vec(0, 0, 1), s)), 2);
    EXPECT_EQ(scene.handle_at(gizmo, ring_front(scene, Vec(1, 0, 0), s)), 0);
    // No trackball and no view ring in gimbal mode.
    EXPECT_EQ(scene.handle_at(gizmo, Vec(0, 0, 0)), -1);
    EXPECT_EQ(scene.handle_at(gizmo, scene.view.get_right() * (1.2 * s)), -1);
}

TEST(GizmoRotatePick, DraggedRingShowsTheSweptPie)
{
    PickScene scene;
    ASSERT_TRUE(scene.begin()) << "no GL context (is DISPLAY set?)";
    GizmoRotate gizmo;
    const double s = scene.size();
    const Vec start = ring_front(scene, Vec(0, 0, 1), s);
    ASSERT_EQ(scene.handle_at(gizmo, start), 2);
    const auto turned = [](const Vec& v, double degrees) {
        const double a = degrees * 3.141592653589793 / 180.0;
        return Vec(v.x * std::cos(a) - v.y * std::sin(a), v.x * std::sin(a) + v.y * std::cos(a), v.z);
    };
    CtxToolEvent press;
    press.name = "EVT_ID_MOUSE_DOWN";
    press.button = 1;
    ASSERT_EQ(gizmo.process_event(scene.ctx, press), 1);
    scene.pixel_of(turned(start, 60.0), scene.ctx.m_mouse_x, scene.ctx.m_mouse_y);
    Fl::e_state = FL_BUTTON1;
    CtxToolEvent drag;
    drag.name = "EVT_ID_MOUSE_DRAG";
    ASSERT_EQ(gizmo.process_event(scene.ctx, drag), 1);
    Fl::e_state = 0;
    EXPECT_NEAR(gizmo.get_rotation_delta().z, std::sin(30.0 * 3.141592653589793 / 180.0), 0.02);

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gizmo.draw_3d(scene.ctx);
    glFinish();
    const GlPixels pixels = GlPixels::read();
    int inside_x, inside_y, outside_x, outside_y;
    scene.pixel_of(turned(start, 30.0) * 0.6, inside_x, inside_y);
    scene.pixel_of(turned(start, -30.0) * 0.6, outside_x, outside_y);
    const unsigned char* in = pixels.at(inside_x, inside_y);
    const unsigned char* out = pixels.at(outside_x, outside_y);
    // Translucent yellow over the swept angle only.
    const bool yellow = in[0] > in[2] + 30 && in[1] > in[2] + 30;
    const bool plain = std::abs(out[0] - out[2]) < 10 && std::abs(out[1] - out[2]) < 10;
    EXPECT_TRUE(yellow) << int(in[0]) << ", " << int(in[1]) << ", " << int(in[2]);
    EXPECT_TRUE(plain) << int(out[0]) << ", " << int(out[1]) << ", " << int(out[2]);
    if (!yellow || !plain)
        pixels.write_png("gizmo_rotate_pie.png");
}

TEST(GizmoScalePick, AxisCubesCentreAndBoxFaces)
{
    PickScene scene;
    ASSERT_TRUE(scene.begin()) << "no GL context (is DISPLAY set?)";
    const double s = scene.size();
    GizmoScale axes;
    axes.set_scale(Vec(1.0, 0.8, 0.6));  // the cubes sit at the scaled ends
    struct Case {
        const char* what;
        Vec point;
        int handle;
    } cases[] = {
        {"x cube", Vec(s, 0, 0), 0},
        {"y cube", Vec(0, 0.8 * s, 0), 1},
        {"z cube", Vec(0, 0, 0.6 * s), 2},
        {"centre", Vec(0, 0, 0), 3},
        {"x line: no handle", Vec(0.5 * s, 0, 0), -10},
        {"beyond the scaled y end", Vec(0, 0.95 * s, 0), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scene.handle_at(axes, c.point), c.handle) << c.what;
    // With the proportional constraint the cubes carry no handle.
    axes.set_proportional_constraint(true);
    EXPECT_EQ(scene.handle_at(axes, Vec(s, 0, 0)), -10);

    // The box display: every face (the centre handle) on the camera's side.
    GizmoScale box(true);
    const double h = s / 2.0;
    const Case faces[] = {
        {"x face", Vec(h, 0.5 * h, -0.4 * h), 3},
        {"y face", Vec(0.5 * h, h, 0.4 * h), 3},
        {"z face", Vec(-0.4 * h, 0.5 * h, h), 3},
        {"outside", Vec(2 * h, 2 * h, 0), -1},
    };
    for (const Case& c : faces)
        EXPECT_EQ(scene.handle_at(box, c.point), c.handle) << c.what;
}
