/*
 * Keeps the rows, columns, tree state, sort state and word filter of a spreadsheet widget. Rows
 * are stored as one flat list in pre-order; the children counts alone define the tree, and the
 * walks below recover parents, depths and subtree ends from them. The selection, highlight,
 * visibility, offset and parity lists run parallel to m_rows, so code that adds, takes out or
 * moves rows has to keep them in step. Row changes set m_rows_visibility_dirty, and
 * compute_rows_visibility later refills the offsets, parity and list of visible rows. A row may
 * build its cells late: while m_cells_pending is set, prepare_cells has yet to run.
 */
#include "qd_gui/item_views/gui_spreadsheet.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/core/gui_scrollbar.h"
#include "qd_gui/item_views/gui_input_value_edit.h"
#include "qd_gui/item_views/gui_spreadsheet_cell.h"
#include "qd_gui/toolbars/gui_toolbar.h"

CORE_IMPLEMENT_CLASS(GuiSpreadsheetRow, CoreBaseObject)
CORE_IMPLEMENT_CLASS(GuiSpreadsheet, GuiWidget)

namespace {
// The comma expression calls both class_info functions during static initialisation, so the class
// records exist without waiting for a first object. The constant itself is just the carrier for
// those calls.
const bool s_classes_made = (GuiSpreadsheetRow::class_info(), GuiSpreadsheet::class_info(), true);

// The bounds test lets one row index be used on all the parallel lists, even when one of them is
// shorter than m_rows.
template <class T>
void remove_entry(CoreVector<T>& list, const unsigned& index)
{
    if (index < list.get_count()) list.remove(index);
}

// An index at or past the end appends, so on a list of 3 entries both index 3 and index 9 put the
// value at position 3.
template <class T>
void insert_entry(CoreVector<T>& list, const unsigned& index, const T& value)
{
    if (index >= list.get_count()) list.add(value);
    else list.insert(value, index);
}

// Moves the block [first, last) so that it starts where the row now at
// before stood (before <= first) or ends where it stood (before >= last).
template <class T>
void move_block(CoreVector<T>& list, const unsigned& first, const unsigned& last, const unsigned& before)
{
    // A parallel list too short to hold the whole block is left as it is.
    if (last > list.get_count()) return;
    T* data = list.get_data();
    // With A B C D E and the block [2, 4), before = 0 gives C D A B E and before = 5 gives A B E C
    // D. A target from first to last, both included, changes nothing.
    if (before < first) std::rotate(data + before, data + first, data + last);
    else if (before > last && before <= list.get_count()) std::rotate(data + first, data + last, data + before);
}
}  // namespace

// ---- GuiSpreadsheetRow ------------------------------------------------------------------------------------------

GuiSpreadsheetRow::~GuiSpreadsheetRow() { GuiSpreadsheetRow::remove_all_data(); }

void GuiSpreadsheetRow::init()
{
    // This height counts only while the spreadsheet has custom row heights enabled; otherwise its
    // common m_row_height is used for all rows.
    m_height = 18;
    m_children_count = 0;
    m_total_sub_children_count = 0;
    m_depth_in_tree = 0;
    m_flags = 0;
    // -1 stands for a row without a parent, the same value compute_depth_of_item_tree gives to
    // top-level rows.
    m_parent_index = -1;
}

void GuiSpreadsheetRow::set_hidden(const bool& hidden)
{
    // The flag must be set before the refresh, which works from it. The row has to belong to a
    // spreadsheet already, as m_spreadsheet is used without a test.
    set_flag(ROW_FLAG_HIDDEN, hidden);
    m_spreadsheet->refresh_rows_visibility();
}

void GuiSpreadsheetRow::run_pending_cells() const
{
    if (!m_cells_pending) return;
    // The flag is cleared before prepare_cells runs. Calls to add_cell, set_cell or get_cell made
    // from there come back to this method, and with the flag still set they would start
    // prepare_cells again without end.
    m_cells_pending = false;
    const_cast<GuiSpreadsheetRow*>(this)->prepare_cells();
}

void GuiSpreadsheetRow::set_is_removed()
{
    // The cells are built before the row is marked, so a row flagged as removed has no cell
    // building left to do.
    run_pending_cells();
    set_flag(ROW_FLAG_REMOVED, true);
}

void GuiSpreadsheetRow::remove_all_data()
{
    // Dropping the pending mark first keeps a later get_cell from building cells for a row that
    // has just been emptied.
    m_cells_pending = false;
    // The edit ends while its cell still exists. The pointer is tested because a row can be
    // destroyed without having been given to a spreadsheet.
    if (m_spreadsheet) m_spreadsheet->cancel_edit_in_row(*this);
    for (GuiSpreadsheetCell* cell : m_cells) {
        if (!cell) continue;
        cell->remove_all_data();
        // The row owns its cells: the local unique_ptr deletes this one at the end of the loop
        // round. The list then holds dangling pointers until remove_all below, so nothing may read
        // it in between.
        std::unique_ptr<GuiSpreadsheetCell> owned(cell);
    }
    m_cells.remove_all();
}

GuiApp& GuiSpreadsheetRow::get_application() const { return m_spreadsheet->get_application(); }

void GuiSpreadsheetRow::add_cell(GuiSpreadsheetCell* cell)
{
    // Pending cells go in first, so that the added cell lands behind them and their column
    // positions do not shift.
    run_pending_cells();
    m_cells.add(cell);
}

bool GuiSpreadsheetRow::set_cell(const unsigned& index, GuiSpreadsheetCell* cell)
{
    run_pending_cells();
    // Only an existing position can be replaced; the list does not grow here. On false the row has
    // not taken the cell, so it stays with the caller.
    if (index >= m_cells.get_count()) return false;
    // An edit open on the cell about to be replaced is cancelled before the delete below, or the
    // editor would keep a pointer to a deleted cell.
    if (m_cells[index] != cell && m_spreadsheet && m_cells[index] &&
        m_spreadsheet->get_edited_cell() == m_cells[index])
        m_spreadsheet->cancel_edit();
    // The unique_ptr lives only for this statement and deletes the old cell. Setting the same
    // pointer again is skipped, as it would delete the very cell that is being stored.
    if (m_cells[index] != cell) std::unique_ptr<GuiSpreadsheetCell> previous(m_cells[index]);
    m_cells[index] = cell;
    return true;
}

GuiSpreadsheetCell* GuiSpreadsheetRow::get_cell(const unsigned& index) const
{
    // Reading a cell is what triggers late building, so this const method can change the row and
    // run prepare_cells.
    if (m_cells_pending) run_pending_cells();
    return index < m_cells.get_count() ? m_cells[index] : nullptr;
}

