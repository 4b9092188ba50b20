// The translate manipulator's events, steps and drawing.

#include "qd_manipulators/gizmo_translate.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdint>

#include "qd_appcore/app_base.h"
#include "qd_evalctx/ctx_draw.h"
#include "qd_gui/core/gui.h"
#include "qd_manipulators/gizmo_common.h"
#include "qd_math/ruzuz_view_point.h"
#include "qd_modules/module_tool.h"

namespace {

constexpr int key_control_left = 0xFFE3;
constexpr int key_control_right = 0xFFE4;
constexpr int key_escape = 0xFF1B;

bool is_control(int key) { return key == key_control_left || key == key_control_right; }

bool is_finite(const RUzuzVec3<double>& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The normal colours of the X, Y and Z arrows.
const float axis_colour[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

}  // namespace

// Size of the handles at the drawn location. Without a camera it is a fixed 1.0; without an
// application the size factor is 1.
double GizmoTranslate::world_size(const CtxTool& ctx) const
{
    if (!ctx.m_view_point)
        return 1.0;
    const double gizmo_size = ctx.m_app ? ctx.m_app->get_gizmo_size() : 1.0;
    return adjust_size_at(ctx, get_location(), 96.0 * gizmo_size, true);
}

// Records the baseline that each later step is measured from. The user offset is left out of the
// start position, as it only shifts where the handles are drawn.
void GizmoTranslate::start_interaction(const CtxTool& ctx)
{
    m_press_x = ctx.m_mouse_x;
    m_press_y = ctx.m_mouse_y;
    m_start_position = m_position;
    m_start_size = world_size(ctx);
}

int GizmoTranslate::process_event(CtxTool& ctx, const CtxToolEvent& event)
{
    // The base class sees the event first, even when this manipulator is disabled. Its result
    // stands unless a branch below replaces it.
    int result = GizmoObject::process_event(ctx, event);
    if (!m_enabled)
        return result;
    // Snap mode counts as idle here: Control takes no step in it, and a press on a handle may
    // start a new drag.
    const bool idle = m_mode == TRANSLATE_MODE_NONE || m_mode == TRANSLATE_MODE_SNAP;
    const CoreString& name = event.name;
    if (name == "EVT_ID_KEY_DOWN") {
        // The held flag swallows repeated key-down events, so holding Control triggers one step,
        // not a stream of them.
        if (m_control_held || !is_control(Gui::get_last_key_pressed()))
            return 0;
        m_control_held = true;
        if (m_snap_enabled || !ctx.m_view_point || idle)
            return 0;
        // Recomputes the step at the unchanged mouse position, so the object jumps to its snapped
        // place without waiting for a mouse move. Releasing Control does the reverse.
        result = process_translation(ctx, true);
    } else if (name == "EVT_ID_KEY_UP") {
        const int key = Gui::get_last_key_pressed();
        if (is_control(key)) {
            m_control_held = false;
            if (m_snap_enabled || !ctx.m_view_point || idle)
                return 0;
            result = process_translation(ctx, false);
        } else if (key == key_escape && m_mode != TRANSLATE_MODE_NONE) {
            // Escape returns to the position at the last press or resume, and works in snap mode
            // too.
            m_position = m_start_position;
            m_mode = TRANSLATE_MODE_NONE;
            m_canceled = true;
            result = 1;
        } else {
            return 0;
        }
    } else if (name == "EVT_ID_MOUSE_DOWN") {
        // Gui numbers the right button 3; 4 stands for any further button.
        if (Gui::get_event_mouse_button() >= 4)
            return 0;
        if (m_selected_handle >= 0 && idle) {
            start_interaction(ctx);
            result = 1;
            // Bit 1 is the left button and bit 2 the middle one. Left on an arrow (0 to 2) moves
            // along it, left on the centre (3) moves in the camera plane, and middle on any handle
            // moves in the plane across its direction.
            if (event.button & 1)
                m_mode = m_selected_handle == 3 ? TRANSLATE_MODE_PLANE : TRANSLATE_MODE_AXIS;
            else if (event.button & 2)
                m_mode = TRANSLATE_MODE_PLANE;
        }
    } else if (name == "EVT_ID_MOUSE_UP") {
        if (Gui::get_event_mouse_button() >= 4)
            return 0;
        if (m_mode == TRANSLATE_MODE_AXIS || m_mode == TRANSLATE_MODE_PLANE) {
            result = 1;
            // Left ends either drag, middle only a plane drag, so releasing middle during an axis
            // drag leaves it running.
            if ((event.button & 1) || ((event.button & 2) && m_mode == TRANSLATE_MODE_PLANE)) {
                m_mode = TRANSLATE_MODE_NONE;
                // The selection stayed fixed during the drag; now it catches up with what the pick
                // found under the mouse.
                m_selected_handle = m_under_mouse_handle;
            }
        }
    } else if (name == "EVT_ID_MOUSE_MOVE") {
        m_selected_handle = m_under_mouse_handle;
        ctx.m_redraw = true;
    } else if (name == "EVT_ID_MOUSE_DRAG") {
        const bool left = Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_LEFT);
        const bool middle = Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_MIDDLE);
        // The held button must fit the mode: an axis needs left, the centre handle's plane takes
        // left or middle, and an arrow's plane needs middle.
        const bool step = (left && (m_mode == TRANSLATE_MODE_AXIS ||
                                    (m_mode == TRANSLATE_MODE_PLANE && m_selected_handle == 3))) ||
                          (middle && m_mode == TRANSLATE_MODE_PLANE);
        if (step && ctx.m_view_point)
            result = process_translation(ctx, m_snap_enabled || Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL));
    }
    if (result)
        ctx.m_redraw = true;
    return result;
}

