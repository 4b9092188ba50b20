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
#include "qd_manipulators/gizmo_transform.h"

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

namespace {

// Two draws with the mouse over p: the second hands the first's choice to
// its child.
void pick_twice(PickScene& scene, GizmoTransform& gizmo, const Vec& p)
{
    scene.handle_at(gizmo, p);
    scene.handle_at(gizmo, p);
}

CtxToolEvent tool_event(const char* name, int button = 0)
{
    CtxToolEvent event;
    event.name = name;
    event.button = button;
    return event;
}

}  // namespace

TEST(GizmoTransformPick, HandlesOfTheThreeChildren)
{
    PickScene scene;
    ASSERT_TRUE(scene.begin()) << "no GL context (is DISPLAY set?)";
    const double s = scene.size(), h = s / 2.0;
    struct Case {
        const char* what;
        Vec point;
        GizmoTransform::TransformMode mode;
        int handle;  // the child's
    } cases[] = {
        {"translate centre over the box", Vec(0, 0, 0), GizmoTransform::TRANSFORM_MODE_TRANSLATE, 3},
        {"x arrow tip", Vec(0.95 * s, 0, 0), GizmoTransform::TRANSFORM_MODE_TRANSLATE, 0},
        {"x face cube", Vec(h, 0, 0), GizmoTransform::TRANSFORM_MODE_SCALE, 0},
        {"y face cube", Vec(0, h, 0), GizmoTransform::TRANSFORM_MODE_SCALE, 1},
        {"z face cube", Vec(0, 0, h), GizmoTransform::TRANSFORM_MODE_SCALE, 2},
        {"z face", Vec(0.5 * h, -0.5 * h, h), GizmoTransform::TRANSFORM_MODE_SCALE, 3},
        {"x ring", ring_front(scene, Vec(1, 0, 0), s), GizmoTransform::TRANSFORM_MODE_ROTATE, 0},
        {"view ring", scene.view.get_right() * (1.2 * s), GizmoTransform::TRANSFORM_MODE_ROTATE, 3},
        {"trackball", (scene.view.get_right() * -0.8 + scene.view.get_up() * 0.25) * s,
         GizmoTransform::TRANSFORM_MODE_ROTATE, 4},
        {"nothing", scene.view.get_right() * (1.6 * s), GizmoTransform::TRANSFORM_MODE_NONE, -1},
    };
    for (const Case& c : cases) {
        GizmoTransform gizmo;
        pick_twice(scene, gizmo, c.point);
        EXPECT_EQ(gizmo.get_mode(), c.mode) << c.what;
        GizmoTrs* const active = gizmo.get_gizmo_under_mouse();
        if (c.handle < 0) {
            EXPECT_EQ(active, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(active, nullptr) << c.what;
        EXPECT_EQ(active->get_selected_axis(), c.handle) << c.what;
    }
}

TEST(GizmoTransformPick, TheDraggedChildKeepsTheEventsAndEscapeEndsIt)
{
    PickScene scene;
    ASSERT_TRUE(scene.begin()) << "no GL context (is DISPLAY set?)";
    const double s = scene.size(), h = s / 2.0;
    GizmoTransform gizmo;
    pick_twice(scene, gizmo, Vec(h, 0, 0));
    ASSERT_EQ(gizmo.get_mode(), GizmoTransform::TRANSFORM_MODE_SCALE);
    GizmoTrs* const scale = gizmo.get_scale_gizmo();
    ASSERT_EQ(scale->get_selected_axis(), 0);
    EXPECT_EQ(gizmo.process_event(scene.ctx, tool_event("EVT_ID_MOUSE_DOWN", 1)), 1);
    EXPECT_TRUE(gizmo.is_changing());

    // Over the translate centre during the drag: no pick, the scale child
    // keeps the events, and the others are not drawn.
    scene.pixel_of(Vec(0, 0, 0), scene.ctx.m_mouse_x, scene.ctx.m_mouse_y);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gizmo.draw_3d(scene.ctx);
    glFinish();
    const GlPixels pixels = GlPixels::read();
    EXPECT_EQ(gizmo.get_mode(), GizmoTransform::TRANSFORM_MODE_SCALE);
    EXPECT_EQ(gizmo.get_gizmo_under_mouse(), scale);
    int ax, ay, rx, ry;
    scene.pixel_of(Vec(0.95 * s, 0, 0), ax, ay);                // the translate X arrow's tip
    scene.pixel_of(scene.view.get_right() * (1.2 * s), rx, ry);  // the view ring
    for (const unsigned char* p : {pixels.at(ax, ay), pixels.at(rx, ry)})
        EXPECT_TRUE(p[0] == 51 && p[1] == 51 && p[2] == 51) << int(p[0]) << ", " << int(p[1]) << ", " << int(p[2]);
    Fl::e_state = FL_BUTTON1;
    EXPECT_EQ(gizmo.process_event(scene.ctx, tool_event("EVT_ID_MOUSE_DRAG")), 1);
    Fl::e_state = 0;
    EXPECT_EQ(gizmo.get_translate_gizmo()->get_selected_axis(), -1);
    EXPECT_EQ(gizmo.get_rotate_gizmo()->get_selected_axis(), -1);

    // Escape: cancelled until the next pick, which finds nothing chosen.
    Fl::e_keysym = 0xFF1B;
    EXPECT_EQ(gizmo.process_event(scene.ctx, tool_event("EVT_ID_KEY_UP")), 1);
    Fl::e_keysym = 0;
    EXPECT_TRUE(gizmo.is_canceled());
    EXPECT_FALSE(gizmo.is_changing());
    gizmo.draw_3d(scene.ctx);
    EXPECT_EQ(gizmo.get_mode(), GizmoTransform::TRANSFORM_MODE_NONE);
    EXPECT_FALSE(gizmo.is_canceled());
    EXPECT_EQ(gizmo.get_gizmo_under_mouse(), nullptr);
    // The pick after that finds the translate centre under the mouse.
    gizmo.draw_3d(scene.ctx);
    EXPECT_EQ(gizmo.get_mode(), GizmoTransform::TRANSFORM_MODE_TRANSLATE);
}

TEST(GizmoTransformPick, AllHandlesOverlappingStillChooseOne)
{
    // At a tiny size every handle of the three children falls under the
    // pick window: the hit records fit the buffer and the centre wins.
    PickScene scene;
    ASSERT_TRUE(scene.begin()) << "no GL context (is DISPLAY set?)";
    scene.app.set_gizmo_size(0.02);
    GizmoTransform gizmo;
    pick_twice(scene, gizmo, Vec(0, 0, 0));
    EXPECT_EQ(gizmo.get_mode(), GizmoTransform::TRANSFORM_MODE_TRANSLATE);
    ASSERT_NE(gizmo.get_gizmo_under_mouse(), nullptr);
    EXPECT_EQ(gizmo.get_gizmo_under_mouse()->get_selected_axis(), 3);
}