void GuiSpreadsheetRow::set_children_count(const int& n)
{
    m_children_count = n;
    // A count above zero sets the flag, but zero does not clear it. Code that takes the last child
    // away therefore also calls set_has_children(false), as take_row and move_row do.
    if (n != 0) set_flag(ROW_FLAG_HAS_CHILDREN, true);
}

bool GuiSpreadsheetRow::is_show_children() const
{
    // The flag counts as well as the number, so a row marked as having children can be open while
    // its children count is still 0.
    return is_flag(ROW_FLAG_SHOW_CHILDREN) && (m_children_count > 0 || is_flag(ROW_FLAG_HAS_CHILDREN));
}

void GuiSpreadsheetRow::set_show_children(const bool& show)
{
    // The state is kept even for a row without children; is_show_children reports it only once the
    // row has some or is flagged as having them.
    set_flag(ROW_FLAG_SHOW_CHILDREN, show);
    m_spreadsheet->refresh_rows_visibility();
}

// ---- Construction ---------------------------------------------------------------------------------------------------

GuiSpreadsheet::GuiSpreadsheet(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                               CoreVector<GuiWidget*>* left_widgets, CoreVector<GuiWidget*>* right_widgets)
    : GuiWidget(parent, x, y, w, h), m_layout_width(w)
{
    m_draw_context = std::make_unique<GuiSpreadsheetDrawContext>(*this);
    set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    set_focus_receiver(true);

    // The horizontal bar stops 14 short of the right edge to leave the corner to the vertical one.
    // For a 300 by 200 widget it starts at y + 186 and is 286 wide, while the vertical bar starts
    // at x + 286 and takes the full height of 200.
    m_horizontal_scrollbar = new GuiScrollbar(*this, x, y + h - 14, w - 14, 14);
    m_horizontal_scrollbar->set_orientation(GuiScrollbar::ORIENTATION_HORIZONTAL);
    m_horizontal_scrollbar->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_vertical_scrollbar = new GuiScrollbar(*this, x + w - 14, y, 14, h);
    m_vertical_scrollbar->set_orientation(GuiScrollbar::ORIENTATION_VERTICAL);
    m_vertical_scrollbar->set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    connect(*m_horizontal_scrollbar, GuiEvents::s_scrollbar_value_changed, &GuiSpreadsheet::on_scroll, nullptr);
    connect(*m_vertical_scrollbar, GuiEvents::s_scrollbar_value_changed, &GuiSpreadsheet::on_scroll, nullptr);

    m_line_edit_toolbar = new GuiToolbar(*this, x, y, w, "Edit Expression");
    m_line_edit_toolbar->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    connect(*m_line_edit_toolbar, GuiEvents::s_toolbar_maximize, &GuiSpreadsheet::on_toolbar_changed, nullptr);
    connect(*m_line_edit_toolbar, GuiEvents::s_toolbar_minimize, &GuiSpreadsheet::on_toolbar_changed, nullptr);
    // The caller's widgets sit left and right of the input value edit.
    int left_width = 0, right_width = 0;
    // Either list may be null, and so may entries in it; both are skipped here and in the loops
    // that add the widgets, so the widths match what is really added.
    for (CoreVector<GuiWidget*>* widgets : {left_widgets, right_widgets})
        if (widgets)
            for (GuiWidget* widget : *widgets)
                if (widget) (widgets == left_widgets ? left_width : right_width) += widget->get_width();
    // All widgets get the same anchor, so the order of the calls is what tells the sides apart:
    // the left widgets, then the value edit, then the right widgets.
    if (left_widgets)
        for (GuiWidget* widget : *left_widgets)
            if (widget) m_line_edit_toolbar->add_widget(*widget, GuiToolbar::ANCHOR_LEFT, false, 32);
    // The edit takes what the caller's widgets leave over. With w = 400, 30 on the left and 50 on
    // the right, it starts at x + 31 and is 400 - 30 - 50 - 12 = 308 wide.
    m_input_value_edit =
        new GuiInputValueEdit(*m_line_edit_toolbar, *this, x + left_width + 1, y, w - left_width - right_width - 12);
    connect(*m_input_value_edit, GuiEvents::s_line_edit_changed, &GuiSpreadsheet::on_line_edit_changed, nullptr);
    m_line_edit_toolbar->add_widget(*m_input_value_edit, GuiToolbar::ANCHOR_LEFT, true, 32);
    if (right_widgets)
        for (GuiWidget* widget : *right_widgets)
            if (widget) m_line_edit_toolbar->add_widget(*widget, GuiToolbar::ANCHOR_LEFT, false, 32);

    // Entry 0 of m_columns is the row header and no user column. That is why user column c is
    // found at m_columns[c + 1] throughout, and why loops over user columns start at 1.
    GuiSpreadsheetHeaderData header_row;
    header_row.set_width(m_header_row_width);
    header_row.set_fixed_size(true);
    header_row.set_resizable(false);
    m_columns.add(header_row);
    set_is_dirty(true);
}

GuiSpreadsheet::~GuiSpreadsheet()
{
    // An open edit leaves the registries and the application's listeners.
    cancel_edit();
    // This comes before the rows are deleted, while the edited cell is still there.
    end_edit_cell_content();
    GuiSpreadsheet::remove_all_data(false);
}

void GuiSpreadsheet::on_toolbar_changed(GuiWidget&, const CoreString&, void*)
{
    // The bounds stay the same; the call is made for the layout work that goes with a resize, now
    // that the toolbar has been opened or folded.
    resize(get_x(), get_y(), get_width(), get_height());
}

void GuiSpreadsheet::show()
{
    GuiWidget::show();
    // A preselection from before the widget was hidden is dropped; -1 means none.
    m_preselection_column = m_preselection_row = -1;
}

void GuiSpreadsheet::widget_update()
{
    // Both passes over the rows come before the bar and the layout are refreshed, so that these
    // find current offsets and a current content height. The depth pass runs each time in tree
    // mode, the visibility pass only when it is marked dirty.
    compute_depth_of_item_tree();
    compute_rows_visibility();
    refresh_horizontal_bar();
    refresh_layout();
}

// ---- Columns ------------------------------------------------------------------------------------------------------

void GuiSpreadsheet::prepare_pending_rows()
{
    // Called before a column is added, removed or given another sort type, so that rows still
    // waiting build their cells against the columns as they were before the change.
    for (GuiSpreadsheetRow* row : m_rows)
        if (row->m_cells_pending) row->run_pending_cells();
}

