// The spreadsheet's mouse, keyboard and drag-and-drop input: sorting by a
// title click, column resizing and fitting, cell and header selection,
// preselection, tree expansion, drag start, letter jumps, navigation keys,
// drop targets and Ctrl+C.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/item_views/gui_spreadsheet.h"
#include "qd_gui/item_views/gui_spreadsheet_cell.h"

namespace {
// Turns mouse, keyboard and drag-and-drop events into changes of selection, cursor, column widths,
// tree folding and row order. process_event() finds the column and row under the pointer and hands
// the event to a handler; what the handlers leave unhandled goes to GuiWidget. A press sets flags
// and the press position, which the drag and release handlers read, and the release clears most of
// them. With preselection on, a single press on a cell merely notes it and the release selects, so
// a drag can start without changing the selection.
constexpr int k_escape = 65307, k_home = 65360, k_left = 65361, k_up = 65362, k_right = 65363, k_down = 65364,
              k_page_up = 65365, k_page_down = 65366, k_end = 65367;
// Reaching this distance on one axis is enough to start a drag.
constexpr int k_drag_threshold = 8;
// Must equal k_indent, with which the in-cell editor is placed, or the fold area and the editor
// would disagree about the indentation.
constexpr int k_tree_indent = 18;

// Process-wide like the pointer itself: one press is in progress at a time.
int s_press_x = 0, s_press_y = 0;
// Set by the press of a double click and read by the release, so a cell that took the double click
// is not sent a plain click as well.
bool s_double_click_handled = false;

bool ctrl() { return Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL); }
bool shift() { return Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT); }
bool alt() { return Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_ALT); }
}  // namespace

// ---- Cell clicks ------------------------------------------------------------------------------------------------------

bool GuiSpreadsheet::on_cell_double_click(GuiSpreadsheetCell& cell, const int& c, const int&)
{
    // A locked or read-only cell reports the click as not consumed, so on a press the sheet still
    // raises its own click event.
    if (cell.get_is_locked() || (m_read_only && is_column_can_read_only(c))) return false;
    return cell.on_double_click();
}

bool GuiSpreadsheet::on_cell_click(GuiSpreadsheetCell& cell, const int& c, const int&, const bool& pressed)
{
    if (cell.get_is_locked() || (m_read_only && is_column_can_read_only(c))) return false;
    return cell.on_click(pressed);
}

// Tests the strip one indent wide that holds the fold mark. At depth 2 with a horizontal offset of
// 10 the strip starts at 2 * 18 - 10 = 26, so distances 27 to 43 from the computed left edge are
// hits.
bool GuiSpreadsheet::is_mouse_over_collapse(const GuiSpreadsheetRow& row) const
{
    if (!m_tree_mode) return false;
    int left = get_x();
    // The bound is inclusive, so a tree column index of 0 already adds one entry of m_columns. The
    // max() keeps a negative index from wrapping to a huge unsigned value.
    for (unsigned i = 0; i <= static_cast<unsigned>(std::max(m_tree_column_index, 0)) && i < m_columns.get_count(); ++i)
        left += m_columns[i].get_width() + get_horizontal_grid_size();
    const int e = row.get_depth_in_tree() * k_tree_indent - m_horizontal_offset;
    const int d = Gui::get_absolute_mouse_x(this) - left;
    return e < d && d < e + k_tree_indent;
}

// ---- Drag and drop -----------------------------------------------------------------------------------------------------

bool GuiSpreadsheet::is_valid_dnd_data()
{
    return !(m_read_only && is_column_can_read_only(get_column_index_under_mouse()));
}

int GuiSpreadsheet::on_dnd_enter() { return is_valid_dnd_data() ? 1 : 0; }

