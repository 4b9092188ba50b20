// The rotate manipulator's events, steps and drawing.

#include "qd_manipulators/gizmo_rotate.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "qd_appcore/app_base.h"
#include "qd_evalctx/ctx_draw.h"
#include "qd_gl/gl_utils.h"
#include "qd_gui/core/gui.h"
#include "qd_manipulators/gizmo_common.h"
#include "qd_manipulators/gizmo_projection_core.h"
#include "qd_math/ruzuz_view_point.h"
#include "qd_modules/module_tool.h"

namespace {

using Vec = RUzuzVec3<double>;

constexpr double half_angle_per_degree = 0.008726646259969445;

// The zero vector serves as the mark for "no direction"; callers compare its squared length with
// exactly 0, so tiny vectors must become a true zero here.
Vec normalized_or_zero(const Vec& v)
{
    const double length = v.length();
    return length > 1e-8 ? v * (1.0 / length) : Vec(0.0, 0.0, 0.0);
}

// d in the plane of the unit axis a; a direction along a falls back on a
// fixed one in the plane.
Vec project_into_plane(const Vec& d, const Vec& a)
{
    const Vec p = d - a * d.dot(a);
    if (p.length() > 0.0)
        return p.normalized();
    if (a.z == 1.0)
        return Vec(1.0, 0.0, 0.0);
    return normalized_or_zero(Vec(-a.y, a.x, 0.0));
}

// Rounding can push the cosine just outside [-1, 1], where acos gives NaN.
double angle_degrees(const Vec& a, const Vec& b)
{
    // The lengths are divided out, so the vectors need not be unit ones, but neither may be zero.
    // Callers check the cross product first, which rules that out.
    const double cosine = a.dot(b) / std::sqrt(a.length_squared() * b.length_squared());
    return std::acos(std::clamp(cosine, -1.0, 1.0)) * RUZUZ_RADIANS_TO_DEGREES;
}

// The angle from a to b about n in [0, 360], measured the way the sign says.
double oriented_angle(const Vec& a, const Vec& b, const Vec& n, double sign)
{
    // With a along x, b along y and n along z, a positive sign gives 90 and a negative one 270,
    // the long way round.
    const Vec c = a.cross(b);
    if (c.length_squared() > 1e-8) {
        const double angle = angle_degrees(a, b);
        return c.dot(n) * sign < 0.0 ? 360.0 - angle : angle;
    }
    // For nearly parallel vectors the cross product has no usable direction, so the dot product
    // decides between 0 and 180. A full turn therefore reads as 0.
    return a.dot(b) < 0.0 ? 180.0 : 0.0;
}

// The axis must have unit length, or the quaternion would not be a pure rotation.
RUzuzQuat rotation_about(const Vec& n, double degrees)
{
    const double h = degrees * half_angle_per_degree;
    const double s = std::sin(h);
    return RUzuzQuat(std::cos(h), n.x * s, n.y * s, n.z * s);
}

// The shortest arc from a to b (unit vectors). Opposite vectors give a half
// turn about an axis perpendicular to a instead of dividing by 1 + a·b = 0;
// a missing direction gives no turn.
RUzuzQuat shortest_arc(const Vec& a, const Vec& b)
{
    if (a.length_squared() == 0.0 || b.length_squared() == 0.0)
        return RUzuzQuat();
    const double d = a.dot(b);
    if (1.0 + d <= 1e-12) {
        // The coordinate axis least along a gives the steadiest cross product.
        const double x = std::fabs(a.x), y = std::fabs(a.y), z = std::fabs(a.z);
        const Vec other = x <= y && x <= z ? Vec(1.0, 0.0, 0.0) : (y <= z ? Vec(0.0, 1.0, 0.0) : Vec(0.0, 0.0, 1.0));
        const Vec p = a.cross(other).normalized();
        // A zero real part is the cosine of 90 degrees, half of the 180 degree turn.
        return RUzuzQuat(0.0, p.x, p.y, p.z);
    }
    // The factor turns the sine of the angle into the sine of its half without trigonometry. From
    // x to y the dot product is 0, both parts become 0.7071, and that is a quarter turn about z.
    const Vec c = a.cross(b) * std::sqrt(0.5 / (1.0 + d));
    return RUzuzQuat(std::sqrt((1.0 + d) / 2.0), c.x, c.y, c.z);
}

Vec column(const RUzuzMatrix4x4<double>& m, int c) { return Vec(m.m[0][c], m.m[1][c], m.m[2][c]); }

void gl_matrix(const RUzuzMatrix4x4<double>& m)
{
    // GL reads the 16 numbers column by column, while this matrix is stored by rows.
    const RUzuzMatrix4x4<double> t = m.transposed();
    glMultMatrixd(&t.m[0][0]);
}

// Turns the XY plane of a circle into the plane of the ring of axis a.
void place_ring(int axis)
{
    // A circle in the XY plane has z as its normal. The first turn takes z to x, the second takes
    // z to y, and the z ring needs none.
    if (axis == 0)
        glRotated(90.0, 0.0, 1.0, 0.0);
    else if (axis == 1)
        glRotated(-90.0, 1.0, 0.0, 0.0);
}

void circle(double radius, bool filled = false) { GlUtils::draw_circle(radius, 1.0, 64, filled); }

// What scene geometry hides shows through at half strength.
void begin_hidden_pass()
{
    // Only fragments at or behind the stored depth pass, and depth writing is off so that the
    // faint lines do not alter what later drawing is tested against.
    glDepthFunc(GL_GEQUAL);
    glDepthMask(GL_FALSE);
}

void end_hidden_pass()
{
    // This sets fixed values, not the caller's; the attribute push and pop in draw_3d bring those
    // back.
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
}

// Indexed by handle: the x, y and z rings, then the ring facing the viewer.
const float handle_colour[4][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 1.0f}};

}  // namespace