void GuiSpreadsheet::set_column_sort_type(const int& c, const int& type)
{
    // The public column methods count user columns from 0 and ignore an index out of range; the
    // matching getters answer -1, null, false or an empty string.
    if (c < 0 || static_cast<unsigned>(c) >= get_column_count()) return;
    prepare_pending_rows();
    m_columns[c + 1].set_sort_type(type);
}

int GuiSpreadsheet::get_column_sort_type(const int& c) const
{
    return c >= 0 && static_cast<unsigned>(c) < get_column_count() ? m_columns[c + 1].get_sort_type() : -1;
}

void GuiSpreadsheet::set_column_icon(const int& c, const GuiImage* icon)
{
    if (c >= 0 && static_cast<unsigned>(c) < get_column_count()) m_columns[c + 1].set_icon(icon);
}

const GuiImage* GuiSpreadsheet::get_column_icon(const int& c) const
{
    return c >= 0 && static_cast<unsigned>(c) < get_column_count() ? m_columns[c + 1].get_icon() : nullptr;
}

bool GuiSpreadsheet::add_column_type(int type, CoreString title)
{
    // A sort type identifies a column here, so a second column of the same type is refused.
    for (unsigned i = 1; i < m_columns.get_count(); ++i)
        if (m_columns[i].get_sort_type() == type) return false;
    // The result is negative when the column limit is reached; it has to be tested before it is
    // used as an index.
    const int c = add_column(title, 125, true, true);
    if (c < 0) return false;
    m_columns[c + 1].set_sort_type(type);
    redraw();
    return true;
}

bool GuiSpreadsheet::remove_column_type(int type)
{
    if (get_column_count() == 0) return false;
    bool removed = false;
    // Going from the back keeps the indices still to be visited valid after a removal. The
    // condition ends the loop after entry 1, so the row header entry is never removed.
    for (unsigned i = m_columns.get_count(); i-- > 1;) {
        if (m_columns[i].get_sort_type() != type) continue;
        prepare_pending_rows();
        m_columns.remove(i);
        removed = true;
    }
    if (!removed) return false;
    set_is_dirty(true);
    redraw();
    return true;
}

int GuiSpreadsheet::add_column(const CoreString& title, const int& width, const bool& resizable, const bool& enabled)
{
    // The type of the second argument picks the overload: 125 gives a fixed width of 125, while
    // 125.0 would select the overload below and set a ratio. Refusal by the shared overload is
    // passed on as a negative index.
    const int c = add_column(title, enabled);
    if (c < 0) return c;
    m_columns[c + 1].set_width(width);
    m_columns[c + 1].set_fixed_size(true);
    m_columns[c + 1].set_resizable(resizable);
    return c;
}

int GuiSpreadsheet::add_column(const CoreString& title, const double& ratio, const bool& resizable,
                               const bool& enabled)
{
    const int c = add_column(title, enabled);
    if (c < 0) return c;
    m_columns[c + 1].set_ratio(ratio);
    m_columns[c + 1].set_resizable(resizable);
    return c;
}

int GuiSpreadsheet::add_column(const CoreString& title, const bool& enabled)
{
    // The selection and highlight masks hold one bit per user column.
    if (get_column_count() >= mask_column_size) {
        CoreString message("GuiSpreadsheet: a spreadsheet holds at most 64 columns; column \"");
        message += title;
        message += "\" is not added";
        CoreLogHandler::s_main_log_handler.log(CoreLogHandler::LEVEL_WARNING, message);
        return -1;
    }
    prepare_pending_rows();
    GuiSpreadsheetHeaderData column;
    column.set_title(title);
    column.set_enable(enabled);
    m_columns.add(column);
    set_is_dirty(true);
    // The result is the user index, not the position in m_columns: the first column added is
    // stored at position 1 and returned as 0.
    return static_cast<int>(get_column_count()) - 1;
}

void GuiSpreadsheet::remove_column(const int& c)
{
    if (c < 0 || static_cast<unsigned>(c) >= get_column_count()) return;
    prepare_pending_rows();
    m_columns.remove(c + 1);
    set_is_dirty(true);
}

unsigned GuiSpreadsheet::get_column_index(const CoreString& title) const
{
    // The search includes entry 0, so the result is a position in m_columns: the first user column
    // is found as 1, one more than the index the other column methods take. With equal titles the
    // first wins, and no match gives the largest unsigned value.
    for (unsigned i = 0; i < m_columns.get_count(); ++i)
        if (m_columns[i].get_title() == title) return i;
    return static_cast<unsigned>(-1);
}

void GuiSpreadsheet::set_column_width(const int& c, const int& width)
{
    if (c < 0 || static_cast<unsigned>(c) >= get_column_count()) return;
    m_columns[c + 1].set_width(width);
    // Width and ratio exclude each other through this flag: a width makes the column fixed and
    // set_column_ratio makes it flexible again, so the later of the two calls counts.
    m_columns[c + 1].set_fixed_size(true);
}

void GuiSpreadsheet::set_column_ratio(const int& c, const double& ratio)
{
    if (c < 0 || static_cast<unsigned>(c) >= get_column_count()) return;
    m_columns[c + 1].set_ratio(ratio);
    m_columns[c + 1].set_fixed_size(false);
}

int GuiSpreadsheet::get_column_width(const int& c) const
{
    return c >= 0 && static_cast<unsigned>(c) < get_column_count() ? m_columns[c + 1].get_width() : -1;
}

int GuiSpreadsheet::get_column_ratio(const int& c) const
{
    return c >= 0 && static_cast<unsigned>(c) < get_column_count() ? static_cast<int>(m_columns[c + 1].get_ratio())
                                                                    : -1;
}

CoreString GuiSpreadsheet::get_column_title(const int& c) const
{
    return c >= 0 && static_cast<unsigned>(c) < get_column_count() ? m_columns[c + 1].get_title() : CoreString();
}

// Each use defines a setter and getter pair with the usual range test: out of range, the setter
// does nothing and the getter returns false.
#define QD_SPREADSHEET_COLUMN_FLAG(setter, getter, field_setter, field_getter)                  \
    void GuiSpreadsheet::setter(const int& c, const bool& on)                                   \
    {                                                                                           \
        if (c >= 0 && static_cast<unsigned>(c) < get_column_count()) m_columns[c + 1].field_setter(on); \
    }                                                                                           \
    bool GuiSpreadsheet::getter(const int& c) const                                             \
    {                                                                                           \
        return c >= 0 && static_cast<unsigned>(c) < get_column_count() && m_columns[c + 1].field_getter(); \
    }