// Updates the drop target on each move and returns 1 to accept or 0 to refuse. The target is
// stored because on_dnd_release() uses the last one rather than asking for the pointer again.
int GuiSpreadsheet::on_dnd_drag()
{
    m_dnd_hover = true;
    bool lower = false;
    const int row = get_row_index_under_mouse(lower);
    const int c = get_column_index_under_mouse();
    if (c == -1 || row == -1 || !is_valid_dnd_data()) {
        m_dnd_column = m_dnd_row = -1;
        redraw();
        return 0;
    }
    m_dnd_after = lower;
    m_dnd_column = c;
    m_dnd_row = row;
    redraw();
    return 1;
}

int GuiSpreadsheet::on_dnd_leave()
{
    m_dnd_hover = false;
    m_dnd_column = m_dnd_row = -1;
    redraw();
    return 1;
}

// Stores the new row order in m_permute_rows without moving rows itself. Entry k is the old index
// of the row that belongs at position k; in modes other than DND_MODE_INSERT the list ends up
// empty.
int GuiSpreadsheet::on_dnd_release()
{
    m_dnd_hover = false;
    if (m_dnd_column != -1 || m_dnd_row != -1) {
        const CoreArray<unsigned int> order = fill_permute_rows();
        m_permute_rows.remove_all();
        for (const unsigned& i : order) m_permute_rows.add(i);
        redraw();
    }
    return 1;
}

// Dragging a row outside the selection moves that row alone; dragging a selected row, or having no
// preselection, moves the whole selection.
CoreArray<unsigned int> GuiSpreadsheet::fill_permute_rows()
{
    CoreVector<unsigned int> moved;
    if (m_preselection_row == -1 || is_row_selected(m_preselection_row)) get_selected_rows(moved);
    else moved.add(static_cast<unsigned>(m_preselection_row));
    return fill_permute_rows(m_dnd_mode, moved, m_rows.get_count(), m_dnd_row, m_dnd_after);
}

// Builds the order from its arguments alone. With 5 rows, moved rows 1 and 3, target 3 and after
// set, the insertion point is 4 and the result is 0, 2, 1, 3, 4.
CoreArray<unsigned int> GuiSpreadsheet::fill_permute_rows(const DndMode& mode, const CoreBasicArray<unsigned int>& moved,
                                                          unsigned int count, int target, bool after)
{
    CoreArray<unsigned int> out;
    if (mode != DND_MODE_INSERT) return out;
    long long point;
    // Target -1 without after, or -2 with after, appends at the end. The other combinations of
    // these two values are clamped to 0 and insert at the top.
    if ((target == -1 && !after) || (target == -2 && after)) point = count;
    else point = after ? static_cast<long long>(target) + 1 : target;
    point = std::clamp<long long>(point, 0, count);
    // Moved indices outside the rows, or given twice, are dropped so the
    // result stays a permutation of 0 .. count - 1.
    CoreVector<char> is_moved;
    for (unsigned i = 0; i < count; ++i) is_moved.add(0);
    CoreVector<unsigned int> block;
    for (const unsigned& m : moved)
        if (m < count && !is_moved[m]) {
            is_moved[m] = 1;
            block.add(m);
        }
    out.set_count(count);
    unsigned k = 0;
    bool placed = false;
    for (unsigned i = 0; i < count; ++i) {
        // The point counts old positions, so the block goes in when the scan reaches it, even if
        // row i is itself being moved.
        if (!placed && static_cast<long long>(i) == point) {
            for (const unsigned& m : block) out[k++] = m;
            placed = true;
        }
        if (!is_moved[i]) out[k++] = i;
    }
    // A point equal to count is not reached inside the loop, so the block is appended here. Block
    // and unmoved rows together fill exactly count entries.
    if (!placed)
        for (const unsigned& m : block) out[k++] = m;
    return out;
}

// ---- Copy ---------------------------------------------------------------------------------------------------------------

