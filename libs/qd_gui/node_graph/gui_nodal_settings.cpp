// The graph's settings group and the grid options window.
#include <algorithm>
#include <cmath>

#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/fields/gui_number_field.h"
#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_grid_options.h"
#include "qd_gui/toolbars/gui_panel.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

// Stores the graph's view and behaviour options in a settings group, reads them back with checks,
// and runs a modal window that edits the grid. The graph creates that window on the first request,
// keeps it through a handle and reuses it afterwards. Each opening copies the graph's three grid
// values aside, then fills the controls from them. While the window is open the controls write
// straight into the graph and redraw it, so Ok only has to hide the window, while Cancel writes
// the copies back. Both ways out bring the linked check button in line with the graph's snap
// state.
CORE_IMPLEMENT_CLASS(GridOptions, GuiWindow)

namespace {
const char* const s_group_name = "GuiNodal";

// The value at i when the entry has it and it is an int (or, with
// bool_ok, a bool read as 0 or 1).
bool read_int(const ParserEntry* entry, unsigned i, int& out, bool bool_ok = false)
{
    // A missing entry or a short one leaves out untouched, so the callers keep the value they
    // already have.
    if (!entry || i >= entry->get_value_count()) return false;
    if (entry->is_value_int(i)) {
        out = entry->get_int(i);
        return true;
    }
    if (bool_ok && entry->is_value_bool(i)) {
        out = entry->get_bool(i) ? 1 : 0;
        return true;
    }
    return false;
}

// A bool, or an int read as its truth.
bool read_bool(const ParserEntry* entry, unsigned i, bool& out)
{
    if (!entry || i >= entry->get_value_count()) return false;
    // Other value types are refused, not converted.
    if (!entry->is_value_bool(i) && !entry->is_value_int(i)) return false;
    out = entry->get_bool(i);
    return true;
}
}  // namespace

void GuiNodal::save_settings(ParserGroup& group)
{
    // The base widget writes into the group itself; the graph's own values go into a nested group.
    GuiGlWidget::save_settings(group);
    ParserGroup* settings = group.add_group(s_group_name);
    if (!settings) return;
    auto add = [settings](const char* name) { return settings->add_entry(name, 0, 0); };
    if (ParserEntry* e = add("pos_x")) e->add_int(m_view_x);
    if (ParserEntry* e = add("pos_y")) e->add_int(m_view_y);
    if (ParserEntry* e = add("zoom_factor")) e->add_int(m_zoom_factor);
    // One entry holds three values, and load_settings reads them by index: 0 snap, 1 display, 2
    // size. Changing this order would break stored settings.
    if (ParserEntry* e = add("grid")) {
        e->add_bool(m_grid_snap);
        e->add_bool(m_grid_display);
        e->add_int(m_grid_size);
    }
    if (ParserEntry* e = add("magnet")) e->add_bool(m_magnet);
    if (ParserEntry* e = add("cull_links")) e->add_bool(m_link_culling);
    if (ParserEntry* e = add("link_node_autoinsert")) e->add_bool(m_node_autoinsert_allowed);
    if (ParserEntry* e = add("display_node_label")) e->add_int(int(m_display_node_label));
    if (ParserEntry* e = add("smooth_transitions")) e->add_bool(m_animated_fit);
    if (ParserEntry* e = add("autozoom")) e->add_bool(m_allow_node_zoom);
    if (ParserEntry* e = add("default_node_state")) e->add_int(int(m_default_display_mode));
}

