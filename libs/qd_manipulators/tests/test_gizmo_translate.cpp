/*
 * Drives the translate manipulator with scripted mouse and key events and checks its mode,
 * position and return values. Each script owns a camera, a tool context and a manipulator; it
 * writes the mouse position into the context and the key and button state into FLTK's globals,
 * then sends the event. A test selects a handle directly, presses, drags and releases, and
 * compares the position with offsets worked out from the camera's angles. Later tests cover
 * snapping, cancelling, suspension by the host, and steps that cannot be computed.
 */
#include <gtest/gtest.h>

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include <cmath>
#include <cstdint>

#include "manipulator_fixture.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_evalctx/ctx_draw.h"
#include "qd_manipulators/gizmo_translate.h"
#include "qd_modules/module_tool.h"

namespace {

constexpr int left = 1, middle = 2, right = 4;  // the event's button bits
constexpr int control_key = 0xFFE3, escape_key = 0xFF1B;
// Turns a full angle in degrees into half that angle in radians: 60 * half_angle is about 0.5236,
// which is 30 degrees.
constexpr double half_angle = 0.008726646259969445;

class Script {
public:
    Script() : ctx(app)
    {
        // The eye is 10 units from the origin, with angles of 60 degrees across and 40 degrees up.
        // The aspect of 2 matches the 200 by 100 viewport below; world_x and world_y rely on these
        // numbers.
        view = look_at(Vec(0, 0, 10), Vec(0, 0, 0), Vec(0, 1, 0), 60.0, 40.0, 2.0);
        ctx.m_view_point = &view;
        ctx.m_viewport_width = 200;
        ctx.m_viewport_height = 100;
    }
    // FLTK's event state as the GUI would leave it, then the event.
    int send(const char* name, int bits = 0, int fl_key = 0, int state = 0, int x = -1, int y = -1)
    {
        // A negative x means the event carries no position, so the mouse stays where the last
        // event left it. Releases and key events depend on this.
        if (x >= 0) {
            ctx.m_mouse_x = x;
            ctx.m_mouse_y = y;
        }
        // These are process-wide FLTK globals that outlive a script, so both are set on every send
        // to keep one event's state out of the next.
        Fl::e_keysym = fl_key;
        Fl::e_state = state;
        CtxToolEvent event;
        event.name = name;
        event.button = bits;
        // Cleared before each event, so a later look at m_redraw tells whether this event alone
        // asked for a redraw.
        ctx.m_redraw = false;
        return gizmo.process_event(ctx, event);
    }
    int press(int bits, int x, int y)
    {
        // Turns the bit values 1, 2 and 4 into FLTK's button numbers 1, 2 and 3.
        const int fl_button = bits == left ? 1 : bits == middle ? 2 : 3;
        return send("EVT_ID_MOUSE_DOWN", bits, FL_Button + fl_button, 0, x, y);
    }
    int release(int bits) { return send("EVT_ID_MOUSE_UP", bits, FL_Button + (bits == left ? 1 : bits == middle ? 2 : 3)); }
    // A drag names no button of its own; the held button and the modifiers reach the manipulator
    // through the FLTK state.
    int drag(int state, int x, int y) { return send("EVT_ID_MOUSE_DRAG", 0, 0, state, x, y); }
    int key(const char* name, int code, int state = 0) { return send(name, 0, code, state); }

    // World offsets at the origin's depth of view movements du, dv.
    double world_x(double du) const { return du * 2.0 * std::tan(60.0 * half_angle) * 10.0 / 2.0; }
    // Both functions take movements measured in viewport heights. A drag of 20 pixels across is 20
    // / 100 = 0.2, and world_x(0.2) is about 1.155; 10 pixels up is 0.1, and world_y(0.1) is about
    // 0.728.
    double world_y(double dv) const { return dv * 2.0 * std::tan(40.0 * half_angle) * 10.0; }

    // The order matters: ctx is constructed from app. ctx also holds the address of view, so a
    // copied Script would still point at the first one's camera.
    AppTestApp app;
    RUzuzViewPoint view;
    CtxTool ctx;
    GizmoTranslate gizmo;
};

void expect_vec(const Vec& got, const Vec& want, double tolerance = 1e-9)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

}  // namespace

