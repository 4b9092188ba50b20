/*
 * Drives the rotate gizmo with scripted presses, drags and keys and compares its turn with answers
 * worked out here independently from ray-plane intersections, atan2 and half-angle formulas. A
 * typical test sets the matrix or gimbal angles and the view, selects a handle, presses, drags,
 * and reads the delta and orientation; the press fixes the direction that later drags are measured
 * from. The access struct reaches private state, so the angle counting can also be tested without
 * events. Helpers that build expected rotations take unit axes and degrees, and the quaternion and
 * matrix checks compare component by component.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "event_script.h"
#include "qd_manipulators/gizmo_rotate.h"
#include "qd_math/ruzuz_rotation.h"

// Reaches the rotate manipulator's private angle counting and state.
struct GizmoRotateTestAccess {
    // Puts the gizmo in the state of a fresh grab without a mouse press. Start and previous
    // direction must agree and the count must be zero, otherwise the first rotation_to would
    // measure its step from a leftover direction.
    static void start_at(GizmoRotate& g, const Vec& direction)
    {
        g.m_start_direction = direction;
        g.m_previous_direction = direction;
        g.m_accumulated_angle = 0.0;
    }
    // Not a pure query: a call moves the running count on from the previous direction, so the
    // order of calls matters. Measuring 40 and then 50 degrees adds 40 and then 10.
    static double rotation_to(GizmoRotate& g, const Vec& direction, const Vec& axis, bool snap)
    {
        return g.compute_rotation_to(direction, axis, snap);
    }
    static double snapped(const GizmoRotate& g, double angle) { return g.snapped(angle); }
    static double accumulated(const GizmoRotate& g) { return g.m_accumulated_angle; }
    static Vec start_direction(const GizmoRotate& g) { return g.m_start_direction; }
    static Vec gimbal_angles(const GizmoRotate& g) { return g.m_gimbal_angles; }
    static Vec gimbal_delta(const GizmoRotate& g) { return g.m_gimbal_delta; }
};

namespace {

using namespace script;
using Access = GizmoRotateTestAccess;
using Matrix = RUzuzMatrix4x4<double>;

constexpr double pi = 3.141592653589793;

// Lies in the XY plane, counterclockwise from +X when seen from +Z, so growing degrees mean
// positive turns about (0, 0, 1).
Vec unit_at(double degrees) { return Vec(std::cos(degrees * pi / 180.0), std::sin(degrees * pi / 180.0), 0.0); }

RUzuzQuat about(const Vec& n, double degrees)
{
    // A quaternion holds half the angle, hence 360 rather than 180 in the divisor: 90 degrees
    // gives h = pi / 4, so w and the length of the vector part are both about 0.7071. This holds
    // for a unit n only.
    const double h = degrees * pi / 360.0;
    return RUzuzQuat(std::cos(h), n.x * std::sin(h), n.y * std::sin(h), n.z * std::sin(h));
}

// Compares signs too. q and -q are the same rotation but fail here, so the expected quaternion
// must be built with the same sign as the gizmo's.
void expect_quat(const RUzuzQuat& got, const RUzuzQuat& want, double tolerance, const std::string& what)
{
    EXPECT_NEAR(got.w, want.w, tolerance) << what;
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// A tolerance of 0.0 demands equal values; the tests use that where a matrix must be left alone or
// put back rather than recomputed.
void expect_matrix(const Matrix& got, const Matrix& want, double tolerance, const std::string& what)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], want.m[r][c], tolerance) << what << " at " << r << ", " << c;
}

// The rotation about a unit axis by an angle, built from sines and cosines.
Matrix rotation_matrix(const Vec& n, double degrees)
{
    // Column-vector convention: 90 degrees about (0, 0, 1) gives c = 0, s = 1 and a first row of
    // (0, -1, 0), which carries +X to +Y. The axis must have unit length, or the result is not a
    // rotation.
    const double a = degrees * pi / 180.0, c = std::cos(a), s = std::sin(a), t = 1.0 - c;
    return Matrix(t * n.x * n.x + c, t * n.x * n.y - s * n.z, t * n.x * n.z + s * n.y, 0, t * n.x * n.y + s * n.z,
                  t * n.y * n.y + c, t * n.y * n.z - s * n.x, 0, t * n.x * n.z - s * n.y, t * n.y * n.z + s * n.x,
                  t * n.z * n.z + c, 0, 0, 0, 0, 1);
}

// The unit direction from the centre to the point of the plane (centre,
// normal) under a pixel, by intersecting the camera ray.
Vec plane_direction(const RUzuzViewPoint& view, const Vec& centre, const Vec& normal, int x, int y)
{
    double u, v;
    pixel_to_view(x, y, u, v);
    const Vec d = ray_direction(view, u, v);
    const Vec o = view.get_position();
    // Solves (o + d * t - centre) . normal = 0 for t. The ray must not run parallel to the plane,
    // which would divide by zero, and must not hit the centre itself, which leaves no direction to
    // normalise. The cases are chosen to avoid both.
    const double t = (centre - o).dot(normal) / d.dot(normal);
    return (o + d * t - centre).normalized();
}

// The signed angle in degrees from a to b about n.
double signed_angle(const Vec& a, const Vec& b, const Vec& n)
{
    // For a unit n perpendicular to a and b the two arguments are |a||b| sin and |a||b| cos, so
    // the lengths cancel and neither vector has to be normalised. The result lies within half a
    // turn either way and knows nothing of whole turns, so it can only check drags shorter than
    // that.
    return std::atan2(a.cross(b).dot(n), a.dot(b)) * 180.0 / pi;
}

}  // namespace

TEST(GizmoRotate, ComputeRotationToCountsTurnsAndStaysWithinOne)
{
    const Vec z(0, 0, 1);
    // The accumulated angle keeps every turn, while the result drops whole turns towards zero and
    // keeps the sign: 980 - 720 = 260 and -540 + 360 = -180, yet -350 stays -350 instead of
    // becoming 10. The steps are well under 180 degrees, because a direction alone can't tell a
    // longer step from a shorter one the other way.
    struct Case {
        const char* what;
        double step;  // degrees a step
        int steps;
        double accumulated, result;
    } cases[] = {
        {"one and a half turns", 10.0, 54, 540.0, 180.0},
        {"backwards", -10.0, 54, -540.0, -180.0},
        {"a quarter and a bit", 10.0, 10, 100.0, 100.0},
        {"most of a turn backwards", -10.0, 35, -350.0, -350.0},
        {"two turns and more", 20.0, 49, 980.0, 260.0},
    };
    for (const Case& c : cases) {
        GizmoRotate g;
        Access::start_at(g, unit_at(0.0));
        double result = 0.0;
        for (int i = 1; i <= c.steps; ++i)
            result = Access::rotation_to(g, unit_at(i * c.step), z, false);
        EXPECT_NEAR(Access::accumulated(g), c.accumulated, 1e-9) << c.what;
        EXPECT_NEAR(result, c.result, 1e-9) << c.what;
    }

    // The sign follows the cross product against the axis.
    for (const double sign : {1.0, -1.0}) {
        // From 0 to 30 degrees the cross product points along +Z. Against an axis of -Z its dot
        // product is negative, so the same movement reads as -30.
        GizmoRotate g;
        Access::start_at(g, unit_at(0.0));
        EXPECT_NEAR(Access::rotation_to(g, unit_at(30.0), z * sign, false), 30.0 * sign, 1e-9) << sign;
    }

    // An exactly opposite step adds 180, also a second time.
    GizmoRotate opposite;
    Access::start_at(opposite, Vec(1, 0, 0));
    EXPECT_EQ(Access::rotation_to(opposite, Vec(-1, 0, 0), z, false), 180.0);
    EXPECT_EQ(Access::accumulated(opposite), 180.0);
    // The second half turn brings the count to 360, whose remainder after whole turns is 0; the
    // count itself is not reduced.
    EXPECT_EQ(Access::rotation_to(opposite, Vec(1, 0, 0), z, false), 0.0);
    EXPECT_EQ(Access::accumulated(opposite), 360.0);
    // A snap of 360 rounds the half turn away from zero.
    Access::start_at(opposite, Vec(1, 0, 0));
    opposite.set_snap_value(360.0);
    // 180 / 360 = 0.5 rounds to one step of 360. Getting 360 and not 0 shows that snapping comes
    // after whole turns are dropped.
    EXPECT_EQ(Access::rotation_to(opposite, Vec(-1, 0, 0), z, true), 360.0);

    // Two long, nearly parallel directions whose cosine rounds above 1: the
    // step stays finite (acos would give NaN).
    GizmoRotate rounding;
    const Vec a(224032.9526161651, 0.00011290864530486688, 0.0);
    const Vec b(224032.95261616516, -0.0006281874682105646, 0.0);
    // Confirms that these numbers really push the cosine past 1 on the machine running the test;
    // without that the finite checks below would prove nothing. The true angle between a and b is
    // about 2e-7 degrees, inside the 1e-6 tolerance.
    ASSERT_GT(a.dot(b) / std::sqrt(a.length_squared() * b.length_squared()), 1.0);
    Access::start_at(rounding, a);
    const double step = Access::rotation_to(rounding, b, z, false);
    EXPECT_TRUE(std::isfinite(step));
    EXPECT_TRUE(std::isfinite(Access::accumulated(rounding)));
    EXPECT_NEAR(Access::accumulated(rounding), 0.0, 1e-6);

    // No direction (the mouse over the centre) changes nothing.
    GizmoRotate none;
    Access::start_at(none, unit_at(0.0));
    Access::rotation_to(none, unit_at(40.0), z, false);
    EXPECT_NEAR(Access::rotation_to(none, Vec(0, 0, 0), z, false), 40.0, 1e-9);
    EXPECT_NEAR(Access::accumulated(none), 40.0, 1e-9);
    // The zero vector must not be stored as the previous direction. The step is taken from 40 to
    // 50 degrees, adding 10; from a stored zero vector there would be no angle to add.
    EXPECT_NEAR(Access::rotation_to(none, unit_at(50.0), z, false), 50.0, 1e-9);
}

TEST(GizmoRotate, SnapRoundsHalvesAwayFromZeroAndClampsTheCount)
{
    // The angle is divided by the snap, rounded to a whole count and multiplied back: 15 / 10 =
    // 1.5 becomes 2 and gives 20, and 14.9 / 10 = 1.49 becomes 1 and gives 10. With a snap of
    // 1e-300 the count would be 1e300, so it stops at the int32 limits, which differ by one
    // between the two signs.
    struct Case {
        double snap, angle, want;
    } cases[] = {
        {10.0, 15.0, 20.0},      {10.0, -15.0, -20.0}, {10.0, 14.9, 10.0},
        {10.0, -4.9, 0.0},       {0.0, 13.7, 13.7},    {-5.0, 13.7, 13.7},  // no step: unsnapped
        {1e-300, 1.0, INT32_MAX * 1e-300}, {1e-300, -1.0, INT32_MIN * 1e-300},
    };
    for (const Case& c : cases) {
        GizmoRotate g;
        g.set_snap_value(c.snap);
        EXPECT_EQ(Access::snapped(g, c.angle), c.want) << c.snap << " " << c.angle;
    }
}

TEST(GizmoRotate, RingAndViewRingDragsTurnByTheAngleUnderTheMouse)
{
    struct Case {
        const char* what;
        int handle;
        Vec eye;
        double start_turn;  // the object's own turn about (1, 1, 1), degrees
        int x0, y0, x1, y1;
    } cases[] = {
        {"z ring face-on", 2, Vec(0, 0, 10), 0.0, 150, 50, 130, 20},
        {"z ring backwards", 2, Vec(0, 0, 10), 0.0, 130, 20, 150, 50},
        {"x ring of a turned object", 0, Vec(9, 3, 4), 25.0, 120, 30, 80, 70},
        {"y ring", 1, Vec(2, 9, 4), -40.0, 60, 40, 140, 45},
        {"z ring seen aslant", 2, Vec(3, -4, 8), 70.0, 150, 60, 110, 15},
        {"view ring", 3, Vec(4, 5, 6), 10.0, 160, 40, 100, 10},
    };
    for (const Case& c : cases) {
        Script<GizmoRotate> s;
        s.view = look_at(c.eye, Vec(0.5, -0.25, 0.1), Vec(0, 1, 0), 60.0, 40.0, 2.0);
        const Vec location(0.5, -0.25, 0.1);
        Matrix start = rotation_matrix(Vec(1, 1, 1).normalized(), c.start_turn);
        start.set_translation(location);
        s.gizmo.set_matrix(start);
        s.gizmo.set_selected_axis(c.handle);
        ASSERT_EQ(s.press(left, c.x0, c.y0), 1) << c.what;
        EXPECT_TRUE(s.gizmo.is_changing());
        EXPECT_EQ(s.drag(FL_BUTTON1, c.x1, c.y1), 1) << c.what;

        // An object ring turns about the object's own axis as it was at the press. The view ring
        // turns about the camera's backward direction, which points at the viewer, so a positive
        // angle is counterclockwise on screen.
        const Vec axis = c.handle == 3 ? s.view.get_backward() : start.get_axis(c.handle);
        const Vec a = plane_direction(s.view, location, axis, c.x0, c.y0);
        const Vec b = plane_direction(s.view, location, axis, c.x1, c.y1);
        const double angle = signed_angle(a, b, axis);
        const RUzuzQuat want = about(axis, angle);
        expect_quat(s.gizmo.get_rotation_delta(), want, 1e-12, c.what);
        Matrix orientation = start;
        // The reported orientation carries no translation, so it is removed before comparing. The
        // delta stands on the left because its axis is given in world space and it is applied
        // after the starting turn.
        orientation.set_translation(Vec(0, 0, 0));
        expect_matrix(s.gizmo.get_orientation(), want.to_matrix() * orientation, 1e-12, c.what);
        Matrix delta = Matrix::zero();
        s.gizmo.get_rotation_delta(delta);
        expect_matrix(delta, rotation_matrix(axis, angle), 1e-12, c.what);
        // The per-axis angle goes into the grabbed ring's component only.
        Vec angles(7, 7, 7);
        // The sevens mark what the call leaves alone. The grabbed component is overwritten, not
        // added to, and for the view ring all three sevens survive.
        s.gizmo.get_rotation_delta(angles);
        Vec want_angles(7, 7, 7);
        if (c.handle <= 2)
            want_angles[c.handle] = angle;
        expect_vec(angles, want_angles, 1e-9);
        EXPECT_EQ(s.release(left), 1) << c.what;
        EXPECT_FALSE(s.gizmo.is_changing());
    }
}

TEST(GizmoRotate, TrackballFollowsTheSphereAndKeepsTheLastTurnOffIt)
{
    Script<GizmoRotate> s;
    s.gizmo.set_selected_axis(4);
    const double r = GizmoObject::adjust_size_at(s.ctx, Vec(0, 0, 0), 96.0 * s.app.get_gizmo_size(), true);
    // The nearer hit of a camera ray with the sphere, from the centre.
    const auto hit = [&](int x, int y) {
        // Puts the ray into |p|^2 = r^2 for a sphere at the origin and takes the smaller root, the
        // side facing the camera. A ray that misses makes the square root NaN, so use it only for
        // pixels on the ball.
        double u, v;
        pixel_to_view(x, y, u, v);
        const Vec d = ray_direction(s.view, u, v), o = s.view.get_position();
        const double a = d.dot(d), b = 2.0 * o.dot(d), k = o.dot(o) - r * r;
        const double t = (-b - std::sqrt(b * b - 4.0 * a * k)) / (2.0 * a);
        return (o + d * t).normalized();
    };
    ASSERT_EQ(s.press(left, 104, 47), 1);
    ASSERT_EQ(s.drag(FL_BUTTON1, 118, 39), 1);
    const Vec a = hit(104, 47), b = hit(118, 39);
    // Shortest-arc quaternion from the cosine d, without computing the angle. For directions 90
    // degrees apart d = 0, so w = sqrt(0.5), and the cross product of length 1 is scaled by
    // sqrt(0.5) too. Opposite directions, d = -1, would divide by zero.
    const double d = a.dot(b);
    const Vec c = a.cross(b) * std::sqrt(0.5 / (1.0 + d));
    const RUzuzQuat want(std::sqrt((1.0 + d) / 2.0), c.x, c.y, c.z);
    expect_quat(s.gizmo.get_rotation_delta(), want, 1e-12, "on the ball");
    expect_matrix(s.gizmo.get_orientation(), want.to_matrix(), 1e-12, "on the ball");
    // Off the ball the last turn stays.
    EXPECT_EQ(s.drag(FL_BUTTON1, -300, -200), 1);
    expect_quat(s.gizmo.get_rotation_delta(), want, 1e-12, "off the ball");
    expect_matrix(s.gizmo.get_orientation(), want.to_matrix(), 1e-12, "off the ball");
    EXPECT_EQ(s.release(left), 1);
}

TEST(GizmoRotate, ControlSnapsAtOnceAndEscapeRestores)
{
    Script<GizmoRotate> s;
    const Matrix start = RUzuzMatrix4x4<double>::translation(Vec(0, 0, 0));
    s.gizmo.set_matrix(start);
    s.gizmo.set_snap_value(15.0);
    s.gizmo.set_selected_axis(2);
    ASSERT_EQ(s.press(left, 150, 50), 1);
    ASSERT_EQ(s.drag(FL_BUTTON1, 130, 20), 1);
    const Vec z(0, 0, 1);
    const double angle =
        signed_angle(plane_direction(s.view, Vec(0, 0, 0), z, 150, 50), plane_direction(s.view, Vec(0, 0, 0), z, 130, 20), z);
    const double whole = std::round(angle / 15.0) * 15.0;
    // Guards the choice of pixels: if the free angle were close to a multiple of 15, the snapped
    // and free checks below could not be told apart.
    ASSERT_GT(std::fabs(angle - whole), 1.0);
    expect_quat(s.gizmo.get_rotation_delta(), about(z, angle), 1e-12, "free");
    // Control down with the left button held: snapped at once.
    EXPECT_EQ(s.key("EVT_ID_KEY_DOWN", control_key, FL_BUTTON1), 1);
    EXPECT_TRUE(s.ctx.m_redraw);
    expect_quat(s.gizmo.get_rotation_delta(), about(z, whole), 1e-12, "snapped");
    Vec angles(0, 0, 0);
    // The getter is called directly, outside a scripted event, so FLTK's global event state is set
    // by hand to left button and Control held.
    Fl::e_state = FL_BUTTON1 | FL_CTRL;
    s.gizmo.get_rotation_delta(angles);
    EXPECT_EQ(angles.z, whole);
    EXPECT_EQ(s.key("EVT_ID_KEY_DOWN", control_key, FL_BUTTON1), 0);  // already held
    EXPECT_EQ(s.key("EVT_ID_KEY_UP", control_key, FL_BUTTON1), 1);
    expect_quat(s.gizmo.get_rotation_delta(), about(z, angle), 1e-12, "unsnapped");
    // Without the left button held a Control key takes no step.
    EXPECT_EQ(s.key("EVT_ID_KEY_DOWN", control_key, 0), 0);
    expect_quat(s.gizmo.get_rotation_delta(), about(z, angle), 1e-12, "no button");
    s.key("EVT_ID_KEY_UP", control_key, 0);

    // Escape: the orientation at the press, cancelled, the last delta kept.
    EXPECT_EQ(s.key("EVT_ID_KEY_UP", escape_key), 1);
    EXPECT_TRUE(s.gizmo.is_canceled());
    EXPECT_FALSE(s.gizmo.is_changing());
    expect_matrix(s.gizmo.get_orientation(), start, 0.0, "escaped");
    expect_quat(s.gizmo.get_rotation_delta(), about(z, angle), 1e-12, "kept");
    // The cancelled flag lasts only until the next event, even one that is not taken, so it has to
    // be read straight after the Escape.
    EXPECT_EQ(s.send("EVT_ID_MOUSE_MOVE"), 0);
    EXPECT_FALSE(s.gizmo.is_canceled());
    EXPECT_EQ(s.key("EVT_ID_KEY_UP", escape_key), 0);  // idle: nothing to cancel
}

TEST(GizmoRotate, GimbalDragsAddToTheGrabbedEulerAngle)
{
    const RUzuzRotationOrder orders[] = {RUZUZ_ROTATION_ORDER_XYZ, RUZUZ_ROTATION_ORDER_XZY, RUZUZ_ROTATION_ORDER_YXZ,
                                         RUZUZ_ROTATION_ORDER_YZX, RUZUZ_ROTATION_ORDER_ZXY, RUZUZ_ROTATION_ORDER_ZYX};
    // Three different non-zero angles and a turned parent, so that a mixed-up axis, order or frame
    // changes the expected ring axis.
    const Vec angles(10, -20, 35);
    const Matrix parent = rotation_matrix(Vec(0, 1, 0), 30.0);
    for (const RUzuzRotationOrder order : orders) {
        for (int axis = 0; axis < 3; ++axis) {
            const std::string what = std::string(ruzuz_get_rotation_order_name(order).get_data()) + " axis " +
                                     std::to_string(axis);
            Script<GizmoRotate> s;
            s.view = look_at(Vec(6, 5, 8), Vec(0, 0, 0), Vec(0, 1, 0), 60.0, 40.0, 2.0);
            s.gizmo.set_gimbal_rotation(angles, order, parent);
            s.gizmo.set_selected_axis(axis);
            ASSERT_EQ(s.press(left, 125, 35), 1) << what;
            ASSERT_EQ(s.drag(FL_BUTTON1, 85, 62), 1) << what;
            // The grabbed ring's axis: the parent turned by the rotations
            // outside it in the order.
            Matrix frame = parent;
            // Walks the order from the outermost axis inwards and stops before the grabbed one. If
            // the order yields 0, 1, 2, grabbing axis 2 gives parent * R0(10) * R1(-20), while
            // grabbing axis 0 leaves the frame equal to the parent.
            for (unsigned int i = 0; i < 3; ++i) {
                const int a = ruzuz_get_rotation_order_axis(order, i);
                if (a == axis)
                    break;
                Vec unit(0, 0, 0);
                unit[a] = 1.0;
                frame = frame * rotation_matrix(unit, angles[a]);
            }
            const Vec ring_axis = frame.get_axis(axis);
            const double turned = signed_angle(plane_direction(s.view, Vec(0, 0, 0), ring_axis, 125, 35),
                                               plane_direction(s.view, Vec(0, 0, 0), ring_axis, 85, 62), ring_axis);
            Vec want_delta(0, 0, 0);
            want_delta[axis] = turned;
            expect_vec(Access::gimbal_delta(s.gizmo), want_delta, 1e-9);
            // The matrix form is not written in gimbal mode.
            Matrix delta = Matrix::zero();
            s.gizmo.get_rotation_delta(delta);
            expect_matrix(delta, Matrix::zero(), 0.0, what);
            EXPECT_EQ(s.release(left), 1) << what;
            // Until the release the turn is held apart as a delta. The release adds it to the
            // stored angle and clears it, so the next drag starts from the new angles without
            // counting this one twice.
            Vec want_angles = angles;
            want_angles[axis] += turned;
            expect_vec(Access::gimbal_angles(s.gizmo), want_angles, 1e-9);
            expect_vec(Access::gimbal_delta(s.gizmo), Vec(0, 0, 0), 0.0);
        }
    }
    // The trackball grabs nothing in gimbal mode; set_matrix leaves the mode.
    Script<GizmoRotate> s;
    s.gizmo.set_gimbal_rotation(angles, RUZUZ_ROTATION_ORDER_XYZ, Matrix());
    s.gizmo.set_selected_axis(4);
    EXPECT_EQ(s.press(left, 100, 50), 0);
    // The trackball is still selected, so this press succeeds purely because the mode has changed.
    s.gizmo.set_matrix(Matrix());
    EXPECT_EQ(s.press(left, 100, 50), 1);
}

TEST(GizmoRotate, GimbalHalfTurnThroughOppositeDirections)
{
    // A shortest arc between opposite directions: a half turn, not 1 / 0.
    Script<GizmoRotate> s;
    s.gizmo.set_gimbal_rotation(Vec(0, 0, 0), RUZUZ_ROTATION_ORDER_XYZ, Matrix());
    s.gizmo.set_selected_axis(2);
    ASSERT_EQ(s.press(left, 150, 50), 1);
    ASSERT_EQ(s.drag(FL_BUTTON1, 50, 50), 1);
    const RUzuzQuat q = s.gizmo.get_rotation_delta();
    // A half turn has w = cos(90 degrees) = 0 and a vector part of length 1. The axis itself is
    // not pinned down, since each perpendicular of (1, 0, 0) carries it to (-1, 0, 0); the gimbal
    // delta is what must be exactly 180 about Z.
    EXPECT_NEAR(q.w, 0.0, 1e-12);
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z, 1.0, 1e-12);
    EXPECT_NEAR(q.x, 0.0, 1e-12);  // perpendicular to the grabbed direction (1, 0, 0)
    expect_vec(Access::gimbal_delta(s.gizmo), Vec(0, 0, 180), 0.0);
    const Vec x = s.gizmo.get_orientation().transform_vector(Vec(1, 0, 0));
    expect_vec(x, Vec(-1, 0, 0), 1e-12);
}

TEST(GizmoRotate, PressRulesAndTheGrabbedPointAlongTheAxis)
{
    // A ring seen edge-on under the mouse: the plane gives no point, and the
    // start direction falls back on a fixed one in the ring's plane.
    struct Case {
        // Each camera sits in the plane of the ring it grabs, so the ray under the pixel is
        // parallel to that plane. The press must still be taken, with a unit start direction
        // perpendicular to the ring's axis.
        const char* what;
        int handle;
        Vec eye;
        int x, y;  // on the line where the ring's plane passes through the camera
        Vec want;
    } cases[] = {
        {"axis exactly (0, 0, 1)", 2, Vec(10, 0, 0), 100, 30, Vec(1, 0, 0)},
        {"axis (1, 0, 0)", 0, Vec(0, 0, 10), 100, 30, Vec(0, 1, 0)},
        {"axis (0, 1, 0)", 1, Vec(0, 0, 10), 130, 50, Vec(-1, 0, 0)},
    };
    for (const Case& c : cases) {
        Script<GizmoRotate> s;
        s.view = look_at(c.eye, Vec(0, 0, 0), Vec(0, 1, 0), 60.0, 40.0, 2.0);
        s.gizmo.set_selected_axis(c.handle);
        ASSERT_EQ(s.press(left, c.x, c.y), 1) << c.what;
        expect_vec(Access::start_direction(s.gizmo), c.want, 0.0);
    }

    Script<GizmoRotate> s;
    s.gizmo.set_selected_axis(1);
    EXPECT_EQ(s.press(middle, 120, 30), 0);  // the left button only
    EXPECT_EQ(s.press(right, 120, 30), 0);
    // The mask has one bit per handle, bit 1 for handle 1; passing 0 enables them all again.
    s.gizmo.disable_handles(1 << 1);
    EXPECT_EQ(s.press(left, 120, 30), 0);  // a disabled ring is not grabbed
    EXPECT_FALSE(s.gizmo.is_changing());
    s.gizmo.disable_handles(0);
    s.ctx.m_view_point = nullptr;
    EXPECT_EQ(s.press(left, 120, 30), 0);  // nothing to grab without a camera
    s.ctx.m_view_point = &s.view;
    EXPECT_EQ(s.press(left, 120, 30), 1);
    EXPECT_EQ(s.press(left, 120, 30), 0);  // already rotating
    EXPECT_EQ(s.release(middle), 0);
    EXPECT_TRUE(s.gizmo.is_changing());
}

TEST(GizmoRotate, AStepOverTheCentreLeavesTheAngleAndTheOrientation)
{
    for (const bool gimbal : {false, true}) {
        SCOPED_TRACE(gimbal ? "gimbal" : "ring");
        Script<GizmoRotate> s;
        // Round numbers on purpose: with 90 degree fields of view and 600 by 600 pixels, pixel
        // (300, 300) falls exactly on the centre. The drag to (398, 283) is then 98 right and 17
        // up, as rows count downwards.
        s.view = look_at(Vec(0, 0, 10), Vec(0, 0, 0), Vec(0, 1, 0), 90.0, 90.0, 1.0);
        s.ctx.m_viewport_width = 600;
        s.ctx.m_viewport_height = 600;
        if (gimbal)
            s.gizmo.set_gimbal_rotation(Vec(0, 0, 0), RUZUZ_ROTATION_ORDER_XYZ, Matrix());
        s.gizmo.set_selected_axis(2);
        const auto angle = [&] {
            Vec angles(0, 0, 0);
            s.gizmo.get_rotation_delta(angles);
            return gimbal ? Access::gimbal_delta(s.gizmo).z : angles.z;
        };
        ASSERT_EQ(s.press(left, 400, 300), 1);
        ASSERT_EQ(s.drag(FL_BUTTON1, 398, 283), 1);
        const double turned = std::atan2(17.0, 98.0) * 180.0 / pi;  // 9.84
        EXPECT_NEAR(angle(), turned, 1e-9);
        const RUzuzQuat delta = s.gizmo.get_rotation_delta();
        const Matrix orientation = s.gizmo.get_orientation();

        EXPECT_EQ(s.drag(FL_BUTTON1, 300, 300), 1);  // the centre: no direction
        EXPECT_NEAR(angle(), turned, 1e-9);
        expect_quat(s.gizmo.get_rotation_delta(), delta, 0.0, "over the centre");
        expect_matrix(s.gizmo.get_orientation(), orientation, 0.0, "over the centre");

        // The count goes on from the last direction: a quarter turn from the press.
        EXPECT_EQ(s.drag(FL_BUTTON1, 300, 200), 1);
        // The last step runs from 9.84 to 90 degrees and adds 80.16. Had the centre replaced the
        // previous direction, the count would have lost its reference.
        EXPECT_NEAR(angle(), 90.0, 1e-9);
        EXPECT_EQ(s.release(left), 1);
    }
}
