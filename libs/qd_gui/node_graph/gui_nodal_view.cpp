// The node graph's view: coordinate conversions, zoom, fitting with its
// animation, automatic scrolling, node zoom and the minimap.
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_backdrop.h"
#include "qd_gui/node_graph/gui_nodal_node.h"

#include <FL/Enumerations.H>

// ---- Animated values -----------------------------------------------------------------------------

GuiNodal::AnimatedValue::AnimatedValue(GuiApp& a, const int& f, const int& t, const int& d, const int& i)
    : app(&a), from(f), to(t), value(f), duration(d), interval(i)
{
}

// The timer holds a raw pointer to this object, so it must be removed before the object goes. The
// application has to outlive the value for the same reason.
GuiNodal::AnimatedValue::~AnimatedValue() { app->remove_timer(&AnimatedValue::on_timer, this); }

uint32_t GuiNodal::AnimatedValue::app_runtime() const { return app->get_runtime(); }

// Passing -1 keeps the current target or duration, so -1 cannot itself be a target. A start during
// a run begins again at from.
void GuiNodal::AnimatedValue::start(const int& new_to, const int& new_duration)
{
    if (new_to != -1) to = new_to;
    if (new_duration != -1) duration = new_duration;
    value = from;
    running = true;
    start_time = int(now());
    // This arms the first tick only; on_timer arms each later one itself, spaced by interval.
    app->add_timer(1, &AnimatedValue::on_timer, this, true);
}

void GuiNodal::AnimatedValue::stop()
{
    running = false;
    // The value goes back to from, so a caller that needs the value reached must read it before
    // stopping.
    value = from;
    start_time = 0;
    app->remove_timer(&AnimatedValue::on_timer, this);
}

void GuiNodal::AnimatedValue::on_timer(void* self)
{
    auto& v = *static_cast<AnimatedValue*>(self);
    // A tick that arrives after stop must neither move the value nor arm the timer again.
    if (!v.running) return;
    // A zero duration has nothing to step through; a to below from steps down.
    const int64_t span = std::llabs(int64_t(v.to) - int64_t(v.from));
    // The distance covered is the share of time elapsed, applied in this direction. From 0 to 201
    // over 600, a tick at 150 gives 201 * 0.25 = 50.25, rounded to 50.
    const int64_t direction = v.to >= v.from ? 1 : -1;
    int64_t moved = span;
    if (v.duration > 0) {
        const float elapsed = float(int64_t(v.now()) - int64_t(v.start_time));
        moved = std::max<int64_t>(0, GuiNodal::round(float(span) * (elapsed / float(v.duration))));
    }
    // At the end the value is set to the exact target and the timer is not armed again. The
    // running flag stays true, so step_fit_animation can still see the end, apply the last key and
    // call stop.
    if (moved >= span) {
        v.value = v.to;
        return;
    }
    v.value = int(int64_t(v.from) + direction * moved);
    // A negative interval would become a huge delay once converted to unsigned.
    v.app->repeat_timer(unsigned(std::max(0, v.interval)), &AnimatedValue::on_timer, self);
}

// ---- View settings ---------------------------------------------------------------------------------

int GuiNodal::round(const float& v) { return v > 0.0f ? int(std::floor(v + 0.5f)) : int(std::ceil(v - 0.5f)); }

uint32_t GuiNodal::get_runtime() const { return get_application().get_runtime(); }

void GuiNodal::compute_view_area()
{
    const int W = get_graph_zone_width();
    // The height divides below, so a zone without height counts as one pixel.
    const int H = get_graph_zone_height() != 0 ? get_graph_zone_height() : 1;
    // In 64 bits and held within +-2^30: stored settings may place the view
    // anywhere, and the drawing adds margins to these bounds.
    auto held = [](int64_t v) { return int(std::clamp<int64_t>(v, -(int64_t(1) << 30), int64_t(1) << 30)); };
    // The order is left, right, bottom, top, with y up. The zoom factor is the visible height in
    // graph units, and the width follows from the zone's proportions: for 800 by 600 pixels, a
    // factor of 300 and a left edge of 10, the right edge is 800 * 300 / 600 + 10 = 410.
    m_view_area = RUzuzVec4<int>(held(m_view_x), held(int64_t(W) * m_zoom_factor / H + m_view_x), held(m_view_y),
                                 held(int64_t(m_view_y) + m_zoom_factor));
    // Item coordinates, y down: the first new node lands at the view's top-left plus (50, 50).
    m_placement_cursor = RUzuzVec2<int>(50, 50);
}

