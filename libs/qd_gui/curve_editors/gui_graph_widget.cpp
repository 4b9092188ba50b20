/*
 * Draws a two-axis graph with OpenGL and turns mouse input into selection, moves, panning and
 * zooming. The offset and zoom pair (the graph value at the lower left and the extent shown)
 * drives the conversions between graph values and pixels, the grid and the saved settings. Events
 * record the mouse, act on the item last found under it and ask for a redraw. Most draws end with
 * a pick pass, which finds the item under the mouse for the next event to use. Changes to the view
 * set a dirty flag that makes the next draw re-evaluate the curves' pixel positions.
 */
#include "qd_gui/curve_editors/gui_graph_widget.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "qd_application/app_units.h"
#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_gl_widget_dc.h"
#include "qd_gui/curve_editors/gui_graph_items.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

CORE_IMPLEMENT_CLASS(GuiGraphWidget, GuiGlWidget)

namespace {
// Runs class_info() while the program loads, before a widget of this class has been made. The
// comma expression drops its result and stores true, and nothing reads the variable, hence
// maybe_unused.
[[maybe_unused]] const bool s_registered = (GuiGraphWidget::class_info(), true);

using Color = RUzuzVec3<unsigned char>;

// Puts the red byte highest, so (46, 2, 1) becomes 0x2E0201. add_select_item takes a reused colour
// apart with the same shifts, so the two layouts must change together.
uint32_t pack(const Color& c) { return uint32_t(c.x) << 16 | uint32_t(c.y) << 8 | uint32_t(c.z); }

// The pool of pick colours: the counter's next position and the colours
// of items gone. GUI thread only, like every graph widget.
struct PickColorPool {
    // Positions below next have been handed out at least once; those from next upwards are still
    // fresh. release_pick_color relies on this to tell colours of the pool from others.
    uint32_t next = 0;
    std::vector<uint32_t> free;
    bool warned = false;
};
PickColorPool& pool()
{
    // Made on first use and shared by the graph widgets, so a pick colour in use belongs to one
    // item across them all, not just within one graph.
    static PickColorPool s_pool;
    return s_pool;
}

// Pixels far outside the view are drawn at a far but finite column.
int to_pixel(const double& v)
{
    // The tests are written negated so that NaN fails the first one and gives the far negative
    // column. Converting NaN or a value beyond the int range directly would be undefined
    // behaviour. The limit of 2^30 also leaves room to add small pixel offsets without overflowing
    // an int.
    constexpr double kLimit = 1 << 30;
    if (!(v > -kLimit)) return -(1 << 30);
    if (!(v < kLimit)) return 1 << 30;
    return int(v);  // toward zero
}
// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. The half is added on the side of
// the sign because to_pixel then cuts toward zero.
int to_pixel_rounded(const double& v) { return to_pixel(v < 0 ? v - 0.5 : v + 0.5); }

void gl_color(const Color& c) { glColor3ub(c.x, c.y, c.z); }

// Keeps the current value unless the entry holds a finite number (and,
// for a zoom level, a positive one at most the cap).
void read_number(const ParserGroup& group, const char* name, double& value, const bool& zoom)
{
    // An entry written as an integer is accepted as well as a double. The zoom test matters
    // because the conversions divide by the zoom, so a zero, negative or non-finite level from a
    // settings file must not get in.
    const ParserEntry* entry = group.get_entry(name);
    if (!entry || entry->get_value_count() == 0) return;
    double v;
    if (entry->is_value_double(0)) v = entry->get_double(0);
    else if (entry->is_value_int(0)) v = entry->get_int(0);
    else return;
    if (!std::isfinite(v)) return;
    if (zoom && (v <= 0 || v > GuiGraphWidget::kMaxZoomLevel)) return;
    value = v;
}
}  // namespace

// ---- Construction ----------------------------------------------------------------------------------

GuiGraphWidget::GuiGraphWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiGlWidget(parent, x, y, w, h)
{
    set_focus_receiver(true);
    // The order counts here: the view area is computed from the view size, and the timeline takes
    // its colours from the members read_colors() fills. The timeline is made selectable only after
    // that, which enters it in this widget's pick registry.
    m_view_size = {w, h};
    compute_view_area();
    read_colors();
    m_grid_line_zero_color = get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_GRAPH_GRID_ZERO);
    m_timeline = std::make_unique<GuiGraphTimeline>(*this, m_current_frame_color, m_selectee_color);
    m_timeline->set_select_color(m_selectee_color);
    m_timeline->set_selectable(true);
    // The actions belong to the parent and carry this widget as their data. A handle is kept
    // rather than a plain reference so the destructor can find out whether the parent is still
    // there to remove them from.
    m_action_owner = GuiWidgetHandle(parent);
    m_remove_action =
        parent.register_action("Remove Items", &GuiGraphWidget::on_delete_items, "del", "Remove items", this, nullptr);
    m_fit_action = parent.register_action("Fit", &GuiGraphWidget::on_fit, "f", "Fit", this, nullptr);
    m_is_dirty = true;
    compute_cell_info();
}

GuiGraphWidget::~GuiGraphWidget()
{
    // The parent's actions would call into this widget; a parent destroyed
    // first took them along.
    if (GuiWidget* owner = m_action_owner.get()) {
        if (m_remove_action) owner->remove_action(m_remove_action, true);
        if (m_fit_action) owner->remove_action(m_fit_action, true);
    }
    // Curves and timeline go while the members they refer back to still exist. Left to the
    // members' own destruction, they could reach a registry or selection that has already gone.
    clear_curves();
    m_timeline.reset();  // while the registry it leaves still lives
    // The pick buffers went with the GL window's context, if it is gone;
    // otherwise they are deleted in it.
    if ((m_pick_frame_buffer || m_pick_render_buffer) && is_context_valid()) {
        make_current();
        delete_pick_buffers();
    }
}

void GuiGraphWidget::read_colors()
{
    auto role = [this](const GuiColorScheme::Role& r) { return get_color(GuiColorScheme::GROUP_NORMAL, r); };
    m_bg_color = role(GuiColorScheme::ROLE_GRAPH_BACKGROUND);
    m_visible_range_color = role(GuiColorScheme::ROLE_GRAPH_VISIBLE_RANGE);
    m_current_frame_color = role(GuiColorScheme::ROLE_GRAPH_CURRENT_FRAME);
    m_selectee_color = role(GuiColorScheme::ROLE_SELECTION);
    m_grid_line_color = role(GuiColorScheme::ROLE_GRAPH_GRID_LINE);
    m_grid_text_color = role(GuiColorScheme::ROLE_GRAPH_GRID_TEXT);
}