void GizmoRotate::set_matrix(const RUzuzMatrix4x4<double>& matrix)
{
    // The matrix replaces the gimbal description; the orientation saved at the press is left
    // alone, so a running drag still starts from it.
    m_gimbal = false;
    take_matrix(matrix);
}

void GizmoRotate::set_gimbal_rotation(RUzuzVec3<double> angles, RUzuzRotationOrder order,
                                      const RUzuzMatrix4x4<double>& parent)
{
    // The angles are in degrees. Position and orientation are not touched, and an unfinished
    // change of angle is dropped.
    m_gimbal = true;
    m_gimbal_angles = angles;
    m_rotation_order = order;
    m_gimbal_parent = parent;
    m_gimbal_delta = Vec(0.0, 0.0, 0.0);
}

// Goes back to the orientation of the last press. Ending the drag and setting the canceled flag is
// left to the Escape branch of process_event.
void GizmoRotate::undo_rotation()
{
    m_orientation = m_saved_orientation;
    m_gimbal_delta = Vec(0.0, 0.0, 0.0);
    m_accumulated_angle = 0.0;
}

void GizmoRotate::get_rotation_delta(RUzuzMatrix4x4<double>& out) const
{
    // For a pure rotation the transpose is the inverse, so the product leaves just the turn made
    // since the press. In gimbal mode out keeps its value.
    if (!m_gimbal)
        out = m_orientation * m_saved_orientation.transposed();
}

double GizmoRotate::snapped(double angle) const
{
    if (!(m_snap_value > 0.0))
        return angle;
    // With a step of 15, 37 degrees is 2.47 steps and gives 30, while 38 is 2.53 steps and gives
    // 45. Halves round away from zero: -22.5 gives -30.
    return static_cast<double>(gizmo_common::clamp_steps(std::round(angle / m_snap_value))) * m_snap_value;
}

// Writes just the component of the grabbed axis and leaves the others as they were. This is the
// counted angle, so two full turns read as 720, unlike the result of compute_rotation_to.
void GizmoRotate::get_rotation_delta(RUzuzVec3<double>& out) const
{
    if (m_selected_handle < 0 || m_selected_handle > 2)
        return;
    const bool snap = m_snap_enabled || Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL);
    out[m_selected_handle] = snap ? snapped(m_accumulated_angle) : m_accumulated_angle;
}

