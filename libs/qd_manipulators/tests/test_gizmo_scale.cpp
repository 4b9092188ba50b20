#include <gtest/gtest.h>

#include <cmath>

#include "event_script.h"
#include "qd_manipulators/gizmo_scale.h"

namespace {

using namespace script;
using Matrix = RUzuzMatrix4x4<double>;

// World offsets at the origin's depth (10) of view movements, and the
// smaller of the view's width and height there: the fixture's camera.
double world_x(double du) { return du * 2.0 * std::tan(60.0 * half_angle) * 10.0 / 2.0; }
double world_y(double dv) { return dv * 2.0 * std::tan(40.0 * half_angle) * 10.0; }
double view_extent() { return std::fmin(2.0 * std::tan(60.0 * half_angle) * 10.0, 2.0 * std::tan(40.0 * half_angle) * 10.0); }

Matrix turn_about_y(double degrees)
{
    const double a = degrees * 3.141592653589793 / 180.0, c = std::cos(a), s = std::sin(a);
    return Matrix(c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1);
}

}  // namespace

TEST(GizmoScale, CentreScalesUniformlyWithAnyButton)
{
    struct Case {
        int button, state, dx, dy;
        double factor;
    } cases[] = {
        {left, FL_BUTTON1, 0, -100, 2.0},  // one viewport height up doubles
        {middle, FL_BUTTON2, 30, 0, 1.3},  // right grows
        {right, FL_BUTTON3, 20, 40, 0.8},  // down shrinks
    };
    for (const Case& c : cases) {
        Script<GizmoScale> s;
        s.gizmo.set_scale(Vec(2, 3, 4));
        s.gizmo.set_selected_axis(3);
        ASSERT_EQ(s.press(c.button, 100, 50), 1);
        EXPECT_TRUE(s.gizmo.is_changing());
        EXPECT_EQ(s.drag(c.state, 100 + c.dx, 50 + c.dy), 1);
        expect_vec(s.gizmo.get_scale(), Vec(2, 3, 4) * c.factor, 1e-12);
        expect_vec(s.gizmo.get_scale_delta(), Vec(1, 1, 1) * c.factor, 1e-12);
        EXPECT_EQ(s.release(c.button), 1);
        EXPECT_EQ(s.gizmo.get_mode(), GizmoScale::SCALE_MODE_NONE);
    }
}

TEST(GizmoScale, AxisAndPlaneDrags)
{
    const double du = 0.2, dv = 0.1;  // the drag below
    const double k_axis = 5.0 / view_extent(), k_plane = 10.0 / view_extent();
    struct Case {
        const char* what;
        int handle, button, state;
        bool proportional;
        GizmoScale::ScaleMode mode;
        Vec want;
    } cases[] = {
        {"x axis", 0, left, FL_BUTTON1, false, GizmoScale::SCALE_MODE_AXIS,
         Vec((world_x(du) * k_axis + 1) * 2, 3, 4)},
        {"y axis", 1, left, FL_BUTTON1, false, GizmoScale::SCALE_MODE_AXIS,
         Vec(2, (world_y(dv) * k_axis + 1) * 3, 4)},
        {"proportional x sets all three", 0, left, FL_BUTTON1, true, GizmoScale::SCALE_MODE_AXIS,
         Vec(1, 1, 1) * ((world_x(du) * k_axis + 1) * 2)},
        {"middle on z: one factor in xy", 2, middle, FL_BUTTON2, false, GizmoScale::SCALE_MODE_PLANE_UNIFORM,
         Vec(2, 3, 0) * (1 + (world_x(du) + world_y(dv)) * k_plane / 2) + Vec(0, 0, 4)},
        {"right on z: x and y apart", 2, right, FL_BUTTON3, false, GizmoScale::SCALE_MODE_PLANE,
         Vec(2 * (1 + world_x(du) * k_plane), 3 * (1 + world_y(dv) * k_plane), 4)},
    };
    for (const Case& c : cases) {
        Script<GizmoScale> s;
        s.gizmo.set_scale(Vec(2, 3, 4));
        s.gizmo.set_proportional_constraint(c.proportional);
        s.gizmo.set_selected_axis(c.handle);
        ASSERT_EQ(s.press(c.button, 100, 50), 1) << c.what;
        EXPECT_EQ(s.gizmo.get_mode(), c.mode) << c.what;
        EXPECT_EQ(s.drag(c.state, 120, 40), 1) << c.what;
        expect_vec(s.gizmo.get_scale(), c.want, 1e-12);
        // Other releases are taken and change nothing.
        const int other = c.button == left ? middle : left;
        EXPECT_EQ(s.release(other), 1) << c.what;
        EXPECT_TRUE(s.gizmo.is_changing()) << c.what;
        EXPECT_EQ(s.release(c.button), 1) << c.what;
        EXPECT_FALSE(s.gizmo.is_changing()) << c.what;
    }
}