void GuiNodal::load_settings(const ParserGroup& group)
{
    GuiGlWidget::load_settings(group);
    // The nested group is found as an entry whose first value is the group. If it is absent, empty
    // or of another kind, settings is null and the current options stay.
    ParserEntry* entry = group.get_entry(s_group_name);
    const ParserGroup* settings =
        entry && entry->is_group() && entry->get_value_count() > 0 ? entry->get_group(0) : nullptr;
    if (settings) {
        auto get = [settings](const char* name) -> const ParserEntry* { return settings->get_entry(name); };
        // Scratch values shared by all the reads below. Each is used only when its read returned
        // true, so a leftover from an earlier read never reaches a member.
        int v = 0;
        bool b = false;
        if (read_int(get("pos_x"), 0, v)) m_view_x = v;
        if (read_int(get("pos_y"), 0, v)) m_view_y = v;
        // A factor below 1 would make the zoom ratio infinite or negative; one
        // past the widget's largest ratio would draw texts (their font
        // atlases) at any size.
        const float zone = float(std::max(1, get_graph_zone_height()));
        // The test v >= 1 comes first and guards the division. With a zone of 600 pixels and a
        // largest ratio of 2, a factor of 300 passes (600 / 300 = 2) and 299 is refused, which
        // leaves the current zoom.
        if (read_int(get("zoom_factor"), 0, v) && v >= 1 && zone / float(v) <= m_max_zoom_ratio) {
            m_zoom_factor = v;
            propagate_view();
        }
        const ParserEntry* grid = get("grid");
        // The three grid values are checked one by one, so an entry with a bad size still sets
        // snap and display.
        if (read_bool(grid, 0, b)) m_grid_snap = b;
        if (read_bool(grid, 1, b)) m_grid_display = b;
        // Snapping and the grid drawing divide by the size.
        if (read_int(grid, 2, v) && v >= 1) m_grid_size = v;
        if (read_bool(get("magnet"), 0, b)) m_magnet = b;
        if (read_bool(get("cull_links"), 0, b)) m_link_culling = b;
        if (read_bool(get("link_node_autoinsert"), 0, b)) m_node_autoinsert_allowed = b;
        // Only the three modes the menu offers.
        if (read_int(get("display_node_label"), 0, v, true) && v >= 0 && v <= 2) m_display_node_label = DisplayNodeLabel(v);
        if (read_bool(get("smooth_transitions"), 0, b)) m_animated_fit = b;
        if (read_bool(get("autozoom"), 0, b)) m_allow_node_zoom = b;
        if (read_int(get("default_node_state"), 0, v)) m_default_display_mode = short(v);
    }
    // Needed even though propagate_view does the same: when the zoom was absent or refused, the
    // position may still have changed.
    compute_view_area();
}

// The cast relies on m_grid_options holding nothing but a GridOptions, as on_grid_settings sets
// it. The result is null before the first opening.
GridOptions* GuiNodal::get_grid_options() const { return static_cast<GridOptions*>(m_grid_options.get()); }

// The data registered with this action must be the GuiNodal itself, since it is cast without a
// check.
void GuiNodal::on_grid_settings(GuiWidget& source, const GuiAction&, void* data)
{
    GuiNodal& graph = *static_cast<GuiNodal*>(data);
    GridOptions* window = graph.get_grid_options();
    if (!window) {
        GuiWindow* parent = graph.get_window();
        // A graph that is not in a window has no parent to give, so nothing opens.
        if (!parent) return;
        window = new GridOptions(*parent, 0, 0, 200, 100, &graph);  // the graph destroys it
        graph.m_grid_options = GuiWidgetHandle(*window);
    }
    // The check button that fired the action (a toolbar's), when it is one.
    if (auto* button = dynamic_cast<GuiCheckButton*>(&source)) window->set_menu_button(button);
    int x = 0, y = 0;
    Gui::get_mouse_screen_position(x, y);
    window->set_position(x, y, true);
    window->show_modal();
}

// ---- The window -------------------------------------------------------------------------------------------

GridOptions::GridOptions(GuiWindow& parent, const int& x, const int& y, const int& width, const int& height,
                         GuiNodal* graph)
    : GuiWindow(parent, x, y, width, height, "Grid Options"), m_graph(graph)
{
    set_resizable(false);
    auto* panel = new GuiPanel(*this, 1, 1, width - 2, height - 2);  // owned by the tree
    panel->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    int tw = 0, th = 0;
    get_text_size("Grid Size", tw, th);
    // The controls start 8 pixels past the measured width of the label, so the column follows the
    // font.
    const int cx = tw + 8;
    int cy = 4;
    m_enable_checkbox = new GuiCheckbox(*panel, cx, cy, "Enable");
    cy += m_enable_checkbox->get_height() + 2;
    m_display_checkbox = new GuiCheckbox(*panel, cx, cy, "Display");
    cy += m_display_checkbox->get_height() + 2;
    m_size_field = new GuiNumberField(*panel, cx, cy, 64, "Grid Size");
    m_size_field->set_format(GuiNumberEdit::FORMAT_INTEGER);
    m_size_field->set_range(1.0, 500.0);
    m_size_field->enable_range(true);
    // The slider runs from 5, while the field itself accepts sizes down to 1.
    m_size_field->set_slider_range(5.0, 500.0);
    m_size_field->enable_slider_range(true);
    cy += m_size_field->get_height() + 4;
    // At the width of 200 used by the graph, Cancel spans 105 to 195 and Ok 5 to 95.
    m_cancel = new GuiPushButton(*panel, width - 95, cy, 90, 22, "Cancel");
    m_ok = new GuiPushButton(*panel, 5, cy, 90, 22, "Ok");
    for (GuiPushButton* button : {m_cancel, m_ok}) {
        button->set_style(GuiPushButton::STYLE_ROUND);
        button->set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    }
    connect(*m_cancel, GuiEvents::s_push_button_click, &GridOptions::on_cancel, nullptr);
    connect(*m_ok, GuiEvents::s_push_button_click, &GridOptions::on_ok, nullptr);
    connect(*m_enable_checkbox, GuiEvents::s_checkbox_click, &GridOptions::on_enable, nullptr);
    connect(*m_display_checkbox, GuiEvents::s_checkbox_click, &GridOptions::on_display, nullptr);
    connect(*m_size_field, GuiNumberFieldEvents::s_value_changed, &GridOptions::on_size, nullptr);
    // Both events lead to the same handler, so the grid follows the value while it is being
    // changed as well as at the end.
    connect(*m_size_field, GuiNumberFieldEvents::s_value_changing, &GridOptions::on_size, nullptr);
}