QD_SPREADSHEET_COLUMN_FLAG(set_column_auto_fit, is_column_auto_fit, set_auto_fit, is_auto_fit)
QD_SPREADSHEET_COLUMN_FLAG(set_column_resizable, is_column_resizable, set_resizable, is_resizable)
QD_SPREADSHEET_COLUMN_FLAG(set_column_can_read_only, is_column_can_read_only, set_can_read_only, is_can_read_only)
#undef QD_SPREADSHEET_COLUMN_FLAG

bool GuiSpreadsheet::is_column_enabled(const int& c) const
{
    return c >= 0 && static_cast<unsigned>(c) < get_column_count() && m_columns[c + 1].is_enable();
}

void GuiSpreadsheet::set_column_enabled(const int& c, const bool& enabled)
{
    if (c < 0 || static_cast<unsigned>(c) >= get_column_count()) return;
    m_columns[c + 1].set_enable(enabled);
    // The loop rewrites the state of the cells in all columns, not just in column c, from their
    // column. A cell that was enabled or disabled on its own loses that setting here.
    for (GuiSpreadsheetRow* row : m_rows)
        for (unsigned i = 0; i < row->get_cell_count() && i < get_column_count(); ++i)
            if (GuiSpreadsheetCell* cell = row->get_cell(i)) cell->set_enable(m_columns[i + 1].is_enable());
}

void GuiSpreadsheet::enabled_highlight_text(const int& c, const bool& on)
{
    if (c >= 0 && static_cast<unsigned>(c) < get_column_count()) m_columns[c + 1].enabled_highlight_text(on);
}

// ---- Rows ---------------------------------------------------------------------------------------------------------

int GuiSpreadsheet::get_row_pitch(const unsigned& row) const
{
    // Height 18, padding 2 and a grid line of 1 give 18 + 4 + 1 = 23. The sum has to stay equal to
    // the one in pitch_of in compute_rows_visibility, or rows would be measured differently from
    // how they are placed.
    const int height = m_custom_height_by_row && row < m_rows.get_count() ? m_rows[row]->get_height() : m_row_height;
    return height + 2 * m_padding_y + get_horizontal_grid_size();
}

int GuiSpreadsheet::get_row_total_height() const
{
    return m_row_height + 2 * m_padding_y + get_vertical_grid_size();
}

int GuiSpreadsheet::get_row_offset(const unsigned& row) const
{
    // The offsets are those of the last visibility pass, so they are out of date while
    // m_rows_visibility_dirty is set. A row out of range gives 0, which is also the offset of the
    // first row.
    return row < m_row_offsets.get_count() ? m_row_offsets[row] : 0;
}

bool GuiSpreadsheet::get_row_parity(const unsigned& row) const
{
    return row < m_row_parity.get_count() && m_row_parity[row] != 0;
}

void GuiSpreadsheet::set_tree_mode(const bool& tree_mode)
{
    m_tree_mode = tree_mode;
    // Nothing is computed yet; the next compute_rows_visibility lays the rows out under the new
    // mode.
    m_rows_visibility_dirty = true;
}

void GuiSpreadsheet::insert_row_entries(const unsigned& index, GuiSpreadsheetRow& row)
{
    // All lists take the new entry at the same index, so the masks of the rows behind it move
    // along with them. The new row starts unselected, not highlighted and not visible until the
    // next visibility pass.
    insert_entry(m_rows, index, &row);
    insert_entry(m_selection_masks, index, uint64_t(0));
    insert_entry(m_highlight_masks, index, uint64_t(0));
    insert_entry(m_row_visible, index, char(0));
    insert_entry(m_row_offsets, index, 0);
    // Parity depends on position and is filled anew by the visibility pass, so here the list only
    // has to grow by one.
    m_row_parity.add(char(0));
}

int GuiSpreadsheet::add_row(GuiSpreadsheetRow& row, bool select)
{
    // The row goes to the end and no children count is touched. In tree mode the parent's count
    // must already include it, and the rows must be added in pre-order.
    const unsigned index = m_rows.get_count();
    insert_row_entries(index, row);
    m_rows_visibility_dirty = true;
    // In a batch the addition is only noted, and end_row_batch marks the widget dirty once for all
    // the rows. A batch that added nothing does not mark it at all.
    if (m_row_batch) m_row_batch_added = true;
    else set_is_dirty(true);
    // A new row takes over the disabled state of its columns; cells in enabled columns keep the
    // state they came with.
    for (unsigned i = 0; i < row.get_cell_count() && i < get_column_count(); ++i) {
        if (m_columns[i + 1].is_enable()) continue;
        if (GuiSpreadsheetCell* cell = row.get_cell(i)) cell->set_enable(false);
    }
    m_anchor_column = 0;
    m_anchor_row = static_cast<int>(index);
    if (select) {
        // The new row's visibility and offset entries are still 0, so the pass runs before the
        // cursor is moved there.
        compute_rows_visibility();
        bool changed = false;
        unselect_all(false);
        // The anchor set above is dropped again so that the cursor move does not start from it.
        m_anchor_column = m_anchor_row = -1;
        set_cursor_position(0, static_cast<int>(index), changed);
        if (changed) raise_event(GuiEvents::s_spreadsheet_selection_changed);
    }
    return static_cast<int>(index);
}

void GuiSpreadsheet::end_row_batch()
{
    m_row_batch = false;
    if (!m_row_batch_added) return;
    m_row_batch_added = false;
    set_is_dirty(true);
}

void GuiSpreadsheet::insert_row(const unsigned& index, GuiSpreadsheetRow& row)
{
    // An index beyond the end is cut to the row count, so the row is appended.
    insert_row_entries(std::min(index, m_rows.get_count()), row);
    m_permute_rows.remove_all();
    m_ordered_selection.remove_all();
    m_rows_visibility_dirty = true;
    set_is_dirty(true);
    redraw();
}

void GuiSpreadsheet::insert_row(const unsigned& index, GuiSpreadsheetRow& row, const unsigned& parent)
{
    // The index has to lie inside the parent's subtree or directly behind it. The tree walks go by
    // position and counts, so after a wrong index they would give the raised count to some other
    // row, and the parent index set here would be overwritten by the next depth pass.
    if (parent < m_rows.get_count()) {
        GuiSpreadsheetRow& p = *m_rows[parent];
        p.set_children_count(p.get_children_count() + 1);
        p.set_has_children(true);
        row.set_parent_index(static_cast<int>(parent));
    }
    insert_row(index, row);
}

GuiSpreadsheetRow* GuiSpreadsheet::get_row(const int& index) const
{
    return index >= 0 && static_cast<unsigned>(index) < m_rows.get_count() ? m_rows[index] : nullptr;
}

