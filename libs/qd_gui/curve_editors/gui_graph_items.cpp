/*
 * Draws the items of a graph and lets the mouse find them by colour. Points and curves register
 * with the graph under a pick colour when built, and draw_select paints the same shapes as draw,
 * usually wider, in that colour. A curve owns its points, and each point owns up to two tangents,
 * which are points themselves. Drawing a curve first re-evaluates it if it is marked for that,
 * then draws its line parts, its points and the tangents of selected points. Items hold a
 * reference to their graph and call it while being destroyed, so the graph must outlive them.
 */
#include "qd_gui/curve_editors/gui_graph_items.h"

#include <GL/gl.h>

#include <algorithm>

#include "qd_gl/gl_utils.h"
#include "qd_gui/curve_editors/gui_graph_widget.h"

CORE_IMPLEMENT_CLASS(GuiGraphItem, EventObject)
CORE_IMPLEMENT_CLASS(GuiGraphPoint, GuiGraphItem)
CORE_IMPLEMENT_CLASS(GuiGraphTangent, GuiGraphPoint)
CORE_IMPLEMENT_CLASS(GuiGraphTimeline, GuiGraphItem)
CORE_IMPLEMENT_CLASS(GuiGraphCurve, GuiGraphItem)

namespace {
// Descriptors exist before the first object.
[[maybe_unused]] const bool s_registered = (GuiGraphItem::class_info(), GuiGraphPoint::class_info(),
                                            GuiGraphTangent::class_info(), GuiGraphTimeline::class_info(),
                                            GuiGraphCurve::class_info(), true);

void gl_color(const RUzuzVec3<unsigned char>& c) { glColor3ub(c.x, c.y, c.z); }
}  // namespace

// ---- GuiGraphItem ----------------------------------------------------------------------------------

GuiGraphItem::GuiGraphItem(GuiGraphWidget& graph, const RUzuzVec3<unsigned char>& normal,
                           const RUzuzVec3<unsigned char>& highlight)
    : m_graph(graph), m_normal_color(normal), m_highlight_color(highlight)
{
}

// The pick colour is not copied, so the copy does not take over the registration of the original
// and needs its own set_selectable call.
GuiGraphItem::GuiGraphItem(const GuiGraphItem& other)
    : EventObject(), m_graph(other.m_graph), m_normal_color(other.m_normal_color),
      m_highlight_color(other.m_highlight_color), m_select_color(other.m_select_color), m_states(other.m_states)
{
}

// Black means that no pick colour was assigned. The entry is removed only if it still points to
// this item, and the colour is then released for reuse, so the graph is not left with a pointer to
// a destroyed item.
GuiGraphItem::~GuiGraphItem()
{
    if (m_pick_color == RUzuzVec3<unsigned char>(0, 0, 0)) return;
    if (m_graph.get_select_item(m_pick_color) == this) m_graph.remove_select_item(m_pick_color);
    GuiGraphWidget::release_pick_color(m_pick_color);
}

// Selection takes precedence over highlighting, so a selected item under the mouse keeps its
// selection colour.
const RUzuzVec3<unsigned char>& GuiGraphItem::get_color() const
{
    if (get_is_selected()) return m_select_color;
    if (get_is_highlighted()) return m_highlight_color;
    return m_normal_color;
}

// Turning selection off removes the entry in the graph but keeps m_pick_color; the colour is
// released in the destructor. is_selectable therefore has to ask the graph as well as test for
// black.
void GuiGraphItem::set_selectable(bool selectable)
{
    if (selectable) {
        m_graph.add_select_item(*this, m_pick_color);
    } else if (m_pick_color != RUzuzVec3<unsigned char>(0, 0, 0) && m_graph.get_select_item(m_pick_color) == this) {
        m_graph.remove_select_item(m_pick_color);
    }
}

bool GuiGraphItem::is_selectable() const
{
    return m_pick_color != RUzuzVec3<unsigned char>(0, 0, 0) && m_graph.get_select_item(m_pick_color) != nullptr;
}