void GuiSpreadsheet::get_copy_text(CoreString& text, CoreString& tag) const
{
    // Works in two passes: the first finds the column span over all selected rows, the second
    // writes each row over that same span, so the lines have equal numbers of fields. If B and D
    // are selected in one row and C in the next, the result is B, tab, tab, D, newline, tab, C,
    // tab.
    CoreVector<unsigned int> rows;
    get_selected_rows(rows);
    // Starting with first above last makes the span empty when no cell is selected, so the field
    // loop below does not run.
    unsigned first = 4294967295u, last = 0;
    for (const unsigned& r : rows) {
        const unsigned n = get_mask_cell_count(r);
        for (unsigned c = 0; c < n; ++c)
            if (is_cell_selected(static_cast<int>(r), static_cast<int>(c))) first = std::min(first, c), last = std::max(last, c);
    }
    std::string out;
    for (unsigned k = 0; k < rows.get_count(); ++k) {
        const unsigned r = rows[k];
        if (k > 0) out += '\n';
        // Cells past a short row's end are empty fields, never read.
        const unsigned n = m_rows[r]->get_cell_count();
        for (unsigned c = first; c <= last; ++c) {
            if (c > first) out += '\t';
            GuiSpreadsheetCell* cell = c < n ? m_rows[r]->get_cell(c) : nullptr;
            if (cell && is_cell_selected(static_cast<int>(r), static_cast<int>(c)))
                out += cell->get_pastable_text().get_data();
        }
    }
    text = out.c_str();
    // The tag holds the class name and the column span, separated by spaces, for example the name
    // followed by 1 and 3 for the case above.
    const std::string t = std::string(get_class_info().get_name().get_data()) + " " + std::to_string(first) + " " +
                          std::to_string(last);
    tag = t.c_str();
}

// ---- Events -------------------------------------------------------------------------------------------------------------

int GuiSpreadsheet::process_event(const CoreString& event)
{
    // The order of the tests below matters: sorting and column fitting come before
    // process_mouse_down(), which would otherwise treat the same press as a header selection or a
    // resize.
    const int column = get_column_index_under_mouse();
    const int row = get_row_index_under_mouse();
    const bool over_widget = Gui::is_mouse_over_widget(this);

    // An ordinary move or regained focus means the drag is over, so a leftover drop target is
    // dropped.
    if (event == GuiEvents::s_widget_focus_in || event == GuiEvents::s_mouse_move) {
        if (m_dnd_column != -1 || m_dnd_row != -1) {
            m_dnd_column = m_dnd_row = -1;
            redraw();
        }
    }
    if (event == GuiEvents::s_widget_focus_loose || event == GuiEvents::s_widget_focus_out) {
        // process_mouse_up() needs this flag to select, so a release after focus was lost changes
        // no selection.
        m_pressed_inside = false;
        redraw();
    }
    const bool left_button = Gui::get_event_mouse_button() == Gui::MOUSE_BUTTON_ID_LEFT;
    if (event == GuiEvents::s_mouse_down && left_button && m_column_sort) {
        m_pressed_inside = true;
        // A press on a resize handle is left for the resize code. With m_columns holding 4
        // entries, columns up to 2 pass the last test.
        if (is_mouse_over_header_column() && over_widget && is_handle_size_column_under_mouse() == -1 &&
            column + 1 < static_cast<int>(m_columns.get_count())) {
            set_sort_type(get_column_sort_type(column));
            return 1;
        }
    }
    if (event == GuiEvents::s_mouse_down && left_button && Gui::is_double_click()) {
        m_pressed_inside = true;
        const int handle = is_handle_size_column_under_mouse();
        if (handle >= 0 && handle < static_cast<int>(m_columns.get_count())) {
            autofit_column(handle);
            return 1;
        }
    }
    if (event == GuiEvents::s_mouse_move) {
        const Gui::MouseCursorId want = is_mouse_over_header_column() && is_handle_size_column_under_mouse() != -1
                                            ? Gui::MOUSE_CURSOR_WE
                                            : Gui::MOUSE_CURSOR_DEFAULT;
        // Set only on a difference, since this runs for each mouse move.
        if (get_mouse_cursor() != want) set_mouse_cursor(want);
    }
    if (event == GuiEvents::s_mouse_down) {
        const int handled = process_mouse_down(column, row);
        if (handled) return handled;
    }
    if (event == GuiEvents::s_mouse_drag) return process_mouse_drag(column, row);
    // Ignored while a cell is being edited: the editor is placed once when it opens, so scrolling
    // would part it from its cell.
    if (event == GuiEvents::s_mouse_wheel && over_widget && !is_renaming_cell()) return wheel(Gui::get_mouse_dy());
    if (event == GuiEvents::s_mouse_up) return process_mouse_up(column, row);
    if (event == GuiEvents::s_key_down || (event == GuiEvents::s_key_shortcut && over_widget)) {
        const int handled = process_key(event);
        if (handled) return handled;
    }
    if (event == GuiEvents::s_dnd_enter && over_widget) return on_dnd_enter();
    if (event == GuiEvents::s_dnd_drag) return on_dnd_drag();
    if (event == GuiEvents::s_dnd_release) {
        const int result = on_dnd_release();
        // Must follow on_dnd_release(), which reads the preselection to decide which rows are
        // moved.
        if (!is_renaming_cell()) m_preselection_column = m_preselection_row = -1;
        redraw();
        return result != 0 ? 1 : 0;
    }
    if (event == GuiEvents::s_dnd_leave) return on_dnd_leave();
    return GuiWidget::process_event(event);
}