void GuiNodal::propagate_view()
{
    // A zoom factor below 1 (a widget 4 pixels high, a stored setting) and
    // a zone of no height would make every ratio infinite or negative.
    m_zoom_factor = std::max(1, m_zoom_factor);
    // Kept to tell a change of scale from a mere pan at the end.
    const float previous = m_zoom_ratio;
    // The ratio is in pixels per graph unit: 600 pixels showing 300 units gives 2. The reciprocal
    // must be renewed with it.
    m_zoom_ratio = float(std::max(1, get_graph_zone_height())) / float(m_zoom_factor);
    m_zoom_ratio_r = 1.0f / m_zoom_ratio;
    compute_view_area();
    // Items hold their drawings in their own coordinates, which a pan leaves
    // as they are: only a new scale reaches the nodes (each pan step rebuilt
    // every node and link).
    if (m_zoom_ratio != previous) rescale_content();
}

void GuiNodal::set_view_settings(const RUzuzVec3<int>& view)
{
    // The three values are stored together before one propagation, so no view mixing old and new
    // values is ever computed.
    m_view_x = view.x;
    m_view_y = view.y;
    m_zoom_factor = view.z;
    propagate_view();
}

// The left and bottom edges stay where they are; the view grows or shrinks to the right and
// upwards. A caller that wants another fixed point must move the corner first.
void GuiNodal::set_zoom_factor(const int& zoom_factor)
{
    m_zoom_factor = zoom_factor;
    propagate_view();
}

// Turns a zone pixel, y down from the top, into graph units with y up. In a zone of 800 by 600
// with a factor of 300 and the view at (0, 0), pixel (400, 150) gives x = 200 and y = (1 - 0.25) *
// 300 = 225.
RUzuzVec2<int> GuiNodal::compute_graph_coords(const int& x, const int& y) const
{
    const float W = float(std::max(1, get_graph_zone_width()));
    const float H = float(std::max(1, get_graph_zone_height()));
    const float z = float(m_zoom_factor);
    const float gx = (1.0f / H) * W * z * float(x) / W + float(m_view_x);
    const float gy = (1.0f - float(y) / H) * z + float(m_view_y);
    return RUzuzVec2<int>(round(gx), round(gy));
}

namespace {
void window_origin(const GuiWidget& widget, int& x, int& y)
{
    // A widget outside a window is measured from 0, 0.
    const GuiWidget* window = widget.get_window();
    x = window ? window->get_x() : 0;
    y = window ? window->get_y() : 0;
}
}  // namespace

// The result is in item coordinates, with y down, unlike compute_graph_coords. At ratio 2, factor
// 300 and view (0, 0), a point 150 pixels below the top gives 150 / 2 - 300 = -225, where the
// other function gives 225.
void GuiNodal::screen_to_world(const RUzuzVec2<int>& screen, RUzuzVec2<int>& world) const
{
    int wx, wy;
    window_origin(*this, wx, wy);
    const float lx = float(screen.x - wx - get_x()), ly = float(screen.y - wy - get_y());
    world.x = round(lx / m_zoom_ratio + float(m_view_x));
    world.y = round(ly / m_zoom_ratio - float(m_view_y) - float(m_zoom_factor));
}

// The inverse of screen_to_world, up to the rounding to whole units: y = -225 in the same view
// gives (300 - 225) * 2 = 150 pixels below the widget's top.
void GuiNodal::world_to_screen(const RUzuzVec2<int>& world, RUzuzVec2<int>& screen) const
{
    int wx, wy;
    window_origin(*this, wx, wy);
    screen.x = round(float(world.x - m_view_x) * m_zoom_ratio) + get_x() + wx;
    screen.y = round(float(m_zoom_factor + world.y + m_view_y) * m_zoom_ratio) + get_y() + wy;
}