// Computes the position afresh from the press and the start position, so rounding or snapping in
// one step never builds up in the next. When it returns 0 the position is untouched.
int GizmoTranslate::process_translation(CtxTool& ctx, const bool& snap)
{
    const RUzuzViewPoint* view = ctx.m_view_point;
    const double h = ctx.m_viewport_height;
    const double k = ctx.m_horizontal_scale;
    // Without a camera or a viewport height there is no step to take.
    if (!view || !(h > 0.0) || k == 0.0 || !std::isfinite(k))
        return 0;
    // Both offsets are fractions of the viewport height, with v pointing up while mouse y grows
    // downwards. With height 100 and horizontal scale 1, a move from (100, 50) to (120, 40) gives
    // du = 0.2 and dv = 0.1.
    const double du = (ctx.m_mouse_x - m_press_x) / h / k;
    const double dv = (m_press_y - ctx.m_mouse_y) / h;
    RUzuzVec3<double> direction;
    // Column i of the orientation is the manipulator's axis i. It serves as the line to move along
    // or as the normal of the plane; the centre handle uses the camera's backward direction as the
    // normal.
    if (m_selected_handle >= 0 && m_selected_handle <= 2)
        direction = RUzuzVec3<double>(m_orientation.m[0][m_selected_handle], m_orientation.m[1][m_selected_handle],
                                      m_orientation.m[2][m_selected_handle]);
    else if (m_selected_handle == 3)
        direction = view->get_backward();
    else
        return 0;
    // The delta is worked out at the point where the handles are drawn, offset included, but is
    // added to the start position without it.
    const RUzuzVec3<double> origin = m_start_position + m_user_offset;
    RUzuzVec3<double> candidate;
    if (m_mode == TRANSLATE_MODE_AXIS)
        candidate = m_start_position + direction * compute_delta_along_axis(*view, origin, direction, du, dv);
    else if (m_mode == TRANSLATE_MODE_PLANE)
        candidate = m_start_position + compute_delta_on_plane(*view, origin, direction, du, dv);
    else
        return 0;
    if (!is_finite(candidate))
        return 0;
    if (!snap) {
        m_position = candidate;
        return 1;
    }
    bool invertible = false;
    // Snapping works in the manipulator's own axes, so the start and the candidate both go through
    // the inverse orientation.
    const RUzuzMatrix4x4<double> inverse = m_orientation.inverse(&invertible);
    if (!invertible)
        return 0;
    RUzuzVec3<double> c = inverse.transform_vector(candidate);
    const RUzuzVec3<double> s = inverse.transform_vector(m_start_position);
    const double step = m_snap_value;
    // A step close to zero skips the rounding and with it the division. Otherwise whole steps
    // count from the start, not from the origin: with step 0.5, start 1.2 and candidate 1.93, 0.73
    // / 0.5 = 1.46 rounds to 1 and gives 1.7.
    if (std::fabs(step) > 1e-8) {
        for (int i = 0; i < 3; ++i) {
            // Halves away from zero; beyond the int32 range the count stops at its ends.
            double n = std::round((c[i] - s[i]) / step);
            // The negated test also catches NaN. Both limits must be applied before the cast,
            // since converting a double outside the int32 range is undefined.
            if (!(n >= static_cast<double>(INT32_MIN)))
                n = static_cast<double>(INT32_MIN);
            else if (n > static_cast<double>(INT32_MAX))
                n = static_cast<double>(INT32_MAX);
            c[i] = s[i] + static_cast<int32_t>(n) * step;
        }
    }
    const RUzuzVec3<double> snapped = m_orientation.transform_vector(c);
    // A large count times a large step can still overflow, so the result is tested again before it
    // is stored.
    if (!is_finite(snapped))
        return 0;
    m_position = snapped;
    return 1;
}