// A negative row or column means no limit in that direction. The cells are switched off only if
// all of them are on: with 3 of 5 selected the rest are added, with 5 of 5 all are cleared. The
// caller's changed flag is raised when needed but not reset.
bool GuiSpreadsheet::toggle_header_cells(const int& row, const int& column, bool& changed)
{
    // Gather the states first: the new state depends on all of them.
    bool any_on = false, any_off = false;
    // Shared by both passes so that they see the same cells; missing cells are skipped.
    auto visit = [&](auto&& fn) {
        for (unsigned r = 0; r < m_rows.get_count(); ++r) {
            if (row >= 0 && static_cast<int>(r) != row) continue;
            const unsigned n = get_mask_cell_count(r);
            for (unsigned c = 0; c < n; ++c) {
                if (column >= 0 && static_cast<int>(c) != column) continue;
                if (m_rows[r]->get_cell(c)) fn(static_cast<int>(c), static_cast<int>(r));
            }
        }
    };
    visit([&](const int& c, const int& r) { (is_cell_selected(r, c) ? any_on : any_off) = true; });
    const bool value = (any_on && any_off) || !any_on;
    visit([&](const int& c, const int& r) {
        if (is_cell_selected(r, c) == value) return;
        update_selection(c, r, value);
        changed = true;
    });
    return value;
}

// A plain click replaces the selection, Ctrl toggles the cell and Shift adds to it. Without
// multi-selection the old selection is cleared whichever key is held.
void GuiSpreadsheet::click_select_cell(const int& c, const int& row, bool& changed)
{
    if (!(ctrl() || shift()) || !m_multi_selection) unselect_all_rows(changed, false);
    // Read after the clearing above, so the toggle works on what is left of the selection and not
    // on its former state.
    const bool was = is_cell_selected(row, c);
    const bool value = !(ctrl() && was);
    if (is_cell_selected(row, c) != value) {
        update_selection(c, row, value);
        changed = true;
    }
    m_selection_value = is_cell_selected(row, c);
    set_cursor_position(c, row, changed);
}

