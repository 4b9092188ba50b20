// The spreadsheet's selection masks, ordered selection, cursor and anchor,
// highlighted rows and the jump to a row by its first letter.
#include <algorithm>

#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/item_views/gui_input_value_edit.h"
#include "qd_gui/item_views/gui_spreadsheet.h"
#include "qd_gui/item_views/gui_spreadsheet_cell.h"

namespace {
// Keeps the spreadsheet's selection and highlight as one uint64_t per row, bit c standing for
// column c, so columns from mask_column_size on cannot be marked. update_selection() sets or
// clears one bit and keeps m_ordered_selection, the rows in the order they were picked, in step
// with the masks. do_multiselection() fills the block between the anchor and the given cell, then
// calls set_cursor_position(), which moves cursor and anchor and refreshes m_multi_cell_selected.
// Methods with a `changed` argument set it to true on a change, never back to false, and leave the
// selection event to their caller.
bool valid_bit(const int& c) { return c >= 0 && c < static_cast<int>(GuiSpreadsheet::mask_column_size); }
uint64_t bit(const int& c) { return uint64_t(1) << c; }
uint64_t low_bits(const unsigned& count)
{
    // Shifting a 64-bit value by 64 is undefined, so the full word is handled apart. A count of 3
    // gives (1 << 3) - 1 = 7, which is bits 0 to 2.
    return count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
}
bool ctrl() { return Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL); }
bool shift() { return Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT); }
}  // namespace

// The smallest of three limits: the cells of the row, the columns of the sheet and the bits of a
// mask. A row outside the sheet gives 0, so a loop bounded by it does nothing.
unsigned GuiSpreadsheet::get_mask_cell_count(const unsigned& row) const
{
    if (row >= m_rows.get_count()) return 0;
    return std::min({m_rows[row]->get_cell_count(), m_columns.get_count(), mask_column_size});
}

// ---- Queries --------------------------------------------------------------------------------------------------------

bool GuiSpreadsheet::is_row_selected(const int& row) const
{
    return row >= 0 && static_cast<unsigned>(row) < m_selection_masks.get_count() && m_selection_masks[row] != 0;
}

// Takes the row first, while update_selection() and set_cursor_position() take the column first.
// Both are plain ints, so swapped arguments compile without a word.
bool GuiSpreadsheet::is_cell_selected(const int& row, const int& c) const
{
    return row >= 0 && static_cast<unsigned>(row) < m_selection_masks.get_count() && valid_bit(c) &&
           (m_selection_masks[row] & bit(c)) != 0;
}

bool GuiSpreadsheet::has_full_row_selected(const int& row) const
{
    if (row < 0 || static_cast<unsigned>(row) >= m_selection_masks.get_count()) return false;
    // In full-row mode one set bit stands for the whole row. Otherwise the mask must equal the low
    // bits exactly: a row of 3 cells needs 7, and 5 is not full.
    if (m_full_row_select) return m_selection_masks[row] != 0;
    const uint64_t all = low_bits(std::min(m_rows[row]->get_cell_count(), mask_column_size));
    return m_selection_masks[row] == all;
}

void GuiSpreadsheet::get_selected_rows(CoreVector<unsigned int>& rows) const
{
    rows.remove_all();
    for (unsigned i = 0; i < m_selection_masks.get_count(); ++i)
        if (m_selection_masks[i] != 0) rows.add(i);
}

void GuiSpreadsheet::get_ordered_row_selection(CoreVector<unsigned int>& rows) const
{
    // Without a recorded order the rows come back in ascending order instead.
    if (m_ordered_selection.is_empty()) get_selected_rows(rows);
    else rows = m_ordered_selection;
}

void GuiSpreadsheet::get_selected_cells(CoreVector<RUzuzVec2<int>>& cells) const
{
    cells.remove_all();
    for (unsigned r = 0; r < m_selection_masks.get_count(); ++r) {
        const unsigned count = get_mask_cell_count(r);
        for (unsigned c = 0; c < count; ++c)
            if (m_selection_masks[r] & bit(static_cast<int>(c)))
                cells.add(RUzuzVec2<int>(static_cast<int>(c), static_cast<int>(r)));
    }
}

void GuiSpreadsheet::get_highlighted_row(CoreVector<int>& rows) const
{
    rows.remove_all();
    for (unsigned i = 0; i < m_highlight_masks.get_count(); ++i)
        if (m_highlight_masks[i] != 0) rows.add(static_cast<int>(i));
}