unsigned GuiSpreadsheet::get_subtree_end(const unsigned& i) const
{
    const unsigned n = m_rows.get_count();
    if (i >= n) return n;
    // need is the number of rows still owed to the subtree. Each visited row pays for itself and
    // adds its own children: for counts 2, 1, 0, 0 it goes 2, 2, 1, 0 and the end is i + 4. The
    // bound on j stops the walk when counts promise more rows than there are.
    long long need = std::max(0, m_rows[i]->get_children_count());
    unsigned j = i + 1;
    while (need > 0 && j < n) {
        need += std::max(0, m_rows[j]->get_children_count()) - 1;
        ++j;
    }
    return j;
}

int GuiSpreadsheet::find_parent(const unsigned& i) const
{
    // The walk of the visibility pass: a stack of (row, children left).
    std::vector<std::pair<unsigned, int>> stack;
    for (unsigned j = 0; j < i && j < m_rows.get_count(); ++j) {
        // For counts 2, 1, 0, 0 and i = 3, row 0 enters with 2 left, row 1 lowers that to 1 and
        // enters with 1 left, and row 2 uses that up, so row 1 is dropped. Row 0 is then on top
        // and is the parent. The walk starts at row 0, so its cost grows with i.
        if (!stack.empty() && stack.back().second > 0) --stack.back().second;
        const int n = m_rows[j]->get_children_count();
        if (n > 0) stack.emplace_back(j, n);
        else
            while (!stack.empty() && stack.back().second == 0) stack.pop_back();
    }
    return stack.empty() ? -1 : static_cast<int>(stack.back().first);
}

GuiSpreadsheetRow* GuiSpreadsheet::take_row(const unsigned& index)
{
    GuiSpreadsheetRow* row = m_rows[index];
    // A commit after this would write into a cell that is gone.
    cancel_edit_in_row(*row);
    // The parent loses the row; the row's children take its place among
    // the parent's children, so the pre-order tree stays whole.
    const int parent = find_parent(index);
    // A parent with 3 children that loses a row with 2 of its own ends up with 3 - 1 + 2 = 4. The
    // parent has to be looked up while the row is still in the list.
    const int children = std::max(0, row->get_children_count());
    if (parent >= 0) {
        GuiSpreadsheetRow& p = *m_rows[parent];
        const int count = std::max(0, p.get_children_count() - 1 + children);
        p.set_children_count(count);
        p.set_has_children(count > 0);
    }
    // The children now belong to the parent, so the row leaves with a count of 0. It is only
    // detached, together with its entries in the parallel lists, and not deleted here.
    row->m_children_count = 0;
    m_rows.remove(index);
    remove_entry(m_selection_masks, index);
    remove_entry(m_highlight_masks, index);
    remove_entry(m_row_visible, index);
    remove_entry(m_row_offsets, index);
    // The parity values are recomputed by position, so dropping the last one is enough to keep the
    // length right.
    if (!m_row_parity.is_empty()) m_row_parity.pop();
    return row;
}

void GuiSpreadsheet::remove_row(const int& index)
{
    if (index < 0 || static_cast<unsigned>(index) >= m_rows.get_count()) return;
    // The hook is called while the row still has its index and its entries in the parallel lists.
    on_removing_row(static_cast<unsigned>(index));
    take_row(static_cast<unsigned>(index));
    m_rows_visibility_dirty = true;
    m_cursor_column = m_cursor_row = -1;
    m_permute_rows.remove_all();
    m_ordered_selection.remove_all();
    set_is_dirty(true);
}

void GuiSpreadsheet::remove_rows(const int& first, const int& count)
{
    for (int k = 0; k < count; ++k) {
        // The index stays the same because the rows behind move up: first = 3 and count = 2 take
        // out the old rows 3 and 4. Rounds past the end do nothing.
        if (first < 0 || static_cast<unsigned>(first) >= m_rows.get_count()) continue;
        on_removing_row(static_cast<unsigned>(first));
        take_row(static_cast<unsigned>(first));
    }
    m_rows_visibility_dirty = true;
    m_ordered_selection.remove_all();
    set_is_dirty(true);
}

void GuiSpreadsheet::remove_rows(CoreBasicArray<unsigned> indices)
{
    // The indices are copied and sorted from high to low, so a removal never shifts a row still to
    // come: 2, 5, 5 becomes 5, 2.
    std::vector<unsigned> sorted(indices.begin(), indices.end());
    std::sort(sorted.begin(), sorted.end(), std::greater<unsigned>());
    // A repeated index would take out the row that moved into its place.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (const unsigned& index : sorted)
        if (index < m_rows.get_count()) remove_row(static_cast<int>(index));
}

void GuiSpreadsheet::remove_selected_rows()
{
    CoreVector<unsigned> rows;
    get_selected_rows(rows);
    // The array is built on the local vector, which outlives the call; the indices are collected
    // before the first row goes.
    remove_rows(CoreBasicArray<unsigned>(rows.get_data(), rows.get_count()));
}

void GuiSpreadsheet::move_row(const unsigned& from, const unsigned& to)
{
    const unsigned n = m_rows.get_count();
    if (from >= n || to > n) return;
    const unsigned end = get_subtree_end(from);
    // A row cannot be moved into its own subtree. A target equal to end is allowed: the rows stay
    // where they are, but the row can leave its old parent and become a sibling of the row that
    // follows.
    if (to > from && to < end) return;
    if (to == from) return;
    // Both parents are looked up before any count changes, since find_parent reads those counts.
    // The moved row joins the parent of the row now at the target; a target at the very end makes
    // it a top-level row.
    const int old_parent = find_parent(from);
    const int new_parent = to < n ? find_parent(to) : -1;
    // The hook sees the whole subtree from last to first, before the counts and lists are changed.
    for (unsigned i = end; i-- > from;) on_removing_row(i);
    if (old_parent >= 0) {
        GuiSpreadsheetRow& p = *m_rows[old_parent];
        const int count = std::max(0, p.get_children_count() - 1);
        p.set_children_count(count);
        p.set_has_children(count > 0);
    }
    if (new_parent >= 0) {
        GuiSpreadsheetRow& p = *m_rows[new_parent];
        p.set_children_count(p.get_children_count() + 1);
        p.set_has_children(true);
    }
    // The subtree moves as one block, and so do its masks, which keeps the masks of the rows it
    // passes with their own rows. Visibility, offsets and parity are left to the next pass.
    move_block(m_rows, from, end, to);
    move_block(m_selection_masks, from, end, to);
    move_block(m_highlight_masks, from, end, to);
    // The moved rows enter as new rows do: unselected, not highlighted.
    const unsigned first = to < from ? to : to - (end - from);
    for (unsigned i = first; i < first + (end - from); ++i) {
        if (i < m_selection_masks.get_count()) m_selection_masks[i] = 0;
        if (i < m_highlight_masks.get_count()) m_highlight_masks[i] = 0;
    }
    m_cursor_column = m_cursor_row = -1;
    m_permute_rows.remove_all();
    m_ordered_selection.remove_all();
    m_rows_visibility_dirty = true;
    set_is_dirty(true);
    redraw();
}