// Cases are tried from the most specific on: resize handle, row strip, title, corner, fold mark,
// cell. Returning 0 lets process_event() pass the press to the base class.
int GuiSpreadsheet::process_mouse_down(const int& column, const int& row)
{
    m_drag_started = false;
    m_pressed_inside = true;
    m_selection_value = true;
    s_double_click_handled = false;
    set_focus();
    Gui::get_absolute_mouse_coords(this, s_press_x, s_press_y);
    // Assigned after set_focus(): if the focus change ends an in-cell edit,
    // end_edit_cell_content() resets the clicked cell to -1.
    m_clicked_column = column;
    m_clicked_row = row;
    const bool over_title = is_mouse_over_header_column() && Gui::is_mouse_over_widget(this);
    const bool over_strip = is_mouse_over_header_row() && Gui::is_mouse_over_widget(this);
    bool changed = false;

    const int handle = is_handle_size_column_under_mouse();
    if ((over_title || over_strip) && handle >= 0 && handle < static_cast<int>(m_columns.get_count())) {
        m_resizing_column = true;
        m_resized_column = handle;
        // The argument is the stage of the resize: 0 on the press, 1 on each drag step and 2 when
        // Escape cancels it.
        drag_resize_columns(0);
        return 1;
    }
    if (over_strip && !over_title && row >= 0) {
        if (!ctrl()) {
            unselect_all_rows(changed, false);
            m_preselection_column = m_preselection_row = -1;
        }
        if (m_multi_selection) {
            m_selection_value = toggle_header_cells(row, -1, changed);
            m_header_press = true;
            // The press has just switched this row off, so it must not stay preselected.
            if (row == m_preselection_row && !m_selection_value) m_preselection_column = m_preselection_row = -1;
        }
        set_cursor_position(0, row, changed);
        refresh_cell_selected_count();
        if (changed) raise_event(GuiEvents::s_spreadsheet_selection_changed);
        redraw();
        return 1;
    }
    // With full row selection a title press is not taken here and ends at the return of 0 below.
    if (over_title && !over_strip && column >= 0 && !m_full_row_select) {
        if (!ctrl()) unselect_all_rows(changed, false);
        if (m_multi_selection) {
            m_selection_value = toggle_header_cells(-1, column, changed);
            m_header_press = true;
        }
        set_cursor_position(column, 0, changed);
        refresh_cell_selected_count();
        if (changed) raise_event(GuiEvents::s_spreadsheet_selection_changed);
        redraw();
        return 1;
    }
    if (over_title && over_strip) {
        select_all_rows(changed);
        if (changed) raise_event(GuiEvents::s_spreadsheet_selection_changed);
        redraw();
        return 1;
    }
    if (over_title || over_strip || column < 0 || row < 0) return 0;

    GuiSpreadsheetRow* r = m_rows[row];
    // Handled before the selection code, so folding a branch leaves the selection as it is.
    if (m_tree_mode && column == m_tree_column_index && r->has_children() && is_mouse_over_collapse(*r)) {
        toggle_show_children(row, !r->is_show_children());
        refresh_rows_visibility();
        set_is_dirty(true);
        redraw();
        return 1;
    }
    GuiSpreadsheetCell* cell = get_cell(column, row);
    const bool dbl = Gui::is_double_click();
    // With preselection on, a single press skips this block and is completed by
    // process_mouse_up(); a double click is acted on at once.
    if (!m_preselection || dbl) {
        const bool before = is_cell_selected(row, column);
        if (shift() && m_anchor_column != -1 && m_anchor_row != -1) {
            if (!m_multi_selection) unselect_all_rows(changed, false);
            do_multiselection(column, row, changed);
        } else if (cell && cell->is_selectable(true)) {
            click_select_cell(column, row, changed);
        }
        m_cell_press = true;
        bool consumed = false;
        if (cell) {
            if (dbl) {
                s_double_click_handled = on_cell_double_click(*cell, column, row);
                // A double click the cell does not take is offered to it again as an ordinary
                // click.
                consumed = s_double_click_handled || on_cell_click(*cell, column, row, true);
            } else {
                consumed = on_cell_click(*cell, column, row, true);
            }
        }
        // Comparing with the state before the press also catches a selection change made by the
        // cell's own click handler, which does not set changed.
        if (changed || before != is_cell_selected(row, column)) raise_event(GuiEvents::s_spreadsheet_selection_changed);
        if (!consumed) raise_event(GuiEvents::s_spreadsheet_click);
    } else if (cell && cell->is_selectable(true)) {
        m_preselection_column = column;
        m_preselection_row = row;
    }
    refresh_cell_selected_count();
    redraw();
    return 1;
}