bool GuiSpreadsheet::is_row_highlighted(const int& row) const
{
    return row >= 0 && static_cast<unsigned>(row) < m_highlight_masks.get_count() && m_highlight_masks[row] != 0;
}

// ---- Single cells ------------------------------------------------------------------------------------------------

void GuiSpreadsheet::update_selection(const int& c, const int& row, const bool& value)
{
    if (row < 0 || static_cast<unsigned>(row) >= m_selection_masks.get_count() || !valid_bit(c)) return;
    uint64_t& mask = m_selection_masks[row];
    // A row enters the ordered list with its first bit and leaves it with its last. Row 4 is added
    // when column 1 makes its mask 2, is not added again when column 3 makes it 10, and is dropped
    // once both bits are cleared.
    if (value && mask == 0) m_ordered_selection.add(static_cast<unsigned>(row));
    mask = value ? (mask | bit(c)) : (mask & ~bit(c));
    if (!value && mask == 0) {
        const unsigned at = m_ordered_selection.find(static_cast<unsigned>(row));
        if (at != CoreVector<unsigned>::npos) m_ordered_selection.remove(at);
    }
}

void GuiSpreadsheet::update_highlight(const int& c, const int& row, const bool& value)
{
    if (row < 0 || static_cast<unsigned>(row) >= m_highlight_masks.get_count() || !valid_bit(c)) return;
    uint64_t& mask = m_highlight_masks[row];
    mask = value ? (mask | bit(c)) : (mask & ~bit(c));
}

void GuiSpreadsheet::set_cursor_position(const int& c, const int& row, bool& changed)
{
    if (c != m_cursor_column || row != m_cursor_row) {
        if (GuiSpreadsheetCell* old = get_cell(m_cursor_column, m_cursor_row)) {
            // The old cell is told where the cursor is going, and it leaves before the new cell is
            // entered. The cursor fields still hold the old position while the leave event is
            // raised.
            old->on_cursor_leave(c, row);
            raise_event(GuiEvents::s_spreadsheet_cursor_leave_cell);
            if (m_input_value_edit) m_input_value_edit->clear();
        }
        if (GuiSpreadsheetCell* cell = get_cell(c, row)) {
            // Without Ctrl, entering an unselected cell selects it. With Ctrl held the mask stays
            // as the caller left it, so a cell just toggled off is not switched on again.
            if (!ctrl() && !is_cell_selected(row, c)) {
                update_selection(c, row, true);
                changed = true;
            }
            if (m_input_value_edit) m_input_value_edit->clear();
            cell->on_cursor_enter(c, row);
            m_cursor_column = c;
            m_cursor_row = row;
            raise_event(GuiEvents::s_spreadsheet_cursor_enter_cell);
        }
    }
    // With Shift held the anchor stays put, so further ranges grow from the same cell. An anchor
    // of -1, -1 means unset and is taken from this position whatever the keys.
    if ((m_multi_selection && !shift()) || (m_anchor_column == -1 && m_anchor_row == -1)) {
        m_anchor_column = c;
        m_anchor_row = row;
    }
    if (m_full_row_select) full_row_select(row, m_selection_value, changed);
    focus_on_row(row);
    refresh_cell_selected_count();
}

void GuiSpreadsheet::set_cursor_position(const int& c, const int& row)
{
    // Dropping the anchor first makes the call below set it to this cell, even with Shift held.
    m_anchor_column = m_anchor_row = -1;
    bool changed = false;
    set_cursor_position(c, row, changed);
    if (changed) raise_event(GuiEvents::s_spreadsheet_selection_changed);
}

void GuiSpreadsheet::full_row_select(const int& row, bool value, bool& changed)
{
    if (row < 0 || static_cast<unsigned>(row) >= m_rows.get_count()) return;
    const unsigned count = get_mask_cell_count(static_cast<unsigned>(row));
    for (unsigned i = 0; i < count; ++i) {
        if (!m_rows[row]->get_cell(i)) continue;
        if (is_cell_selected(row, static_cast<int>(i)) == value) continue;
        update_selection(static_cast<int>(i), row, value);
        changed = true;
    }
}

void GuiSpreadsheet::do_permutation(int c, const int& row, int& r0, int& c0, int& r1, int& c1) const
{
    r0 = std::min(row, m_anchor_row);
    r1 = std::max(row, m_anchor_row);
    c0 = std::min(c, m_anchor_column);
    c1 = std::max(c, m_anchor_column);
}