void GuiNodal::resize(const int& x, const int& y, const int& w, const int& h)
{
    // The pixel scale and the top edge stay.
    const float r = m_zoom_ratio;
    // Read before the base class changes it; the shift of the bottom edge needs the old height.
    const int h0 = get_height();
    GuiGlWidget::resize(x, y, w, h);
    // The visible height shrinks with the widget and the bottom edge moves up by the same amount.
    // At ratio 2, going from 604 to 504 pixels turns a factor of 300 into 250 and raises the
    // bottom by 50, so the top remains at 300.
    m_zoom_factor = round(float(get_height() - 4) * (1.0f / r));
    m_view_y += round(float(h0 - get_height()) * (1.0f / r));
    propagate_view();
    delete_picking_buffers();
}

bool GuiNodal::is_node_visible(const GuiNodalNodeBase& node) const
{
    if (node.get_is_hidden()) return false;
    // Items count y downwards and the view area upwards, hence the signs: a node at y 20 with
    // height 50 spans -70 to -20 in the view. A node that only touches an edge counts as visible.
    const int x = node.get_world_x(), y = node.get_world_y();
    return x + node.get_width() >= m_view_area.x && x <= m_view_area.y && -y >= m_view_area.z &&
           -y - node.get_height() <= m_view_area.w;
}

bool GuiNodal::is_node_drawn_small(const GuiNodalNodeBase& node) const
{
    // The node's own scale multiplies the view's, so an enlarged node can keep its full drawing in
    // a view where its neighbours are drawn small.
    return node.get_scale() * m_zoom_ratio <= s_small_node_ratio;
}

// ---- Bounds and fitting -------------------------------------------------------------------------------

namespace {
// Boxes are ordered min x, min y, max x, max y with y up. That differs from m_view_area (left,
// right, bottom, top), so the two must not be copied into each other or compared field by field.
void widen(RUzuzVec4<int>& box, const GuiNodalNodeBase& item)
{
    const int x = item.get_world_x(), y = item.get_world_y(), w = item.get_width(), h = item.get_height();
    box.x = std::min(box.x, x);
    box.z = std::max(box.z, x + w);
    box.y = std::min(box.y, -y - h);
    box.w = std::max(box.w, -y);
}

// A box of no width or height still counts as filled; only an inverted one is empty.
bool is_empty_box(const RUzuzVec4<int>& box) { return box.z < box.x || box.w < box.y; }
}  // namespace

void GuiNodal::compute_graph_bounding()
{
    // The box starts inverted, so the first item sets all four sides. With no item to measure it
    // stays inverted, which is_empty_box recognises.
    RUzuzVec4<int> box(2000000, 2000000, -2000000, -2000000);
    for (unsigned i = m_nodes.get_count(); i-- > 0;)
        if (!m_nodes[i]->get_is_hidden()) widen(box, *m_nodes[i]);
    for (unsigned i = m_backdrops.get_count(); i-- > 0;) widen(box, *m_backdrops[i]);
    for (unsigned i = m_notes.get_count(); i-- > 0;) widen(box, *m_notes[i]);
    for (unsigned i = m_subnets.get_count(); i-- > 0;) widen(box, *m_subnets[i]);
    m_graph_bounding = box;
}

void GuiNodal::compute_selection_bounding()
{
    RUzuzVec4<int> box(2000000, 2000000, -2000000, -2000000);
    for (GuiNodalNodeBase* item : m_selection) widen(box, *item);
    m_selection_bounding = box;
}