TEST(GizmoScale, BoxFaceAwayFromTheCameraGrowsTheOtherWay)
{
    // The X axis turned to point away from the camera: the box shows (and
    // drags) its near face, so the same drag shrinks where the axes grow.
    double relative[2];
    for (const bool box : {false, true}) {
        Script<GizmoScale> s(box);
        s.gizmo.set_matrix(turn_about_y(120.0));
        s.gizmo.set_selected_axis(0);
        ASSERT_EQ(s.press(left, 100, 50), 1);
        ASSERT_EQ(s.drag(FL_BUTTON1, 130, 50), 1);
        relative[box] = s.gizmo.get_scale().x - 1.0;
    }
    EXPECT_GT(std::fabs(relative[0]), 0.01);
    EXPECT_NEAR(relative[1], -relative[0], 1e-12);
}

TEST(GizmoScale, SnappingRoundsHalvesUp)
{
    struct Case {
        double snap_value;
        int dy;  // a centre drag from a scale of 1: factor 1 - dy / 100
        double want;
    } cases[] = {
        {0.5, 25, 1.0},     // 0.75
        {0.5, 175, -0.5},   // -0.75
        {0.5, 10, 1.0},     // 0.9
        {0.5, -60, 1.5},    // 1.6
        {0.0, 25, 0.75},    // no step: unsnapped
        {1e-300, -100, INT32_MAX * 1e-300},  // the step count stops at the int32 end
    };
    for (const Case& c : cases) {
        Script<GizmoScale> s;
        s.gizmo.set_snap_enabled(true);
        s.gizmo.set_snap_value(c.snap_value);
        s.gizmo.set_selected_axis(3);
        s.press(left, 100, 50);
        EXPECT_EQ(s.drag(FL_BUTTON1, 100, 50 + c.dy), 1);
        EXPECT_EQ(s.gizmo.get_scale().x, c.want) << c.snap_value << " " << c.dy;
    }

    // Control snaps at once and releasing it unsnaps at once.
    Script<GizmoScale> s;
    s.gizmo.set_snap_value(0.5);
    s.gizmo.set_selected_axis(3);
    s.press(left, 100, 50);
    s.drag(FL_BUTTON1, 100, 75);
    EXPECT_EQ(s.gizmo.get_scale().x, 0.75);
    EXPECT_EQ(s.key("EVT_ID_KEY_DOWN", control_key), 1);
    EXPECT_EQ(s.gizmo.get_scale().x, 1.0);
    EXPECT_EQ(s.drag(FL_BUTTON1 | FL_CTRL, 100, 75), 1);
    EXPECT_EQ(s.gizmo.get_scale().x, 1.0);
    EXPECT_EQ(s.key("EVT_ID_KEY_UP", control_key), 1);
    EXPECT_EQ(s.gizmo.get_scale().x, 0.75);
}