void GizmoRotate::get_up_vectors(RUzuzVec3<double>& before, RUzuzVec3<double>& now) const
{
    before = column(m_saved_orientation, 1);
    now = column(m_orientation, 1);
}

RUzuzVec3<double> GizmoRotate::get_location() const
{
    return m_user_offset_enabled ? m_position + m_user_offset : m_position;
}

// Keeps the ring radius at 96 pixels times the size setting, whatever the distance. Drawing and
// the ball's press radius both rely on it.
double GizmoRotate::world_size(const CtxTool& ctx) const
{
    if (!ctx.m_view_point)
        return 1.0;
    const double gizmo_size = ctx.m_app ? ctx.m_app->get_gizmo_size() : 1.0;
    return adjust_size_at(ctx, get_location(), 96.0 * gizmo_size, true);
}

// Walks the rotation order from the outermost axis inwards. Each axis is read before its own angle
// is added, since a turn about an axis does not move it, but it does move the ones inside. With x
// outermost at 90 degrees, the y axis ends up along the parent's z.
void GizmoRotate::gimbal_axes(RUzuzVec3<double> (&axis)[3]) const
{
    RUzuzQuat outer;
    for (unsigned int i = 0; i < 3; ++i) {
        const int a = ruzuz_get_rotation_order_axis(m_rotation_order, i);
        // Scale in the parent would stretch the projections: unit axes only.
        axis[a] = normalized_or_zero(column(m_gimbal_parent * outer.to_matrix(), a));
        Vec unit(0.0, 0.0, 0.0);
        unit[a] = 1.0;
        outer = outer * rotation_about(unit, m_gimbal_angles[a] + m_gimbal_delta[a]);
    }
}

// Adds the signed angle from the previous direction to the count, whose sign then tells which way
// round to measure from the start. Two steps of 100 degrees count 200; the short angle is 160 the
// other way, so the result is 360 - 160 = 200. Beyond a full turn the result starts again: a count
// of 370 gives 10.
double GizmoRotate::compute_rotation_to(const RUzuzVec3<double>& direction, const RUzuzVec3<double>& axis, bool snap)
{
    // No direction (the mouse over the centre): the step changes nothing.
    const bool none = direction.length_squared() == 0.0;
    if (!none) {
        const Vec& a = m_previous_direction;
        const Vec c = a.cross(direction);
        if (c.length_squared() > 1e-8)
            m_accumulated_angle += c.dot(axis) > 0.0 ? angle_degrees(a, direction) : -angle_degrees(a, direction);
        else if (a.dot(direction) < 0.0)
            m_accumulated_angle += 180.0;
        m_previous_direction = direction;
    }
    const double sign = m_accumulated_angle < 0.0 ? -1.0 : 1.0;
    const double theta = oriented_angle(m_start_direction, m_previous_direction, axis, sign);
    const double result = m_accumulated_angle < 0.0 ? -theta : theta;
    return snap ? snapped(result) : result;
}

