/*
 * Keeps one link between two items: its ends, its state while the mouse pulls it, its sampled
 * points and its drawing with OpenGL. The state decides which end follows the mouse, and
 * get_from_x, get_from_y, get_to_x and get_to_y turn that into item coordinates, with y growing
 * downwards. From these the update methods sample a line or a curve into m_draw_points, where y is
 * negated for drawing, or defer the sampling until a draw or an area test needs it. Changing an
 * end through its setter updates the items' link lists and marks the link dirty, so that the next
 * update looks at its points again.
 */
#include "qd_gui/node_graph/gui_nodal_link.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "qd_anim_curves/f_curve.h"
#include "qd_base/core_log.h"
#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_node.h"

CORE_IMPLEMENT_CLASS(GuiNodalLink, GuiNodalItem)

double GuiNodalLink::m_plug_pickable_radius = 75.0;

GuiNodalLink::GuiNodalLink(GuiNodal& graph, GuiNodalNodeBase& from, GuiNodalNodeBase& to)
    : GuiNodalItem(graph), m_state(LINK_STATE_NORMAL), m_shapes(LINK_SHAPE_PLAIN | LINK_SHAPE_AUTO)
{
    // The from end is set first because set_node_to compares with m_from to list a link from an
    // item to itself once.
    set_node_from(&from);
    set_node_to(&to);
    set_default_colors();
    set_selectable();
}

GuiNodalLink::GuiNodalLink(GuiNodal& graph, GuiNodalNodeBase* node, bool at_to_end)
    : GuiNodalItem(graph), m_state(LINK_STATE_CREATION), m_shapes(LINK_SHAPE_PLAIN | LINK_SHAPE_CURVE)
{
    // The end is stored directly, not through its setter, so the item does not list the link yet.
    // complete_creation does that once the other end is known.
    if (at_to_end) m_to = node;
    else m_from = node;
    set_default_colors();
    set_selectable();
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

GuiNodalLink::~GuiNodalLink()
{
    // Forced because complete_destruction returns at once in other states. With a null end it then
    // takes the link out of both items' lists before the graph forgets it.
    m_state = LINK_STATE_DESTRUCTION;
    complete_destruction(nullptr);
    get_graph().forget_link(*this);
}

CoreString GuiNodalLink::get_link_state_name(const LinkState& state)
{
    switch (state) {
    case LINK_STATE_NORMAL: return "LINK_STATE_NORMAL";
    case LINK_STATE_CREATION: return "LINK_STATE_CREATION";
    case LINK_STATE_DESTRUCTION: return "LINK_STATE_DESTRUCTION";
    case LINK_STATE_DESTROYED: return "LINK_STATE_DESTROYED";
    case LINK_STATE_CREATION_DND: return "LINK_STATE_CREATION_DND";
    default: return "";
    }
}

CoreString GuiNodalLink::get_link_shape_name(const LinkShape& shape)
{
    switch (shape) {
    case LINK_SHAPE_PLAIN: return "LINK_SHAPE_PLAIN";
    case LINK_SHAPE_DASHED: return "LINK_SHAPE_DASHED";
    case LINK_SHAPE_DOTTED: return "LINK_SHAPE_DOTTED";
    default: return "";
    }
}

void GuiNodalLink::set_default_colors()
{
    const GuiNodal& g = get_graph();
    set_bg_normal_color(g.get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(42)));
    const RUzuzVec3<unsigned char> accent = g.get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(18));
    set_bg_highlight_color(accent);
    set_bg_selected_color(accent);
}

