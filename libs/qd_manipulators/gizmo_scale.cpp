// The scale manipulator's events, steps and its two displays.

#include "qd_manipulators/gizmo_scale.h"

#include <GL/gl.h>

#include <cmath>

#include "qd_appcore/app_base.h"
#include "qd_evalctx/ctx_draw.h"
#include "qd_gui/core/gui.h"
#include "qd_manipulators/gizmo_common.h"
#include "qd_manipulators/gizmo_projection_core.h"
#include "qd_math/ruzuz_view_point.h"
#include "qd_modules/module_tool.h"

namespace {

using Vec = RUzuzVec3<double>;

// Loaded for geometry that stands for no handle, such as the axis lines. As an unsigned value it
// is 4294967286, well away from the handle names 0 to 3.
constexpr GLuint no_handle_name = static_cast<GLuint>(-10);

// The normal colours of the X, Y and Z axes and the centre.
const float handle_colour[4][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 1.0f}};

// Lets through just the fragments at or behind the depth already stored, so a second, fainter
// drawing shows where the handles are covered. Depth writes are off, so this pass leaves the
// stored depths as they were.
void begin_hidden_pass()
{
    glDepthFunc(GL_GEQUAL);
    glDepthMask(GL_FALSE);
}

// Sets fixed values rather than the ones found before the pass. The attribute push in
// push_handles_frame does not include depth state, so each hidden pass has to be closed by this
// call.
void end_hidden_pass()
{
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
}

// The manipulator's frame at its location and its handles' line state; the
// caller pops the name, the attributes and the matrix.
void push_handles_frame(const Vec& location, const RUzuzMatrix4x4<double>& frame, const bool& dashed)
{
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslated(location.x, location.y, location.z);
    // glMultMatrixd reads its sixteen numbers column by column, while the frame is indexed row
    // first; without the transpose the handles would be turned the opposite way.
    const RUzuzMatrix4x4<double> orientation = frame.transposed();
    glMultMatrixd(&orientation.m[0][0]);
    // Saves the current colour, the line width and the stipple state together, so the caller's
    // single glPopAttrib undoes all that the handles change there.
    glPushAttrib(GL_CURRENT_BIT | GL_LINE_BIT);
    glLineWidth(2.0f);
    if (dashed) {
        glEnable(GL_LINE_STIPPLE);
        // The pattern gives four pixels on, then four off.
        glLineStipple(1, 0x0F0F);
    }
    // glLoadName is an error on an empty name stack, so one entry is pushed here for the drawing
    // code to overwrite.
    glPushName(0);
}

}  // namespace

// Gives the factor since the press for each axis: a start of 2 and a current scale of 3 give 1.5.
RUzuzVec3<double> GizmoScale::get_scale_delta() const
{
    // A start of 0 has no relative change to give: 1 instead of inf or NaN.
    Vec delta;
    for (int i = 0; i < 3; ++i)
        delta[i] = m_start_scale[i] == 0.0 ? 1.0 : m_scale[i] / m_start_scale[i];
    return delta;
}

RUzuzVec3<double> GizmoScale::get_location() const
{
    // The offset is added as it stands, without being turned by the orientation. Drawing, sizing
    // and dragging all take their origin from here, so they stay together when the offset is
    // switched on.
    return m_user_offset_enabled ? m_position + m_user_offset : m_position;
}

double GizmoScale::world_size(const CtxTool& ctx) const
{
    if (!ctx.m_view_point)
        return 1.0;
    const double gizmo_size = ctx.m_app ? ctx.m_app->get_gizmo_size() : 1.0;
    return adjust_size_at(ctx, get_location(), 96.0 * gizmo_size, true);
}

double GizmoScale::snapped(double value, bool snap) const
{
    // A snap value of 0 would divide by zero below, so it counts as no snapping.
    if (!snap || m_snap_value == 0.0)
        return value;
    // Rounds to the nearest whole step, with halves going up. With a step of 0.25, 0.9 becomes 3.6
    // steps, then 4, then 1.0; -0.375 is -1.5 steps and becomes -1, giving -0.25.
    return static_cast<double>(gizmo_common::clamp_steps(std::floor(value / m_snap_value + 0.5))) * m_snap_value;
}