TEST(GizmoTranslate, StartsIdle)
{
    GizmoTranslate g;
    EXPECT_EQ(g.get_mode(), GizmoTranslate::TRANSLATE_MODE_NONE);
    EXPECT_FALSE(g.is_changing());
    EXPECT_FALSE(g.is_faded());
}

TEST(GizmoTranslate, AxisAndPlaneDrags)
{
    struct Case {
        const char* what;
        int handle, button, state;
        GizmoTranslate::TranslateMode mode;
        Vec want_per_unit;  // the expected position for du = 0.2, dv = 0.1 in world_x, world_y units
        // Says whether the drag returns 1, not whether the position changes: the end-on z arrow
        // takes the drag and stays at zero.
        bool moves;
    } cases[] = {
        {"x arrow", 0, left, FL_BUTTON1, GizmoTranslate::TRANSLATE_MODE_AXIS, Vec(1, 0, 0), true},
        {"y arrow", 1, left, FL_BUTTON1, GizmoTranslate::TRANSLATE_MODE_AXIS, Vec(0, 1, 0), true},
        {"z arrow seen end-on", 2, left, FL_BUTTON1, GizmoTranslate::TRANSLATE_MODE_AXIS, Vec(0, 0, 0), true},
        {"centre", 3, left, FL_BUTTON1, GizmoTranslate::TRANSLATE_MODE_PLANE, Vec(1, 1, 0), true},
        {"middle on z: the xy plane", 2, middle, FL_BUTTON2, GizmoTranslate::TRANSLATE_MODE_PLANE, Vec(1, 1, 0), true},
        {"left drag of a plane needs the centre", 2, middle, FL_BUTTON1, GizmoTranslate::TRANSLATE_MODE_PLANE,
         Vec(0, 0, 0), false},
    };
    for (const Case& c : cases) {
        Script s;
        s.gizmo.set_matrix(RUzuzMatrix4x4<double>::translation(Vec(0, 0, 0)));
        // Stands in for picking, which would normally set the handle under the mouse.
        s.gizmo.set_selected_axis(c.handle);
        EXPECT_EQ(s.press(c.button, 100, 50), 1) << c.what;
        EXPECT_TRUE(s.ctx.m_redraw) << c.what;
        EXPECT_EQ(s.gizmo.get_mode(), c.mode) << c.what;
        // Screen y grows downwards, so going from 50 to 40 is an upward movement of 0.1.
        EXPECT_EQ(s.drag(c.state, 120, 40), c.moves ? 1 : 0) << c.what;
        const Vec want(c.want_per_unit.x * s.world_x(0.2), c.want_per_unit.y * s.world_y(0.1), 0);
        expect_vec(s.gizmo.get_position(), want);
        expect_vec(s.gizmo.get_translation_delta(), want);
        EXPECT_EQ(s.release(c.button), 1) << c.what;
        EXPECT_EQ(s.gizmo.get_mode(), GizmoTranslate::TRANSLATE_MODE_NONE) << c.what;
    }
}

TEST(GizmoTranslate, ButtonRules)
{
    Script s;
    s.gizmo.set_selected_axis(0);
    // A right press is taken but starts no drag.
    EXPECT_EQ(s.press(right, 100, 50), 1);
    EXPECT_EQ(s.gizmo.get_mode(), GizmoTranslate::TRANSLATE_MODE_NONE);
    EXPECT_EQ(s.drag(FL_BUTTON3, 150, 50), 0);
    EXPECT_EQ(s.gizmo.get_position(), Vec(0, 0, 0));
    // Further buttons give 0 and leave the redraw request alone.
    EXPECT_EQ(s.send("EVT_ID_MOUSE_DOWN", 8, FL_Button + 4, 0, 100, 50), 0);
    EXPECT_FALSE(s.ctx.m_redraw);
    EXPECT_EQ(s.gizmo.get_mode(), GizmoTranslate::TRANSLATE_MODE_NONE);
    // A middle release during an axis drag is taken and the drag goes on.
    EXPECT_EQ(s.press(left, 100, 50), 1);
    EXPECT_EQ(s.release(middle), 1);
    EXPECT_EQ(s.gizmo.get_mode(), GizmoTranslate::TRANSLATE_MODE_AXIS);
    EXPECT_EQ(s.send("EVT_ID_MOUSE_UP", 8, FL_Button + 4), 0);
    EXPECT_EQ(s.gizmo.get_mode(), GizmoTranslate::TRANSLATE_MODE_AXIS);
    // Measured from the press at 100, this is 0.1. The middle release in between must not have
    // moved the start of the drag.
    EXPECT_EQ(s.drag(FL_BUTTON1, 110, 50), 1);
    EXPECT_NEAR(s.gizmo.get_position().x, s.world_x(0.1), 1e-9);
    EXPECT_EQ(s.release(left), 1);
    EXPECT_FALSE(s.gizmo.is_changing());
    // Unknown and empty names are not used; a disabled manipulator takes nothing.
    EXPECT_EQ(s.send("EVT_ID_MOUSE_WHEEL"), 0);
    EXPECT_EQ(s.send(""), 0);
    s.gizmo.enable(false);
    EXPECT_EQ(s.press(left, 100, 50), 0);
    EXPECT_EQ(s.send("EVT_ID_MOUSE_MOVE"), 0);
    EXPECT_FALSE(s.ctx.m_redraw);
}