// The old item drops the link before the pointer changes, since afterwards it could no longer be
// reached from here. A null node leaves the end open.
void GuiNodalLink::set_node_from(GuiNodalNodeBase* node)
{
    if (m_from) m_from->remove_link(this);
    m_from = node;
    if (node) node->add_link(this);
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

void GuiNodalLink::set_node_to(GuiNodalNodeBase* node)
{
    // A link from an item to itself is listed there once.
    if (m_to && m_to != m_from) m_to->remove_link(this);
    m_to = node;
    if (node && node != m_from) node->add_link(this);
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

// The low five bits and the three above them are separate groups, and setting a flag of one keeps
// the other: from 0x41, setting 0x02 gives 0x42 and then 0x20 gives 0x22. Pass a flag of one group
// at a time.
void GuiNodalLink::set_shape(const LinkShape& shape)
{
    if (shape & 0x1Fu) m_shapes = uint32_t(shape) | (m_shapes & 0xE0u);
    else m_shapes = uint32_t(shape) | (m_shapes & 0x1Fu);
}

void GuiNodalLink::set_is_highlighted(const bool& on)
{
    if (on != m_highlighted) {
        m_highlighted = on;
        set_bg_color(on ? get_bg_highlight_color() : get_bg_normal_color());
    }
    // Runs on repeated calls too, not just on a change, so that m_plug follows the mouse along a
    // link that is already highlighted. The returned item is not needed here.
    if (on && m_state == LINK_STATE_NORMAL) get_highlighted_plug();
}

// Gives the end that stays attached during a gesture, not the one being pulled. A normal or
// destroyed link has none and gives null.
GuiNodalNodeBase* GuiNodalLink::get_dangling_node() const
{
    switch (m_state) {
    case LINK_STATE_DESTRUCTION: return m_from != m_detached ? m_from : m_to;
    case LINK_STATE_CREATION: return m_from ? m_from : m_to;
    case LINK_STATE_CREATION_DND:
        if (m_detached) return m_from == m_detached ? m_to : m_from;
        return m_from ? m_from : m_to;
    default: return nullptr;
    }
}

void GuiNodalLink::complete_creation(GuiNodalNodeBase* node)
{
    m_state = LINK_STATE_NORMAL;
    set_is_highlighted(false);
    // Complete, it takes the form every complete link has (the one the
    // graph gives it again when it is made anew), not the gesture's curve.
    set_shape(LINK_SHAPE_AUTO);
    // The end given at construction tells which one is still open: with m_to set, node becomes the
    // from end, otherwise the to end.
    if (m_to) {
        set_node_from(node);
        // The first item learns of the link only now, as the constructor did not register it. For
        // a link from an item to itself the setter above has already done so.
        if (m_to != m_from) m_to->add_link(this);
    } else {
        set_node_to(node);
        if (m_from) m_from->add_link(this);
    }
}

void GuiNodalLink::begin_destruction(GuiNodalNodeBase* end)
{
    // m_from and m_to keep their items and the items keep the link; only m_detached says which end
    // is loose. That is why cancel_destruction has nothing to attach again.
    m_detached = end;
    m_state = LINK_STATE_DESTRUCTION;
    get_graph().begin_link_creation(*this);
}

void GuiNodalLink::cancel_destruction()
{
    if (m_state != LINK_STATE_DESTRUCTION) return;
    m_state = LINK_STATE_NORMAL;
    m_detached = nullptr;
}

// Ends the pull in one of two ways: with new_end the pulled side moves to that item and the link
// is normal again, without it the link leaves both items and counts as destroyed.
void GuiNodalLink::complete_destruction(GuiNodalNodeBase* new_end)
{
    if (m_state != LINK_STATE_DESTRUCTION) return;
    get_graph().end_link_creation();
    if (new_end) {
        if (m_from == m_detached) set_node_from(new_end);
        else if (m_to == m_detached) set_node_to(new_end);
        m_detached = nullptr;
        m_state = LINK_STATE_NORMAL;
        return;
    }
    detach();
    m_detached = nullptr;
    m_state = LINK_STATE_DESTROYED;
}

// The items are told before the pointers are cleared, so that neither goes on listing a link that
// may be about to be deleted. State and points are left as they are.
void GuiNodalLink::detach()
{
    if (m_from) m_from->remove_link(this);
    if (m_to) m_to->remove_link(this);
    m_from = m_to = nullptr;
}

void GuiNodalLink::debug() const
{
    CoreLogHandler& log = CoreLogHandler::s_main_log_handler;
    // Tested first so that no text is built for a level the log does not take.
    if (!log.admits(3)) return;
    auto end = [&](const GuiNodalNodeBase* node) {
        if (!node) {
            log.log(3, "null");
            return;
        }
        CoreString text = node->get_class_info().get_name();
        text += " ";
        if (const auto* owner = dynamic_cast<const GuiNodalNode*>(node->get_parent_node())) text += owner->get_name();
        log.log(3, text);
    };
    CoreString head = "state= ";
    head += int(m_state);
    head += " From: ";
    log.log(3, head);
    end(m_from);
    log.log(3, " To: ");
    end(m_to);
    log.log(3, "\n");
}

// ---- End points -------------------------------------------------------------------------------------

RUzuzVec2<int> GuiNodalLink::mouse() const
{
    // The graph's mouse position has y growing upwards, item coordinates have it downwards: (10,
    // -40) becomes (10, 40).
    const RUzuzVec2<int>& m = get_graph().get_graph_mouse_pos();
    return RUzuzVec2<int>(m.x, -m.y);
}

RUzuzVec2<int> GuiNodalLink::out_point() const
{
    // The end is taken from the displayed item, which is asked for separately from m_from. Without
    // one the end follows the mouse.
    const GuiNodalNodeBase* n = get_display_node_from();
    return n ? RUzuzVec2<int>(n->get_out_link_x(), n->get_out_link_y()) : mouse();
}

RUzuzVec2<int> GuiNodalLink::in_point() const
{
    const GuiNodalNodeBase* n = get_display_node_to();
    return n ? RUzuzVec2<int>(n->get_in_link_x(), n->get_in_link_y()) : mouse();
}

namespace {
GuiNodalNode* owning_node(const GuiNodalNodeBase* item)
{
    const GuiNodalNodeBase* parent = item ? item->get_parent_node() : nullptr;
    return parent ? const_cast<GuiNodalNode*>(parent->as_node()) : nullptr;
}

// The other graph's mouse (item coordinates) in this graph's item coordinates, through the screen.
RUzuzVec2<int> mapped_mouse(const GuiNodal& other, const GuiNodal& self)
{
    const RUzuzVec2<int>& m = other.get_graph_mouse_pos();
    RUzuzVec2<int> screen, world;
    other.world_to_screen(RUzuzVec2<int>(m.x, -m.y), screen);
    self.screen_to_world(screen, world);
    return world;
}
}  // namespace

// When the item's owner is collapsed or shows no zones, the link stops 6 units left of the owner's
// edge: 294 for an owner at 300. The displayed item's owner is tried first, then that of m_to. A
// hidden owner does not count.
int GuiNodalLink::target_x() const
{
    GuiNodalNode* owner = owning_node(get_display_node_to());
    if (!owner) owner = owning_node(m_to);
    if (owner && !owner->get_is_hidden() &&
        (owner->is_collapsed() || owner->get_zones_display_mode() == GuiNodalNode::ZONE_DISPLAY_NONE))
        return owner->get_world_x() - 6;
    return in_point().x;
}

int GuiNodalLink::target_y() const
{
    GuiNodalNodeBase* to = get_display_node_to();
    if (GuiNodalNode* owner = owning_node(to); owner && owner->is_collapsed()) return owner->get_default_input_y();
    if (const GuiNodalNode* node = to ? to->as_node() : nullptr;
        node && node->get_zones_display_mode() == GuiNodalNode::ZONE_DISPLAY_NONE)
        return node->get_height() / 2 + node->get_world_y();
    return in_point().y;
}

RUzuzVec2<int> GuiNodalLink::dnd_from_end() const
{
    const GuiNodal& self = get_graph();
    GuiWidget* source = GuiWidget::get_dnd_widget();
    GuiWidget* under = GuiWidget::get_dnd_accepting_widget();
    auto* under_graph = dynamic_cast<GuiNodal*>(under);
    // True when the mouse holds the from end: it is either not set yet or the one pulled off.
    // Otherwise the to end is the moving one.
    const bool loose = !m_from || m_from == m_detached;
    if (source == &self && !under_graph) {
        if (!loose) return out_point();
        // The far end of the polyline drawn so far.
        if (m_draw_points.get_count() == 0) return mouse();
        // Cannot recurse endlessly: with the from end loose, get_to_x and get_to_y answer without
        // calling dnd_to_end.
        const RUzuzVec2<int> to(get_to_x(), get_to_y());
        RUzuzVec2<double> p = m_draw_points[0];
        // The points may start at either end. If the first one is the fixed to end, with its y
        // negated, the loose end is the last one.
        if (p.x == to.x && p.y == -to.y) p = m_draw_points[m_draw_points.get_count() - 1];
        return RUzuzVec2<int>(int(p.x), int(-p.y));
    }
    // Over this graph the loose end follows the mouse, and the fixed one stays at m_dnd_from.
    if (source && under && dynamic_cast<GuiNodal*>(source) && under == &self) return loose ? mouse() : m_dnd_from;
    if (loose && under_graph && source == &self) return mapped_mouse(*under_graph, self);
    return out_point();
}

RUzuzVec2<int> GuiNodalLink::dnd_to_end() const
{
    // The to end is loose here (the from end is set and not the pulled one).
    const GuiNodal& self = get_graph();
    GuiWidget* source = GuiWidget::get_dnd_widget();
    GuiWidget* under = GuiWidget::get_dnd_accepting_widget();
    auto* under_graph = dynamic_cast<GuiNodal*>(under);
    if (source == &self && !under_graph) {
        if (m_draw_points.get_count() == 0) return mouse();
        // Here the from end is fixed, so dnd_from_end returns out_point without asking for the to
        // end again.
        const RUzuzVec2<int> from(get_from_x(), get_from_y());
        RUzuzVec2<double> p = m_draw_points[0];
        if (p.x == from.x && p.y == -from.y) p = m_draw_points[m_draw_points.get_count() - 1];
        return RUzuzVec2<int>(int(p.x), int(-p.y));
    }
    if (source && under_graph && source == &self) return mapped_mouse(*under_graph, self);
    return mouse();
}

int GuiNodalLink::get_from_x() const
{
    switch (m_state) {
    // m_from still names the item an end was pulled off, so it is m_detached that tells whether
    // this end follows the mouse.
    case LINK_STATE_DESTRUCTION: return m_from == m_detached ? mouse().x : out_point().x;
    case LINK_STATE_CREATION_DND: return dnd_from_end().x;
    default: return m_from ? out_point().x : mouse().x;
    }
}

int GuiNodalLink::get_from_y() const
{
    switch (m_state) {
    case LINK_STATE_DESTRUCTION: return m_from == m_detached ? mouse().y : out_point().y;
    case LINK_STATE_CREATION_DND: return dnd_from_end().y;
    default: return m_from ? out_point().y : mouse().y;
    }
}

int GuiNodalLink::get_to_x() const
{
    switch (m_state) {
    case LINK_STATE_NORMAL: return target_x();
    // While a link is made, a set from end means the to end is the open one, held by the mouse.
    case LINK_STATE_CREATION: return m_from ? mouse().x : target_x();
    case LINK_STATE_DESTRUCTION: return m_to == m_detached ? mouse().x : target_x();
    case LINK_STATE_DESTROYED: return 0;
    case LINK_STATE_CREATION_DND: {
        if (m_detached && m_detached == m_from) return target_x();
        if (!m_from) {
            // With no from item the to end is the fixed one. While a graph's drag is over this
            // graph, m_dnd_from stands for it, just as it does for a fixed from end in
            // dnd_from_end.
            const bool here = dynamic_cast<GuiNodal*>(GuiWidget::get_dnd_widget()) &&
                              GuiWidget::get_dnd_accepting_widget() == &get_graph();
            return here ? m_dnd_from.x : target_x();
        }
        return dnd_to_end().x;
    }
    default: return target_x();
    }
}

int GuiNodalLink::get_to_y() const
{
    switch (m_state) {
    case LINK_STATE_NORMAL: return target_y();
    case LINK_STATE_CREATION: return m_from ? mouse().y : in_point().y;
    case LINK_STATE_DESTRUCTION: return m_to == m_detached ? mouse().y : target_y();
    case LINK_STATE_DESTROYED: return 0;
    case LINK_STATE_CREATION_DND: {
        if (m_detached && m_detached == m_from) return in_point().y;
        if (!m_from) {
            const bool here = dynamic_cast<GuiNodal*>(GuiWidget::get_dnd_widget()) &&
                              GuiWidget::get_dnd_accepting_widget() == &get_graph();
            return here ? m_dnd_from.y : in_point().y;
        }
        return dnd_to_end().y;
    }
    default: return target_y();
    }
}

// ---- Geometry -------------------------------------------------------------------------------------------

void GuiNodalLink::note_culling()
{
    GuiNodalNodeBase* a = get_display_node_from();
    GuiNodalNodeBase* b = get_display_node_to();
    GuiNodal& g = get_graph();
    // The flag changes only when both ends are displayed by different items; otherwise it keeps
    // its value. The callers do this before their clean test, so a clean link follows the view as
    // well.
    if (a && b && a != b) set_is_culled(!g.is_node_visible(*a) && !g.is_node_visible(*b));
}

void GuiNodalLink::update_content()
{
    note_culling();
    if (get_draw_state() == ITEM_DRAW_STATE_CLEAN) return;
    sample_points();
}

void GuiNodalLink::update_content_for_area(const RUzuzVec4<int>& area, const double& margin)
{
    note_culling();
    if (get_draw_state() == ITEM_DRAW_STATE_CLEAN) return;
    const RUzuzVec4<double> b = get_curve_bounds();
    // Both boxes hold left, right, low y and high y in drawing coordinates. Each side is widened
    // by margin, and boxes that just touch count as meeting.
    if (b.y + margin >= area.x && b.x - margin <= area.y && b.w + margin >= area.z && b.z - margin <= area.w) {
        sample_points();
        return;
    }
    // The link stays dirty and keeps its old points. sample_deferred_points has to run before they
    // are used, as the draw methods and meets_area do.
    m_points_deferred = true;
}

// A Bezier curve stays within its control values, so their extremes bound it without sampling. For
// a backward link from (300, 0) to (100, 50) they are 0, -100, 300 and 200 relative to x 100,
// which gives -1 to 401 across with the extra unit. A straight line between the same ends fits as
// well.
RUzuzVec4<double> GuiNodalLink::get_curve_bounds() const
{
    const CurveFrame c = get_curve_frame(get_from_x(), get_from_y(), get_to_x(), get_to_y());
    const double lo = std::min({0.0, c.t0.y, c.dx + c.t1.y, c.dx});
    const double hi = std::max({0.0, c.t0.y, c.dx + c.t1.y, c.dx});
    // A unit more on every side: the samples' rounding stays inside.
    return RUzuzVec4<double>(c.x1 + lo - 1.0, c.x1 + hi + 1.0, -c.y1 - 1.0, -c.y0 + 1.0);
}

void GuiNodalLink::sample_points()
{
    m_points_deferred = false;
    const int fx = get_from_x(), fy = get_from_y(), tx = get_to_x(), ty = get_to_y();
    bool curve = false;
    // A fixed straight shape wins over a fixed curve; with neither, the ends decide below.
    if (get_shape_is_active(LINK_SHAPE_STRAIGHT)) {
        curve = false;
    } else if (get_shape_is_active(LINK_SHAPE_CURVE)) {
        curve = true;
    } else {
        const double ax = std::abs(double(tx) - fx), ay = std::abs(double(ty) - fy);
        // A link that runs forward and is nearly level or upright stays straight: 200 by 15 gives
        // 0.075 and a line, 200 by 30 gives 0.15 and a curve. A zero extent gives 0, which also
        // avoids dividing by zero.
        const double r = ax != 0.0 && ay != 0.0 ? std::min(ax, ay) / std::max(ax, ay) : 0.0;
        curve = tx < fx || r > 0.1;
    }
    // The same ends sampled at the same step give the same points: a view
    // change dirties every link, and each sampled its curve again.
    const PointsKey key{fx, fy, tx, ty,
                        curve ? curve_step(int(std::abs(double(ty) - double(fy))), curve_width(fx, tx), 256) : -1.0f};
    // The step in the key stands for zoom and shape at once. It is -1 for a straight line, so
    // changing between line and curve samples again even when the ends stay put.
    if (m_points_valid && key == m_points_key) {
        set_draw_state(ITEM_DRAW_STATE_CLEAN);
        return;
    }
    if (curve) {
        compute_curve(256);
    } else {
        m_draw_points.set_count(2);
        m_draw_points[0] = RUzuzVec2<double>(fx, -fy);
        m_draw_points[1] = RUzuzVec2<double>(tx, -ty);
        note_points_box();
    }
    // Stored after the sampling, because compute_curve clears m_points_valid.
    m_points_key = key;
    m_points_valid = true;
    set_draw_state(ITEM_DRAW_STATE_CLEAN);
}

// Worked out in double so that far apart ends do not overflow, and capped within int. From x 300
// back to 100 the result is 200 plus 100, so 300.
int GuiNodalLink::curve_width(const int& fx, const int& tx)
{
    // A backward link loops out by its tangents' reach.
    return int(std::min(std::abs(double(tx) - double(fx)) + (fx > tx ? 100.0 : 0.0), 1e9));
}

float GuiNodalLink::curve_step(const int& m, const int& width, const int& max_segments) const
{
    // About one sample every three screen pixels, between 24 and max_segments
    // segments; a curve less than 24 pixels across on screen has a segment a
    // pixel of it (shorter ones change no pixel, and 10^4 far-out links sent
    // 24 segments each to the GL's smoothed lines at every zoom step).
    const GuiNodal& g = get_graph();
    // m is the curve's height in graph units and the step is measured along it. Up to 32 pixels
    // high on screen, the first choice is eight segments.
    float s = g.get_zoom_ratio() * float(m) > 32.0f ? 3.0f * g.get_zoom_ratio_r() : float(m) / 8.0f;
    if (max_segments > 0) {
        const float across = g.get_zoom_ratio() * float(std::max(m, width));
        const float fewest = std::min(24.0f, std::max(2.0f, std::ceil(across)));
        // At zoom 1, a curve 300 high and 200 wide keeps a step of 3 and gets 100 segments. One 16
        // high and 10 wide starts with a step of 2 and is brought down to 1, so 16 segments.
        s = std::min(std::max(float(m) / float(max_segments), s), float(m) / fewest);
    }
    return s;
}

// Orders the ends by y, so that the curve can be sampled as x over a growing y whichever way the
// link runs. (x1, y1) is the end with the larger y and the origin of the frame. In the tangents x
// is the distance along y, and y is the sideways offset.
GuiNodalLink::CurveFrame GuiNodalLink::get_curve_frame(const int& fx, const int& fy, const int& tx, const int& ty) const
{
    const bool from_lower = fy > ty;
    const double x0 = from_lower ? tx : fx, y0 = from_lower ? ty : fy;
    const double x1 = from_lower ? fx : tx, y1 = from_lower ? fy : ty;
    const double dy = y1 - y0, dx = x0 - x1;
    const double sign = from_lower ? -1.0 : 1.0;
    double a, b, k = 1.0;
    if (fx > tx) {
        // Running backwards: wide fixed loops.
        a = -100.0 * sign;
        b = 100.0 * sign;
    } else {
        // For a forward link o is never positive, so c1 is at most -25 and c2 at least 25, and a
        // steep link still bends. From (0, 0) to (200, 100), o is -200, c1 is -150 and c2 is 150;
        // k is 0.5, and the tangents become (10, -75) and (-10, 75).
        const double o = sign * dx;
        const double c1 = std::min(0.75 * o, -25.0), c2 = std::max(-0.75 * o, 25.0);
        a = sign > 0 ? c1 : c2;
        b = sign > 0 ? c2 : c1;
        // The flatter or steeper the link, the weaker its tangents. The fixed 0.5 avoids dividing
        // by zero when the ends coincide.
        k = dx == 0.0 || dy == 0.0 ? 0.5 : std::min(std::abs(dx), std::abs(dy)) / std::max(std::abs(dx), std::abs(dy));
    }
    return CurveFrame{x0, y0, x1, y1, dx, dy, RUzuzVec2<double>(0.2 * dy * k, a * k),
                      RUzuzVec2<double>(-0.2 * dy * k, b * k)};
}

void GuiNodalLink::compute_curve(const int& max_segments)
{
    const int fx = get_from_x(), fy = get_from_y(), tx = get_to_x(), ty = get_to_y();
    const CurveFrame c = get_curve_frame(fx, fy, tx, ty);
    const double x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1, dy = c.dy, dx = c.dx;
    const RUzuzVec2<double>& t0 = c.t0;
    const RUzuzVec2<double>& t1 = c.t1;
    const int m = int(std::abs(dy));
    const float s = curve_step(m, curve_width(fx, tx), max_segments);
    // Sampled outside update_content: its next call samples again.
    m_points_valid = false;
    // A curve without height, or with a step too small to divide by, gives 0 and falls back to a
    // line of two points.
    const int n = s > 1e-8f ? int(float(m) / s) : 0;
    if (n > 0) {
        m_draw_points.set_count(unsigned(n + 1));
        const RUzuzVec2<double> p(0.0, 0.0), q(dy, dx);
        // Only the inner points are computed. The ends are written exactly afterwards, so the
        // rounding of the step cannot pull the curve off its items.
        for (int i = 1; i < n; ++i) {
            const double along = double(i) * double(s);
            const double v = FCurve::compute_bezier(p, t0, q, t1, along);
            m_draw_points[unsigned(i)] = RUzuzVec2<double>(v + x1, along - y1);
        }
    } else {
        m_draw_points.set_count(2);
    }
    // The first point is the end with the larger item y, whether that is from or to.
    // draw_highlighted_plug relies on this order to find its end.
    m_draw_points[0] = RUzuzVec2<double>(x1, -y1);
    m_draw_points[m_draw_points.get_count() - 1] = RUzuzVec2<double>(x0, -y0);
    note_points_box();
}

// Has to run after each change to m_draw_points, since meets_area judges by this box alone once
// the points are sampled.
void GuiNodalLink::note_points_box()
{
    // No points: a box that meets nothing (its right end left of its left).
    if (m_draw_points.is_empty()) {
        m_points_box = RUzuzVec4<double>(0.0, -1.0, 0.0, -1.0);
        return;
    }
    const RUzuzVec2<double>& first = m_draw_points[0];
    RUzuzVec4<double> box(first.x, first.x, first.y, first.y);
    for (const RUzuzVec2<double>& p : m_draw_points) {
        box.x = std::min(box.x, p.x), box.y = std::max(box.y, p.x);
        box.z = std::min(box.z, p.y), box.w = std::max(box.w, p.y);
    }
    m_points_box = box;
}

bool GuiNodalLink::meets_area(const RUzuzVec4<int>& area, const double& margin) const
{
    if (m_points_deferred) {
        // The points lie inside the curve's bounds: outside those, no need to sample them.
        const RUzuzVec4<double> c = get_curve_bounds();
        if (!(c.y + margin >= area.x && c.x - margin <= area.y && c.w + margin >= area.z && c.z - margin <= area.w))
            return false;
        // Only now are the points worth their cost; the box they leave gives the tighter test
        // below.
        sample_deferred_points();
    }
    const RUzuzVec4<double>& b = m_points_box;
    // No points: nothing to draw anywhere.
    if (b.y < b.x) return false;
    return b.y + margin >= area.x && b.x - margin <= area.y && b.w + margin >= area.z && b.z - margin <= area.w;
}

// Leaves its answer in m_plug as well: -1 for the from end, 1 for the to end, 0 for none. Only the
// nearer end is considered, and if its item refuses to let go the other is not tried. With both at
// distance 40, from wins.
GuiNodalNodeBase* GuiNodalLink::get_highlighted_plug()
{
    const GuiNodal& g = get_graph();
    const RUzuzVec2<int> m = g.compute_graph_coords(g.get_mouse_pos().x, g.get_mouse_pos().y);
    // In 64 bits, so that the squares of large graph distances do not overflow an int.
    const int64_t mx = m.x, my = -m.y;
    auto distance = [&](int64_t x, int64_t y) {
        return int(std::sqrt(float((mx - x) * (mx - x) + (my - y) * (my - y))));
    };
    const int d_from = distance(get_from_x(), get_from_y());
    const int d_to = distance(get_to_x(), get_to_y());
    const double radius = m_plug_pickable_radius;
    if (d_to < radius && d_to < d_from) {
        if (m_to && m_to->can_begin_link_destruction(*this)) {
            m_plug = 1;
            return m_to;
        }
        m_plug = 0;
        return nullptr;
    }
    if (d_from < radius) {
        if (m_from && m_from->can_begin_link_destruction(*this)) {
            m_plug = -1;
            return m_from;
        }
        m_plug = 0;
        return nullptr;
    }
    m_plug = 0;
    return nullptr;
}

// ---- Drawing ----------------------------------------------------------------------------------------------

void GuiNodalLink::draw(GuiDc&)
{
    // Points put off by update_content_for_area may be stale, so they are sampled before use. Only
    // colours and vertices are sent: the caller opens and closes the primitive.
    sample_deferred_points();
    // A link that is not highlighted takes whatever colour is current, so the caller sets that
    // before.
    if (m_highlighted) {
        const RUzuzVec3<unsigned char>& c = get_bg_color();
        glColor3ub(c.x, c.y, c.z);
    }
    for (const RUzuzVec2<double>& p : m_draw_points) glVertex2d(p.x, p.y);
}

void GuiNodalLink::draw_sparse(const double& step)
{
    sample_deferred_points();
    if (m_highlighted) {
        const RUzuzVec3<unsigned char>& c = get_bg_color();
        glColor3ub(c.x, c.y, c.z);
    }
    const unsigned n = m_draw_points.get_count();
    if (n == 0) return;
    const RUzuzVec2<double>* last = &m_draw_points[0];
    glVertex2d(last->x, last->y);
    for (unsigned i = 1; i < n; ++i) {
        // A point is left out while it is closer than step on both axes to the last one sent. With
        // a step of 5, level points at 0, 2, 4, 6 and 8 send 0, 6 and 8.
        const RUzuzVec2<double>& p = m_draw_points[i];
        // The last point always: the curve reaches its end.
        if (i + 1 < n && std::abs(p.x - last->x) < step && std::abs(p.y - last->y) < step) continue;
        glVertex2d(p.x, p.y);
        last = &p;
    }
}

void GuiNodalLink::draw_select(GuiDc&)
{
    sample_deferred_points();
    // The select colour is sent for a highlighted link too, so the highlight never shows in this
    // pass.
    const RUzuzVec3<unsigned char>& c = get_select_color();
    glColor3ub(c.x, c.y, c.z);
    for (const RUzuzVec2<double>& p : m_draw_points) glVertex2d(p.x, p.y);
}

void GuiNodalLink::draw_highlighted_plug(GuiDc&)
{
    sample_deferred_points();
    if (!m_highlighted || m_plug == 0 || m_draw_points.get_count() < 2) return;
    // Opens its own primitive, so it must be called outside glBegin and glEnd, unlike draw. The
    // line width is restored at the end, but the colour is not among the saved bits.
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT);
    const RUzuzVec3<unsigned char>& c = get_bg_color();
    glColor3ub(c.x, c.y, c.z);
    glLineWidth(3.0f);
    glBegin(GL_LINE_STRIP);
    const double radius = m_plug_pickable_radius;
    const unsigned count = m_draw_points.get_count();
    if (count == 2) {
        const RUzuzVec2<double> a = m_draw_points[0], b = m_draw_points[1];
        const double ux = b.x - a.x, uy = b.y - a.y, d = std::sqrt(ux * ux + uy * uy);
        // Ends that coincide give a zero direction instead of a division by zero.
        const RUzuzVec2<double> u = d > 1e-8 ? RUzuzVec2<double>(ux / d, uy / d) : RUzuzVec2<double>(0, 0);
        if (m_plug == -1) {
            glVertex2d(a.x, a.y);
            glVertex2d(double(int(a.x + radius * u.x)), double(int(a.y + radius * u.y)));
        } else {
            glVertex2d(b.x, b.y);
            // A straight link shows a piece as long as the radius, measured back from its end: for
            // a to end at (200, 0), reached from (0, 0), it runs to (125, 0).
            glVertex2d(double(int(b.x - radius * u.x)), double(int(b.y - radius * u.y)));
        }
    } else {
        const int fx = get_from_x(), fy = get_from_y(), tx = get_to_x(), ty = get_to_y();
        const RUzuzVec2<double> centre = m_plug == -1 ? RUzuzVec2<double>(fx, -fy) : RUzuzVec2<double>(tx, -ty);
        const bool from_first = fy >= ty;
        // The walk has to start at the highlighted end, so the points are read backwards when that
        // end is stored last.
        const bool forward = m_plug == -1 ? from_first : !from_first;
        for (unsigned k = 0; k < count; ++k) {
            const RUzuzVec2<double>& p = m_draw_points[forward ? k : count - 1 - k];
            const double ex = p.x - centre.x, ey = p.y - centre.y;
            // Stops at the first point outside the radius, so a curve that loops back near the end
            // later on is not joined across the gap.
            if (ex * ex + ey * ey > radius * radius) break;
            glVertex2d(p.x, p.y);
        }
    }
    glEnd();
    glPopAttrib();
}