int GuiSpreadsheet::process_mouse_drag(const int& column, const int& row)
{
    if (m_resizing_column) {
        drag_resize_columns(1);
        return 1;
    }
    if (!m_multiselection_by_drag) {
        int mx = 0, my = 0;
        Gui::get_absolute_mouse_coords(this, mx, my);
        // Moves of 7 pixels on both axes are still a click, while 8 on one axis starts a drag.
        if (std::abs(mx - s_press_x) < k_drag_threshold && std::abs(my - s_press_y) < k_drag_threshold) return 0;
        // Keeps process_mouse_up() from selecting a cell at the end of the drag. The next press
        // resets it.
        m_drag_started = true;
        do_initiate_dnd_event();
        if (!is_renaming_cell()) m_preselection_column = m_preselection_row = -1;
        redraw();
        return GuiWidget::process_event(GuiEvents::s_mouse_drag);
    }
    bool changed = false;
    const int r0 = std::min(row, m_anchor_row), r1 = std::max(row, m_anchor_row);
    const int c0 = std::min(column, m_anchor_column), c1 = std::max(column, m_anchor_column);
    if (m_header_press) {
        // An anchor column of -1 marks a drag along the row strip and an anchor row of -1 one
        // along the titles.
        if (m_anchor_column == -1 && r0 >= 0 && !m_full_row_select) {
            // Without Ctrl the range is rebuilt from the anchor at each step, so dragging from row
            // 3 to 6 and back to 4 leaves 3 and 4. The state applied is the one the press gave, so
            // a drag can also deselect.
            if (!ctrl()) unselect_all_rows(changed, false);
            if (m_multi_selection)
                for (int r = r0; r <= r1 && r < static_cast<int>(m_rows.get_count()); ++r) full_row_select(r, m_selection_value, changed);
            set_cursor_position(0, row, changed);
        } else if (m_anchor_row == -1 && c0 >= 0) {
            if (!ctrl()) unselect_all_rows(changed, false);
            if (m_multi_selection)
                for (unsigned r = 0; r < m_rows.get_count(); ++r)
                    for (int c = c0; c <= c1 && c < static_cast<int>(get_mask_cell_count(r)); ++c)
                        if (m_rows[r]->get_cell(static_cast<unsigned>(c)) && is_cell_selected(static_cast<int>(r), c) != m_selection_value) {
                            update_selection(c, static_cast<int>(r), m_selection_value);
                            changed = true;
                        }
            set_cursor_position(column, 0, changed);
        }
        if (changed) raise_event(GuiEvents::s_spreadsheet_selection_changed);
        redraw();
        return 1;
    }
    if (m_cell_press && m_anchor_column != -1 && m_anchor_row != -1 && column >= 0 && row >= 0) {
        // Cleared first for the same reason: the block between anchor and pointer must be able to
        // shrink again.
        if (!ctrl() || !m_multi_selection) unselect_all_rows(changed, false);
        do_multiselection(column, row, changed);
        refresh_cell_selected_count();
        if (changed) raise_event(GuiEvents::s_spreadsheet_selection_changed);
        redraw();
        return 1;
    }
    redraw();
    return GuiWidget::process_event(GuiEvents::s_mouse_drag);
}

