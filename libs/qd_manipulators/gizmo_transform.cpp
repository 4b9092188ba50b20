// The combined manipulator: its children, the priority pick and the event
// forwarding.

#include "qd_manipulators/gizmo_transform.h"

#include <GL/gl.h>

#include "qd_evalctx/ctx_draw.h"
#include "qd_manipulators/gizmo_rotate.h"
#include "qd_manipulators/gizmo_scale.h"
#include "qd_manipulators/gizmo_translate.h"

namespace {

// Where a handle stands in the priority, highest first; -1 when it never wins.
int priority_rank(int handle)
{
    // A constant table: initialised before any call, on any thread.
    static constexpr int priority[] = {103, 300, 301, 302, 100, 101, 102, 200, 201, 202, 303, 204, 203};
    // The index in the table is the rank, so a smaller number wins: 103 gives 0, 300 gives 1, 101
    // gives 5 and 203 gives 12.
    for (int i = 0; i < static_cast<int>(sizeof(priority) / sizeof(priority[0])); ++i)
        if (priority[i] == handle)
            return i;
    return -1;
}

}  // namespace

GizmoTransform::GizmoTransform()
    : m_translate(std::make_shared<GizmoTranslate>()),
      m_rotate(std::make_shared<GizmoRotate>()),
      m_scale(std::make_shared<GizmoScale>(true))
{
}

GizmoTransform::~GizmoTransform() = default;

GizmoTrs* GizmoTransform::get_translate_gizmo() const { return m_translate.get(); }

GizmoTrs* GizmoTransform::get_rotate_gizmo() const { return m_rotate.get(); }

GizmoTrs* GizmoTransform::get_scale_gizmo() const { return m_scale.get(); }

// Null for TRANSFORM_MODE_NONE and unknown values, so callers test the result before using it. The
// pointer stays owned by the shared members.
GizmoTrs* GizmoTransform::child(TransformMode mode) const
{
    switch (mode) {
    case TRANSFORM_MODE_TRANSLATE: return m_translate.get();
    case TRANSFORM_MODE_ROTATE: return m_rotate.get();
    case TRANSFORM_MODE_SCALE: return m_scale.get();
    default: return nullptr;
    }
}

// A child in the middle of a drag keeps the position it computes itself. The translate child in
// snap mode also counts as changing but still takes the matrix, because the host is the one moving
// the object then.
void GizmoTransform::set_matrix(const RUzuzMatrix4x4<double>& matrix)
{
    if (!m_translate->is_changing() || m_translate->get_mode() == GizmoTranslate::TRANSLATE_MODE_SNAP)
        m_translate->set_matrix(matrix);
    if (!m_rotate->is_changing())
        m_rotate->set_matrix(matrix);
    if (!m_scale->is_changing())
        m_scale->set_matrix(matrix);
}

RUzuzVec3<double> GizmoTransform::get_location() const
{
    if (m_mode == TRANSFORM_MODE_ROTATE)
        return m_rotate->get_location();
    if (m_mode == TRANSFORM_MODE_SCALE)
        return m_scale->get_location();
    return m_translate->get_location();
}

// Asks only the child that the last pick pass put in m_mode; with no such child nothing is
// changing.
bool GizmoTransform::is_changing() const
{
    const GizmoTrs* c = child(m_mode);
    return c && c->is_changing();
}

// The result is a reference, so the answer without a child must be a static that outlives the
// call.
const bool& GizmoTransform::is_canceled() const
{
    static const bool no = false;
    const GizmoTrs* c = child(m_mode);
    return c ? c->is_canceled() : no;
}

void GizmoTransform::enable(const bool& on)
{
    m_translate->enable(on);
    m_rotate->enable(on);
    m_scale->enable(on);
}

void GizmoTransform::enable(bool on, TransformMode mode)
{
    if (GizmoTrs* c = child(mode))
        c->enable(on);
}

void GizmoTransform::disable_handles(int mask, TransformMode mode)
{
    if (GizmoTrs* c = child(mode))
        c->disable_handles(mask);
    // Runs after the child took its mask, so the packed value holds the new one. With masks 1 for
    // translate, 2 for rotate and 4 for scale, inner is 4 * 8 + 2 = 34 and the own mask 34 * 8 + 1
    // = 273.
    const auto bits = [](const GizmoTrs& g) { return static_cast<uint16_t>(g.get_disabled_handles()); };
    const uint16_t inner = static_cast<uint16_t>(bits(*m_scale) * 8 + bits(*m_rotate));
    GizmoObject::disable_handles(static_cast<uint16_t>(inner * 8 + bits(*m_translate)));
}

void GizmoTransform::enable_user_offset(bool on)
{
    GizmoObject::enable_user_offset(on);
    m_translate->enable_user_offset(on);
    m_rotate->enable_user_offset(on);
    m_scale->enable_user_offset(on);
}

// The base and all three children get the same offset, so the handles stay together whichever
// child takes the events.
void GizmoTransform::set_user_offset(const RUzuzVec3<double>& offset)
{
    GizmoObject::set_user_offset(offset);
    m_translate->set_user_offset(offset);
    m_rotate->set_user_offset(offset);
    m_scale->set_user_offset(offset);
}