// Works out the view (left, bottom, zoom factor) that shows rect centred with a margin, without
// applying it, so that manage_fit can also use the results as animation keys.
void GuiNodal::compute_fitting(const RUzuzVec4<int>& rect, RUzuzVec3<int>& out) const
{
    const int x0 = rect.x, y0 = rect.y, x1 = rect.z, y1 = rect.w;
    const float W = float(std::max(1, get_graph_zone_width()));
    const float H = float(std::max(1, get_graph_zone_height()));
    // The margin is 5 percent of the box on each side.
    const int mx = round(float(x1 - x0) * 0.05f), my = round(float(y1 - y0) * 0.05f);
    const float PW = float((x1 - x0) + 2 * mx), PH = float((y1 - y0) + 2 * my);
    bool clamped = false;
    // The flag tells the code below that the sizes worked out from the unclamped ratio no longer
    // hold.
    auto clamp_ratio = [this, &clamped](float r) {
        const float c = std::max(std::min(r, m_max_zoom_ratio), m_min_zoom_ratio);
        clamped = c != r;
        return c;
    };
    float ratio;
    int VW, VH;
    // A box that already fits is shown at one pixel per unit and not enlarged. In a zone of 800 by
    // 600, a box from (0, 0) to (400, 200) pads to 440 by 220, and the view is (-200, -200, 600).
    if (W >= PW && H >= PH) {
        ratio = 1.0f;
        VW = int(W);
        VH = int(H);
    } else if (PW / PH > W / H) {
        // Here the width is the limit. A box of 1600 by 600 in a zone of 800 by 600 pads to 1760
        // by 660; the ratio is 800 / 1760, and the visible height becomes 1760 / (800 / 600) =
        // 1320.
        ratio = clamp_ratio(W / PW);
        VW = int(PW);
        VH = round(PW / (W / H));
    } else {
        ratio = clamp_ratio(H / PH);
        VH = int(PH);
        VW = round(PH * (W / H));
    }
    // A clamped ratio shows more or less than the padded box: still centred
    // on it (the corner went to the box's, far off its middle, and a large
    // graph opened on empty space).
    if (clamped) {
        // The visible size is taken again from the zone and the ratio really used: 800 pixels at a
        // ratio held to 0.1 show 8000 units.
        VW = round(W / ratio);
        VH = round(H / ratio);
    }
    out = RUzuzVec3<int>((x0 + x1) / 2 - VW / 2, (y0 + y1) / 2 - VH / 2, round(H / ratio));
}

void GuiNodal::fit_on_area(const RUzuzVec4<int>& rect)
{
    // Nothing to show (an empty graph's inverted box): the view stays.
    if (is_empty_box(rect)) return;
    RUzuzVec3<int> view;
    compute_fitting(rect, view);
    set_view_settings(view);
}

void GuiNodal::manage_fit(bool selection_only)
{
    // Back to their own size; a node already there whose layout the zoom
    // leaves keeps it (the new view's scale reaches it as any other's).
    for (GuiNodalNode* node : m_nodes) {
        if (node->has_zoom_invariant_content()) continue;
        node->set_scale(1.0f);
        node->set_world_pos_is_dirty(true);
        node->set_draw_state(GuiNodalItem::ITEM_DRAW_STATE_DIRTY);
    }
    // An empty selection falls through to the whole graph. Only the fit on a selection can be
    // animated; the fit on the graph is applied at once.
    if (selection_only && !m_selection.is_empty()) {
        compute_selection_bounding();
        const RUzuzVec4<int> S = m_selection_bounding;
        if (!m_animated_fit) {
            fit_on_area(S);
        } else if (!is_empty_box(S)) {
            const RUzuzVec4<int> V = m_view_area;  // (left, right, bottom, top)
            m_fit_key_count = 0;
            // The first key is the present view and the last is the fit on the selection.
            get_view_settings(m_fit_keys[m_fit_key_count++]);
            // True only when the selection and the view do not overlap at all. A middle key then
            // shows both, so the view first pulls back and then closes in.
            const bool outside = S.x > V.y || S.z < V.x || S.y > V.w || S.w < V.z;
            if (outside) {
                // This puts the view's bounds into the order of the selection box while joining
                // the two.
                const RUzuzVec4<int> both(std::min(V.x, S.x), std::min(V.z, S.y), std::max(V.y, S.z), std::max(V.w, S.w));
                compute_fitting(both, m_fit_keys[m_fit_key_count++]);
            }
            compute_fitting(S, m_fit_keys[m_fit_key_count++]);
            if (m_fit_key_count == 3) {
                // Each step between two keys takes 100 counts. Three keys give a target of 201
                // over 600, and two keys give 101 over 300, as in the other call.
                m_fit_animation->start(m_fit_key_count * 100 - 99, (m_fit_key_count - 1) * 300);
            } else if (m_fit_keys[1] != m_fit_keys[0]) {
                // A selection already in full view at the same zoom needs only a shift, which is
                // applied without animation. When both keys are equal nothing moves.
                const bool inside = S.x >= V.x && S.z <= V.y && S.y >= V.z && S.w <= V.w;
                if (inside && m_fit_keys[1].z == m_fit_keys[0].z) {
                    m_view_x = m_fit_keys[1].x;
                    m_view_y = m_fit_keys[1].y;
                    // The corner is set first, because this call computes the view area from it.
                    set_zoom_factor(m_fit_keys[1].z);
                } else {
                    m_fit_animation->start(101, 300);
                }
            }
        }
    } else {
        compute_graph_bounding();
        fit_on_area(m_graph_bounding);
    }
    // Every node is to update again, as above: those the zoom sizes are
    // dirty since the first pass (and the new view's scale reached the
    // others), those it leaves kept what they hold. A fit run by the
    // content update has its nodes updated by it, before the draw.
    if (!m_fitting_in_update) redraw();
}