int GizmoRotate::process_event(CtxTool& ctx, const CtxToolEvent& event)
{
    // Must come first: the base clears the canceled flag, which the Escape branch below may set
    // again.
    int result = GizmoObject::process_event(ctx, event);
    if (!m_enabled)
        return result;
    const CoreString& name = event.name;
    // Repeats the step at the current mouse position, so pressing or releasing Control changes the
    // snapping at once, without a mouse movement. With snapping switched on permanently the key
    // makes no difference, so nothing is done.
    const auto control_step = [&](bool snap) {
        if (!m_rotating || !Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_LEFT) || m_snap_enabled ||
            !ctx.m_view_point)
            return 0;
        return process_rotation(ctx, snap);
    };
    if (name == "EVT_ID_KEY_DOWN") {
        // A held key repeats its down event; the flag lets only the first one through.
        if (m_control_held || !gizmo_common::is_control(Gui::get_last_key_pressed()))
            return 0;
        m_control_held = true;
        result = control_step(true);
    } else if (name == "EVT_ID_KEY_UP") {
        const int key = Gui::get_last_key_pressed();
        if (gizmo_common::is_control(key)) {
            m_control_held = false;
            result = control_step(false);
        } else if (key == gizmo_common::key_escape && m_rotating) {
            undo_rotation();
            m_previous_direction = m_start_direction;
            // With the drag ended here, the later button release finds nothing to finish and
            // returns 0.
            m_rotating = false;
            m_canceled = true;
            result = 1;
        } else {
            return 0;
        }
    } else if (name == "EVT_ID_MOUSE_DOWN") {
        const int handle = m_selected_handle;
        // A disabled ring stays pickable but cannot be grabbed.
        if (handle < 0 || !(event.button & 1) || m_rotating || !ctx.m_view_point || (m_gimbal && handle == 4) ||
            is_handle_disabled(handle))
            return 0;
        const RUzuzViewPoint& view = *ctx.m_view_point;
        m_press_x = ctx.m_mouse_x;
        m_press_y = ctx.m_mouse_y;
        // Each step applies the whole turn since the press to this copy, so rounding errors do not
        // build up from step to step.
        m_saved_orientation = m_orientation;
        m_rotating = true;
        m_accumulated_angle = 0.0;
        double u = 0.0, v = 0.0;
        screen_to_view(ctx, ctx.m_mouse_x, ctx.m_mouse_y, u, v);
        const Vec location = get_location();
        Vec direction(0.0, 0.0, 0.0);
        if (handle == 3) {
            direction =
                normalized_or_zero(compute_position_on_plane(view, location, view.get_backward(), u, v));
        } else if (handle == 4) {
            m_project = false;
            Vec point(0.0, 0.0, 0.0);
            // Kept for the whole drag, so that the ball under the mouse does not change size
            // between steps.
            m_press_radius = world_size(ctx);
            compute_position_on_sphere(view, location, m_press_radius, u, v, point);
            direction = normalized_or_zero(point);
        } else if (handle <= 2) {
            if (m_gimbal) {
                // gimbal_axes adds the delta to the angles, so it must be zero before the axes are
                // taken. The axes then stay fixed until the next press.
                m_gimbal_delta = Vec(0.0, 0.0, 0.0);
                gimbal_axes(m_axes);
            } else {
                split_unit_axes(m_saved_orientation, m_axes);
            }
            m_project = true;
            direction = normalized_or_zero(compute_position_on_plane(view, location, m_axes[handle], u, v));
        }
        // With the mouse exactly over the centre the direction is zero, and the projection
        // supplies a fallback to start from. The handle test comes before the array access.
        if (handle != 3 && handle <= 4 && m_project)
            direction = project_into_plane(direction, m_axes[handle]);
        m_start_direction = direction;
        m_previous_direction = direction;
        result = 1;
    } else if (name == "EVT_ID_MOUSE_UP") {
        if (!(event.button & 1) || !m_rotating)
            return 0;
        m_rotating = false;
        if (m_gimbal) {
            // The finished turn becomes part of the angles. Clearing the delta keeps it from being
            // counted twice when the rings are drawn.
            m_gimbal_angles += m_gimbal_delta;
            m_gimbal_delta = Vec(0.0, 0.0, 0.0);
        }
        m_selected_handle = m_under_mouse_handle;
        result = 1;
    } else if (name == "EVT_ID_MOUSE_MOVE") {
        // The handle comes from the pick of the last drawing, so a redraw is requested to pick
        // again at the new position. The result stays 0: hovering does not use up the event.
        m_selected_handle = m_under_mouse_handle;
        ctx.m_redraw = true;
    } else if (name == "EVT_ID_MOUSE_DRAG") {
        if (m_rotating)
            result = process_rotation(ctx, m_snap_enabled || Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL));
    }
    if (result)
        ctx.m_redraw = true;
    return result;
}