void GuiGraphWidget::update_color_scheme(const GuiColorScheme& scheme)
{
    // The timeline holds its own copies of the colours, so reading the scheme again into this
    // widget's members is not enough; the copies have to be set as well.
    GuiGlWidget::update_color_scheme(scheme);
    read_colors();
    m_timeline->set_normal_color(m_current_frame_color);
    m_timeline->set_highlight_color(m_selectee_color);
    m_timeline->set_select_color(m_selectee_color);
    redraw();
}

void GuiGraphWidget::on_delete_items(GuiWidget&, const GuiAction&, void* data)
{
    // The data pointer is the widget given as this when the action was registered; the destructor
    // removes the action so that the pointer cannot outlive the widget.
    auto* graph = static_cast<GuiGraphWidget*>(data);
    graph->manage_remove();
    graph->redraw();
}

void GuiGraphWidget::on_fit(GuiWidget&, const GuiAction&, void* data)
{
    auto* graph = static_cast<GuiGraphWidget*>(data);
    graph->fit_view(false);
    // Fitting changes the offset and zoom, and the curves keep positions in pixels, so they have
    // to be evaluated again before they are drawn.
    graph->set_is_dirty(true);
    graph->redraw();
}

// ---- Curves and the pick registry --------------------------------------------------------------------

void GuiGraphWidget::add_curve(GuiGraphCurve& curve) { m_curves.add(&curve); }

// Takes the curve out of the list, the hover pointers and the selection before deleting it, so
// nothing here still points at it while its destructor runs. A curve that is not in the list is
// left alone and not deleted. After a successful call the caller's reference is dangling.
void GuiGraphWidget::remove_curve(GuiGraphCurve& curve)
{
    if (!m_curves.remove(&curve)) return;
    if (m_object_under_mouse == &curve) m_object_under_mouse = nullptr;
    if (m_previous_object_under_mouse == &curve) m_previous_object_under_mouse = nullptr;
    m_selection.remove(&curve);
    delete &curve;
}

void GuiGraphWidget::clear_curves()
{
    while (!m_curves.is_empty()) remove_curve(*m_curves[m_curves.get_count() - 1]);
}

// Clears the plain pointers this widget keeps to an item about to go; it deletes nothing and sends
// no notification. If the item is the tangent being dragged, the null pointer tells move_items()
// to leave the tangent state on the next drag event.
void GuiGraphWidget::on_remove_item(GuiGraphItem& item)
{
    if (m_object_under_mouse == &item) m_object_under_mouse = nullptr;
    if (m_previous_object_under_mouse == &item) m_previous_object_under_mouse = nullptr;
    if (m_moving_tangent == &item) m_moving_tangent = nullptr;
    m_selection.remove(&item);
}

// The colour goes both in and out. Black means the item has none yet, so one is taken from the
// freed colours first and from the counter otherwise, and written back to the caller. An item that
// already has a colour is just entered again under it. When the pool is used up the colour stays
// black, the item is not entered, and the warning is logged once rather than for each item.
void GuiGraphWidget::add_select_item(GuiGraphItem& item, RUzuzVec3<unsigned char>& color)
{
    if (color == Color(0, 0, 0)) {
        PickColorPool& p = pool();
        if (!p.free.empty()) {
            const uint32_t c = p.free.back();
            p.free.pop_back();
            color = Color((c >> 16) & 255, (c >> 8) & 255, c & 255);
        } else if (p.next < kPickColorCount) {
            color = get_pick_color_at(p.next++);
        } else {
            if (!p.warned)
                CORE_LOG_WARNING("GuiGraphWidget::add_select_item: every pick colour is in use, new graph items "
                                 "cannot be picked.\n");
            p.warned = true;
            return;
        }
    }
    m_select_items.set(color, &item);
}

GuiGraphItem* GuiGraphWidget::get_select_item(const RUzuzVec3<unsigned char>& color) const
{
    GuiGraphItem* const* item = m_select_items.find(color);
    return item ? *item : nullptr;
}

void GuiGraphWidget::remove_select_item(const RUzuzVec3<unsigned char>& color) { m_select_items.remove(color); }

// Writes the index in base 255 with one added to each digit, so no component is ever 0 and no
// colour can match the black pick background. Index 300 gives 300 % 255 + 1 = 46, 300 / 255 % 255
// + 1 = 2 and 0 + 1 = 1, that is (46, 2, 1). Colours are distinct for the first 255 * 255 * 255
// indices.
RUzuzVec3<unsigned char> GuiGraphWidget::get_pick_color_at(const uint32_t& index)
{
    return Color(static_cast<unsigned char>(index % 255 + 1), static_cast<unsigned char>(index / 255 % 255 + 1),
                 static_cast<unsigned char>(index / (255 * 255) % 255 + 1));
}

// Undoes get_pick_color_at: (46, 2, 1) gives 45 + 255 * 1 + 65025 * 0 = 300. A colour with a zero
// component was never handed out, and one at or past the counter is not on loan from the pool, so
// both are dropped. A colour must be released once only, as the free list is not searched for
// duplicates and would hand it to two items.
void GuiGraphWidget::release_pick_color(const RUzuzVec3<unsigned char>& color)
{
    if (color.x == 0 || color.y == 0 || color.z == 0) return;
    const uint32_t index = uint32_t(color.x - 1) + 255u * uint32_t(color.y - 1) + 65025u * uint32_t(color.z - 1);
    PickColorPool& p = pool();
    if (index >= p.next) return;
    p.free.push_back(pack(color));
}

uint32_t GuiGraphWidget::get_pick_color_counter_for_test() { return pool().next; }

void GuiGraphWidget::set_pick_color_counter_for_test(const uint32_t& next, const bool& clear_free)
{
    PickColorPool& p = pool();
    p.next = next < kPickColorCount ? next : kPickColorCount;
    if (clear_free) p.free.clear();
    p.warned = false;
}

uint32_t GuiGraphWidget::get_free_pick_color_count_for_test() { return uint32_t(pool().free.size()); }

// ---- Selection ---------------------------------------------------------------------------------------