// Applies the animation to the view. The timer only advances a number; the view moves when this
// function runs.
void GuiNodal::step_fit_animation()
{
    AnimatedValue& a = *m_fit_animation;
    // At least two keys are needed to interpolate, and the clamp below needs an upper bound that
    // is not negative.
    if (!a.running || m_fit_key_count < 2) return;
    const int t = a.value;
    RUzuzVec3<int> view;
    // The target is the signal to finish. The last key is taken as it is, so no rounding from the
    // interpolation is left in the final view. The value was read into t beforehand because stop
    // resets it.
    if (t == a.to) {
        a.stop();
        view = m_fit_keys[m_fit_key_count - 1];
    } else {
        // The hundreds choose the pair of keys and the rest is the position between them: with
        // three keys, a value of 150 is halfway from the second to the third.
        const int k = std::clamp(t / 100, 0, m_fit_key_count - 2);
        const float f = float(t % 100) * 0.01f;
        for (int c = 0; c < 3; ++c)
            view[c] = int(float(m_fit_keys[k + 1][c]) * f) + int(float(m_fit_keys[k][c]) * (1.0f - f));
    }
    set_view_settings(view);
    redraw();
}

// ---- Automatic scrolling and node zoom ------------------------------------------------------------------

bool GuiNodal::manage_autoscroll(const RUzuzVec2<int>& position, bool reset)
{
    // Callers reset when a drag ends or starts, so that the next overshoot counts as a first one.
    if (reset) {
        m_autoscroll_active = false;
        m_autoscroll_accum = RUzuzVec2<int>(0, 0);
        return false;
    }
    const RUzuzVec4<int>& V = m_view_area;
    // The distance past the nearest edge, signed towards the outside, and 0 while the position is
    // between the edges.
    const int dx = position.x > V.y ? position.x - V.y : (position.x < V.x ? position.x - V.x : 0);
    const int dy = position.y > V.w ? position.y - V.w : (position.y < V.z ? position.y - V.z : 0);
    if (dx == 0 && dy == 0) {
        m_autoscroll_active = false;
        m_autoscroll_accum = RUzuzVec2<int>(0, 0);
        return false;
    }
    // The first step moves the view by the whole overshoot; later ones only by what the overshoot
    // gained. With the right edge at 100, a position of 110 moves the view by 10. A next position
    // of 125 is 15 past the new edge, and 15 - 10 moves it 5 more.
    if (!m_autoscroll_active) {
        m_view_x += dx;
        m_view_y += dy;
        m_autoscroll_accum = RUzuzVec2<int>(dx, dy);
        m_autoscroll_active = true;
    } else {
        // In 64 bits so that the products below cannot overflow.
        const int64_t mx = position.x - m_autoscroll_last.x, my = position.y - m_autoscroll_last.y;
        // Never against a mouse that moves back towards the view.
        if (dx * mx < 0 || dy * my < 0) return false;
        const int sx = dx - m_autoscroll_accum.x, sy = dy - m_autoscroll_accum.y;
        m_view_x += sx;
        m_view_y += sy;
        m_autoscroll_accum.x += sx;
        m_autoscroll_accum.y += sy;
    }
    // Updated only when the view scrolled, so a move back is judged against the last position that
    // moved it.
    m_autoscroll_last = position;
    // A pan leaves the scale alone, so the nodes need no rescaling and propagate_view is not
    // called.
    compute_view_area();
    redraw();
    return true;
}