// One step of a drag: finds the turn from the press to the current mouse position for the grabbed
// handle, then applies it to the saved orientation. Also called when Control changes.
int GizmoRotate::process_rotation(CtxTool& ctx, const bool& snap)
{
    const RUzuzViewPoint* view = ctx.m_view_point;
    if (!view)
        return 0;
    // The camera read once for the whole step.
    const gizmo_projection::Camera camera(*view, m_tangents);
    const Vec& n = camera.z;
    double u = 0.0, v = 0.0;
    screen_to_view(ctx, ctx.m_mouse_x, ctx.m_mouse_y, u, v);
    const Vec location = get_location();
    RUzuzQuat q;
    const int handle = m_selected_handle;
    if (handle == 3) {
        const Vec direction = normalized_or_zero(gizmo_projection::position_on_plane(camera, location, n, u, v));
        q = rotation_about(n, compute_rotation_to(direction, n, snap));
    } else if (handle == 4) {
        Vec point(0.0, 0.0, 0.0);
        if (!gizmo_projection::position_on_sphere(camera, location, m_press_radius, u, v, point))
            return 1;  // off the ball: the last orientation stays
        // The ball follows the arc between the pressed point and the current one; snap has no
        // effect on it.
        q = shortest_arc(m_start_direction, normalized_or_zero(point));
    } else if (handle >= 0 && handle <= 2) {
        const Vec& axis = m_axes[handle];
        // Over the centre there is no direction: it stays zero (the plane's
        // fallback would turn the ring), and the step adds nothing.
        Vec direction = normalized_or_zero(gizmo_projection::position_on_plane(camera, location, axis, u, v));
        if (direction.length_squared() != 0.0)
            direction = project_into_plane(direction, axis);
        const double alpha = compute_rotation_to(direction, axis, snap);
        // The gimbal shows the shortest arc; otherwise the counted angle turns.
        if (m_gimbal) {
            q = shortest_arc(m_start_direction, m_previous_direction);
            m_gimbal_delta = Vec(0.0, 0.0, 0.0);
            // Only the grabbed axis has a delta. It is replaced at each step, as alpha already
            // measures from the press.
            m_gimbal_delta[handle] = alpha;
        } else {
            q = rotation_about(axis, alpha);
        }
    }
    // Multiplying on the left turns about the fixed axes taken at the press, not about axes that
    // move along with the object.
    m_orientation = q.to_matrix() * m_saved_orientation;
    m_rotation_delta = q;
    return 1;
}

void GizmoRotate::draw_axis(const int& handle, const double& radius, const float& alpha)
{
    // draw_3d draws the grabbed ring separately, in full and in yellow.
    if (m_rotating && handle == m_selected_handle)
        return;
    // Has an effect in the pick pass only, and needs the entry that draw_3d pushes on the name
    // stack.
    glLoadName(static_cast<GLuint>(handle));
    float r, g, b;
    if (!m_enabled) {
        r = g = b = 0.5f;
    } else if (handle == m_selected_handle) {
        r = 1.0f, g = 1.0f, b = 0.0f;
    } else if (is_handle_disabled(handle)) {
        r = g = b = 0.5f;
    } else {
        // A faded red ring becomes (1, 0.75, 0.75).
        const float* c = handle_colour[std::clamp(handle, 0, 3)];
        // Faded: the zero channels become 0.75.
        r = m_faded && c[0] == 0.0f ? 0.75f : c[0];
        g = m_faded && c[1] == 0.0f ? 0.75f : c[1];
        b = m_faded && c[2] == 0.0f ? 0.75f : c[2];
    }
    // During a drag the remaining rings drop to a quarter: 0.5 becomes 0.125.
    glColor4f(r, g, b, m_rotating ? alpha * 0.25f : alpha);
    circle(radius);
}