// Matches one state exactly. Several states combined into one number, or an unknown one, give an
// empty string.
CoreString GuiGraphItem::get_graph_item_state_name(const unsigned& state)
{
    switch (state) {
    case GRAPH_ITEM_STATE_SELECTED: return "GRAPH_ITEM_STATE_SELECTED";
    case GRAPH_ITEM_STATE_HIGHLIGHTED: return "GRAPH_ITEM_STATE_HIGHLIGHTED";
    case GRAPH_ITEM_STATE_DISABLED: return "GRAPH_ITEM_STATE_DISABLED";
    case GRAPH_ITEM_STATE_PRESELECTED: return "GRAPH_ITEM_STATE_PRESELECTED";
    case GRAPH_ITEM_STATE_MOVING: return "GRAPH_ITEM_STATE_MOVING";
    case GRAPH_ITEM_STATE_HIDDEN: return "GRAPH_ITEM_STATE_HIDDEN";
    default: return CoreString();
    }
}

// ---- GuiGraphPoint ---------------------------------------------------------------------------------

GuiGraphPoint::GuiGraphPoint(GuiGraphCurve& curve, const double& x, const double& y,
                             const RUzuzVec3<unsigned char>& normal, const RUzuzVec3<unsigned char>& highlight)
    : GuiGraphItem(curve.get_graph(), normal, highlight), m_position(x, y), m_curve(curve)
{
    set_select_color(get_graph().get_selectee_color());
    set_selectable(true);
}

GuiGraphPoint::~GuiGraphPoint() = default;

// Draws in the point's own coordinates by moving the origin to it; the push and pop keep that
// shift from reaching whatever is drawn next.
void GuiGraphPoint::draw_discs(const float& radius, const RUzuzVec3<unsigned char>& color) const
{
    glPushMatrix();
    glTranslated(m_position.x, m_position.y, 0);
    gl_color(color);
    GlUtils::draw_circle(radius, 1.0, 10, true);
    GlUtils::draw_circle(radius, 1.0, 10, false);
    glPopMatrix();
}

void GuiGraphPoint::draw(GuiDc&)
{
    draw_discs(m_draw_size, get_color());
    if (get_is_highlighted()) draw_highlight();
}

// Uses its own radius, so the area that reacts to the mouse can be larger than the visible disc.
void GuiGraphPoint::draw_select(GuiDc&) { draw_discs(m_pick_size, get_draw_select_color()); }

// Creates the tangent on the first call and only moves it afterwards, so its selection, its hidden
// state and its pick colour survive an update.
void GuiGraphPoint::update_tangent1(const double& x, const double& y)
{
    if (m_tangent1) m_tangent1->set_position(x, y);
    else m_tangent1 = std::make_unique<GuiGraphTangent>(*this, x, y, get_normal_color(), get_highlight_color());
}

void GuiGraphPoint::update_tangent2(const double& x, const double& y)
{
    if (m_tangent2) m_tangent2->set_position(x, y);
    else m_tangent2 = std::make_unique<GuiGraphTangent>(*this, x, y, get_normal_color(), get_highlight_color());
}

// Without a tangent this does nothing and is not remembered: one created later by update_tangent1
// does not start hidden because of an earlier call.
void GuiGraphPoint::hide_tangent1()
{
    if (m_tangent1) m_tangent1->hide();
}
void GuiGraphPoint::show_tangent1()
{
    if (m_tangent1) m_tangent1->show();
}
void GuiGraphPoint::hide_tangent2()
{
    if (m_tangent2) m_tangent2->hide();
}
void GuiGraphPoint::show_tangent2()
{
    if (m_tangent2) m_tangent2->show();
}

// ---- GuiGraphTangent -------------------------------------------------------------------------------

GuiGraphTangent::GuiGraphTangent(const GuiGraphPoint& point, const double& x, const double& y,
                                 const RUzuzVec3<unsigned char>&, const RUzuzVec3<unsigned char>& highlight)
    : GuiGraphPoint(point.get_curve(), x, y, RUzuzVec3<unsigned char>(255, 0, 255), highlight), m_point(point)
{
    // Smaller disc than usual. The base constructor has already made the tangent selectable, but
    // it is not in the curve's point list, so the curve reaches it through its point.
    set_point_draw_size(2.0f);
}

// ---- GuiGraphTimeline ------------------------------------------------------------------------------

GuiGraphTimeline::GuiGraphTimeline(GuiGraphWidget& graph, const RUzuzVec3<unsigned char>& normal,
                                   const RUzuzVec3<unsigned char>& highlight)
    : GuiGraphItem(graph, normal, highlight)
{
}