void GuiSpreadsheet::do_multiselection(int c, int row, bool& changed)
{
    if (m_multi_selection && !m_rows.is_empty()) {
        const int last = static_cast<int>(m_rows.get_count()) - 1;
        // The clamp keeps the loop inside m_rows, also for an unset anchor: with row 3 and anchor
        // row -1 the range becomes rows 0 to 3.
        const int r0 = std::clamp(std::min(row, m_anchor_row), 0, last);
        const int r1 = std::clamp(std::max(row, m_anchor_row), 0, last);
        int c0 = std::min(c, m_anchor_column), c1 = std::max(c, m_anchor_column);
        // c1 is one past the last column here; the test i < count in the loop stops before it.
        if (m_full_row_select) c0 = 0, c1 = static_cast<int>(m_columns.get_count());
        if (!ctrl() && !shift()) unselect_all_rows();
        for (int r = r0; r <= r1; ++r) {
            if (m_tree_mode && !m_selection_collapsed_rows && !is_row_visible(r)) continue;
            const int count = static_cast<int>(get_mask_cell_count(static_cast<unsigned>(r)));
            for (int i = std::max(c0, 0); i <= c1 && i < count; ++i) {
                if (!m_rows[r]->get_cell(static_cast<unsigned>(i))) continue;
                if (is_cell_selected(r, i) == m_selection_value) continue;
                update_selection(i, r, m_selection_value);
                changed = true;
            }
        }
    }
    // Has to come last, as it may move the anchor from which the range above was measured.
    set_cursor_position(c, row, changed);
}

void GuiSpreadsheet::refresh_cell_selected_count()
{
    // While Ctrl is held a flag that is already true stays true, even when cells are toggled off.
    if (m_multi_cell_selected && ctrl()) return;
    if (m_full_row_select) {
        unsigned rows = 0;
        for (const uint64_t& mask : m_selection_masks) rows += mask != 0 ? 1 : 0;
        m_multi_cell_selected = (rows >= 1 && get_column_count() >= 1) || rows >= 2;
        return;
    }
    unsigned cells = 0;
    // Counting stops at two, since more cells do not change the answer. Bits beyond the row's
    // present cells are masked off: mask 5 in a row of 2 cells counts as 1.
    for (unsigned r = 0; r < m_selection_masks.get_count() && cells < 2; ++r)
        cells += static_cast<unsigned>(
            __builtin_popcountll(m_selection_masks[r] & low_bits(get_mask_cell_count(r))));
    m_multi_cell_selected = cells >= 2;
}

// ---- Whole selections --------------------------------------------------------------------------------------------

void GuiSpreadsheet::select_all_rows(bool& changed)
{
    m_selection_value = true;
    if (!m_multi_selection) return;
    for (unsigned r = 0; r < m_rows.get_count(); ++r) {
        if (m_tree_mode && !m_selection_collapsed_rows && !is_row_visible(static_cast<int>(r))) continue;
        const unsigned count = get_mask_cell_count(r);
        for (unsigned i = 0; i < count; ++i) {
            if (!m_rows[r]->get_cell(i) || is_cell_selected(static_cast<int>(r), static_cast<int>(i))) continue;
            update_selection(static_cast<int>(i), static_cast<int>(r), true);
            changed = true;
        }
    }
    // Forgetting the cursor makes 0, 0 a new position for set_cursor_position(), so the enter
    // steps run even if the cursor was there already. The flag is set after that call because the
    // call recounts it.
    m_cursor_column = m_cursor_row = -1;
    m_clicked_column = m_clicked_row = -1;
    set_cursor_position(0, 0, changed);
    m_multi_cell_selected = true;
}

void GuiSpreadsheet::select_all()
{
    bool changed = false;
    select_all_rows(changed);
    if (changed) raise_event(GuiEvents::s_spreadsheet_selection_changed);
    redraw();
}

void GuiSpreadsheet::unselect_all_rows(bool& changed, bool reset_cursor)
{
    for (uint64_t& mask : m_selection_masks) {
        if (mask != 0) changed = true;
        mask = 0;
    }
    if (reset_cursor) set_cursor_position(-1, -1, changed);
    // Cleared by hand because the recount in set_cursor_position() keeps a true flag while Ctrl is
    // held.
    m_multi_cell_selected = false;
    m_ordered_selection.remove_all();
}

void GuiSpreadsheet::unselect_all_rows()
{
    for (uint64_t& mask : m_selection_masks) mask = 0;
    m_multi_cell_selected = false;
    m_ordered_selection.remove_all();
}