TEST(GizmoScale, PressEscapeAndAZeroStart)
{
    Script<GizmoScale> s;
    s.gizmo.set_selected_axis(3);
    // A press without a button bit is taken and starts nothing.
    EXPECT_EQ(s.send("EVT_ID_MOUSE_DOWN", 0, 0, 0, 100, 50), 1);
    EXPECT_EQ(s.gizmo.get_mode(), GizmoScale::SCALE_MODE_NONE);
    EXPECT_EQ(s.drag(FL_BUTTON1, 100, 0), 0);
    // No handle: nothing.
    s.gizmo.set_selected_axis(-1);
    EXPECT_EQ(s.press(left, 100, 50), 0);

    // Escape brings back the scale at the press.
    s.gizmo.set_selected_axis(3);
    s.gizmo.set_scale(Vec(2, 2, 2));
    s.press(left, 100, 50);
    s.drag(FL_BUTTON1, 100, 0);
    EXPECT_EQ(s.gizmo.get_scale(), Vec(3, 3, 3));
    EXPECT_EQ(s.key("EVT_ID_KEY_UP", escape_key), 1);
    EXPECT_TRUE(s.gizmo.is_canceled());
    EXPECT_EQ(s.gizmo.get_scale(), Vec(2, 2, 2));
    EXPECT_FALSE(s.gizmo.is_changing());
    EXPECT_EQ(s.send("EVT_ID_MOUSE_MOVE"), 0);
    EXPECT_FALSE(s.gizmo.is_canceled());

    // A start component of 0 has no ratio: its delta is 1, its scale shows.
    Script<GizmoScale> z;
    z.gizmo.set_scale(Vec(0, 2, 1));
    z.gizmo.set_selected_axis(3);
    z.press(left, 100, 50);
    z.drag(FL_BUTTON1, 100, 0);
    EXPECT_EQ(z.gizmo.get_scale(), Vec(0, 3, 1.5));
    EXPECT_EQ(z.gizmo.get_scale_delta(), Vec(1, 1.5, 1.5));
    z.gizmo.set_scale(Vec(5, 3, 1.5));
    EXPECT_EQ(z.gizmo.get_scale(), Vec(5, 3, 1.5));
    EXPECT_EQ(z.gizmo.get_scale_delta(), Vec(1, 1.5, 1.5));
}

TEST(GizmoScale, NoStepWithoutACameraOrAViewSize)
{
    Script<GizmoScale> s;
    s.gizmo.set_selected_axis(0);
    s.ctx.m_view_point = nullptr;
    EXPECT_EQ(s.press(left, 100, 50), 1);  // the press still starts the mode
    EXPECT_EQ(s.gizmo.get_mode(), GizmoScale::SCALE_MODE_AXIS);
    EXPECT_EQ(s.drag(FL_BUTTON1, 150, 50), 0);
    EXPECT_EQ(s.key("EVT_ID_KEY_DOWN", control_key), 0);
    EXPECT_EQ(s.gizmo.get_scale(), Vec(1, 1, 1));
    EXPECT_EQ(s.release(left), 1);

    // A camera in the manipulator's plane: no view size to divide by.
    s.ctx.m_view_point = &s.view;
    s.gizmo.set_matrix(Matrix::translation(Vec(0, 0, 10)));
    s.gizmo.set_selected_axis(0);
    ASSERT_EQ(s.press(left, 100, 50), 1);
    EXPECT_EQ(s.drag(FL_BUTTON1, 150, 50), 0);
    EXPECT_EQ(s.gizmo.get_scale(), Vec(1, 1, 1));
}

TEST(GizmoScale, AStepFollowsAChangedFieldOfView)
{
    // The view's fields of view change between two steps of one drag: the
    // second step is the one a fresh drag under the new view gives.
    for (const int handle : {0, 2}) {
        Script<GizmoScale> s;
        s.gizmo.set_matrix(turn_about_y(30.0));
        s.gizmo.set_selected_axis(handle);
        const int button = handle == 0 ? left : middle, state = handle == 0 ? FL_BUTTON1 : FL_BUTTON2;
        s.press(button, 100, 50);
        s.drag(state, 120, 40);
        s.view.m_fov_x = 35.0;
        s.view.m_fov_y = 25.0;
        s.drag(state, 130, 35);

        Script<GizmoScale> fresh;
        fresh.view.m_fov_x = 35.0;
        fresh.view.m_fov_y = 25.0;
        fresh.gizmo.set_matrix(turn_about_y(30.0));
        fresh.gizmo.set_selected_axis(handle);
        fresh.press(button, 100, 50);
        fresh.drag(state, 130, 35);
        EXPECT_EQ(s.gizmo.get_scale(), fresh.gizmo.get_scale()) << handle;
        EXPECT_NE(s.gizmo.get_scale(), Vec(1, 1, 1)) << handle;
    }
}