void GuiGraphWidget::add_to_selection(GuiGraphItem& item)
{
    // The selection holds items of one class: the first one in it decides, and an item of another
    // class is ignored without a word. The class names must be equal, so a tangent does not join
    // selected points although its class derives from theirs. Nothing is notified here; callers do
    // that after their last change.
    if (m_selection.contains(&item)) return;
    if (!m_selection.is_empty() && m_selection[0]->get_class_name() != item.get_class_name()) return;
    m_selection.add(&item);
    item.set_is_selected(true);
}

// Clears the item's flag and, unless silent, notifies even when the item was not in the selection.
// Null does nothing at all.
void GuiGraphWidget::remove_from_selection(GuiGraphItem* item, bool silent)
{
    if (!item) return;
    m_selection.remove(item);
    item->set_is_selected(false);
    if (!silent) selection_changed();
}

void GuiGraphWidget::clear_selection(bool notify)
{
    // The flags are cleared first because the set is the only record of which items carry them.
    for (GuiGraphItem* item : m_selection) item->set_is_selected(false);
    m_selection.remove_all();
    if (notify) selection_changed();
}

void GuiGraphWidget::set_selection(const CoreSet<GuiGraphItem*>& items, bool notify)
{
    // The old selection is emptied before items is read, so items must be a separate set and not
    // the selection itself. With notify on, listeners are called twice: once for the empty
    // selection and once for the new one. If items mixes classes, the first one reached decides
    // which class gets in.
    clear_selection(notify);
    for (GuiGraphItem* item : items)
        if (item) add_to_selection(*item);
    if (notify) selection_changed();
}

// The rectangle is in view pixels with y upwards, the same space as the points' positions. Its
// corners may come in either order, since a drag can go left or down: (100, 80, 40, 20) is read as
// x 40 to 100 and y 20 to 80. Points on the border do not count, so a rectangle without width or
// height finds nothing. A curve that is not selectable keeps its points out too.
void GuiGraphWidget::get_items_in_zone(const RUzuzVec4<int>& rect, CoreSet<GuiGraphItem*>& out) const
{
    const int x0 = std::min(rect.x, rect.z), x1 = std::max(rect.x, rect.z);
    const int y0 = std::min(rect.y, rect.w), y1 = std::max(rect.y, rect.w);
    for (GuiGraphCurve* curve : m_curves) {
        if (!curve->is_selectable()) continue;
        for (GuiGraphPoint* p : curve->get_graph_points())
            if (is_inside(to_pixel(p->get_x()), to_pixel(p->get_y()), x0, x1, y0, y1)) out.add(p);
    }
}

// With add false an item that is already selected is taken out, which makes the call a toggle;
// with add true it can only be put in. Listeners are told even if add_to_selection turned the item
// down.
void GuiGraphWidget::manage_select_item(bool add)
{
    GuiGraphItem* item = m_object_under_mouse;
    if (!item) return;
    if (!add && item->get_is_selected()) {
        m_selection.remove(item);
        item->set_is_selected(false);
    } else {
        add_to_selection(*item);
    }
    selection_changed();
}

// Handles each point in the rectangle as manage_select_item does the hovered one, but notifies
// once at the end. The rectangle is then reset and its state dropped, so the next drag starts from
// a new corner.
void GuiGraphWidget::manage_rectangle_selection(bool add)
{
    CoreSet<GuiGraphItem*> items;
    get_items_in_zone(m_selection_rect, items);
    for (GuiGraphItem* item : items) {
        if (!add && item->get_is_selected()) {
            m_selection.remove(item);
            item->set_is_selected(false);
        } else {
            add_to_selection(*item);
        }
    }
    selection_changed();
    m_selection_rect = {0, 0, 0, 0};
    desactivate_state(GRAPH_STATE_MULTISELECTION_SQUARE);
}

// ---- View and conversions ------------------------------------------------------------------------------

double GuiGraphWidget::compute_graph_x_from_mouse(const int& mx) const
{
    // The zoom is the extent shown over the whole width, not a magnification, so a larger value
    // shows more. With width 400, offset 5 and zoom 10, mouse x 100 gives 100 / 400 * 10 + 5 =
    // 7.5, and compute_pos_x_px(7.5) leads back to 100.
    return double(mx) / double(get_width()) * m_zoom.x + m_offset.x;
}

double GuiGraphWidget::compute_graph_y_from_mouse(const int& my) const
{
    // Mouse y counts down from the top while graph values grow upwards, hence height - my.
    // compute_pos_y_px does not flip back: it gives view pixels counted from the bottom.
    return double(get_height() - my) / double(get_height()) * m_zoom.y + m_offset.y;
}

int GuiGraphWidget::compute_pos_x_px(const double& gx) const
{
    return to_pixel((gx - m_offset.x) / m_zoom.x * double(get_width()));
}

int GuiGraphWidget::compute_pos_y_px(const double& gy) const
{
    return to_pixel((gy - m_offset.y) / m_zoom.y * double(get_height()));
}

// The graph distance that one pixel column covers: zoom 10 over 400 pixels is 0.025.
double GuiGraphWidget::get_pixel_width() const { return m_zoom.x / double(get_width()); }

bool GuiGraphWidget::is_inside(int x, int y, int x0, int x1, int y0, int y1)
{
    return x0 < x && x < x1 && y0 < y && y < y1;
}

void GuiGraphWidget::compute_view_area()
{
    // Ordered left, right, bottom, top, which is the order draw() passes on to gluOrtho2D.
    m_view_area = {m_view_origin.x, m_view_origin.x + m_view_size.x, m_view_origin.y, m_view_origin.y + m_view_size.y};
}

// Doubles or halves step until a cell is at least limits.x and less than limits.y pixels wide,
// starting from the current step so the grid changes only when it has to. For 400 pixels, zoom 10
// and limits 50 and 100, step 1 gives 10 cells of 40 pixels, too narrow, so step becomes 2 with 5
// cells of 80. Step 5 gives 2 cells of 200, too wide, and is halved to 2.5 and then 1.25, with 8
// cells of 50.
void GuiGraphWidget::compute_cell_size(double& step, double& cell_px, const RUzuzVec2<int>& limits, const double& zoom,
                                       const int& size_px)
{
    const double kMinStep = double(0.001f);
    const int smallest = limits.x, largest = limits.y;
    if (step < kMinStep) step = kMinStep;
    double n = std::ceil(zoom / step);
    if (double(size_px) < double(largest) * n) {
        if (double(size_px) < double(smallest) * n) {
            while (double(size_px) < double(smallest) * n) {
                step *= 2;
                n = std::ceil(zoom / step);
            }
        }
        if (n == 0) n = 1;
    } else {
        while (double(size_px) >= double(largest) * n) {
            // Ends the halving for very small extents: without the floor the step would go on
            // shrinking for a view that holds only a fraction of a cell.
            if (step < kMinStep) {
                step = kMinStep;
                n = std::ceil(zoom / kMinStep);
                break;
            }
            step /= 2;
            n = std::ceil(zoom / step);
            // No cells at all comes from a zero extent. More halving would not change that, so the
            // whole view counts as one cell.
            if (n == 0) {
                cell_px = size_px;
                return;
            }
        }
        if (n == 0) n = 1;
    }
    cell_px = std::floor(double(size_px) / n);
}