void GuiSpreadsheet::unselect_all(bool reset_cursor)
{
    bool changed = false;
    unselect_all_rows(changed, reset_cursor);
    if (changed) raise_event(GuiEvents::s_spreadsheet_selection_changed);
    redraw();
}

void GuiSpreadsheet::invert_selection_rows()
{
    if (!m_multi_selection) return;
    bool flipped = false;
    for (unsigned r = 0; r < m_rows.get_count(); ++r) {
        if (m_tree_mode && !m_selection_collapsed_rows && !is_row_visible(static_cast<int>(r))) continue;
        const unsigned count = get_mask_cell_count(r);
        for (unsigned i = 0; i < count; ++i) {
            if (!m_rows[r]->get_cell(i)) continue;
            const int c = static_cast<int>(i), row = static_cast<int>(r);
            // Cells flip one by one, so a mask of 5 over four cells ends as 10. A row whose mask
            // passes through 0 on the way leaves the ordered list and joins it again at the end.
            update_selection(c, row, !is_cell_selected(row, c));
            flipped = true;
        }
    }
    if (flipped) raise_event(GuiEvents::s_spreadsheet_selection_changed);
    redraw();
}

void GuiSpreadsheet::set_selection_row(const int& row, const bool& selected)
{
    if (row < 0 || static_cast<unsigned>(row) >= m_rows.get_count()) return;
    const unsigned count = std::min(m_rows[row]->get_cell_count(), mask_column_size);
    for (unsigned i = 0; i < count; ++i) update_selection(static_cast<int>(i), row, selected);
    if (selected) m_multi_cell_selected = true;
}

void GuiSpreadsheet::set_selection_rows(CoreBasicArray<unsigned int>& rows, const bool& selected)
{
    // Raises the selection event if something was selected before; the rows set afterwards raise
    // none.
    unselect_all(false);
    for (const unsigned& row : rows)
        if (row < m_rows.get_count()) set_selection_row(static_cast<int>(row), selected);
}

void GuiSpreadsheet::set_selection_cells(const CoreVector<RUzuzVec2<unsigned int>>& cells)
{
    if (m_full_row_select) {
        for (const RUzuzVec2<unsigned int>& cell : cells)
            if (cell.y < m_rows.get_count()) set_selection_row(static_cast<int>(cell.y), true);
        return;
    }
    for (uint64_t& mask : m_selection_masks) mask = 0;
    m_ordered_selection.remove_all();
    for (const RUzuzVec2<unsigned int>& cell : cells)
        if (cell.y < m_rows.get_count() && cell.x < mask_column_size)
            update_selection(static_cast<int>(cell.x), static_cast<int>(cell.y), true);
}

void GuiSpreadsheet::set_highlighted_row(const int& row, const bool& on)
{
    if (row < 0 || static_cast<unsigned>(row) >= m_rows.get_count()) return;
    const unsigned count = std::min(m_rows[row]->get_cell_count(), mask_column_size);
    for (unsigned i = 0; i < count; ++i) update_highlight(static_cast<int>(i), row, on);
}

void GuiSpreadsheet::clear_highlight()
{
    for (uint64_t& mask : m_highlight_masks) mask = 0;
}

// ---- Letters ------------------------------------------------------------------------------------------------------

bool GuiSpreadsheet::focus_on_item_startwith(const char& letter, int& first_match, bool& passed_selection)
{
    for (unsigned i = 0; i < m_rows.get_count(); ++i) {
        GuiSpreadsheetCell* cell = m_rows[i]->get_cell(m_column_index_of_key_focus);
        if (!cell) continue;
        // The text is lowered but the letter is not, so the caller passes a lower-case letter.
        const CoreString text = cell->get_text().get_lower_case();
        const bool selected = is_row_selected(static_cast<int>(i));
        bool take = false;
        if (!text.is_empty() && text.get_data()[0] == letter) {
            if (first_match == -1) first_match = static_cast<int>(i);
            // With m_multi_cell_selected set, a match is taken only below a selected row. For
            // Apple, Bean, Avocado with Apple selected, 'a' goes to Avocado. With Avocado selected
            // nothing is taken, and the call returns false with first_match 0, the row to wrap
            // round to.
            if (!m_multi_cell_selected) take = true;
            else if (selected) passed_selection = true;
            else if (passed_selection) take = true;
        } else if (selected) {
            passed_selection = true;
        }
        if (!take) continue;
        bool changed = false;
        unselect_all_rows(changed, false);
        set_cursor_position(0, static_cast<int>(i), changed);
        if (changed) raise_event(GuiEvents::s_spreadsheet_selection_changed);
        return true;
    }
    return false;
}