TEST(GizmoTranslate, ControlSnapsAndUnsnapsAtOnce)
{
    Script s;
    s.gizmo.set_snap_value(0.5);
    s.gizmo.set_selected_axis(0);
    s.press(left, 100, 50);
    ASSERT_EQ(s.drag(FL_BUTTON1, 123, 50), 1);
    // About 1.328 units, or 2.66 steps of 0.5, so the snapped position expected below is 3 steps,
    // 1.5.
    const double free_x = s.world_x(0.23);
    EXPECT_NEAR(s.gizmo.get_position().x, free_x, 1e-9);
    // The key alone must move the object, with no mouse event after it: the step is worked out
    // again from the last mouse position.
    EXPECT_EQ(s.key("EVT_ID_KEY_DOWN", control_key), 1);
    EXPECT_EQ(s.gizmo.get_position().x, std::round(free_x / 0.5) * 0.5);
    EXPECT_EQ(s.key("EVT_ID_KEY_DOWN", control_key), 0);  // already held
    EXPECT_EQ(s.drag(FL_BUTTON1 | FL_CTRL, 123, 50), 1);  // the modifier snaps drags
    EXPECT_EQ(s.gizmo.get_position().x, std::round(free_x / 0.5) * 0.5);
    EXPECT_EQ(s.key("EVT_ID_KEY_UP", control_key), 1);
    EXPECT_NEAR(s.gizmo.get_position().x, free_x, 1e-9);

    // With snap enabled, Control changes nothing and every drag snaps.
    Script e;
    e.gizmo.set_snap_value(0.5);
    e.gizmo.set_snap_enabled(true);
    e.gizmo.set_selected_axis(0);
    e.press(left, 100, 50);
    e.drag(FL_BUTTON1, 123, 50);
    EXPECT_EQ(e.gizmo.get_position().x, std::round(free_x / 0.5) * 0.5);
    EXPECT_EQ(e.key("EVT_ID_KEY_DOWN", control_key), 0);
    EXPECT_EQ(e.key("EVT_ID_KEY_UP", control_key), 0);
    EXPECT_EQ(e.gizmo.get_position().x, std::round(free_x / 0.5) * 0.5);

    // A snap value of 0 leaves the free position.
    Script z;
    // No snap value is set on this script, so the default applies.
    z.gizmo.set_snap_enabled(true);
    z.gizmo.set_selected_axis(0);
    z.press(left, 100, 50);
    z.drag(FL_BUTTON1, 123, 50);
    EXPECT_NEAR(z.gizmo.get_position().x, free_x, 1e-9);
}

