// The manipulator base: picking, handle choice, options, taking a matrix.

#include "qd_manipulators/gizmo_object.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cassert>
#include <cmath>
#include <thread>

#include "qd_appcore/app_base.h"
#include "qd_evalctx/ctx_draw.h"
#include "qd_math/ruzuz_view_point.h"

namespace {

// One buffer for every manipulator: picks run on the GUI thread only.
GLuint s_selection_buffer[GizmoObject::s_selection_buffer_size];

// A record is its name count, near depth, far depth and two names, so 15 × 5 = 75 words. With less
// room GL reports an overflow and the pick yields no handle.
static_assert(GizmoObject::s_selection_buffer_size >= 15 * 5,
              "the combined manipulator's 15 hit records, 5 words each, must fit");

#ifndef NDEBUG
// Remembers whichever thread asks first and compares later callers with it; it cannot tell by
// itself which thread is the GUI's.
bool on_pick_thread()
{
    static const std::thread::id first = std::this_thread::get_id();
    return first == std::this_thread::get_id();
}
#endif

}  // namespace

void GizmoObject::draw_3d(CtxTool& ctx)
{
    assert(on_pick_thread() && "manipulators pick on the GUI thread only");
    GLint viewport[4] = {0, 0, 0, 0};
    GLdouble projection[16];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The pick matrix must come before the projection in the product, hence the identity first. GL
    // counts y from the bottom: in a viewport at 0 with height 600, mouse y 100 becomes 500. The 9
    // × 9 pixel window lets thin lines be hit slightly off target.
    gluPickMatrix(ctx.m_mouse_x + viewport[0], viewport[1] + viewport[3] - ctx.m_mouse_y, 9.0, 9.0, viewport);
    glMultMatrixd(projection);
    // GL wants the buffer before select mode is entered, and ignores name stack calls outside that
    // mode, so this order is fixed.
    glSelectBuffer(s_selection_buffer_size, s_selection_buffer);
    glRenderMode(GL_SELECT);
    glInitNames();
    glMatrixMode(GL_MODELVIEW);

    draw_3d(ctx, true);

    glFlush();
    glMatrixMode(GL_PROJECTION);
    // The visible pass needs the view's own projection again, without the pick window.
    glLoadMatrixd(projection);
    glMatrixMode(GL_MODELVIEW);
    const GLint hits = glRenderMode(GL_RENDER);
    // An overflow comes back as -1: no handle.
    set_under_mouse_item_3d(choose_handle(s_selection_buffer, static_cast<unsigned int>(hits)));

    draw_3d(ctx, false);
}

void GizmoObject::draw_2d(CtxTool& ctx) { draw_2d(ctx, false); }

void GizmoObject::draw_2d(CtxTool&, const bool&) {}

void GizmoObject::draw_3d(CtxTool&, const bool&) {}

int GizmoObject::process_event(CtxTool&, const CtxToolEvent&)
{
    m_canceled = false;
    return 0;
}

int GizmoObject::choose_handle(const unsigned int* buffer, unsigned int hits)
{
    return choose_handle_in(buffer, hits, s_selection_buffer_size);
}

// A record whose last name is the preferred handle wins at once; otherwise the smallest near depth
// wins, the earlier record on a tie.
int GizmoObject::choose_handle_in(const unsigned int* buffer, unsigned int hits, unsigned int words)
{
    int chosen = -1;
    if (hits != 0 && hits != static_cast<unsigned int>(-1) && buffer) {
        unsigned int nearest = 0xFFFFFFFFu;
        unsigned int at = 0;
        for (unsigned int i = 0; i < hits; ++i) {
            if (words - at < 3)
                break;
            const unsigned int names = buffer[at];
            // Comparing with what is left avoids adding to an unchecked count, which could wrap.
            // Since at never passes words, the subtraction cannot wrap either.
            if (names > words - at - 3)
                break;  // the record runs past what GL returned
            const unsigned int depth = buffer[at + 1];
            const unsigned int* name = buffer + at + 3;
            at += 3 + names;
            if (names == 0)
                continue;
            // Two names add up to the handle: names 8 and 2 give 10, a single name 3 gives 3.
            const int handle = names >= 2 ? static_cast<int>(name[0] + name[1]) : static_cast<int>(name[0]);
            if (static_cast<int>(name[names - 1]) == m_preferred_handle) {
                chosen = handle;
                break;
            }
            if (depth < nearest) {
                nearest = depth;
                chosen = handle;
            }
        }
    }
    // A preference holds for one pick, even one without hits.
    m_preferred_handle = -1;
    return chosen;
}

void GizmoObject::get_bbox(const CtxTool& ctx, RUzuzBbox3<double>& box) const
{
    const RUzuzVec3<double> location = get_location();
    box.min = location;
    box.max = location;
    if (!ctx.m_view_point)
        return;
    const double gizmo_size = ctx.m_app ? ctx.m_app->get_gizmo_size() : 1.0;
    const double r = adjust_size_at(ctx, location, 96.0 * gizmo_size, true);
    const RUzuzVec3<double> grow(r, r, r);
    box.min -= grow;
    box.max += grow;
}

// The sum of position and offset stays the same: position (1, 0, 0) with offset (0, 2, 0) becomes
// zero with (1, 2, 0).
void GizmoObject::add_position_to_user_offset()
{
    m_user_offset += m_position;
    m_position = RUzuzVec3<double>(0.0, 0.0, 0.0);
}

bool GizmoObject::is_handle_disabled(int i) const
{
    // Sign extension makes bit 15 answer for handles 15 to 31 as well; masking the shift count
    // keeps the shift defined.
    const int32_t mask = static_cast<int16_t>(m_disabled_handles);
    return ((static_cast<uint32_t>(mask) >> (static_cast<uint32_t>(i) & 31u)) & 1u) != 0;
}

void GizmoTrs::split_unit_axes(const RUzuzMatrix4x4<double>& matrix, RUzuzVec3<double> (&axis)[3])
{
    for (int c = 0; c < 3; ++c)
        axis[c] = RUzuzVec3<double>(matrix.m[0][c], matrix.m[1][c], matrix.m[2][c]);
    double largest = 0.0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            largest = std::fmax(largest, std::fabs(matrix.m[r][c]));
    if (largest == 0.0)
        return;
    // Scaling by the largest entry first keeps the squares in range: entries near 1e-200 would
    // otherwise square to 0.
    for (auto& a : axis)
        a = a * (1.0 / largest);
    axis[0].normalize();
    axis[1] -= axis[0] * axis[0].dot(axis[1]);
    axis[1].normalize();
    axis[2] -= axis[0] * axis[0].dot(axis[2]);
    axis[2] -= axis[1] * axis[1].dot(axis[2]);
    axis[2].normalize();
    // Negating all three axes changes the handedness: x, y, -z becomes -x, -y, z.
    if (axis[1].cross(axis[2]).dot(axis[0]) < 0.0)
        for (auto& a : axis)
            a = -a;
}

void GizmoTrs::take_matrix(const RUzuzMatrix4x4<double>& matrix)
{
    m_position = RUzuzVec3<double>(matrix.m[0][3], matrix.m[1][3], matrix.m[2][3]);
    m_orientation = matrix;
    RUzuzVec3<double> axis[3];
    split_unit_axes(matrix, axis);
    for (int c = 0; c < 3; ++c) {
        m_orientation.m[0][c] = axis[c].x;
        m_orientation.m[1][c] = axis[c].y;
        m_orientation.m[2][c] = axis[c].z;
    }
    premultiply_translation(m_orientation, -m_position);
}