// Suspends the drag but keeps the start position, so the translation delta still counts from the
// press while the host moves the object.
void GizmoTranslate::begin_snap()
{
    m_mode = TRANSLATE_MODE_SNAP;
    m_control_held = false;
}

void GizmoTranslate::end_snap(CtxTool& ctx, bool stop)
{
    if (stop) {
        m_mode = TRANSLATE_MODE_NONE;
        return;
    }
    // Middle is tested first, so it decides when both buttons are held. With neither held the drag
    // is over.
    if (Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_MIDDLE)) {
        m_mode = TRANSLATE_MODE_PLANE;
    } else if (Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_LEFT)) {
        if (m_selected_handle == -1)
            m_selected_handle = 3;
        m_mode = m_selected_handle == 3 ? TRANSLATE_MODE_PLANE : TRANSLATE_MODE_AXIS;
    } else {
        m_mode = TRANSLATE_MODE_NONE;
        return;
    }
    // begin_snap cleared this flag, so it is read back from the keyboard; a Control key still held
    // then doesn't count as a new press.
    m_control_held = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL);
    // Takes the place the host left the object as the new start. With the old baseline the next
    // drag step would throw that move away.
    start_interaction(ctx);
}

void GizmoTranslate::start_axis_draw(const int& axis, const float& alpha)
{
    float r, g, b;
    // The order matters: a disabled manipulator is grey throughout, and a selected arrow is yellow
    // even if its handle is disabled.
    if (!m_enabled) {
        r = g = b = 0.5f;
    } else if (m_selected_handle == axis) {
        r = 1.0f, g = 1.0f, b = 0.0f;
    } else if (is_handle_disabled(axis)) {
        r = g = b = 0.5f;
    } else {
        const float* c = axis_colour[axis];
        // Faded: the zero channels become 0.75.
        r = m_faded && c[0] == 0.0f ? 0.75f : c[0];
        g = m_faded && c[1] == 0.0f ? 0.75f : c[1];
        b = m_faded && c[2] == 0.0f ? 0.75f : c[2];
    }
    glColor4f(r, g, b, alpha);
    // Names the geometry that follows, so a hit on this arrow reports its axis. GL ignores the
    // call outside selection mode.
    glLoadName(static_cast<GLuint>(axis));
}