void GridOptions::set_menu_button(GuiCheckButton* button)
{
    // A null button clears the link, and update_menu_button then does nothing.
    m_menu_button = button ? GuiWidgetHandle(*button) : GuiWidgetHandle();
}

GuiCheckButton* GridOptions::get_menu_button() const { return static_cast<GuiCheckButton*>(m_menu_button.get()); }

void GridOptions::show_modal()
{
    // These copies are what on_cancel restores, so they must be taken at each opening and before
    // any control can write to the graph.
    m_saved_snap = m_graph->m_grid_snap;
    m_saved_display = m_graph->m_grid_display;
    m_saved_size = m_graph->m_grid_size;
    // Setting the controls is not a change by the user.
    for (GuiWidget* w : {static_cast<GuiWidget*>(m_enable_checkbox), static_cast<GuiWidget*>(m_display_checkbox),
                         static_cast<GuiWidget*>(m_size_field)})
        w->set_mute(true);
    // The controls are reused between openings and may still show values from a cancelled edit.
    m_enable_checkbox->set_value(m_saved_snap);
    m_display_checkbox->set_value(m_saved_display);
    m_size_field->set_value(double(m_saved_size));
    for (GuiWidget* w : {static_cast<GuiWidget*>(m_enable_checkbox), static_cast<GuiWidget*>(m_display_checkbox),
                         static_cast<GuiWidget*>(m_size_field)})
        w->set_mute(false);
    m_size_field->set_focus();
    GuiWindow::show_modal();
}

void GridOptions::on_enable(GuiWidget&, const CoreString&, void*)
{
    m_graph->m_grid_snap = m_enable_checkbox->get_value();
    m_graph->redraw();
}

void GridOptions::on_display(GuiWidget&, const CoreString&, void*)
{
    m_graph->m_grid_display = m_display_checkbox->get_value();
    m_graph->redraw();
}

void GridOptions::on_size(GuiWidget&, const CoreString&, void*)
{
    const double v = m_size_field->get_value();
    // The field's range holds it within 1 to 500; a value beyond (typed
    // past the range, not a number) keeps the grid usable.
    if (!(v >= 1.0)) return;
    // The fraction is cut off: 12.7 gives 12, and 900 gives 500. A value of 0.5 has already
    // returned above and leaves the size as it was.
    m_graph->m_grid_size = v > 500.0 ? 500 : int(v);
    m_graph->redraw();
}

void GridOptions::update_menu_button()
{
    // The button mirrors snapping only, not the display of the grid. It is fetched through the
    // handle at each use and may be null.
    if (GuiCheckButton* button = get_menu_button()) button->set_value(m_graph->m_grid_snap);
}

void GridOptions::on_ok(GuiWidget&, const CoreString&, void*)
{
    // The graph already holds the edited values, so there is nothing to copy here.
    update_menu_button();
    hide();
}

void GridOptions::on_cancel(GuiWidget&, const CoreString&, void*)
{
    // The values go back before update_menu_button runs, because it reads the snap state from the
    // graph.
    m_graph->m_grid_snap = m_saved_snap;
    m_graph->m_grid_display = m_saved_display;
    m_graph->m_grid_size = m_saved_size;
    m_graph->redraw();
    update_menu_button();
    hide();
}