int GizmoScale::process_event(CtxTool& ctx, const CtxToolEvent& event)
{
    // The base class sees the event first, even when the manipulator is disabled; its result
    // stands unless a branch below replaces it.
    int result = GizmoObject::process_event(ctx, event);
    if (!m_enabled)
        return result;
    const CoreString& name = event.name;
    if (name == "EVT_ID_KEY_DOWN") {
        // The held flag makes repeated key-down events for a held Control key do nothing.
        if (m_control_held || !gizmo_common::is_control(Gui::get_last_key_pressed()))
            return 0;
        m_control_held = true;
        if (m_snap_enabled || !ctx.m_view_point || m_mode == SCALE_MODE_NONE)
            return 0;
        // Repeats the step at the current mouse position, so pressing Control in mid-drag snaps at
        // once instead of at the next mouse movement. With m_snap_enabled set the scale is already
        // snapped and nothing needs redoing.
        result = process_scaling(ctx, true);
    } else if (name == "EVT_ID_KEY_UP") {
        const int key = Gui::get_last_key_pressed();
        if (gizmo_common::is_control(key)) {
            m_control_held = false;
            if (m_snap_enabled || !ctx.m_view_point || m_mode == SCALE_MODE_NONE)
                return 0;
            // The step starts again from the scale at the press, so the unsnapped value comes back
            // exactly.
            result = process_scaling(ctx, false);
        } else if (key == gizmo_common::key_escape && m_mode != SCALE_MODE_NONE) {
            // Ending the mode here also makes the drag events and the button release that follow
            // do nothing, so the restored scale stays.
            m_mode = SCALE_MODE_NONE;
            m_scale = m_start_scale;
            m_canceled = true;
            result = 1;
        } else {
            return 0;
        }
    } else if (name == "EVT_ID_MOUSE_DOWN") {
        if (m_selected_handle >= 0 && m_mode == SCALE_MODE_NONE) {
            result = 1;
            m_press_x = ctx.m_mouse_x;
            m_press_y = ctx.m_mouse_y;
            // Each step multiplies this start scale by a factor measured from the press position,
            // so rounding and snapping do not build up over a drag.
            m_start_scale = m_scale;
            if (event.button & 1)
                m_mode = SCALE_MODE_AXIS;
            else if (event.button & 2)
                m_mode = SCALE_MODE_PLANE_UNIFORM;
            else if (event.button & 4)
                m_mode = SCALE_MODE_PLANE;
        }
    } else if (name == "EVT_ID_MOUSE_UP") {
        if (m_mode != SCALE_MODE_NONE) {
            result = 1;
            // The drag ends with the button that began it; releasing another one in the meantime
            // leaves the mode as it is.
            const bool ends = (m_mode == SCALE_MODE_AXIS && (event.button & 1)) ||
                              (m_mode == SCALE_MODE_PLANE_UNIFORM && (event.button & 2)) ||
                              (m_mode == SCALE_MODE_PLANE && (event.button & 4));
            if (ends) {
                // The grabbed handle stayed selected during the drag, wherever the mouse went; now
                // the highlight returns to whatever is under the mouse.
                m_selected_handle = m_under_mouse_handle;
                m_mode = SCALE_MODE_NONE;
            }
        }
    } else if (name == "EVT_ID_MOUSE_MOVE") {
        m_selected_handle = m_under_mouse_handle;
        // Asked for directly, because a hover does not set the result that leads to the redraw
        // below.
        ctx.m_redraw = true;
    } else if (name == "EVT_ID_MOUSE_DRAG") {
        if (ctx.m_view_point && m_mode != SCALE_MODE_NONE)
            result = process_scaling(ctx, m_snap_enabled || Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL));
    }
    if (result)
        ctx.m_redraw = true;
    return result;
}