// A vertical line at m_x over the height of the graph. The constructor does not register the
// timeline, so it can be picked only after a call to set_selectable(true).
void GuiGraphTimeline::draw(GuiDc&)
{
    glLineWidth(2);
    gl_color(get_color());
    glBegin(GL_LINES);
    glVertex2i(m_x, 0);
    glVertex2i(m_x, m_height);
    glEnd();
}

void GuiGraphTimeline::draw_select(GuiDc&)
{
    // Wider than the 2 used in draw, which makes the thin line easier to hit.
    glLineWidth(5);
    gl_color(get_draw_select_color());
    glBegin(GL_LINES);
    glVertex2i(m_x, 0);
    glVertex2i(m_x, m_height);
    glEnd();
}

// ---- GuiGraphCurve ---------------------------------------------------------------------------------

GuiGraphCurve::GuiGraphCurve(GuiGraphWidget& graph, const RUzuzVec3<unsigned char>& normal,
                             const RUzuzVec3<unsigned char>&, const CoreString& text)
    : GuiGraphItem(graph, normal, normal), m_text(text)
{
    // The highlight colour passed in is ignored; it is derived from the normal colour instead.
    RUzuzVec3<unsigned char> highlight = normal;
    get_default_highlight_color(highlight);
    set_highlight_color(highlight);
    set_select_color(get_default_select_color());
    set_selectable(true);
}

// Points and parts are not copied. A curve deletes its points, so two curves sharing the same
// pointers would delete them twice.
GuiGraphCurve::GuiGraphCurve(const GuiGraphCurve& other) : GuiGraphItem(other) {}

GuiGraphCurve::~GuiGraphCurve() { clear(); }

// Brightens each channel in place by a quarter plus 150, capped at 255. A channel of 40 becomes
// 200, 0 becomes 150, and from 84 upwards the result is 255. The cap comes before the cast,
// because a larger value would not fit into an unsigned char.
void GuiGraphCurve::get_default_highlight_color(RUzuzVec3<unsigned char>& color)
{
    auto lift = [](unsigned char& c) {
        const float v = float(c) * 1.25f + 150.0f;
        c = v >= 255.0f ? 255 : static_cast<unsigned char>(static_cast<int>(v));
    };
    lift(color.x);
    lift(color.y);
    lift(color.z);
}

// The curve takes ownership and later calls delete, so the point must come from new and belong to
// one curve only. Points are not sorted here, while the search for the visible ones expects them
// in order of x.
void GuiGraphCurve::add_graph_point(GuiGraphPoint& point) { m_graph_points.add(&point); }

// Tells the graph that the point and its tangents are going away. It must run before the delete,
// while the graph can still look at them; the tangents are destroyed together with their point.
void GuiGraphCurve::forget_point(GuiGraphPoint& point)
{
    GuiGraphWidget& graph = get_graph();
    if (GuiGraphTangent* t = point.get_tangent1()) graph.on_remove_item(*t);
    if (GuiGraphTangent* t = point.get_tangent2()) graph.on_remove_item(*t);
    graph.on_remove_item(point);
}

// Walks the list from its start, so the cost grows with the index. An index past the end gives
// null.
GuiGraphPoint* GuiGraphCurve::get_graph_point(const unsigned& index) const
{
    if (index >= m_graph_points.get_count()) return nullptr;
    auto* node = m_graph_points.get_first();
    for (unsigned i = 0; i < index; ++i) node = node->get_next();
    return node->get_item();
}

// Deletes the point, so pointers to it become invalid and the indices of later points drop by one.
// An index past the end is ignored.
void GuiGraphCurve::remove_graph_point(const unsigned& index)
{
    if (index >= m_graph_points.get_count()) return;
    auto* node = m_graph_points.get_first();
    for (unsigned i = 0; i < index; ++i) node = node->get_next();
    GuiGraphPoint* point = node->get_item();
    forget_point(*point);
    m_graph_points.remove(node);
    delete point;
}

// Exchanges the pointers held by two nodes, not the nodes themselves, so pointers to the points
// stay valid while their indices change. Equal or out-of-range indices are ignored.
void GuiGraphCurve::swap_graph_points(const unsigned& i, const unsigned& j)
{
    const unsigned count = m_graph_points.get_count();
    if (i == j || i >= count || j >= count) return;
    auto* a = m_graph_points.get_first();
    for (unsigned k = 0; k < i; ++k) a = a->get_next();
    auto* b = m_graph_points.get_first();
    for (unsigned k = 0; k < j; ++k) b = b->get_next();
    std::swap(a->get_item(), b->get_item());
}