bool GuiNodal::can_autoexpand_node() const
{
    return m_state == GRAPH_STATE_LINK_CREATION || m_state == GRAPH_STATE_LINK_DESTRUCTION ||
           m_state == GRAPH_STATE_LINK_WAITING;
}

bool GuiNodal::can_zoom_node() const
{
    // Either flag allows the zoom outright. Otherwise it works only during link operations, and
    // holding Alt or key 32 suspends it.
    if (m_allow_node_zoom || m_force_node_zoom) return true;
    return can_autoexpand_node() && is_visible() && !Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_ALT) &&
           !Gui::is_key_pressed(32);
}

// During link operations there is no wait, so a node can react as soon as the pointer reaches it.
int GuiNodal::get_node_highlight_delay() const { return can_autoexpand_node() ? 0 : 400; }

void GuiNodal::unzoom_focused_node()
{
    GuiNodalNodeBase* node = m_focused_node;
    // Written as a negated comparison so that a scale that is not a number also returns here.
    if (!node || !(node->get_scale() > 1.0f) || !node->get_is_selected()) return;
    node->set_scale(1.0f);
    node->set_world_pos_is_dirty(true);
    node->set_draw_state(GuiNodalItem::ITEM_DRAW_STATE_DIRTY);
    // The content is updated here, after the scale and the dirty marks are set, so that it is
    // built for the normal size.
    node->update_content(get_dc());
}

// ---- Minimap ----------------------------------------------------------------------------------------------

bool GuiNodal::minimap_applies(bool dragging)
{
    if (m_nodes.is_empty() && m_backdrops.is_empty() && m_notes.is_empty()) return false;
    // This also refreshes m_graph_bounding, which the drawing, picking and dragging of the minimap
    // read afterwards. They rely on this call having been made.
    compute_graph_bounding();
    const RUzuzVec4<int>& b = m_graph_bounding;
    const RUzuzVec4<int>& V = m_view_area;
    // A graph wholly inside the view needs no map. The tests are strict, so a graph that touches
    // an edge still gets one.
    const bool inside = V.x < b.x && b.x < V.y && V.x < b.z && b.z < V.y && V.z < b.y && b.y < V.w && V.z < b.w &&
                        b.w < V.w;
    // A drag keeps the map up even if the graph comes wholly into view meanwhile.
    return !inside || dragging;
}

namespace {
// The bounds made square around their centre: (min x, min y, max x, max y).
RUzuzVec4<double> square_bounds(const RUzuzVec4<int>& b)
{
    // The shorter side is widened equally at both ends, which keeps shapes undistorted in a square
    // viewport: (0, 0, 400, 200) becomes (0, -100, 400, 300). Doubles keep the halves.
    double x0 = b.x, y0 = b.y, x1 = b.z, y1 = b.w;
    const double w = x1 - x0, h = y1 - y0;
    if (w > h) {
        y0 -= (w - h) / 2.0;
        y1 += (w - h) / 2.0;
    } else {
        x0 -= (h - w) / 2.0;
        x1 += (h - w) / 2.0;
    }
    return RUzuzVec4<double>(x0, y0, x1, y1);
}

// The minimap's side as drawn and picked: its size, but never more than the
// graph zone (a split or a smaller window leaves a zone smaller than the
// size the user gave it, and the square ran out of its pane). Over more than
// a fifth of the zone it hides the graph it maps: it is not shown then (0,
// as when the user shrank it away), but while its corner is dragged.
int minimap_side(const GuiNodal& graph)
{
    const int w = graph.get_graph_zone_width(), h = graph.get_graph_zone_height();
    const int side = std::max(0, std::min({graph.get_minimap_size(), w, h}));
    // In a zone of 800 by 600 (480000 pixels), a side of 300 is shown, as 5 * 90000 = 450000,
    // while 310 gives 480500 and is hidden. The product is taken in 64 bits to avoid overflow.
    if (graph.get_state() != GuiNodal::GRAPH_STATE_MINIMAP_DRAG && int64_t(side) * side * 5 > int64_t(w) * h) return 0;
    return side;
}
}  // namespace