void GuiGraphWidget::compute_cell_info()
{
    const int w = get_width(), h = get_height();
    // In a very small view the former cells are kept. Once a single cell is narrower than the
    // lower limit, no further doubling of the step can make it wider.
    if (w <= 50 || h <= 50) return;
    compute_cell_size(m_cell_step.x, m_cell_px.x, m_cell_limits_x, m_zoom.x, w);
    compute_cell_size(m_cell_step.y, m_cell_px.y, m_cell_limits_y, m_zoom.y, h);
    compute_first_cell_location();
}

void GuiGraphWidget::update_cell_info()
{
    // Unlike compute_cell_info(), this shifts the first grid line from where it was instead of
    // placing it anew, so the lines do not jump while a zoom drag is under way.
    compute_cell_size(m_cell_step.x, m_cell_px.x, m_cell_limits_x, m_zoom.x, get_width());
    compute_cell_size(m_cell_step.y, m_cell_px.y, m_cell_limits_y, m_zoom.y, get_height());
    update_first_cell_location();
}

double GuiGraphWidget::get_first_cell_value(const double& offset, const double& step)
{
    // floor(offset) + k * step for the smallest k that reaches offset,
    // computed rather than stepped (far from the origin a step is lost in
    // the rounding of v + step).
    const double base = std::floor(offset);
    // With offset 2.3 and step 0.5 the base is 2, k is ceil(0.3 / 0.5) = 1 and the first line lies
    // at 2.5. A step of zero or less, or an offset that is not finite, gives the base itself and
    // avoids the division.
    if (!(step > 0) || !std::isfinite(base)) return base;
    double k = std::ceil((offset - base) / step);
    double v = base + k * step;
    // Rounding in the division or the product can leave v just below offset; one more step brings
    // it into the view.
    if (v < offset) v = base + (k + 1) * step;
    return v;
}

void GuiGraphWidget::compute_first_cell_location()
{
    m_first_cell = {get_first_cell_value(m_offset.x, m_cell_step.x), get_first_cell_value(m_offset.y, m_cell_step.y)};
}

// Moves the first line by whole steps, at most one per call, so the lines stay on the same graph
// values while the view pans. Working it out afresh would start from floor(offset) and could shift
// the whole grid. A first line between offset and offset + step stays put.
void GuiGraphWidget::update_first_cell_location()
{
    auto adjust = [](double& first, const double& offset, const double& step) {
        if (first < offset) first += step;
        else if (first > offset + step) first -= step;
    };
    adjust(m_first_cell.x, m_offset.x, m_cell_step.x);
    adjust(m_first_cell.y, m_offset.y, m_cell_step.y);
}

unsigned GuiGraphWidget::get_grid_line_limit(const double& zoom, const double& step, const int& size_px)
{
    // The cells across the view and one more each side; never more lines
    // than pixel columns, whatever the step.
    const double n = step > 0 ? std::ceil(zoom / step) : 0;
    const double pixels = double(size_px > 0 ? size_px : 0);
    const double lines = std::isfinite(n) ? std::min(n, pixels) : pixels;
    return unsigned(lines) + 2;
}

// Call this once per event. A second call with the same position would make the previous
// coordinates equal to the current ones, and a pan or drag zoom, which use the difference, would
// not move.
void GuiGraphWidget::set_mouse_coords(const int& x, const int& y)
{
    m_previous_mouse_x = m_mouse_x;
    m_previous_mouse_y = m_mouse_y;
    m_mouse_x = x;
    m_mouse_y = y;
}

CoreString GuiGraphWidget::get_graph_state_name(const GraphState& state)
{
    // Matches exactly one state; several states active together give the empty string.
    switch (unsigned(state)) {
    case GRAPH_STATE_ITEM_MOVE: return "GRAPH_STATE_ITEM_MOVE";
    case GRAPH_STATE_GRAPH_PAN: return "GRAPH_STATE_GRAPH_PAN";
    case GRAPH_STATE_MULTISELECTION_SQUARE: return "GRAPH_STATE_MULTISELECTION_SQUARE";
    case GRAPH_STATE_TANGENT_MOVE: return "GRAPH_STATE_TANGENT_MOVE";
    default: return CoreString();
    }
}

// ---- Text -----------------------------------------------------------------------------------------------

CoreString GuiGraphWidget::double_to_string(const double& v, int)
{
    char text[64];
    // Rounds to two decimals with halves going up, so 0.125 gives 0.13 and -0.125 gives -0.12. %g
    // drops trailing zeros and keeps six significant digits, so large values come out in exponent
    // form.
    std::snprintf(text, sizeof text, "%g", std::floor(v * 100 + 0.5) / 100);
    return CoreString(text);
}

void GuiGraphWidget::get_value_with_unit(double v, CoreString& out) const
{
    const AppUnits& units = get_application().get_units();
    const CoreString& system = units.get_current_unit_system(m_unit_values);
    const CoreString base = units.get_current_unit_base(m_unit_values, system);
    const float fps = float(get_application().get_factory().get_time().get_fps());
    out = RUzuzUnits::get_value_with_unit_from_value(
        units.get_unit_types(), v, fps, m_unit_values, system, base,
        m_type_values == OfAttr::TYPE_LONG ? RUzuzUnits::FORMAT_INTEGER : RUzuzUnits::FORMAT_FLOAT, 3);
}

// ---- Settings -------------------------------------------------------------------------------------------

void GuiGraphWidget::save_settings(ParserGroup& group)
{
    GuiGlWidget::save_settings(group);
    ParserGroup* settings = group.add_group("GuiGraphWidget");
    if (!settings) return;
    const std::pair<const char*, double> values[] = {{"graph_offset_x", m_offset.x},
                                                     {"graph_offset_y", m_offset.y},
                                                     {"zoom_level_x", m_zoom.x},
                                                     {"zoom_level_y", m_zoom.y}};
    for (const auto& [name, value] : values)
        if (ParserEntry* entry = settings->add_entry(name, 0, 0)) entry->add_double(value);
}