void GuiSpreadsheet::remove_all_data(bool reset_cursor)
{
    // An open edit has to end before its cell is deleted below.
    cancel_edit();
    const unsigned columns = m_columns.get_count();
    for (GuiSpreadsheetRow* row : m_rows) {
        for (unsigned i = 0; i < row->get_cell_count() && i < columns; ++i)
            if (GuiSpreadsheetCell* cell = row->get_cell(i)) cell->remove_all_data();
        row->remove_all_data();
        // The spreadsheet owns its rows. The row deletes its cells first, then the unique_ptr
        // deletes the row, whose destructor finds the cell list empty. m_rows holds dangling
        // pointers until it is cleared after the loop.
        std::unique_ptr<GuiSpreadsheetRow> owned(row);
    }
    m_rows.remove_all();
    m_selection_masks.remove_all();
    m_highlight_masks.remove_all();
    m_row_visible.remove_all();
    m_visible_rows.remove_all();
    m_row_offsets.remove_all();
    m_row_parity.remove_all();
    m_ordered_selection.remove_all();
    m_visible_row_count = 0;
    m_content_height = 0;
    m_rows_visibility_dirty = true;
    if (reset_cursor) m_cursor_column = m_cursor_row = -1;
    set_is_dirty(true);
    m_anchor_column = m_anchor_row = -1;
}

void GuiSpreadsheet::clear_rows_is_removed()
{
    // From the back, so that a removal shifts only rows that have already been checked.
    for (unsigned i = m_rows.get_count(); i-- > 0;)
        if (m_rows[i]->is_removed()) remove_row(static_cast<int>(i));
}

unsigned GuiSpreadsheet::get_row_index(const GuiSpreadsheetRow* row) const
{
    // A null row gives the largest unsigned value, which get_cell_indices tests for as not found.
    if (!row) return static_cast<unsigned>(-1);
    return m_rows.find(const_cast<GuiSpreadsheetRow*>(row));
}

GuiSpreadsheetCell* GuiSpreadsheet::get_cell(const int& c, const int& row) const
{
    const GuiSpreadsheetRow* r = get_row(row);
    return r && c >= 0 ? r->get_cell(static_cast<unsigned>(c)) : nullptr;
}

RUzuzVec2<unsigned int> GuiSpreadsheet::get_cell_indices(const GuiSpreadsheetCell& cell) const
{
    RUzuzVec2<unsigned int> result(static_cast<unsigned>(-1), static_cast<unsigned>(-1));
    // The cell's own row pointer narrows the search to one row. If that row is not in this
    // spreadsheet both parts stay at the largest unsigned value; if the row does not hold the
    // cell, only x does.
    const GuiSpreadsheetRow* row = cell.get_row();
    const unsigned index = get_row_index(row);
    if (index == static_cast<unsigned>(-1)) return result;
    result.y = index;
    for (unsigned i = 0; i < row->get_cell_count(); ++i)
        if (row->get_cell(i) == &cell) {
            result.x = i;
            break;
        }
    return result;
}

void GuiSpreadsheet::get_cell_position(const GuiSpreadsheetCell& cell, int& c, int& row) const
{
    c = row = -1;
    // This search does not use the cell's row pointer but goes through all rows, and get_cell
    // builds pending cells on the way, so it can be costly on a large sheet. Both results stay -1
    // when the cell is not found.
    for (unsigned r = 0; r < m_rows.get_count(); ++r)
        for (unsigned i = 0; i < m_rows[r]->get_cell_count(); ++i)
            if (m_rows[r]->get_cell(i) == &cell) {
                c = static_cast<int>(i), row = static_cast<int>(r);
                return;
            }
}

void GuiSpreadsheet::set_row_height(const int& height)
{
    if (height == m_row_height) return;
    m_row_height = height;
    m_rows_visibility_dirty = true;
    set_is_dirty(true);
}

void GuiSpreadsheet::enable_custom_height_by_row(const bool& enable)
{
    m_custom_height_by_row = enable;
    m_rows_visibility_dirty = true;
    // The pass runs at once instead of waiting for widget_update, so the offsets already fit the
    // new heights when the redraw comes.
    compute_rows_visibility();
    redraw();
}

// ---- Tree -----------------------------------------------------------------------------------------------------------

void GuiSpreadsheet::expand_all(const bool& show)
{
    // Each call also refreshes the visibility of the spreadsheet; rows without children store the
    // state too.
    for (GuiSpreadsheetRow* row : m_rows) row->set_show_children(show);
}

void GuiSpreadsheet::toggle_show_children(const int& row, bool show)
{
    GuiSpreadsheetRow* r = get_row(row);
    // The state is set to show, not flipped. A row without the has-children mark is left alone.
    if (r && r->has_children()) r->set_show_children(show);
}

bool GuiSpreadsheet::is_row_visible(const int& row) const
{
    if (!m_tree_mode) return true;
    return row >= 0 && static_cast<unsigned>(row) < m_row_visible.get_count() && m_row_visible[row] != 0;
}