void GizmoTransform::set_display_mode(const DisplayMode& mode)
{
    m_translate->set_display_mode(mode);
    m_rotate->set_display_mode(mode);
    m_scale->set_display_mode(mode);
}

int GizmoTransform::process_event(CtxTool& ctx, const CtxToolEvent& event)
{
    GizmoTrs* const children[3] = {m_translate.get(), m_rotate.get(), m_scale.get()};
    // m_active comes from the last pick pass in draw_3d. Without it no child may stay highlighted,
    // and the base class handles the event, but its result is dropped and 0 returned.
    if (!m_active) {
        for (GizmoTrs* c : children)
            c->set_selected_axis(-1);
        GizmoObject::process_event(ctx, event);
        ctx.m_redraw = true;
        return 0;
    }
    const int result = m_active->process_event(ctx, event);
    // Clears the other two after the active child has handled the event, so at most one child
    // shows a selected handle.
    for (GizmoTrs* c : children)
        if (c != m_active)
            c->set_selected_axis(-1);
    ctx.m_redraw = true;
    return result;
}

void GizmoTransform::draw_3d(CtxTool& ctx, const bool& pick)
{
    if (!pick) {
        const bool translating = m_translate->is_changing();
        const bool rotating = m_rotate->is_changing();
        const bool scaling = m_scale->is_changing();
        if (!rotating && !scaling)
            m_translate->draw_3d(ctx, false);
        if (!translating && !scaling)
            m_rotate->draw_3d(ctx, false);
        if (!translating && !rotating)
            m_scale->draw_3d(ctx, false);
        return;
    }
    // The child being dragged keeps the events: no pick.
    if (m_active && m_active->is_changing())
        return;
    // Every hit carries two names: the child's base and its handle.
    glPushName(0);
    // The child's own name is added to this base when the hits are read: the translate centre,
    // handle 3, arrives as 100 + 3 = 103.
    glLoadName(100);
    m_translate->draw_3d(ctx, true);
    glLoadName(200);
    m_rotate->draw_3d(ctx, true);
    glLoadName(300);
    m_scale->draw_3d(ctx, true);
    glPopName();
    // All three are cleared first, so only the child chosen below ends up with a handle under the
    // mouse.
    m_translate->set_under_mouse_item_3d(-1);
    m_rotate->set_under_mouse_item_3d(-1);
    m_scale->set_under_mouse_item_3d(-1);
    m_active = nullptr;
    // The choice of the previous pick reaches its child now.
    const int h = m_under_mouse_handle;
    m_mode = TRANSFORM_MODE_NONE;
    if (h < 0)
        return;
    // The hundreds pick the child and the rest is its handle: 203 goes to the rotate child as
    // handle 3.
    switch (h / 100) {
    case 1:
        m_mode = TRANSFORM_MODE_TRANSLATE;
        m_active = m_translate.get();
        m_translate->set_under_mouse_item_3d(h - 100);
        break;
    case 2:
        m_mode = TRANSFORM_MODE_ROTATE;
        m_active = m_rotate.get();
        m_rotate->set_under_mouse_item_3d(h % 200);
        break;
    case 3:
        m_mode = TRANSFORM_MODE_SCALE;
        m_active = m_scale.get();
        m_scale->set_under_mouse_item_3d(h % 300);
        break;
    default: break;
    }
}

int GizmoTransform::choose_handle(const unsigned int* buffer, unsigned int hits)
{
    return choose_by_priority(buffer, hits, s_selection_buffer_size);
}

int GizmoTransform::choose_by_priority(const unsigned int* buffer, unsigned int hits, unsigned int words)
{
    int chosen = -1;
    int best = -1;
    // glRenderMode reports an overflowed selection buffer as -1; its records are then ignored and
    // the result stays -1.
    if (hits != 0 && hits != static_cast<unsigned int>(-1) && buffer) {
        unsigned int at = 0;
        for (unsigned int i = 0; i < hits; ++i) {
            if (words - at < 3)
                break;
            const unsigned int names = buffer[at];
            // A record is a name count, two depths and then the names. Earlier checks keep at + 3
            // within words, so the unsigned subtraction can't wrap, while adding a huge count to
            // at could.
            if (names > words - at - 3)
                break;  // the record runs past what GL returned
            const unsigned int* name = buffer + at + 3;
            at += 3 + names;
            if (names == 0)
                continue;
            // Two or more names are a child's base and handle, which are summed; a single name is
            // taken as the whole handle.
            const int handle = names >= 2 ? static_cast<int>(name[0] + name[1]) : static_cast<int>(name[0]);
            // A preferred handle ends the search at once, whatever its rank or the rank of earlier
            // hits.
            if (m_preferred_handle >= 0 && handle == m_preferred_handle) {
                chosen = handle;
                break;
            }
            // Depth plays no part. With hits 201 (rank 8) and 101 (rank 5), 101 is chosen in
            // either order.
            const int rank = priority_rank(handle);
            if (rank >= 0 && (best < 0 || rank < best)) {
                best = rank;
                chosen = handle;
            }
        }
    }
    // The preference lasts for one choice, even when there were no hits.
    m_preferred_handle = -1;
    return chosen;
}