void GuiGraphWidget::load_settings(const ParserGroup& group)
{
    GuiGlWidget::load_settings(group);
    ParserEntry* entry = group.get_entry("GuiGraphWidget");
    // Settings without this group leave the view as it was. Each value is also checked by itself,
    // so one bad entry does not discard the others.
    if (!entry || !entry->is_group() || entry->get_value_count() == 0) return;
    const ParserGroup* settings = entry->get_group(0);
    if (!settings) return;
    read_number(*settings, "graph_offset_x", m_offset.x, false);
    read_number(*settings, "graph_offset_y", m_offset.y, false);
    read_number(*settings, "zoom_level_x", m_zoom.x, true);
    read_number(*settings, "zoom_level_y", m_zoom.y, true);
    // The grid's steps and first lines are derived from the offset and zoom just read.
    compute_cell_info();
}

// ---- Drawing -------------------------------------------------------------------------------------------

void GuiGraphWidget::draw(GuiDc& dc)
{
    // Marking the curves comes before update_content(), so that they are evaluated for the current
    // view. The flag is cleared afterwards, and later draws reuse the pixel positions until
    // something sets it again.
    if (m_is_dirty) {
        for (GuiGraphCurve* curve : m_curves) curve->set_is_to_eval(true);
        update_content();
        m_is_dirty = false;
    }
    glClearColor(m_bg_color.x / 255.0f, m_bg_color.y / 255.0f, m_bg_color.z / 255.0f, 0.0f);
    if (get_width() < 1 || get_height() < 1) return;
    set_gl_widget_viewport();
    glDisable(GL_LIGHTING);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The orthographic projection sits in the modelview matrix, with the projection matrix left as
    // identity. Items draw in view pixels under it, and the pick pass relies on it too, as
    // pick_objects() sets no matrices of its own.
    gluOrtho2D(m_view_area.x, m_view_area.y, m_view_area.z, m_view_area.w);

    gl_color(m_bg_color);
    glBegin(GL_QUADS);
    glVertex2i(m_view_area.x, m_view_area.z);
    glVertex2i(m_view_area.y, m_view_area.z);
    glVertex2i(m_view_area.y, m_view_area.w);
    glVertex2i(m_view_area.x, m_view_area.w);
    glEnd();

    // Painted from back to front: the range under the grid, the grid under the curves, and the
    // selection rectangle over them all.
    draw_highlighted_range(dc);
    draw_grid(dc);
    for (GuiGraphCurve* curve : m_curves) curve->draw(dc);

    if (get_is_state_multiselection_square()) {
        const Color& c = get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_SELECTION);
        const RUzuzVec4<int>& r = m_selection_rect;
        // An alpha of 25 out of 255 lets the curves show through the fill. The outline is drawn
        // with the same colour, since none is set in between.
        glColor4ub(c.x, c.y, c.z, 25);
        glBegin(GL_QUADS);
        glVertex2i(r.x, r.y);
        glVertex2i(r.z, r.y);
        glVertex2i(r.z, r.w);
        glVertex2i(r.x, r.w);
        glEnd();
        glBegin(GL_LINE_LOOP);
        glVertex2i(r.x, r.y);
        glVertex2i(r.z, r.y);
        glVertex2i(r.z, r.w);
        glVertex2i(r.x, r.w);
        glEnd();
    }
    // Picking on each draw keeps the hovered item right when the graph changes under a still
    // mouse. During an item move or a pan it is skipped, so the hovered item stays what it was
    // when the drag began.
    if (!get_is_state_item_move() && !get_is_state_graph_pan()) pick_objects(dc, m_mouse_x, m_mouse_y);
}

void GuiGraphWidget::draw_highlighted_range(GuiDc&)
{
    // The range is clipped to the view before it is turned into pixels. With offset 0, zoom 10 and
    // width 400, a range from 2 to 15 is cut to 2 to 10 and drawn from column 80 to 400. A range
    // wholly outside draws nothing.
    const double left = m_offset.x, right = m_offset.x + m_zoom.x;
    if (m_highlighted_range.y < left || m_highlighted_range.x > right) return;
    const double w = get_width();
    const int x0 = to_pixel_rounded((std::max(m_highlighted_range.x, left) - m_offset.x) / m_zoom.x * w);
    const int x1 = to_pixel_rounded((std::min(m_highlighted_range.y, right) - m_offset.x) / m_zoom.x * w);
    const int h = get_height();
    gl_color(m_visible_range_color);
    glBegin(GL_QUADS);
    glVertex2i(x0, h);
    glVertex2i(x1, h);
    glVertex2i(x1, 0);
    glVertex2i(x0, 0);
    glEnd();
}