void GuiSpreadsheet::compute_rows_visibility()
{
    // The pass covers all rows, so it runs only after a change has been marked. Code that alters
    // heights, order, hidden flags or open state has to set the mark, or old offsets stay in use.
    if (!m_rows_visibility_dirty) return;
    const unsigned n = m_rows.get_count();
    m_row_visible.set_count(n);
    m_row_offsets.set_count(n);
    m_row_parity.set_count(n);
    m_visible_rows.remove_all();
    m_visible_rows.reserve(n);
    m_content_height = 0;
    const int extra = 2 * m_padding_y + get_horizontal_grid_size();
    const int common = m_row_height + extra;
    auto pitch_of = [&](const unsigned& i) {
        return m_custom_height_by_row ? m_rows[i]->get_height() + extra : common;
    };
    if (!m_tree_mode) {
        m_visible_row_count = static_cast<int>(n);
        int y = 0;
        for (unsigned i = 0; i < n; ++i) {
            m_row_visible[i] = 1;
            if (m_rows[i]->is_hidden()) continue;
            m_row_offsets[i] = y;
            m_row_parity[i] = (i % 2) != 0;
            m_visible_rows.add(static_cast<int>(i));
            y += pitch_of(i);
        }
        m_content_height = y;
    } else {
        // The stack starts with one entry for the top level, so it is always one longer than
        // remaining and back() is valid even outside any parent.
        std::vector<char> shown_stack{1};
        std::vector<int> remaining;
        std::vector<unsigned> parents;
        m_visible_row_count = 0;
        int y = 0;
        bool parity = false;
        for (unsigned i = 0; i < n; ++i) {
            GuiSpreadsheetRow& row = *m_rows[i];
            const bool hidden = row.is_hidden();
            // A row shows only if its ancestors are visible and open and it is not hidden itself;
            // the top of the stack already combines the ancestors.
            const bool shown = shown_stack.back() && !hidden;
            const int pitch = pitch_of(i);
            m_row_visible[i] = shown;
            // A row that is not shown gets the offset of the next shown one, since y grows only
            // for shown rows. With a pitch of 23, a closed row 0 with 2 children and a row 3 after
            // them, rows 1, 2 and 3 all get 23, and the visible list is 0, 3.
            m_row_offsets[i] = y;
            m_row_parity[i] = parity;
            m_content_height = y + pitch;
            if (shown) {
                ++m_visible_row_count;
                m_visible_rows.add(static_cast<int>(i));
                // Parity flips per shown row, not per index, so the stripes keep alternating when
                // rows are folded away in between.
                parity = !parity;
                y += pitch;
            }
            // The row is counted off its parent before its own children are pushed, otherwise it
            // would be charged to itself.
            if (!remaining.empty() && remaining.back() > 0) --remaining.back();
            if (row.get_children_count() > 0) {
                remaining.push_back(row.get_children_count());
                parents.push_back(i);
                shown_stack.push_back(shown_stack.back() && !hidden && row.is_show_children());
            } else {
                // One leaf can finish several levels at once, when it is the last child of a last
                // child.
                while (!remaining.empty() && remaining.back() == 0) {
                    remaining.pop_back();
                    parents.pop_back();
                    shown_stack.pop_back();
                }
            }
        }
    }
    m_rows_visibility_dirty = false;
}

void GuiSpreadsheet::compute_depth_of_item_tree()
{
    if (!m_tree_mode) return;
    std::vector<int> remaining;
    std::vector<unsigned> parents;
    auto pop = [&]() {
        remaining.pop_back();
        const unsigned top = parents.back();
        parents.pop_back();
        // A finished row hands its total up to its parent. For counts 2, 1, 0, 0, row 0 starts at
        // 2 and gains 1 when row 1 is finished: 3 descendants.
        if (!parents.empty()) {
            GuiSpreadsheetRow& below = *m_rows[parents.back()];
            below.set_total_sub_children_count(below.get_total_sub_children_count() +
                                               m_rows[top]->get_total_sub_children_count());
        }
    };
    for (unsigned i = 0; i < m_rows.get_count(); ++i) {
        GuiSpreadsheetRow& row = *m_rows[i];
        // The number of open parents is the depth: counts 2, 1, 0, 0 give depths 0, 1, 2, 1. It is
        // read before this row is pushed as a parent.
        row.set_depth_in_tree(static_cast<int>(remaining.size()));
        row.set_total_sub_children_count(0);
        row.set_parent_index(parents.empty() ? -1 : static_cast<int>(parents.back()));
        if (!remaining.empty() && remaining.back() > 0) --remaining.back();
        if (row.get_children_count() > 0) {
            remaining.push_back(row.get_children_count());
            parents.push_back(i);
            row.set_total_sub_children_count(row.get_children_count());
        } else {
            while (!parents.empty() && remaining.back() == 0) pop();
        }
    }
    while (!parents.empty()) pop();
}

// ---- Sorting ------------------------------------------------------------------------------------------------------

void GuiSpreadsheet::set_sort_type(const int& type)
{
    if (type == -1) return;
    // Choosing the same type again steps the order from 1 to -1 to 0 and back to 1, while another
    // type starts at 1. The rows are not sorted here; only the event is raised.
    if (type == m_sort_type) m_sort_order = m_sort_order == 0 ? 1 : m_sort_order == 1 ? -1 : 0;
    else {
        m_sort_type = type;
        m_sort_order = 1;
    }
    raise_event(GuiEvents::s_spreadsheet_column_sort_changed);
}

void GuiSpreadsheet::set_sort_order(const int& order)
{
    m_sort_order = order;
    raise_event(GuiEvents::s_spreadsheet_column_sort_changed);
}

int GuiSpreadsheet::compare_rows(GuiSpreadsheetRow* a, GuiSpreadsheetRow* b, const int& column) const
{
    GuiSpreadsheetCell* ca = a->get_cell(static_cast<unsigned>(column));
    GuiSpreadsheetCell* cb = b->get_cell(static_cast<unsigned>(column));
    // Rows without a cell to compare come after all others, in both orders.
    if (!ca || !cb) return ca ? -1 : cb ? 1 : 0;
    // The sign is turned only for real comparisons, after the missing-cell case has returned,
    // which is what keeps rows without a cell last when the order is -1.
    const int r = ca->compare(cb);
    return m_sort_order == -1 ? -r : r;
}