void GizmoRotate::draw_rings(double size, float alpha, bool pick)
{
    glPushMatrix();
    // These turns add up within one matrix, so their order matters: the circle's normal goes to x,
    // from there to y, and then to z.
    if (!m_gimbal) {
        glRotated(90.0, 0.0, 1.0, 0.0);
        draw_axis(0, size, alpha);
        glRotated(-90.0, 1.0, 0.0, 0.0);
        draw_axis(1, size, alpha);
        glRotated(-90.0, 0.0, 1.0, 0.0);
        draw_axis(2, size, alpha);
    } else {
        for (unsigned int i = 0; i < 3; ++i) {
            const int a = ruzuz_get_rotation_order_axis(m_rotation_order, i);
            // The turn is applied even when the ring itself is skipped below, because the rings
            // inside hang on it. The order must match gimbal_axes, or the drawn rings and the drag
            // axes would part.
            glRotated(m_gimbal_angles[a] + m_gimbal_delta[a], a == 0, a == 1, a == 2);
            if (pick && is_handle_disabled(a))
                continue;
            glPushMatrix();
            place_ring(a);
            draw_axis(a, size, alpha);
            glPopMatrix();
        }
    }
    glPopMatrix();
}

// Fills the sector between the start and current directions and marks both with points. The
// directions are in world axes, so this must run before draw_3d multiplies in the ring frame.
void GizmoRotate::draw_pie(const CtxTool& ctx, double size)
{
    const int handle = m_selected_handle;
    // The enable bits include the clip plane, which the rings drawn afterwards still need.
    glPushAttrib(GL_ENABLE_BIT | GL_POINT_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CLIP_PLANE0);
    const double radius = handle == 3 ? 1.2 * size : size;
    const Vec a = m_start_direction * radius;
    const Vec b = m_previous_direction * radius;
    const bool negative = m_accumulated_angle < 0.0;
    if ((m_previous_direction - m_start_direction).length_squared() > 1e-8) {
        Vec normal(0.0, 0.0, 1.0);
        if (handle == 3 && ctx.m_view_point)
            normal = ctx.m_view_point->get_backward();
        else if (handle >= 0 && handle <= 2)
            normal = m_axes[handle];
        const double total =
            oriented_angle(m_start_direction, m_previous_direction, normal, negative ? -1.0 : 1.0);
        // A turn of 5.625 degrees, a 64th of a circle: the numbers are the cosine and sine of half
        // of it, 2.8125 degrees.
        const RUzuzMatrix4x4<double> turn =
            RUzuzQuat(0.998795456205173, normal.x * 0.049067674327405636, normal.y * 0.049067674327405636,
                      normal.z * 0.049067674327405636)
                .to_matrix();
        glColor4f(1.0f, 1.0f, 0.0f, 0.3f);
        glBegin(GL_TRIANGLE_FAN);
        glVertex3d(0.0, 0.0, 0.0);
        // A negative turn is drawn from its end back to its start, so the same positive step
        // serves both ways. A total of 90 degrees gives 15 points in between and 16 triangles.
        Vec p = negative ? b : a;
        glVertex3d(p.x, p.y, p.z);
        for (double angle = 5.625; angle < total; angle += 5.625) {
            p = turn.transform_vector(p);
            glVertex3d(p.x, p.y, p.z);
        }
        // The last point is the direction itself, so the sector closes exactly when the total is
        // no multiple of the step.
        const Vec& end = negative ? a : b;
        glVertex3d(end.x, end.y, end.z);
        glEnd();
    }
    glPointSize(8.0f);
    glBegin(GL_POINTS);
    glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
    glVertex3d(a.x, a.y, a.z);
    const float* c = handle_colour[std::clamp(handle, 0, 3)];
    glColor4f(c[0], c[1], c[2], 1.0f);
    glVertex3d(b.x, b.y, b.z);
    glEnd();
    glPopAttrib();
}