void GuiGraphWidget::draw_grid(GuiDc& dc)
{
    // The cast is unchecked, so dc has to be a GuiGlWidgetDc.
    auto& gl_dc = static_cast<GuiGlWidgetDc&>(dc);
    glDisable(GL_LINE_SMOOTH);
    glLineWidth(0.1f);
    const int w = get_width(), h = get_height();
    const int ox = m_view_origin.x, oy = m_view_origin.y;
    const AppUnits& units = get_application().get_units();
    auto time_label = [&](const double& v) { return units.get_value_with_unit_from_value(v, "time", 3); };
    auto draw_label = [&](const CoreString& text, const int& x, const int& y) {
        glPushMatrix();
        glTranslated(x, y, 0);
        gl_color(m_grid_text_color);
        gl_dc.draw_text(text, 0, TEXT_ELLIPSIS_RIGHT, JUSTIFY_LEFT, 0, 1.0f, false);
        glPopMatrix();
    };

    // Every k-th vertical line is labelled, k from the width of a label.
    const double step_x = m_cell_step.x;
    // The width of the first line's label, plus 10 pixels of space, stands for all the labels. If
    // that makes 60 pixels and the cells are 25 wide, k is floor(2.4) + 1 = 3 and every third line
    // gets a label.
    const double label_w = get_text_width(time_label(m_first_cell.x)) + 10;
    const double cell_w = step_x / m_zoom.x * w;
    const double k = cell_w > 0 && std::isfinite(label_w / cell_w) ? std::floor(label_w / cell_w) + 1 : 1;
    const double label_step = k * step_x;
    double s = 0;
    if (label_step > 0 && std::isfinite(label_step)) {
        if (m_offset.x > 0 && m_first_cell.x > 0) s = std::ceil(m_first_cell.x / label_step) * label_step;
        else if (m_offset.x < 0 && m_first_cell.x < 0) s = std::floor(m_first_cell.x / label_step) * label_step;
        if (s <= m_offset.x) s += label_step;
    }

    const double right = m_offset.x + m_zoom.x;
    const unsigned limit_x = get_grid_line_limit(m_zoom.x, step_x, w);
    unsigned lines_x = 0;
    for (unsigned i = 0; i < limit_x; ++i) {
        // Multiplying by i instead of adding step each time keeps rounding errors from building up
        // over the lines. The negated test below also ends the loop if v is NaN.
        const double v = m_first_cell.x + double(i) * step_x;
        if (!(v < right)) break;
        const int px = compute_pos_x_px(v);
        gl_color(m_grid_line_color);
        glBegin(GL_LINES);
        glVertex2i(px, oy);
        glVertex2i(px, oy + h);
        glEnd();
        ++lines_x;
        // Compared with >= because a line need not fall exactly on s. The label shows the line's
        // own value, so it is right either way.
        if (v >= s) {
            draw_label(time_label(v), px + 1, oy);
            s += label_step;
        }
    }

    const double top = m_offset.y + m_zoom.y;
    const unsigned limit_y = get_grid_line_limit(m_zoom.y, m_cell_step.y, h);
    const int text_h = get_font().get_height();
    unsigned lines_y = 0;
    for (unsigned i = 0; i < limit_y; ++i) {
        const double v = m_first_cell.y + double(i) * m_cell_step.y;
        if (!(v < top)) break;
        const int py = compute_pos_y_px(v);
        gl_color(m_grid_line_color);
        glBegin(GL_LINES);
        glVertex2i(ox, py);
        glVertex2i(ox + w, py);
        glEnd();
        ++lines_y;
        // Lines within a text height of the bottom get no label, as it would run into the row of
        // labels for the vertical lines.
        if (py > text_h) {
            CoreString label;
            get_value_with_unit(v, label);
            draw_label(label, ox, py);
        }
    }
    m_last_grid_lines = {lines_x, lines_y};

    // Drawn after the ordinary lines so that its colour wins where they coincide. When zero is far
    // outside the view, to_pixel() holds it at a finite row and it is clipped away.
    const int p0 = compute_pos_y_px(0.0);
    gl_color(m_grid_line_zero_color);
    glBegin(GL_LINES);
    glVertex2i(ox, p0);
    glVertex2i(ox + w, p0);
    glEnd();

    draw_highlighted_x_value(dc);
    glEnable(GL_LINE_SMOOTH);
}

void GuiGraphWidget::draw_highlighted_x_value(GuiDc& dc)
{
    // The timeline's pixel position is worked out from the graph value at each draw, so pans,
    // zooms and resizes need not update it. Both edges of the view count as visible.
    if (m_offset.x <= m_highlighted_x && m_highlighted_x <= m_offset.x + m_zoom.x) {
        m_timeline->set_x(to_pixel_rounded((m_highlighted_x - m_offset.x) / m_zoom.x * get_width()));
        m_timeline->set_height(m_view_size.y);
        m_timeline->draw(dc);
    }
}

// The pick frame buffer has a colour attachment but no depth, so the item drawn last at a pixel is
// the one found. Curves therefore win over the timeline where they cross.
void GuiGraphWidget::draw_select(GuiDc& dc)
{
    m_timeline->draw_select(dc);
    for (GuiGraphCurve* curve : m_curves) curve->draw_select(dc);
}

// The widget's context must be current, since buffer names mean something only in the context that
// made them. Zeroing the names makes the next pick create new buffers.
void GuiGraphWidget::delete_pick_buffers()
{
    if (m_pick_frame_buffer && glDeleteFramebuffers) glDeleteFramebuffers(1, &m_pick_frame_buffer);
    if (m_pick_render_buffer && glDeleteRenderbuffers) glDeleteRenderbuffers(1, &m_pick_render_buffer);
    m_pick_frame_buffer = 0;
    m_pick_render_buffer = 0;
}