void GuiNodal::draw_minimap(GuiDc&)
{
    if (!minimap_applies(m_state == GRAPH_STATE_MINIMAP_DRAG)) return;
    const int size = minimap_side(*this);
    if (size <= 0) return;
    // The map sits in the zone's lower right corner. The viewport and both matrices stay changed
    // on return, so whatever is drawn next must set its own.
    glViewport(get_graph_zone_width() + get_view_x() - size, get_view_y() + 4, size, size);
    const RUzuzVec4<double> sq = square_bounds(m_graph_bounding);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // From here on coordinates are graph units with y up; gluOrtho2D takes left, right, bottom,
    // top, hence the order of the fields.
    gluOrtho2D(sq.x, sq.z, sq.y, sq.w);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_LINE_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const RUzuzVec3<unsigned char> fill = get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(3));
    // An alpha of 200 out of 255 lets the graph show faintly through the map, which needs the
    // blending enabled above.
    glColor4ub(fill.x, fill.y, fill.z, 200);
    glRectd(sq.x, sq.y, sq.z, sq.w);
    GuiDc& dc = get_dc();
    // Backdrops and notes go first so that the nodes are drawn over them.
    for (GuiNodalBackdrop* b : m_backdrops) b->draw_mini(dc);
    for (GuiNodalNote* n : m_notes) n->draw_mini(dc);
    {
        GuiNodalMiniBatch rects;
        for (GuiNodalNodeBase* item : m_draw_order) {
            if (item->get_is_hidden()) continue;
            auto* node = const_cast<GuiNodalNode*>(item->as_node());
            if (node && rects.add(*node)) continue;
            // An item the batch does not take is drawn by itself. The batch is closed first, so
            // the rectangles collected so far keep their place in the drawing order.
            rects.close();
            if (node) node->draw_mini(dc);
            else if (auto* subnet = dynamic_cast<GuiNodalSubnet*>(item)) subnet->draw_mini(dc);
        }
    }
    const RUzuzVec3<unsigned char> outline = get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(18));
    glColor3ub(outline.x, outline.y, outline.z);
    glLineWidth(1.0f);
    glBegin(GL_LINE_LOOP);
    // The rectangle of the current view, which pick_minimap lets the user drag.
    glVertex2i(m_view_area.x, m_view_area.z);
    glVertex2i(m_view_area.y, m_view_area.z);
    glVertex2i(m_view_area.y, m_view_area.w);
    glVertex2i(m_view_area.x, m_view_area.w);
    glEnd();
    const RUzuzVec3<unsigned char> light = get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(4));
    const RUzuzVec3<unsigned char> dark = get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(5));
    glColor3ub(light.x, light.y, light.z);
    glBegin(GL_LINE_STRIP);
    // The light strip follows the left and top sides, the dark one the right and bottom. The 1 is
    // a graph unit, not a pixel.
    glVertex2d(sq.x + 1, sq.y);
    glVertex2d(sq.x + 1, sq.w);
    glVertex2d(sq.z, sq.w);
    glEnd();
    glColor3ub(dark.x, dark.y, dark.z);
    glBegin(GL_LINE_STRIP);
    glVertex2d(sq.z, sq.w);
    glVertex2d(sq.z, sq.y + 1);
    glVertex2d(sq.x, sq.y + 1);
    glEnd();
    glPopAttrib();
}