// Completes the selection that a press in preselection mode left open, then resets the press state
// whatever happened. A resize, a drag or a press that began elsewhere skips the selection part.
int GuiSpreadsheet::process_mouse_up(const int& column, const int& row)
{
    const bool over_title = is_mouse_over_header_column();
    const bool over_strip = is_mouse_over_header_row();
    if (m_preselection && !m_resizing_column && !m_drag_started && Gui::is_mouse_over_widget(this) && m_pressed_inside) {
        bool changed = false;
        if (!Gui::is_double_click() && m_preselection_column != -1 && m_preselection_row != -1) {
            GuiSpreadsheetCell* cell = get_cell(column, row);
            // A release on a cell that cannot be selected keeps the existing selection.
            if ((!ctrl() || !m_multi_selection) && (!cell || cell->is_selectable(false))) unselect_all_rows(changed, false);
            bool consumed = false;
            if (shift() && m_anchor_column != -1 && m_anchor_row != -1) {
                do_multiselection(column, row, changed);
            } else if (cell && cell->is_selectable(false)) {
                const bool value = !(ctrl() && is_cell_selected(row, column));
                if (is_cell_selected(row, column) != value) {
                    update_selection(column, row, value);
                    changed = true;
                }
                m_selection_value = is_cell_selected(row, column);
                set_cursor_position(column, row, changed);
                m_cell_press = true;
                if (!s_double_click_handled) consumed = on_cell_click(*cell, column, row, false);
            }
            if (changed) raise_event(GuiEvents::s_spreadsheet_selection_changed);
            if (consumed) raise_event(GuiEvents::s_spreadsheet_click);
            refresh_cell_selected_count();
        } else if ((row >= 0 && column >= 0) || over_title || over_strip) {
            GuiSpreadsheetCell* cell = get_cell(column, row);
            // A cell that cannot be selected still gets its release click here, unless it already
            // took the double click.
            if (cell && !cell->is_selectable(false) && !s_double_click_handled) on_cell_click(*cell, column, row, false);
            raise_event(GuiEvents::s_spreadsheet_click);
            refresh_cell_selected_count();
        } else {
            // Released over neither a cell nor a header: selection and cursor are both cleared.
            unselect_all_rows(changed, false);
            set_cursor_position(-1, -1, changed);
            m_multi_cell_selected = false;
            if (changed) raise_event(GuiEvents::s_spreadsheet_selection_changed);
            refresh_cell_selected_count();
        }
    }
    // Reset after the block above, which still tests m_resizing_column.
    m_cell_press = m_header_press = m_resizing_column = false;
    // Kept while an edit is open; end_edit_cell_content() clears it later.
    if (!is_renaming_cell()) m_preselection_column = m_preselection_row = -1;
    if (Gui::get_event_mouse_button() != Gui::MOUSE_BUTTON_ID_RIGHT) m_dnd_column = m_dnd_row = -1;
    m_pressed_inside = false;
    redraw();
    return 1;
}