void GizmoTranslate::draw_arrows(float size, float alpha, bool pick)
{
    glPushMatrix();
    // draw_axis draws along X. The turns add up: 90 degrees about Z brings X onto Y, and from
    // there -90 about the turned Y brings it onto Z. A disabled arrow is therefore skipped only
    // after its turn.
    for (int axis = 0; axis < 3; ++axis) {
        if (axis == 1)
            glRotated(90.0, 0.0, 0.0, 1.0);
        else if (axis == 2)
            glRotated(-90.0, 0.0, 1.0, 0.0);
        if (pick && is_handle_disabled(axis))
            continue;
        start_axis_draw(axis, alpha);
        draw_axis(size);
    }
    glPopMatrix();
}

void GizmoTranslate::draw_3d(CtxTool& ctx, const bool& pick)
{
    double size = world_size(ctx);
    // While dragging, the handles may shrink but not grow beyond their size at the press.
    if ((m_mode == TRANSLATE_MODE_AXIS || m_mode == TRANSLATE_MODE_PLANE) && size > m_start_size)
        size = m_start_size;
    const float s = static_cast<float>(size);
    const RUzuzVec3<double> location = get_location();

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslated(location.x, location.y, location.z);
    // GL reads matrices column by column, while these keep the translation in the last column of
    // each row, hence the transpose.
    const RUzuzMatrix4x4<double> orientation = m_orientation.transposed();
    glMultMatrixd(&orientation.m[0][0]);
    glPushAttrib(GL_CURRENT_BIT | GL_LINE_BIT | GL_DEPTH_BUFFER_BIT);
    glLineWidth(2.0f);
    if (!pick && m_display_mode == DISPLAY_MODE_DASHED) {
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, 0x0F0F);
    }
    // glLoadName replaces the top of the name stack and is an error on an empty one, so an entry
    // is pushed first.
    glPushName(0);

    const bool plane_of_axis = m_mode == TRANSLATE_MODE_PLANE && m_selected_handle >= 0 && m_selected_handle <= 2;
    if (plane_of_axis) {
        // draw_plane lies across X, so the turns used for the arrows bring its normal onto the
        // dragged axis.
        if (m_selected_handle == 1) {
            glRotated(90.0, 0.0, 0.0, 1.0);
        } else if (m_selected_handle == 2) {
            glRotated(90.0, 0.0, 0.0, 1.0);
            glRotated(-90.0, 0.0, 1.0, 0.0);
        }
        glLoadName(static_cast<GLuint>(m_selected_handle));
        draw_plane(s, 1.0f, 1.0f, 0.0f, 1.0f);
    } else if (m_mode != TRANSLATE_MODE_PLANE) {
        draw_arrows(s, 1.0f, pick);
    }
    if (!pick) {
        // What scene geometry hides shows through at half strength.
        glDepthFunc(GL_GEQUAL);
        // The hidden part is only blended in; writing its depth would disturb what is drawn later.
        // The usual depth state is set back afterwards.
        glDepthMask(GL_FALSE);
        if (plane_of_axis)
            draw_plane(s, 1.0f, 1.0f, 0.0f, 0.5f);
        else if (m_mode != TRANSLATE_MODE_PLANE)
            draw_arrows(s, 0.5f, false);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
    }
    glPopMatrix();
    // The centre square overlaps the roots of the arrows, so a pick pass asks for handle 3 to be
    // preferred.
    if (pick)
        m_preferred_handle = 3;

    if (const RUzuzViewPoint* view = ctx.m_view_point) {
        // The camera's rotation with the manipulator's location as translation keeps the square
        // facing the viewer. It needs a camera, so without one there is no centre handle.
        RUzuzMatrix4x4<double> facing = view->m_camera;
        facing.m[0][3] = location.x;
        facing.m[1][3] = location.y;
        facing.m[2][3] = location.z;
        const RUzuzMatrix4x4<double> gl_facing = facing.transposed();
        glPushMatrix();
        glMultMatrixd(&gl_facing.m[0][0]);
        // The square is drawn over everything. glPopAttrib at the end turns the depth test back on
        // if it was on, as the depth bit was saved.
        glDisable(GL_DEPTH_TEST);
        glRotated(90.0, 0.0, 0.0, 1.0);
        glRotated(-90.0, 0.0, 1.0, 0.0);
        glLoadName(3);
        if (m_mode == TRANSLATE_MODE_PLANE) {
            // In a plane drag the full-size square appears only for the centre handle; for an
            // arrow's plane nothing is drawn here.
            if (m_selected_handle == 3)
                draw_plane(s, 1.0f, 1.0f, 0.0f, 1.0f);
        } else {
            const float f = m_faded ? 0.75f : 0.0f;
            const bool offset = m_user_offset_enabled || std::fabs(m_user_offset.x) > 1e-8 ||
                                std::fabs(m_user_offset.y) > 1e-8 || std::fabs(m_user_offset.z) > 1e-8;
            const float small = s * 0.16666667f;
            // Yellow when selected, magenta when a user offset is enabled or not zero, otherwise
            // cyan. Fading lifts the zero channel to 0.75.
            if (m_selected_handle == 3)
                draw_plane(small, 1.0f, 1.0f, 0.0f, 1.0f);
            else if (offset)
                draw_plane(small, 1.0f, f, 1.0f, 1.0f);
            else
                draw_plane(small, f, 1.0f, 1.0f, 1.0f);
        }
        glPopMatrix();
    }
    glPopName();
    glPopAttrib();
}