void GizmoRotate::draw_3d(CtxTool& ctx, const bool& pick)
{
    const double s = world_size(ctx);
    const Vec location = get_location();
    const RUzuzViewPoint* view = ctx.m_view_point;
    glMatrixMode(GL_MODELVIEW);
    if (view) {
        // Only the halves of the rings that face the camera.
        const Vec z = view->get_backward();
        // Keeps points p with z · (p - location) ≥ 0, the half towards the camera. GL transforms
        // the plane by the modelview matrix of the moment, so it must be set before the
        // translation.
        const GLdouble plane[4] = {z.x, z.y, z.z, -location.dot(z)};
        glClipPlane(GL_CLIP_PLANE0, plane);
        glEnable(GL_CLIP_PLANE0);
    }
    glPushAttrib(GL_CURRENT_BIT | GL_LINE_BIT | GL_POLYGON_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    glTranslated(location.x, location.y, location.z);
    if (!pick && m_rotating && m_selected_handle != 4)
        draw_pie(ctx, s);
    RUzuzMatrix4x4<double> frame = m_orientation;
    if (m_gimbal) {
        // The parent's rotation only: the rings sit at the location.
        frame = m_gimbal_parent;
        frame.set_translation(Vec(0.0, 0.0, 0.0));
    }
    gl_matrix(frame);
    glLineWidth(2.0f);
    if (!pick && m_display_mode == DISPLAY_MODE_DASHED) {
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, 0x0F0F);
    }
    // glLoadName is an error on an empty name stack, so one entry has to be there for draw_axis to
    // replace.
    glPushName(0);

    draw_rings(s, 1.0f, pick);
    if (!pick) {
        begin_hidden_pass();
        draw_rings(s, 0.5f, false);
        end_hidden_pass();
    }
    // The attributes pushed above do not cover clip planes, so this one is switched off by hand,
    // before the circles that face the viewer.
    if (view)
        glDisable(GL_CLIP_PLANE0);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1.0f, -1.0f);

    const int handle = m_selected_handle;
    if (!pick && m_rotating && handle >= 0 && handle <= 2) {
        // The grabbed ring in full.
        glPushMatrix();
        if (m_gimbal) {
            for (unsigned int i = 0; i < 3; ++i) {
                const int a = ruzuz_get_rotation_order_axis(m_rotation_order, i);
                glRotated(m_gimbal_angles[a] + m_gimbal_delta[a], a == 0, a == 1, a == 2);
                // Stops at the grabbed ring: the angles of the rings inside it must not turn it.
                if (a == handle)
                    break;
            }
        }
        place_ring(handle);
        glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
        circle(s);
        begin_hidden_pass();
        glColor4f(1.0f, 1.0f, 0.0f, 0.5f);
        circle(s);
        end_hidden_pass();
        glPopMatrix();
    }
    glPopMatrix();

    if (view) {
        // With the camera's axes at the manipulator's location, circles in the XY plane face the
        // viewer.
        RUzuzMatrix4x4<double> facing = view->m_camera;
        facing.set_translation(location);
        glPushMatrix();
        gl_matrix(facing);
        if (!pick) {
            // With the user offset enabled the outline turns from grey to magenta.
            const float g = m_user_offset_enabled ? 0.0f : 0.6f;
            glLineWidth(1.0f);
            glColor4f(0.6f, g, 0.6f, 1.0f);
            circle(s);
            begin_hidden_pass();
            glColor4f(0.6f, g, 0.6f, 0.5f);
            circle(s);
            end_hidden_pass();
            glLineWidth(2.0f);
        }
        // Gimbal mode offers neither the ball nor the outer ring, as their turns do not belong to
        // a single gimbal angle.
        if (!m_gimbal) {
            if (pick) {
                // The filled disc makes the inside of the outline pick the ball. It passes through
                // the centre, so the front halves of the rings lie nearer and win the pick over
                // it.
                glLoadName(4);
                circle(s, true);
            }
            draw_axis(3, 1.2 * s, 1.0f);
            if (!pick) {
                begin_hidden_pass();
                draw_axis(3, 1.2 * s, 0.5f);
                end_hidden_pass();
                if (m_rotating && handle == 3) {
                    glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
                    circle(1.2 * s);
                    begin_hidden_pass();
                    glColor4f(1.0f, 1.0f, 0.0f, 0.5f);
                    circle(1.2 * s);
                    end_hidden_pass();
                }
            }
        }
        glPopMatrix();
    }
    glPopName();
    glPopAttrib();
}