// Returns 1 when the key was used and 0 to let process_event() go on to the base class. Letter
// jumps come first, then copy, select all, Escape and the navigation keys.
int GuiSpreadsheet::process_key(const CoreString& event)
{
    const int key = Gui::get_last_key_pressed();
    const bool over = Gui::is_mouse_over_widget(this);
    bool changed = false;
    if (m_enable_focus_by_key && over && (event == GuiEvents::s_key_shortcut || has_focus()) && key >= 'a' &&
        key <= 'z' && !ctrl() && !shift() && !alt()) {
        int first = -1;
        bool passed = false;
        // first is the fallback: if the search returns false but has set it, the cursor goes to
        // that row. The letter counts as handled even without a match.
        if (!focus_on_item_startwith(static_cast<char>(key), first, passed) && first != -1) {
            unselect_all_rows(changed, false);
            set_cursor_position(0, first, changed);
            if (changed) raise_event(GuiEvents::s_spreadsheet_selection_changed);
        }
        redraw();
        return 1;
    }
    if (key == 'c' && ctrl() && m_copy_to_clipboard) {
        CoreString text, tag;
        get_copy_text(text, tag);
        Gui::copy_to_clipboard(text, tag.get_data());
        return 1;
    }
    if (key == 'a' && ctrl() && m_multi_selection) {
        select_all_rows(changed);
        if (changed) raise_event(GuiEvents::s_spreadsheet_selection_changed);
        redraw();
        return 1;
    }
    if (key == k_escape) {
        // During a resize Escape cancels just that and keeps the selection.
        if (m_resizing_column) {
            m_resizing_column = false;
            drag_resize_columns(2);
            set_mouse_cursor(Gui::MOUSE_CURSOR_DEFAULT);
            return 1;
        }
        unselect_all_rows(changed, false);
        set_cursor_position(-1, -1, changed);
        if (changed) raise_event(GuiEvents::s_spreadsheet_selection_changed);
        redraw();
        return 1;
    }
    // The navigation keys have consecutive codes from Home to End, so one range test covers them.
    // Shift is allowed through because it extends the selection.
    if (key < k_home || key > k_end || alt() || ctrl()) return 0;
    m_selection_value = true;
    int c = m_cursor_column, r = m_cursor_row;
    int target = r;
    const int count = static_cast<int>(m_rows.get_count());
    // In these modes Left and Right fold, unfold or go to the parent row instead of changing
    // column.
    const bool tree_like = (m_tree_mode && get_column_count() == 1) || m_full_row_select;
    if (tree_like) compute_rows_visibility();
    GuiSpreadsheetRow* current = get_row(r);
    if (key == k_left) {
        if (tree_like) {
            if (current && current->has_children() && current->is_show_children()) {
                toggle_show_children(r, false);
                refresh_rows_visibility();
                set_is_dirty(true);
                redraw();
                return 1;
            }
            // A row without a parent, or no current row, leads to row 0.
            target = current && current->get_parent_index() >= 0 ? current->get_parent_index() : 0;
        } else {
            c = std::max(c - 1, 0);
        }
    } else if (key == k_right) {
        if (tree_like) {
            if (current && current->has_children()) {
                toggle_show_children(r, true);
                refresh_rows_visibility();
                set_is_dirty(true);
                redraw();
                return 1;
            }
        } else {
            c = std::min(c + 1, static_cast<int>(get_column_count()) - 1);
        }
    } else if (key == k_up || key == k_down) {
        const int step = key == k_up ? -1 : 1;
        int found = -1;
        // Hidden rows are stepped over: with rows 3 and 4 folded away under row 2, Down from 2
        // finds 5.
        for (int i = r + step; i >= 0 && i < count; i += step)
            if (is_row_visible(i)) {
                found = i;
                break;
            }
        // With no visible row in that direction, Down on the last row stays there. Up from row 0
        // gives -1, which is put back to the current row in tree mode or raised to 0 below.
        if (found != -1) target = found;
        else if (key == k_down && r == count - 1) target = count - 1;
        else target = r + step;
        if (m_tree_mode && !is_row_visible(target) && is_row_visible(r)) target = r;
    } else if (key == k_home) {
        target = 0;
    } else if (key == k_end) {
        target = count - 1;
    } else if (key == k_page_up) {
        target = get_previous_page_row_position(r);
    } else if (key == k_page_down) {
        target = get_next_page_row_position(r);
    }
    target = std::min(target, count - 1);
    unselect_all_rows(changed, false);
    // The selection was just cleared, so with Shift the block from the anchor to the target is
    // built anew and shrinks when the cursor turns back.
    if (shift() && m_anchor_column != -1 && m_anchor_row != -1) do_multiselection(c, target, changed);
    c = std::max(c, 0);
    target = std::max(target, 0);
    set_cursor_position(c, target, changed);
    refresh_cell_selected_count();
    if (changed) raise_event(GuiEvents::s_spreadsheet_selection_changed);
    redraw();
    return 1;
}