TEST(GizmoTranslate, SnapCountsStepsAlongTheOwnAxesAndClamps)
{
    Script s;
    const double c = std::cos(0.5), n = std::sin(0.5);
    // Turned by 0.5 radians about z and placed at x = 1, so the manipulator's own axes differ from
    // the world's and its start is not the origin.
    s.gizmo.set_matrix(RUzuzMatrix4x4<double>(c, -n, 0, 1, n, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    s.gizmo.set_snap_value(0.25);
    s.gizmo.set_selected_axis(3);
    s.press(left, 100, 50);
    ASSERT_EQ(s.drag(FL_BUTTON1 | FL_CTRL, 137, 31), 1);
    // In the manipulator's frame the displacement is whole steps.
    const Vec d = s.gizmo.get_translation_delta();
    // Dot products with the turned x axis (c, n) and y axis (-n, c). The delta leaves out the
    // start position, because the steps count from there and not from the world origin.
    const double along_x = d.x * c + d.y * n, along_y = -d.x * n + d.y * c;
    EXPECT_NEAR(along_x / 0.25, std::round(along_x / 0.25), 1e-9);
    EXPECT_NEAR(along_y / 0.25, std::round(along_y / 0.25), 1e-9);
    // Without this, a displacement of zero would pass both whole-step checks.
    EXPECT_NE(d.x, 0.0);

    // Displacements beyond 2^31 steps stop at the int32 ends.
    Script h;
    // Assigned in place, so the pointer in ctx stays valid. From this distance the 90-pixel drag
    // covers about 5e11 units, some 2.6e19 steps of 2e-8.
    h.view = look_at(Vec(0, 0, 1e12), Vec(0, 0, 0), Vec(0, 1, 0), 60.0, 40.0, 2.0);
    h.gizmo.set_snap_value(2e-8);
    h.gizmo.set_selected_axis(0);
    h.press(left, 100, 50);
    ASSERT_EQ(h.drag(FL_BUTTON1 | FL_CTRL, 190, 50), 1);
    EXPECT_EQ(h.gizmo.get_position().x, INT32_MAX * 2e-8);
    h.release(left);  // the release selects the handle under the mouse: none
    EXPECT_EQ(h.gizmo.get_selected_axis(), -1);
    h.gizmo.set_selected_axis(0);
    h.press(left, 100, 50);
    ASSERT_EQ(h.drag(FL_BUTTON1 | FL_CTRL, 10, 50), 1);
    // The second drag adds its own clamped displacement to where the first one ended, about 42.95
    // - 42.95, which leaves the object one step below zero.
    EXPECT_EQ(h.gizmo.get_position().x, INT32_MAX * 2e-8 + INT32_MIN * 2e-8);
}

TEST(GizmoTranslate, EscapeRestoresAndCancels)
{
    // Runs the cancel twice, once during a live drag and once while begin_snap has suspended it;
    // both must restore the start position.
    for (const bool suspended : {false, true}) {
        Script s;
        s.gizmo.set_matrix(RUzuzMatrix4x4<double>::translation(Vec(1, 2, 3)));
        s.gizmo.set_selected_axis(1);
        s.press(left, 100, 50);
        s.drag(FL_BUTTON1, 100, 20);
        EXPECT_NE(s.gizmo.get_position(), Vec(1, 2, 3));
        if (suspended)
            s.gizmo.begin_snap();
        EXPECT_EQ(s.key("EVT_ID_KEY_UP", escape_key), 1) << suspended;
        EXPECT_TRUE(s.ctx.m_redraw);
        EXPECT_TRUE(s.gizmo.is_canceled());
        EXPECT_EQ(s.gizmo.get_position(), Vec(1, 2, 3));
        EXPECT_EQ(s.gizmo.get_mode(), GizmoTranslate::TRANSLATE_MODE_NONE);
        // The next event clears the cancelled flag even though it is not used itself, so a host
        // has to read the flag right after the cancelling event.
        EXPECT_EQ(s.send("EVT_ID_MOUSE_MOVE"), 0);
        EXPECT_FALSE(s.gizmo.is_canceled());
        EXPECT_EQ(s.key("EVT_ID_KEY_UP", escape_key), 0);  // idle: nothing to cancel
    }
}

TEST(GizmoTranslate, HostSnapContinuesFromTheHostsPosition)
{
    Script s;
    s.gizmo.set_selected_axis(0);
    s.press(left, 100, 50);
    s.drag(FL_BUTTON1, 110, 50);
    s.gizmo.begin_snap();
    EXPECT_TRUE(s.gizmo.is_changing());
    EXPECT_EQ(s.drag(FL_BUTTON1, 130, 50), 0);  // suspended
    // The host moved the object meanwhile.
    s.gizmo.set_matrix(RUzuzMatrix4x4<double>::translation(Vec(4, 0, 0)));
    // Set by hand because end_snap is a direct call and not an event: it takes the mouse position
    // from ctx and the held buttons from FLTK.
    s.ctx.m_mouse_x = 130;
    Fl::e_state = FL_BUTTON1;
    s.gizmo.end_snap(s.ctx, false);
    EXPECT_EQ(s.gizmo.get_mode(), GizmoTranslate::TRANSLATE_MODE_AXIS);
    EXPECT_EQ(s.drag(FL_BUTTON1, 140, 50), 1);
    // The drag restarts at the host's position and at mouse x 130, so 10 pixels give 4 +
    // world_x(0.1). The 0.1 dragged before the suspension is gone from the delta too.
    EXPECT_NEAR(s.gizmo.get_position().x, 4 + s.world_x(0.1), 1e-9);
    EXPECT_NEAR(s.gizmo.get_translation_delta().x, s.world_x(0.1), 1e-9);

    // No button held: the drag ends; stop ends it whatever is held.
    s.gizmo.begin_snap();
    Fl::e_state = 0;
    s.gizmo.end_snap(s.ctx, false);
    EXPECT_EQ(s.gizmo.get_mode(), GizmoTranslate::TRANSLATE_MODE_NONE);
    s.gizmo.begin_snap();
    Fl::e_state = FL_BUTTON2;
    s.gizmo.end_snap(s.ctx, true);
    EXPECT_EQ(s.gizmo.get_mode(), GizmoTranslate::TRANSLATE_MODE_NONE);
    // A left button with no handle grabs the centre.
    s.gizmo.set_selected_axis(-1);
    s.gizmo.begin_snap();
    Fl::e_state = FL_BUTTON1 | FL_CTRL;
    s.gizmo.end_snap(s.ctx, false);
    EXPECT_EQ(s.gizmo.get_selected_axis(), 3);
    EXPECT_EQ(s.gizmo.get_mode(), GizmoTranslate::TRANSLATE_MODE_PLANE);
}

TEST(GizmoTranslate, NoStepWithoutACameraOrAHeight)
{
    Script s;
    s.gizmo.set_selected_axis(0);
    s.ctx.m_view_point = nullptr;
    EXPECT_EQ(s.press(left, 100, 50), 1);  // a press still starts the interaction
    EXPECT_EQ(s.gizmo.get_mode(), GizmoTranslate::TRANSLATE_MODE_AXIS);
    EXPECT_EQ(s.drag(FL_BUTTON1, 150, 50), 0);
    EXPECT_EQ(s.key("EVT_ID_KEY_DOWN", control_key), 0);
    s.ctx.m_view_point = &s.view;
    // Movements are measured in viewport heights, so a height of zero leaves nothing to divide by.
    s.ctx.m_viewport_height = 0;
    EXPECT_EQ(s.gizmo.process_translation(s.ctx, false), 0);
    EXPECT_EQ(s.gizmo.get_position(), Vec(0, 0, 0));
}

TEST(GizmoTranslate, NonFiniteStepLeavesThePosition)
{
    // A camera so far away that the axis projection's products overflow.
    Script s;
    s.view.m_camera = RUzuzMatrix4x4<double>::translation(Vec(0, 0, 1e300));
    s.gizmo.set_matrix(RUzuzMatrix4x4<double>::translation(Vec(1, 2, 3)));
    s.gizmo.set_selected_axis(0);
    s.press(left, 100, 50);
    // Confirms the premise of the test. The arguments 0.5 and 0.3 are the movement of the drag
    // below: 50 pixels across and 30 up, over a height of 100.
    ASSERT_FALSE(std::isfinite(GizmoObject::compute_delta_along_axis(s.view, Vec(1, 2, 3), Vec(1, 0, 0), 0.5, 0.3)));
    EXPECT_EQ(s.drag(FL_BUTTON1, 150, 20), 0);
    EXPECT_EQ(s.gizmo.get_position(), Vec(1, 2, 3));
    EXPECT_EQ(s.key("EVT_ID_KEY_DOWN", control_key), 0);  // the snapped step too
    EXPECT_EQ(s.gizmo.get_position(), Vec(1, 2, 3));
}