void GuiSpreadsheet::sort_rows(const int& column, const int& order)
{
    (void)order;
    const unsigned n = m_rows.get_count();
    // The comparison works on row indices, so rows stay in place while the new order is worked
    // out. Stable sorting keeps rows that compare equal in their present order.
    auto less = [&](const unsigned& a, const unsigned& b) { return compare_rows(m_rows[a], m_rows[b], column) < 0; };
    std::vector<unsigned> permutation;  // new position -> old index
    permutation.reserve(n);
    if (!m_tree_mode) {
        for (unsigned i = 0; i < n; ++i) permutation.push_back(i);
        std::stable_sort(permutation.begin(), permutation.end(), less);
    } else {
        // Siblings are sorted within each parent; each carries its subtree.
        std::vector<unsigned> end(n);
        // From the back, so that the ends of all later rows are known and a child's subtree is
        // skipped in one step. Counts 2, 1, 0, 0 give the ends 4, 3, 3, 4.
        for (unsigned i = n; i-- > 0;) {
            unsigned j = i + 1;
            for (int k = 0; k < m_rows[i]->get_children_count() && j < n; ++k) j = end[j];
            end[i] = j;
        }
        auto children_of = [&](const unsigned& first, const unsigned& last) {
            std::vector<unsigned> starts;
            // Stepping from end to end visits only the direct children of one parent.
            for (unsigned j = first; j < last; j = end[j]) starts.push_back(j);
            std::stable_sort(starts.begin(), starts.end(), less);
            return starts;
        };
        struct Level {
            std::vector<unsigned> siblings;
            size_t next = 0;
        };
        // An explicit stack takes the place of recursion, so a deep tree does not use up the call
        // stack. A row is written out first and its sorted children follow, which keeps the list
        // in pre-order.
        std::vector<Level> stack;
        stack.push_back({children_of(0, n), 0});
        while (!stack.empty()) {
            Level& level = stack.back();
            if (level.next == level.siblings.size()) {
                stack.pop_back();
                continue;
            }
            const unsigned row = level.siblings[level.next++];
            permutation.push_back(row);
            // The push may move the levels in memory and leave the reference level dangling, so
            // next was advanced and row copied out before it.
            if (end[row] > row + 1) stack.push_back({children_of(row + 1, end[row]), 0});
        }
    }
    CoreVector<GuiSpreadsheetRow*> rows;
    CoreVector<uint64_t> highlight;
    rows.reserve(n);
    // Highlight masks travel with their rows. Selection masks are not permuted here;
    // sorting_rows_by_selected_column restores the selection afterwards.
    for (const unsigned& old : permutation) {
        rows.add(m_rows[old]);
        highlight.add(old < m_highlight_masks.get_count() ? m_highlight_masks[old] : 0);
    }
    m_rows = std::move(rows);
    m_highlight_masks = std::move(highlight);
}

void GuiSpreadsheet::sorting_rows_by_selected_column()
{
    // Selection and cursor are remembered by row pointer, since the indices no longer fit after
    // the sort.
    std::unordered_set<GuiSpreadsheetRow*> selected;
    for (unsigned i = 0; i < m_rows.get_count(); ++i)
        if (is_row_selected(static_cast<int>(i))) selected.insert(m_rows[i]);
    GuiSpreadsheetRow* cursor_row = get_row(m_cursor_row);

    // With order 0 or no sort type the rows stay in their present order; the earlier order is not
    // brought back.
    if (get_sort_order() != 0 && !m_rows.is_empty() && get_sort_type() != -1) {
        sort_rows(get_sort_type(), get_sort_order());
        m_rows_visibility_dirty = true;
        // The parent indices stored in the rows are positions, so they have to be worked out again
        // for the new order.
        compute_depth_of_item_tree();
        set_is_dirty(true);
    }

    // The masks still follow the old positions, so they are cleared before the remembered rows are
    // selected at their new ones.
    unselect_all(false);
    int cursor_index = -1;
    for (unsigned i = 0; i < m_rows.get_count(); ++i) {
        set_selection_row(static_cast<int>(i), selected.count(m_rows[i]) != 0);
        if (m_rows[i] == cursor_row) {
            cursor_index = static_cast<int>(i);
            m_anchor_column = m_anchor_row = -1;
            bool changed = false;
            set_cursor_position(0, cursor_index, changed);
            if (changed) raise_event(GuiEvents::s_spreadsheet_selection_changed);
        }
    }
    // Without a cursor row before the sort, cursor_index is still -1 and the view is not moved.
    if (cursor_index >= 0) focus_on_row(cursor_index);
}

const GuiImage* GuiSpreadsheet::get_sort_indicator(int raw_column) const
{
    // raw_column is a position in m_columns, with the row header at 0, so no 1 is added here.
    // Order 0 shows no indicator on any column.
    if (m_sort_order == 0 || raw_column < 0 || static_cast<unsigned>(raw_column) >= m_columns.get_count() ||
        m_columns[raw_column].get_sort_type() != m_sort_type)
        return nullptr;
    const GuiIcon& icon =
        m_sort_order == -1 ? GuiResource::small_down_triangle_iconrc() : GuiResource::small_up_triangle_iconrc();
    return icon.get_image(ImageIcon::IMAGE_ICON_SIZE_16);
}

// ---- Word search ----------------------------------------------------------------------------------------------------

bool GuiSpreadsheet::is_highlight_text_enabled(int c, int) const
{
    return c >= 0 && static_cast<unsigned>(c) < get_column_count() &&
           m_columns[c + 1].get_is_highlight_text_enabled();
}

void GuiSpreadsheet::refresh_cells_highlight()
{
    for (GuiSpreadsheetRow* row : m_rows)
        for (unsigned i = 0; i < row->get_cell_count() && i < get_column_count(); ++i)
            if (auto* cell = dynamic_cast<GuiSpreadsheetCellBasic*>(row->get_cell(i))) cell->refresh_highlight();
}

void GuiSpreadsheet::set_highlight_text(const CoreString& text, const bool& refresh_cells)
{
    m_highlight_text = text;
    m_highlight_words.remove_all();
    // Words are stored in lower case unless case matters, to match the lowered text in
    // is_valid_by_text_filter.
    const CoreString copy = m_case_sensitive_highlight ? text : text.get_lower_case();
    for (const CoreString& part : copy.split(" ", false)) {
        CoreString word = part.get_trim();
        // Stars are taken out of longer words, but a word that is just a star is kept: "Foo*" is
        // stored as "foo" and "*" as "*", which the filter reads as matching any text.
        if (word.get_length() > 1) word.replace("*", "");
        // An empty word is found everywhere: it would mark every position.
        if (word.is_empty()) continue;
        m_highlight_words.add(word);
    }
    if (refresh_cells) refresh_cells_highlight();
}

void GuiSpreadsheet::clear_highlight_text()
{
    m_highlight_words.remove_all();
    refresh_cells_highlight();
}

void GuiSpreadsheet::enable_case_sensitive_highlight(const bool& enable, const bool& refresh_cells)
{
    m_case_sensitive_highlight = enable;
    // The stored words depend on the case setting, so they are built again from the full text. The
    // temporary copy keeps the argument from referring to the member that set_highlight_text
    // assigns.
    set_highlight_text(CoreString(m_highlight_text), refresh_cells);
}

bool GuiSpreadsheet::is_valid_by_text_filter(const CoreString& text) const
{
    // No words means no filter, so any text passes.
    if (m_highlight_words.is_empty()) return true;
    const CoreString copy = m_case_sensitive_highlight ? text : text.get_lower_case();
    if (m_highlight_words.get_count() == 1 && m_highlight_words[0] == "*") return true;
    // All words have to occur, in any order and also inside longer words: with "foo" and "bar",
    // "Barfoot" passes when case is ignored, while "food" does not.
    for (const CoreString& word : m_highlight_words)
        if (copy.find(word) == CoreString::npos) return false;
    return true;
}