int GizmoScale::process_scaling(CtxTool& ctx, const bool& snap)
{
    const RUzuzViewPoint* view = ctx.m_view_point;
    const double h = ctx.m_viewport_height;
    const double k = ctx.m_horizontal_scale;
    // Without a camera or a viewport height there is no step to take.
    if (!view || !(h > 0.0) || k == 0.0 || !std::isfinite(k) || m_mode == SCALE_MODE_NONE)
        return 0;
    // Both shifts are fractions of the viewport height, and dv is positive when the mouse's y
    // coordinate falls. At height 800 and horizontal scale 1, a move of 80 right and 40 up gives
    // 0.1 and 0.05.
    const double du = (ctx.m_mouse_x - m_press_x) / h / k;
    const double dv = (m_press_y - ctx.m_mouse_y) / h;
    const Vec location = get_location();
    const int handle = m_selected_handle;
    Vec scale = m_scale;
    // The centre handle acts the same in all three modes and needs no projection. Shifts of 0.1
    // and 0.05 give a factor of 1.15, so a start scale of 2 becomes 2.3. Snapping rounds each
    // component by itself and can change their ratios slightly.
    if (handle == 3) {
        const double f = 1.0 + du + dv;
        for (int i = 0; i < 3; ++i)
            scale[i] = snapped(f * m_start_scale[i], snap);
        return take_scale(scale);
    }
    // The handle is an axis index from here on, so no selection (-1) or any other value has to
    // stop here.
    if (handle < 0 || handle > 2)
        return 0;
    // The camera read once for the whole step.
    const gizmo_projection::Camera camera(*view, m_tangents);
    const double depth = (camera.o - location).dot(camera.z);
    const double width = 2.0 * camera.tx * depth;
    const double height = 2.0 * camera.ty * depth;
    // Movement is measured against the smaller side of the view at the manipulator's depth. At
    // depth 0 this is 0 and the factors below become infinite or NaN, which take_scale turns down.
    const double extent = std::fmin(width, height);
    const Vec axis = m_orientation.get_axis(handle);
    if (m_mode == SCALE_MODE_AXIS) {
        double factor = 5.0 / extent;
        // The box shows the face towards the camera: the growth turns round.
        if (m_box_display && axis.dot(camera.z) < 0.0)
            factor = -factor;
        const double t = gizmo_projection::delta_along_axis(camera, location, axis, du, dv);
        // With an extent of 10 the factor is 0.5, so a shift of 2 along the axis doubles the start
        // scale: 1.5 becomes 3.
        const double value = snapped((t * factor + 1.0) * m_start_scale[handle], snap);
        // All three components take the grabbed axis's value itself, not its factor, so differing
        // start scales become equal.
        if (m_proportional)
            scale = Vec(value, value, value);
        else
            scale[handle] = value;
        return take_scale(scale);
    }
    const Vec d = gizmo_projection::delta_on_plane(camera, location, axis, du, dv) * (10.0 / extent);
    // The two axes other than the grabbed one, in cyclic order: handle 1 gives 2 and 0. The
    // grabbed axis keeps its current scale.
    const int j = (handle + 1) % 3, l = (handle + 2) % 3;
    double fj = 1.0 + d.dot(m_orientation.get_axis(j));
    double fl = 1.0 + d.dot(m_orientation.get_axis(l));
    // Both axes share the mean factor: 1.4 and 1.0 give 1.2 for each, which keeps their ratio when
    // snapping is off.
    if (m_mode == SCALE_MODE_PLANE_UNIFORM)
        fj = fl = (fj + fl) / 2.0;
    scale[j] = snapped(fj * m_start_scale[j], snap);
    scale[l] = snapped(fl * m_start_scale[l], snap);
    return take_scale(scale);
}

// Takes all three components or none, so one bad value cannot leave a half-updated scale. The
// result tells process_event whether a redraw is due.
int GizmoScale::take_scale(const RUzuzVec3<double>& scale)
{
    // A camera in the manipulator's plane has no view size there: keep the
    // last scale rather than hand the host inf or NaN.
    if (!std::isfinite(scale.x) || !std::isfinite(scale.y) || !std::isfinite(scale.z))
        return 0;
    m_scale = scale;
    return 1;
}

// The order of the tests decides the colour: a disabled manipulator or the grey flag wins over
// selection, and selection wins over a disabled handle. The colour is returned without alpha for
// draw_box_side to reuse.
RUzuzVec3<float> GizmoScale::start_axis_draw(const int& handle, const float& alpha, bool grey)
{
    RUzuzVec3<float> c;
    if (!m_enabled || grey) {
        c = RUzuzVec3<float>(0.5f, 0.5f, 0.5f);
    } else if (handle == m_selected_handle) {
        c = RUzuzVec3<float>(1.0f, 1.0f, 0.0f);
    } else if (is_handle_disabled(handle)) {
        c = RUzuzVec3<float>(0.5f, 0.5f, 0.5f);
    } else if (handle == 3 && m_user_offset_enabled) {
        c = RUzuzVec3<float>(1.0f, 0.0f, 1.0f);
    } else {
        // A handle outside 0 to 3 falls back to the centre's colour, which keeps the table index
        // in range.
        const float* n = handle_colour[handle < 0 || handle > 3 ? 3 : handle];
        // Faded: the zero channels become 0.75.
        c = RUzuzVec3<float>(m_faded && n[0] == 0.0f ? 0.75f : n[0], m_faded && n[1] == 0.0f ? 0.75f : n[1],
                             m_faded && n[2] == 0.0f ? 0.75f : n[2]);
    }
    glColor4f(c.x, c.y, c.z, alpha);
    return c;
}