void GizmoTranslate::draw_axis(float size)
{
    // With size 1 the shaft runs to 0.75, where a base reaching 0.05 to each side carries a
    // pyramid with its tip at 1.
    const float x = 0.75f * size, e = 0.05f * size;
    glBegin(GL_LINES);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(x, 0.0f, 0.0f);
    glEnd();
    const float corner[4][2] = {{-e, -e}, {e, -e}, {e, e}, {-e, e}};
    glBegin(GL_QUADS);
    for (const auto& c : corner)
        glVertex3f(x, c[0], c[1]);
    glEnd();
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 4; ++i) {
        const auto& a = corner[i];
        // The modulo joins the last corner to the first and closes the pyramid.
        const auto& b = corner[(i + 1) % 4];
        glVertex3f(x, a[0], a[1]);
        glVertex3f(x, b[0], b[1]);
        glVertex3f(size, 0.0f, 0.0f);
    }
    glEnd();
}

void GizmoTranslate::draw_plane(float size, float r, float g, float b, float a)
{
    gizmo_common::draw_plane(size, r, g, b, a);
}

// Draws a square across X around the origin, filled at a fifth of the alpha and outlined at full
// alpha, with a line of 0.8 times the size along its normal.
void gizmo_common::draw_plane(float size, float r, float g, float b, float a)
{
    const float h = size / 2.0f;
    glColor4f(r, g, b, a);
    glBegin(GL_LINES);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(0.8f * size, 0.0f, 0.0f);
    glEnd();
    const float corner[4][2] = {{-h, h}, {h, h}, {h, -h}, {-h, -h}};
    glColor4f(r, g, b, 0.2f * a);
    glBegin(GL_QUADS);
    for (const auto& c : corner)
        glVertex3f(0.0f, c[0], c[1]);
    glEnd();
    glColor4f(r, g, b, a);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glBegin(GL_QUADS);
    for (const auto& c : corner)
        glVertex3f(0.0f, c[0], c[1]);
    glEnd();
    // Set back by hand, because draw_3d saves only colour, line and depth state and later polygons
    // would otherwise come out as outlines.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}