// Returns 0 off the map, 1 on it but outside the view rectangle, 2 at its upper left corner and 3
// inside the view rectangle. For 2 and 3 it also changes the mouse cursor.
int GuiNodal::pick_minimap(int x, int y)
{
    if (!minimap_applies(false)) return 0;
    const int size = minimap_side(*this);
    const int L = get_graph_zone_width() + get_view_x() - size;
    const int T = size + get_view_y();
    // Mouse y counts down, while the map is placed from the bottom.
    const int fy = get_graph_zone_height() - y;
    // Tested before the bounds, since the grip reaches a few pixels outside the map. With a side
    // of 0 the corner lies at the zone's lower right, where it can still be caught to pull the map
    // open again.
    if (std::abs(x - L) < 5 && std::abs(fy - T) < 5) {
        set_mouse_cursor(Gui::MouseCursorId(80));
        return 2;
    }
    if (x <= L || x >= L + size || fy <= get_view_y() || fy >= T) return 0;
    const RUzuzVec4<int>& b = m_graph_bounding;
    // At least 1, so that a graph without extent does not divide by zero.
    const double extent = std::max(1, std::max(b.z - b.x, b.w - b.y));
    // Pixels per graph unit, matching the drawing: an extent of 4000 on a side of 200 gives 0.05,
    // so 1000 units are 50 pixels.
    const double scale = double(size) / extent;
    const RUzuzVec4<double> sq = square_bounds(b);
    // The view rectangle in minimap pixels, from the square's lower-left corner.
    const double left = L + (m_view_area.x - sq.x) * scale, right = L + (m_view_area.y - sq.x) * scale;
    const double bottom = get_view_y() + (m_view_area.z - sq.y) * scale;
    const double top = get_view_y() + (m_view_area.w - sq.y) * scale;
    if (!(x > left && x < right && fy > bottom && fy < top)) return 1;
    set_mouse_cursor(Gui::MouseCursorId(27));
    return 3;
}

void GuiNodal::edit_minimap(const CoreString& event)
{
    if (event == "EVT_ID_MOUSE_DOWN") {
        m_minimap_press = pick_minimap(m_mouse_pos.x, m_mouse_pos.y);
        // Only the corner (2) and the view rectangle (3) start a drag. The drag state also lifts
        // the limit of a fifth of the zone in minimap_side, so the map does not vanish while it is
        // resized.
        if (m_minimap_press > 1) {
            m_state = GRAPH_STATE_MINIMAP_DRAG;
            // During this drag the member holds a mouse position in pixels, from which the next
            // move is measured.
            m_graph_mouse_pos = m_mouse_pos;
        }
    } else if (event == "EVT_ID_MOUSE_DRAG") {
        if (m_minimap_press == 2) {
            const int cx = get_graph_zone_width() + get_view_x(), cy = get_view_y();
            const int64_t mx = m_mouse_pos.x, fy = get_graph_zone_height() - m_mouse_pos.y;
            const int64_t d2 = (mx - cx) * (mx - cx) + (fy - cy) * (fy - cy);
            // The distance from the lower right corner is taken as the diagonal of the square. A
            // mouse 120 pixels to the left and 160 above gives 40000 / 2 = 20000, a side of 141.
            const int side = int(std::sqrt(double(d2 / 2)));
            m_minimap_size = std::min({get_graph_zone_width(), get_graph_zone_height(), side});
            m_minimap_size = std::max(0, m_minimap_size);
            redraw();
        } else if (m_minimap_press == 3) {
            const RUzuzVec4<int>& b = m_graph_bounding;
            const float extent = float(std::max(b.z - b.x, b.w - b.y));
            const int side = minimap_side(*this);
            // Graph units per minimap pixel: an extent of 4000 on a side of 200 gives 20, so a
            // move of 5 pixels shifts the view by 100. A hidden map gives 0 and moves nothing.
            const float s = side > 0 ? extent / float(side) : 0.0f;
            const int dx = m_mouse_pos.x - m_graph_mouse_pos.x, dy = m_mouse_pos.y - m_graph_mouse_pos.y;
            m_view_x += round(float(dx) * s);
            // Subtracted because mouse y counts down and the view's y counts up.
            m_view_y -= round(float(dy) * s);
            m_graph_mouse_pos = m_mouse_pos;
            compute_view_area();
            redraw();
        }
    } else if (event == "EVT_ID_MOUSE_UP") {
        // With the drag state gone, a map over a fifth of the zone is no longer shown.
        m_state = GRAPH_STATE_IDLE;
        m_minimap_press = 0;
    }
}