// Draws along the local X axis; the caller has already turned the frame. With size 100 and factor
// 1.5 the line stops at 145, where the box, reaching from 145 to 155, begins.
void GizmoScale::draw_axis(const int& handle, float size, float factor, bool no_name)
{
    const float length = size * factor;
    glLoadName(no_handle_name);
    glBegin(GL_LINES);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(length - 0.05f * size, 0.0f, 0.0f);
    glEnd();
    // The line was drawn under no_handle_name, so the end box alone can be grabbed; with no_name
    // even the box stays nameless.
    if (!no_name)
        glLoadName(static_cast<GLuint>(handle));
    glPushMatrix();
    glTranslatef(length, 0.0f, 0.0f);
    draw_box(0.05f * size);
    glPopMatrix();
    glLoadName(no_handle_name);
}

void GizmoScale::draw_box(float half)
{
    const float h = half;
    const float faces[6][4][3] = {
        {{h, -h, -h}, {h, h, -h}, {h, h, h}, {h, -h, h}},     {{-h, -h, -h}, {-h, -h, h}, {-h, h, h}, {-h, h, -h}},
        {{-h, h, -h}, {-h, h, h}, {h, h, h}, {h, h, -h}},     {{-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h}},
        {{-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}},     {{-h, -h, -h}, {-h, h, -h}, {h, h, -h}, {h, -h, -h}},
    };
    glBegin(GL_QUADS);
    for (const auto& face : faces)
        for (const auto& corner : face)
            glVertex3f(corner[0], corner[1], corner[2]);
    glEnd();
}

void GizmoScale::draw_plane(float size, float r, float g, float b, float a)
{
    gizmo_common::draw_plane(size, r, g, b, a);
}

void GizmoScale::draw_axes(float size, float alpha, bool pick)
{
    glPushMatrix();
    const double factor[3] = {m_scale.x, m_scale.y, m_scale.z};
    // The turns add up: the first brings local X onto the frame's Y axis, the second, made from
    // there, onto its Z axis.
    for (int axis = 0; axis < 3; ++axis) {
        if (axis == 1)
            glRotated(90.0, 0.0, 0.0, 1.0);
        else if (axis == 2)
            glRotated(-90.0, 0.0, 1.0, 0.0);
        // Skipping comes after the turn, since the next axis depends on it.
        if (pick && is_handle_disabled(axis))
            continue;
        start_axis_draw(axis, alpha, m_proportional);
        draw_axis(axis, size, static_cast<float>(factor[axis]), m_proportional);
    }
    start_axis_draw(3, alpha, false);
    glLoadName(3);
    draw_box(0.08f * size);
    glLoadName(no_handle_name);
    glPopMatrix();
}

void GizmoScale::draw_3d(CtxTool& ctx, const bool& pick)
{
    if (m_box_display) {
        draw_3d_as_box(ctx, pick);
        return;
    }
    const float s = static_cast<float>(world_size(ctx));
    const Vec location = get_location();
    if (pick) m_preferred_handle = 3;
    push_handles_frame(location, m_orientation, !pick && m_display_mode == DISPLAY_MODE_DASHED);
    const int handle = m_selected_handle;
    // While a plane drag runs, a yellow square across the grabbed axis replaces the three axes and
    // the centre box.
    const bool plane =
        (m_mode == SCALE_MODE_PLANE_UNIFORM || m_mode == SCALE_MODE_PLANE) && handle >= 0 && handle <= 2;
    const auto draw = [&](float alpha, bool picking) {
        if (plane) {
            glPushMatrix();
            // The same accumulated turns as in draw_axes: handle 2 needs both of them.
            if (handle >= 1)
                glRotated(90.0, 0.0, 0.0, 1.0);
            if (handle == 2)
                glRotated(-90.0, 0.0, 1.0, 0.0);
            glLoadName(static_cast<GLuint>(handle));
            draw_plane(s, 1.0f, 1.0f, 0.0f, alpha);
            glPopMatrix();
        } else {
            draw_axes(s, alpha, picking);
        }
    };
    draw(1.0f, pick);
    // Picking needs a single pass; the faint second one is for display.
    if (!pick) {
        begin_hidden_pass();
        draw(0.5f, false);
        end_hidden_pass();
    }
    glPopName();
    glPopAttrib();
    glPopMatrix();
}