// Clearing first makes every part start empty; resizing alone could leave vertices of the previous
// evaluation in the parts that remain.
void GuiGraphCurve::set_point_parts_count(const unsigned& count)
{
    m_parts.clear();
    m_parts.set_count(count);
}

// The parts must have been allocated with set_point_parts_count, since a vertex for a part beyond
// that count is dropped.
void GuiGraphCurve::add_point(const unsigned& part, const RUzuzVec2<double>& p)
{
    if (part < m_parts.get_count()) m_parts[part].add(p);
}

void GuiGraphCurve::clear_points() { m_parts.clear(); }

const CoreVector<RUzuzVec2<double>>& GuiGraphCurve::get_points(const unsigned& part) const
{
    // A shared empty list, so that a reference can be returned for a part that does not exist.
    static const CoreVector<RUzuzVec2<double>> s_empty;
    return part < m_parts.get_count() ? m_parts[part] : s_empty;
}

void GuiGraphCurve::clear()
{
    clear_points();
    GuiGraphWidget& graph = get_graph();
    // Each point leaves the selection and the graph before it is deleted. The node is unlinked
    // first too, so the list does not hold a dead pointer at any step.
    while (!m_graph_points.is_empty()) {
        auto* node = m_graph_points.get_first();
        GuiGraphPoint* point = node->get_item();
        graph.remove_from_selection(point, true);
        forget_point(*point);
        m_graph_points.remove(node);
        delete point;
    }
}

void GuiGraphCurve::unselect_self()
{
    GuiGraphWidget& graph = get_graph();
    graph.remove_from_selection(this, true);
    for (auto* node = m_graph_points.get_last(); node; node = node->get_previous())
        graph.remove_from_selection(node->get_item(), true);
}

// Evaluates only when marked, so repeated draws of an unchanged curve reuse its parts. The mark is
// cleared after evaluate, and a redraw is then requested.
void GuiGraphCurve::update_content()
{
    if (!get_is_to_eval()) return;
    evaluate();
    set_is_to_eval(false);
    get_graph().redraw();
}

namespace {
// Margin in graph units that keeps points lying on a border from counting as inside.
constexpr double kEdge = 1e-8;
}

// Index of the first point strictly inside the width, or exactly on the right border; -1 if there
// is none. A point at x = 0 does not count: for x of -20, 0, 120 and 300 with a width of 300 the
// answer is 2.
int GuiGraphCurve::get_first_draw_point_index() const
{
    const double w = get_graph().get_width();
    int i = 0;
    for (GuiGraphPoint* p : m_graph_points) {
        const double x = p->get_x();
        if ((x > kEdge && x < w - kEdge) || x == w) return i;
        ++i;
    }
    return -1;
}

// Searches from the end. For an inside point it returns the next one if there is one, so the
// segment leaving on the right keeps its end point: with x of 50, 120 and 400 and a width of 300
// the result is 2, not 1. If the first point already lies beyond the right border the result is 0,
// otherwise -1 when nothing is visible.
int GuiGraphCurve::get_last_draw_point_index() const
{
    const double w = get_graph().get_width();
    const int count = int(m_graph_points.get_count());
    int i = count - 1;
    for (auto* node = m_graph_points.get_last(); node; node = node->get_previous(), --i) {
        const double x = node->get_item()->get_x();
        if (x == w) return i;
        if (x > kEdge && x < w - kEdge) return i == count - 1 ? i : i + 1;
    }
    if (count > 0 && m_graph_points.get_first()->get_item()->get_x() > w) return 0;
    return -1;
}