void GuiGraphWidget::pick_objects(GuiDc& dc, int x, int y)
{
    // GLEW leaves these function pointers null when the driver does not offer them. The graph
    // still draws then, but the hovered item no longer changes.
    if (!glGenRenderbuffers || !glGenFramebuffers) {
        CORE_LOG_INFO("glGenRenderbuffers failed, picking aborted \n");
        return;
    }
    const int w = get_width(), h = get_height();
    // Buffers of another size (the widget was resized) go first.
    if (m_pick_buffers_stale) delete_pick_buffers();
    m_pick_buffers_stale = false;
    // The name is also checked with GL, because a name kept from a context that has gone is no
    // longer a buffer here. Storage takes the widget's size at this moment, which is why a resize
    // marks the buffers stale. Eight bits per channel let a pick colour be read back exactly as it
    // was drawn.
    if (!m_pick_render_buffer || !glIsRenderbuffer(m_pick_render_buffer)) {
        m_pick_render_buffer = 0;
        glGenRenderbuffers(1, &m_pick_render_buffer);
        if (!m_pick_render_buffer) {
            CORE_LOG_INFO("glGenRenderbuffers failed, picking aborted \n");
            return;
        }
        glBindRenderbuffer(GL_RENDERBUFFER, m_pick_render_buffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGB8, w, h);
    }
    if (!m_pick_frame_buffer || !glIsFramebuffer(m_pick_frame_buffer)) {
        m_pick_frame_buffer = 0;
        glGenFramebuffers(1, &m_pick_frame_buffer);
        if (!m_pick_frame_buffer) {
            CORE_LOG_INFO("glGenFrameBuffers failed, picking aborted \n");
            return;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, m_pick_frame_buffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_pick_render_buffer);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_pick_frame_buffer);
    // The buffer's own viewport: the view's pixels, whatever the window shows.
    // The drawn viewport (the widget less its border) in the widget's pixels,
    // so the picture picked is the picture seen.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int b = int(get_widget_border_size());
    glViewport(b, b, w - 2 * b, h - 2 * b);
    // Anything that blends, shades or smooths would write mixed colours, and a mixed colour finds
    // no item or, worse, a different one.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POLYGON_SMOOTH);
    glDisable(GL_BLEND);
    glDisable(GL_DITHER);
    glDisable(GL_MULTISAMPLE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_select(dc);
    unsigned char pixel[3] = {0, 0, 0};
    // The pixel stays black, which means no item, when the mouse is outside the widget. GL counts
    // rows from the bottom, so with height 200 a mouse y of 50 reads row 150.
    if (x >= 0 && x < w && h - y >= 0 && h - y < h) {
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, h - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel);
    }
    // Testing one component is enough to tell the background, since pool colours have no zero
    // component.
    GuiGraphItem* item = pixel[0] != 0 ? get_select_item(Color(pixel[0], pixel[1], pixel[2])) : nullptr;
    if (item != m_object_under_mouse) {
        // The previous item changes only when the hovered one does, so manage_highlight() can
        // still find the item whose highlight it must remove, however many draws came in between.
        m_previous_object_under_mouse = m_object_under_mouse;
        m_object_under_mouse = item;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // Dithering is on by default in OpenGL and draw() does not set it, so it is switched back
    // here, while draw() enables line smoothing and blending itself each time.
    glEnable(GL_DITHER);
    glClearColor(m_bg_color.x / 255.0f, m_bg_color.y / 255.0f, m_bg_color.z / 255.0f, 0.0f);
}

void GuiGraphWidget::debug_draw(GuiDc& dc)
{
    auto& gl_dc = static_cast<GuiGlWidgetDc&>(dc);
    const int h = get_height();
    char line[128];
    // The mouse y is shown counted from the bottom, like the graph's own pixels.
    std::snprintf(line, sizeof line, "MouseCoords: %d, %d", m_mouse_x, h - m_mouse_y);
    gl_dc.draw_text(CoreString(line), 10, h - 40, 255, 255, 255);
    std::snprintf(line, sizeof line, "Nb Curves: %u", m_curves.get_count());
    gl_dc.draw_text(CoreString(line), 10, h - 60, 255, 255, 255);
    std::snprintf(line, sizeof line, "Width, Height: %d,%d", get_width(), h);
    gl_dc.draw_text(CoreString(line), 10, h - 80, 255, 255, 255);
}

// ---- Hover, moves, zoom ---------------------------------------------------------------------------------

void GuiGraphWidget::manage_highlight()
{
    // Works on what the last draw picked, so a highlight follows the mouse one draw later. Running
    // again with the same pair of items changes nothing.
    if (m_object_under_mouse == m_previous_object_under_mouse) return;
    if (m_object_under_mouse) m_object_under_mouse->set_is_highlighted(true);
    if (m_previous_object_under_mouse) m_previous_object_under_mouse->set_is_highlighted(false);
    // While a drag is under way the cursor belongs to that drag and must not follow what lies
    // beneath.
    if (get_is_state_idle())
        set_mouse_cursor(m_object_under_mouse == m_timeline.get() ? Gui::MOUSE_CURSOR_WE : Gui::MOUSE_CURSOR_DEFAULT);
}

void GuiGraphWidget::manage_move_time()
{
    // Drag events call this again and again; only the first one enters the state and sets the
    // cursor and the selected flag. end_move_time() undoes all three.
    if (get_is_state_timeline_move()) return;
    set_mouse_cursor(Gui::MOUSE_CURSOR_WE);
    activate_state(GRAPH_STATE_TIMELINE_MOVE);
    m_timeline->set_is_selected(true);
}

void GuiGraphWidget::end_move_time()
{
    desactivate_state(GRAPH_STATE_TIMELINE_MOVE);
    set_mouse_cursor(Gui::MOUSE_CURSOR_DEFAULT);
    m_timeline->set_is_selected(false);
}

void GuiGraphWidget::move_items()
{
    // A move already under way is continued before the hovered item is looked at, because a fast
    // mouse can leave the item it is dragging.
    if (get_is_state_item_move()) {
        manage_move_points(m_selection);
        return;
    }
    if (get_is_state_tangent_move()) {
        if (m_moving_tangent) manage_move_tangent(*m_moving_tangent);
        else desactivate_state(GRAPH_STATE_TANGENT_MOVE);
        return;
    }
    if (!get_is_state_timeline_move()) {
        GuiGraphItem* item = m_object_under_mouse;
        if (!item) return;
        // Tangents derive from points, so they must be tested first; the other way round a tangent
        // would be moved as a point.
        if (item->is_kindof(GuiGraphTangent::class_info())) {
            auto& tangent = static_cast<GuiGraphTangent&>(*item);
            if (!get_can_move_tangent(tangent)) return;
            m_moving_tangent = &tangent;
            manage_move_tangent(tangent);
            return;
        }
        if (item->is_kindof(GuiGraphPoint::class_info())) {
            // Dragging a point that is not selected makes it the whole selection first, while
            // dragging a selected one moves all the selected points together. Listeners are told
            // of the emptied selection and then of the new one.
            if (!item->get_is_selected()) {
                for (GuiGraphItem* selected : m_selection) selected->set_is_selected(false);
                m_selection.remove_all();
                selection_changed();
                add_to_selection(*item);
                selection_changed();
            }
            manage_move_points(m_selection);
            return;
        }
        // What is left is a curve or the timeline, and only the timeline can be dragged from here.
        if (item != m_timeline.get()) return;
    }
    manage_move_time();
}

void GuiGraphWidget::manage_pan(const int& dx, const int& dy)
{
    // The offset moves against the mouse so the content follows it: zoom 10 over 400 pixels and dx
    // 40 lower the offset by 1. dy is positive upwards, so the caller passes the mouse difference
    // reversed.
    m_offset.x -= std::fabs(m_zoom.x) * dx / get_width();
    m_offset.y -= std::fabs(m_zoom.y) * dy / get_height();
    update_first_cell_location();
}

void GuiGraphWidget::update_selection_rectangle()
{
    // Flipped to y upwards to match the points' pixel positions. The first call fixes the corner
    // where the drag began; later ones move only the opposite corner.
    const int x = m_mouse_x, y = get_height() - m_mouse_y;
    if (!get_is_state_multiselection_square()) {
        activate_state(GRAPH_STATE_MULTISELECTION_SQUARE);
        m_selection_rect.x = x;
        m_selection_rect.y = y;
    }
    m_selection_rect.z = x;
    m_selection_rect.w = y;
}

namespace {
// One axis of a zoom by factor (in) or 1 / factor (out); an extent at or
// below the floor is not zoomed in further, none grows past the cap, and
// the view's centre stays.
void zoom_axis(double& zoom, double& offset, const bool& out, const double& factor)
{
    // Zooming out from 10 by 1.5 with offset 0 gives 15 and moves the offset to -2.5, so the
    // centre stays at 5. The floor is tested before dividing, so one last step may end below it,
    // as 0.12 does at 0.08. The offset is moved by the capped change, so the view does not drift
    // once the cap is reached.
    double z = zoom;
    if (zoom > double(0.1f)) z = out ? zoom * factor : zoom / factor;
    else if (out) z = zoom * factor;
    if (z > GuiGraphWidget::kMaxZoomLevel) z = GuiGraphWidget::kMaxZoomLevel;
    if (z == zoom) return;
    offset -= (z - zoom) / 2;
    zoom = z;
}
}  // namespace

void GuiGraphWidget::wheel_zoom()
{
    const bool out = Gui::get_mouse_dy() > 0;
    zoom_axis(m_zoom.x, m_offset.x, out, 1.5);
    zoom_axis(m_zoom.y, m_offset.y, out, 1.5);
    compute_cell_info();
    redraw();
    m_is_dirty = true;
}

void GuiGraphWidget::drag_zoom()
{
    // Moving up or left zooms out, down or right zooms in. Twenty pixels give a factor of 1.2, and
    // no movement gives 1, which zoom_axis() treats as no change. Shift keeps the vertical extent.
    const int d = (m_previous_mouse_y - m_mouse_y) + (m_previous_mouse_x - m_mouse_x);
    const float factor = float(std::abs(d)) * 0.01f + 1.0f;
    zoom_axis(m_zoom.x, m_offset.x, d > 0, factor);
    if (!Gui::is_modifier_shift()) zoom_axis(m_zoom.y, m_offset.y, d > 0, factor);
    update_cell_info();
}

void GuiGraphWidget::set_mouse_from_event()
{
    set_mouse_coords(Gui::get_relative_mouse_x(this), Gui::get_relative_mouse_y(this));
}

// ---- Events ----------------------------------------------------------------------------------------------

int GuiGraphWidget::process_event(const CoreString& event)
{
    using namespace GuiEvents;
    // Returns 1 for events dealt with here and passes the others to GuiWidget. The mouse position
    // is stored before anything uses it, and only once per event, so the difference to the
    // previous position is that of one movement.
    const bool is_move = event == s_mouse_move, is_drag = event == s_mouse_drag, is_enter = event == s_mouse_enter,
               is_focus = event == s_widget_focus_in;
    if (is_move || is_drag || is_enter || is_focus) {
        set_mouse_from_event();
        manage_highlight();
        redraw();
    }
    if (is_focus) {
        redraw();
        return 1;
    }
    if (is_enter) {
        m_mouse_inside = true;
        return 1;
    }
    if (event == s_mouse_leave) {
        m_mouse_inside = false;
        return 1;
    }
    if (event == s_mouse_wheel) {
        // A wheel event while the mouse is outside the graph must not zoom it.
        if (!m_mouse_inside) return GuiWidget::process_event(event);
        wheel_zoom();
        return 1;
    }
    const bool alt = Gui::is_modifier_alt(), shift = Gui::is_modifier_shift(), ctrl = Gui::is_modifier_ctrl();
    if (event == s_mouse_down) {
        if (!has_focus()) set_focus();
        // Alt is kept for panning and zooming, so a middle press with it adds no point. A plain
        // left press on empty ground clears the selection at once, before a rectangle may begin;
        // an item under the mouse waits for the release, because the press may start a move.
        if (Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_MIDDLE) && !alt) {
            manage_add_point();
        } else if (get_is_state_idle() && !m_object_under_mouse &&
                   Gui::get_event_mouse_button() == Gui::MOUSE_BUTTON_ID_LEFT && !shift && !ctrl) {
            clear_selection(true);
        }
        redraw();
        return 1;
    }
    if (event == s_mouse_up) {
        // Still idle on release means no drag took place, so this is a click. A plain click
        // replaces the selection, shift adds to it and ctrl toggles the item.
        if (get_is_state_idle()) {
            if (Gui::get_event_mouse_button() == Gui::MOUSE_BUTTON_ID_LEFT) {
                if (!shift && !ctrl) clear_selection(true);
                if (GuiGraphItem* item = m_object_under_mouse) {
                    if (ctrl && item->get_is_selected()) {
                        m_selection.remove(item);
                        item->set_is_selected(false);
                    } else {
                        add_to_selection(*item);
                    }
                    selection_changed();
                }
                redraw();
            }
        } else if (get_is_state_multiselection_square()) {
            // Ctrl turns the rectangle into a toggle; without it the points found are added.
            manage_rectangle_selection(!ctrl);
            redraw();
            return 1;
        } else if (get_is_state_item_move()) {
            end_move_points();
        } else if (get_is_state_tangent_move()) {
            end_move_tangent();
        } else if (get_is_state_timeline_move()) {
            end_move_time();
        }
        return GuiWidget::process_event(event);
    }
    if (is_drag) {
        const bool left = Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_LEFT);
        const bool middle = Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_MIDDLE);
        const bool right = Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_RIGHT);
        const bool space = Gui::is_key_pressed(32);
        if (left && !space && !alt) {
            // A rectangle can only start on empty ground with no other drag running. Once started,
            // events with an item under the mouse neither move it on nor fall through to
            // move_items(), so the drag does not turn into a move halfway.
            if (!m_object_under_mouse && (get_is_state_idle() || get_is_state_multiselection_square()))
                update_selection_rectangle();
            else if (!get_is_state_multiselection_square())
                move_items();
        } else if (alt) {
            if (middle) {
                manage_pan(m_mouse_x - m_previous_mouse_x, m_previous_mouse_y - m_mouse_y);
            } else if (right) {
                drag_zoom();
            }
        }
        // A drag may have moved points or the view, so the curves are evaluated again at the next
        // draw.
        m_is_dirty = true;
        redraw();
        return 1;
    }
    return GuiWidget::process_event(event);
}

void GuiGraphWidget::resize(const int& x, const int& y, const int& w, const int& h)
{
    // The base class goes first, since compute_cell_info() below reads the new width and height
    // from the widget.
    GuiGlWidget::resize(x, y, w, h);
    m_view_size = {w, h};
    compute_view_area();
    compute_cell_info();
    // Deleted at the next pick, in the widget's context, and made again at the new size.
    if (is_shown()) m_pick_buffers_stale = true;
    m_is_dirty = true;
}