void GizmoScale::draw_box_side(const int& handle, float half, bool positive, RUzuzVec3<float> colour, float alpha)
{
    const float x = (positive ? half : -half) * static_cast<float>(m_scale[handle]);
    // The two other axes of the turned frame: y z for X, x z for Y, x y for Z.
    const float a = half * static_cast<float>(handle == 0 ? m_scale.y : m_scale.x);
    const float b = half * static_cast<float>(handle == 2 ? m_scale.y : m_scale.z);
    const float corner[4][3] = {{x, -a, -b}, {x, a, -b}, {x, a, b}, {x, -a, b}};
    RUzuzVec3<float> fill = colour;
    // The colour passed in for a selected side is the highlight, so the fill goes back to the
    // axis's own colour and the highlight is left to the outline.
    if (handle == m_selected_handle)
        fill = RUzuzVec3<float>(handle_colour[handle][0], handle_colour[handle][1], handle_colour[handle][2]);
    glColor4f(fill.x, fill.y, fill.z, 0.2f * alpha);
    glBegin(GL_QUADS);
    for (const auto& c : corner)
        glVertex3f(c[0], c[1], c[2]);
    glEnd();
    // One side is outlined for a selected axis, all the drawn sides for the centre, and none
    // otherwise.
    if (m_selected_handle != 3 && m_selected_handle != handle)
        return;
    if (m_selected_handle == 3)
        glColor4f(1.0f, 1.0f, 0.0f, alpha);
    else
        glColor4f(colour.x, colour.y, colour.z, alpha);
    glPushAttrib(GL_POLYGON_BIT);
    glEnable(GL_POLYGON_OFFSET_LINE);
    // Pulls the outline slightly towards the viewer, since it lies exactly in the plane of the
    // fill and would otherwise compete with it for depth.
    glPolygonOffset(-1.0f, -1.0f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glBegin(GL_QUADS);
    for (const auto& c : corner)
        glVertex3f(c[0], c[1], c[2]);
    glEnd();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glPopAttrib();
}

void GizmoScale::draw_box_pass(float half, const RUzuzVec3<double> (&axis)[3], const RUzuzVec3<double>& backward,
                               float alpha, bool pick)
{
    glPushMatrix();
    for (int i = 0; i < 3; ++i) {
        if (i == 1)
            glRotated(90.0, 0.0, 0.0, 1.0);
        else if (i == 2)
            glRotated(-90.0, 0.0, 1.0, 0.0);
        const RUzuzVec3<float> c = start_axis_draw(i, alpha, m_proportional);
        // The face towards the camera.
        float e = half * static_cast<float>(m_scale[i]);
        if (axis[i].dot(backward) <= 0.0)
            e = -e;
        // In proportional mode the small axis boxes are left out, and a disabled one is left out
        // of picking but still drawn.
        if (!m_proportional && !(pick && is_handle_disabled(i))) {
            glLoadName(static_cast<GLuint>(i));
            glPushMatrix();
            glTranslatef(e, 0.0f, 0.0f);
            draw_box(0.06f * half);
            glPopMatrix();
        }
        // The sides carry the centre's name, so grabbing a face scales all axes together, while
        // the small box on it scales one.
        glLoadName(3);
        draw_box_side(i, half, e > 0.0f, c, alpha);
    }
    glPopMatrix();
}

void GizmoScale::draw_3d_as_box(CtxTool& ctx, const bool& pick)
{
    const float s = static_cast<float>(world_size(ctx));
    // At scale 1 the box is as wide as an axis is long in the other display.
    const float half = s / 2.0f;
    const Vec location = get_location();
    if (pick) m_preferred_handle = 3;
    push_handles_frame(location, m_orientation, !pick && m_display_mode == DISPLAY_MODE_DASHED);
    RUzuzVec3<double> axis[3];
    split_unit_axes(m_orientation, axis);
    // Without a camera the frame's faces are chosen as if seen from along positive Z. Both passes
    // get the same direction, so they draw the same three sides.
    const Vec backward = ctx.m_view_point ? ctx.m_view_point->get_backward() : Vec(0.0, 0.0, 1.0);
    draw_box_pass(half, axis, backward, 1.0f, pick);
    if (!pick) {
        begin_hidden_pass();
        draw_box_pass(half, axis, backward, 0.5f, false);
        end_hidden_pass();
    }
    glPopName();
    glPopAttrib();
    glPopMatrix();
}