void GuiGraphCurve::draw(GuiDc& dc)
{
    // Must come first, because evaluation may replace the parts that are read below.
    update_content();
    GuiGraphWidget& graph = get_graph();
    gl_color(get_color());
    glLineWidth(GLfloat(m_line_width));
    glBegin(GL_LINE_STRIP);
    const int first = get_first_draw_point_index();
    const int i = first >= 0 ? first : get_last_draw_point_index();
    bool dashed = false;
    // Part k is the segment of point i + k.
    auto* node = m_graph_points.get_first();
    int index = 0;
    if (i > 0)
        for (; node && index < i; ++index) node = node->get_next();
    for (unsigned k = 0; k < m_parts.get_count(); ++k) {
        const int wanted = i + int(k);
        if (wanted >= 0) {
            // The wanted index grows by one per part, so a single step along the list keeps up and
            // no search from the start is needed.
            if (index < wanted && node) {
                node = node->get_next();
                ++index;
            }
        }
        GuiGraphPoint* point = (wanted >= 0 && node && index == wanted) ? node->get_item() : nullptr;
        const bool point_dashed = point && point->get_render_mode() == GuiGraphPoint::RENDER_MODE_DASHED;
        // OpenGL does not accept a stipple change between glBegin and glEnd, so the strip is
        // closed, the state switched and a new strip opened whenever the render mode changes.
        // Neighbouring parts of the same mode stay in one strip.
        if (point_dashed && !dashed) {
            glEnd();
            glEnable(GL_LINE_STIPPLE);
            glLineStipple(1, 0x0F0F);
            gl_color(graph.get_selectee_color());
            glBegin(GL_LINE_STRIP);
            dashed = true;
        } else if (!point_dashed && dashed) {
            glEnd();
            glDisable(GL_LINE_STIPPLE);
            glLineStipple(1, 0xFFFF);
            gl_color(get_color());
            glBegin(GL_LINE_STRIP);
            dashed = false;
        }
        for (const RUzuzVec2<double>& v : m_parts[k]) glVertex2d(v.x, v.y);
    }
    glEnd();
    // If the last part was dashed, stippling is still on and would spread to the lines drawn
    // afterwards.
    if (dashed) {
        glDisable(GL_LINE_STIPPLE);
        glLineStipple(1, 0xFFFF);
    }
    if (i >= 0) {
        int last = get_last_draw_point_index();
        if (last < 0) last = i;
        if (last >= i) {
            auto* start = m_graph_points.get_first();
            for (int k = 0; start && k < i; ++k) start = start->get_next();
            auto* n = start;
            for (int k = i; n && k <= last; ++k, n = n->get_next()) n->get_item()->draw(dc);
            // A second pass puts the tangents above all the points, and only selected points show
            // theirs. A hidden tangent is treated as absent.
            n = start;
            for (int k = i; n && k <= last; ++k, n = n->get_next()) {
                GuiGraphPoint* p = n->get_item();
                if (!p->get_is_selected()) continue;
                GuiGraphTangent* t1 = p->get_tangent1() && !p->get_tangent1()->get_is_hidden() ? p->get_tangent1() : nullptr;
                GuiGraphTangent* t2 = p->get_tangent2() && !p->get_tangent2()->get_is_hidden() ? p->get_tangent2() : nullptr;
                if (t1) t1->draw(dc);
                if (t2) t2->draw(dc);
                if (!t1 && !t2) continue;
                glLineWidth(GLfloat(0.75 * m_line_width));
                glColor3ub(255, 0, 255);
                // With both tangents the strip runs from one through the point to the other; with
                // one there are just two vertices, which form a single line.
                glBegin(t1 && t2 ? GL_LINE_STRIP : GL_LINES);
                if (t1) glVertex2d(t1->get_x(), t1->get_y());
                glVertex2d(p->get_x(), p->get_y());
                if (t2) glVertex2d(t2->get_x(), t2->get_y());
                glEnd();
            }
        }
    }
    if (get_is_highlighted()) draw_highlight();
}

// Paints the curve for picking from the parts of the last evaluation, as it does not call
// update_content itself.
void GuiGraphCurve::draw_select(GuiDc& dc)
{
    glLineWidth(GLfloat(m_pick_line_width));
    gl_color(get_draw_select_color());
    glBegin(GL_LINE_STRIP);
    for (unsigned k = 0; k < m_parts.get_count(); ++k)
        for (const RUzuzVec2<double>& v : m_parts[k]) glVertex2d(v.x, v.y);
    glEnd();
    // The points of a curve that is not selectable are left out, so they cannot be picked either.
    if (!is_selectable()) return;
    for (GuiGraphPoint* p : m_graph_points) p->draw_select(dc);
    // Points follow the line and tangents follow the points, so where they overlap the smaller
    // target is painted last. Only tangents that draw also shows, those of selected points and not
    // hidden, can be hit.
    for (GuiGraphPoint* p : m_graph_points) {
        if (!p->get_is_selected()) continue;
        if (GuiGraphTangent* t = p->get_tangent1(); t && !t->get_is_hidden()) t->draw_select(dc);
        if (GuiGraphTangent* t = p->get_tangent2(); t && !t->get_is_hidden()) t->draw_select(dc);
    }
}
