// The spreadsheet's geometry: column widths by ratio or fixed size, fitting
// columns to their content, resizing by a drag of a column border, where
// rows and cells lie, the scroll bars and the wheel, and the hit tests.
#include <algorithm>
#include <cmath>

#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_scrollbar.h"
#include "qd_gui/item_views/gui_spreadsheet.h"
#include "qd_gui/item_views/gui_spreadsheet_cell.h"
#include "qd_gui/toolbars/gui_toolbar.h"

namespace {
// Moves a bar without hearing it.
class MutedBar {
public:
    // The earlier mute state is kept rather than assumed false, so guards can nest: an inner one
    // puts back "muted", and the bar is heard again when the outer one ends.
    explicit MutedBar(GuiScrollbar& bar) : m_bar(bar), m_was(bar.is_mute()) { bar.set_mute(true); }
    ~MutedBar() { m_bar.set_mute(m_was); }
    // A copy would restore the state a second time, possibly after someone else had changed it.
    MutedBar(const MutedBar&) = delete;
    MutedBar& operator=(const MutedBar&) = delete;

private:
    GuiScrollbar& m_bar;
    bool m_was;
};

// Pixels per tree level when a width is measured. A root row already takes one step, so depth 2
// adds 3 * 18 = 54, less the horizontal padding.
const int s_tree_indent = 18;
}  // namespace

// Gives 0 when the toolbar is switched off or was not created, so callers subtract it without a
// test of their own.
int GuiSpreadsheet::get_line_edit_toolbar_height() const
{
    return m_show_line_edit && m_line_edit_toolbar ? m_line_edit_toolbar->get_height() : 0;
}

// Raw indices count the row header as 0, so data column c is raw c + 1. The result ignores
// horizontal scrolling, which callers subtract themselves. With x 10, widths 30 and 100 and a grid
// of 1, raw 2 lies at 10 + 31 + 101 = 142.
int GuiSpreadsheet::get_column_left(const unsigned& raw) const
{
    int x = get_x();
    for (unsigned i = 0; i < raw && i < m_columns.get_count(); ++i)
        x += m_columns[i].get_width() + get_vertical_grid_size();
    return x;
}

// Needs at least one column, because n - 1 is unsigned. The grid line after the last column is
// left out.
int GuiSpreadsheet::get_columns_right() const
{
    const unsigned n = m_columns.get_count();
    return get_column_left(n - 1) + m_columns[n - 1].get_width();
}

// Splits the columns into those with a set width and those that share. The rest depends on
// m_layout_width from the last refresh_layout and turns negative when the fixed columns alone are
// wider than that.
void GuiSpreadsheet::get_total_width_and_rest(int& fixed_sum, double& ratio_sum, int& rest) const
{
    fixed_sum = 0;
    ratio_sum = 0.0;
    for (const GuiSpreadsheetHeaderData& column : m_columns) {
        if (column.is_fixed_size()) fixed_sum += column.get_width();
        else ratio_sum += column.get_ratio();
    }
    rest = m_layout_width - fixed_sum;
}

// ---- Layout ---------------------------------------------------------------------------------------------------------

void GuiSpreadsheet::resize(const int& x, const int& y, const int& w, const int& h)
{
    // The base call comes first because refresh_layout reads the position and size back through
    // the getters.
    GuiWidget::resize(x, y, w, h);
    {
        MutedBar mute(*m_vertical_scrollbar);
        const int T = get_line_edit_toolbar_height(), HC = get_header_column_height();
        const int vw = m_vertical_scrollbar->get_width();
        m_vertical_scrollbar->resize(x + w - vw, y + T + HC, vw, h - HC - T);
    }
    refresh_layout();
    redraw();
}

// The steps depend on each other: the row header's width enters the sums, the vertical bar's
// visibility decides the width to share out, and the shared widths decide on the horizontal bar,
// which can in turn bring the vertical one back.
void GuiSpreadsheet::refresh_layout()
{
    const int X = get_x(), Y = get_y(), W = get_width(), H = get_height();
    const int T = get_line_edit_toolbar_height(), HC = get_header_column_height();
    GuiScrollbar& vbar = *m_vertical_scrollbar;
    GuiScrollbar& hbar = *m_horizontal_scrollbar;
    const int vw = vbar.get_width(), hh = hbar.get_height();
    {
        MutedBar mute(vbar);
        vbar.resize(X + W - vw, Y + T + HC, vw, H - T - HC);
    }
    const int E = H - T - HC;

    if (m_show_header_row) {
        int tw = 0, th = 0;
        CoreString count;
        count += m_rows.get_count();
        get_text_size(count, tw, th);
        // The row count is the longest number to print, so its text sets the width: 34 pixels of
        // text give 44, and short counts get 30.
        m_header_row_width = std::max(30, tw + 10);
        m_columns[0].set_width(m_header_row_width);
    } else {
        // get_column_left adds a grid line after each column, so with a grid of 1 the -1 cancels
        // it and the first data column starts at the left edge.
        m_columns[0].set_width(-1);
    }

    const int F = m_rows.is_empty() ? 0 : m_content_height;
    int first_offset = 0;
    if (!m_rows.is_empty()) {
        // The first row may point past the end after rows were removed, so it is clamped at both
        // ends before its offset is looked up.
        const unsigned first = std::min(static_cast<unsigned>(std::max(m_row_offset_index, 0)),
                                        m_rows.get_count() - 1);
        first_offset = get_row_offset(first);
    }
    {
        MutedBar mute_v(vbar), mute_h(hbar);
        // When all rows fit, the view goes back to the first row; otherwise a leftover offset
        // would hide rows with no bar to reach them. Content exactly as high as the view still
        // gets the bar.
        if (F < E) {
            vbar.hide();
            vbar.set_offset(0);
            hbar.set_offset(0);
            m_row_offset_index = 0;
            first_offset = 0;
        } else {
            vbar.show();
        }
        // The overflow left by a border drag widens the area, so columns pulled beyond the view
        // keep their size at the next layout. With W 500, a shown bar of 16 and no overflow, 482
        // remain.
        m_layout_width = W - (vbar.is_shown() ? vw : 0) + m_horizontal_overflow - 2;
        vbar.set_range(static_cast<unsigned>(std::max(F, 0)));
        vbar.set_offset(first_offset);
    }

    int fixed_sum = 0, rest = 0, ratio_count = 0;
    double ratio_sum = 0.0;
    get_total_width_and_rest(fixed_sum, ratio_sum, rest);
    // Counted for the equal split when all ratios are 0. If it is 0 itself, each column is fixed
    // and the loop below skips the division.
    for (const GuiSpreadsheetHeaderData& column : m_columns) ratio_count += column.is_fixed_size() ? 0 : 1;
    // Keeps the free width from going negative when the fixed columns need more than the view
    // offers.
    m_layout_width = std::max(m_layout_width, fixed_sum);
    const int free_width = m_layout_width - fixed_sum;

    // natural sums the plain shares, minimum the widths really given. They differ where a column
    // was raised to the minimum width.
    int natural = 0, minimum = 0;
    for (GuiSpreadsheetHeaderData& column : m_columns) {
        if (column.is_fixed_size()) {
            natural += column.get_width();
            minimum += column.get_width();
            continue;
        }
        // All ratios 0: the columns share equally rather than dividing by 0.
        const double share_of = ratio_sum > 0.0 ? column.get_ratio() / ratio_sum : 1.0 / ratio_count;
        // Truncation may leave a few pixels unused: 482 split by 0.5, 0.3 and 0.2 gives 241, 144
        // and 96, together 481.
        const int share = static_cast<int>(free_width * share_of);
        natural += share;
        // The widths as laid out: a column raised to the minimum makes the
        // total exceed the shares, and then the bar must show.
        column.set_width(share <= m_minimum_column_width ? m_minimum_column_width : share);
        minimum += column.get_width();
    }

    MutedBar mute_v(vbar), mute_h(hbar);
    // The second test catches raised columns. With W 200, three shares of 60 make 180, which fits,
    // but a minimum width of 80 turns them into 240.
    if (natural > W || natural < minimum) {
        hbar.show();
        // The horizontal bar covers the bottom of the view, so the range grows by its height to
        // let the last rows scroll clear of it. Rows that just fitted may now need the vertical
        // bar: with E 300 and a bar of 16, content of 290 does.
        vbar.set_range(static_cast<unsigned>(std::max(F + hh, 0)));
        if (F >= E - hh) vbar.show();
    } else {
        // The bar is muted here, so on_scroll will not carry the 0 over; the member has to be
        // reset by hand.
        m_horizontal_offset = 0;
        hbar.set_offset(0);
        hbar.hide();
    }
    // Placed after the last decision on the vertical bar, since the corner is left free when that
    // bar is shown.
    hbar.resize(X, Y + H - hh, W - (vbar.is_shown() ? vw : 0), hh);
    hbar.set_range(static_cast<unsigned>(std::max(natural, minimum) + 10));
}

// Turns the current widths into shares, so that the next refresh_layout arrives at about the same
// widths instead of undoing a drag. A width of 100 out of 400 free pixels becomes 0.25. The ratios
// need not add up to 1, as the layout divides by their sum.
void GuiSpreadsheet::recompute_ratios()
{
    int fixed_sum = 0, rest = 0;
    double ratio_sum = 0.0;
    get_total_width_and_rest(fixed_sum, ratio_sum, rest);
    // Without free width the shares say nothing: the ratios stay.
    if (rest <= 0) return;
    for (GuiSpreadsheetHeaderData& column : m_columns)
        if (!column.is_fixed_size())
            column.set_ratio(static_cast<float>(column.get_width()) / static_cast<float>(rest));
}

// ---- Fitting --------------------------------------------------------------------------------------------------------

void GuiSpreadsheet::refresh_horizontal_bar()
{
    // Fits the columns to the rows now on screen. One auto-fit data column is enough to start the
    // pass, which then measures all data columns; the row header is not asked.
    bool any = false;
    for (unsigned i = 1; i < m_columns.get_count(); ++i) any = any || m_columns[i].is_auto_fit();
    if (!any) return;
    compute_rows_visibility();
    const unsigned columns = get_column_count();
    CoreVector<int> before;
    // Kept to tell at the end whether any width really changed.
    for (const GuiSpreadsheetHeaderData& column : m_columns) before.add(column.get_width());
    CoreVector<int> needed(columns);
    // -1 marks a column in which no cell was measured; its width is left alone below.
    needed.fill(-1);

    const int Y = get_y(), H = get_height();
    int y = Y + get_line_edit_toolbar_height() + get_header_column_height() + m_padding_y + 1;
    bool measured = false;
    // The binary search relies on m_visible_rows being in ascending order. If the first row is
    // itself hidden, the walk starts at the next shown one.
    const int* first = std::lower_bound(m_visible_rows.begin(), m_visible_rows.end(), m_row_offset_index);
    for (const int* it = first; it != m_visible_rows.end(); ++it) {
        const unsigned r = static_cast<unsigned>(*it);
        const int pitch = get_row_pitch(r);
        // A row cut off by the lower edge is not measured, so the result depends on the scroll
        // position and the height of the view.
        if (y + pitch > Y + H) break;
        y += pitch;
        GuiSpreadsheetRow& row = *m_rows[r];
        for (unsigned k = 0; k < row.get_cell_count() && k < columns; ++k) {
            auto* cell = dynamic_cast<GuiSpreadsheetCellBasic*>(row.get_cell(k));
            // An empty place or a cell of another kind has no text to measure here.
            if (!cell) continue;
            int tw = 0, th = 0;
            get_text_size(cell->get_text(), tw, th);
            int need = tw + get_column_right_margin(static_cast<int>(k) + 1) + cell->get_edit_offset() + 24;
            // The tree column index counts data columns, as k does; autofit_column compares raw
            // indices and therefore adds 1.
            if (m_tree_mode && static_cast<int>(k) == m_tree_column_index)
                need += row.get_depth_in_tree() * s_tree_indent - m_padding_x + s_tree_indent;
            needed[k] = std::max(needed[k], need);
            measured = true;
        }
    }
    if (measured) {
        const int A = get_width() - (m_vertical_scrollbar->is_shown() ? m_vertical_scrollbar->get_width() : 0);
        for (unsigned k = 0; k < columns; ++k) {
            if (needed[k] < 0) continue;
            GuiSpreadsheetHeaderData& column = m_columns[k + 1];
            // A column that is too narrow grows at once and is marked as forced. Its maximum is
            // raised first so that it does not lie below the new width.
            if (needed[k] > column.get_width()) {
                if (column.get_visibility_width_max() < needed[k]) column.set_visibility_width_max(needed[k]);
                column.set_width(needed[k]);
                column.set_force_visibility_width(true);
            } else if (A > column.get_visibility_width_max()) {
                // With room beyond the column's maximum the forced width is lifted. Just a column
                // flagged as fixed shrinks to its content here; the others are left to the layout.
                column.set_force_visibility_width(false);
                if (column.is_fixed_size_flag()) column.set_width(needed[k]);
            }
        }
    }
    for (unsigned i = 0; i < m_columns.get_count(); ++i)
        if (m_columns[i].get_width() != before[i]) {
            // One layout serves all changed columns, hence the return at the first difference. An
            // unchanged pass asks for no redraw.
            refresh_layout();
            redraw();
            return;
        }
}

void GuiSpreadsheet::autofit()
{
    // Done once for all columns, because autofit_column reads m_visible_rows without refreshing
    // it.
    compute_rows_visibility();
    for (unsigned i = 0; i < m_columns.get_count(); ++i) autofit_column(static_cast<int>(i));
}

// Takes a raw index and uses the wider of the title plus 4 and the widest fully shown cell. For
// the row header neither is measured; refresh_layout gives it its width from the row count.
void GuiSpreadsheet::autofit_column(const int& raw_column)
{
    if (raw_column < 0 || static_cast<unsigned>(raw_column) >= m_columns.get_count()) return;
    int need = 0, th = 0;
    get_text_size(raw_column == 0 ? CoreString() : m_columns[raw_column].get_title(), need, th);
    need += 4;
    const int Y = get_y(), H = get_height();
    int y = Y + get_line_edit_toolbar_height() + get_header_column_height() + m_padding_y + 1;
    const int* first = std::lower_bound(m_visible_rows.begin(), m_visible_rows.end(), m_row_offset_index);
    // The test on raw_column keeps the row header out of the loop, where raw_column - 1 would be
    // no valid cell index.
    for (const int* it = first; it != m_visible_rows.end() && raw_column > 0; ++it) {
        const unsigned r = static_cast<unsigned>(*it);
        const int pitch = get_row_pitch(r);
        if (y + pitch > Y + H) break;
        y += pitch;
        auto* cell = dynamic_cast<GuiSpreadsheetCellBasic*>(m_rows[r]->get_cell(raw_column - 1));
        if (!cell) continue;
        int tw = 0;
        get_text_size(cell->get_text(), tw, th);
        int n = tw + get_column_right_margin(raw_column) + cell->get_edit_offset() + 24;
        if (m_tree_mode && raw_column == m_tree_column_index + 1)
            n += m_rows[r]->get_depth_in_tree() * s_tree_indent - m_padding_x + s_tree_indent;
        need = std::max(need, n);
    }
    m_columns[raw_column].set_width(need);
    refresh_layout();
    redraw();
}

// ---- Resizing by the user ------------------------------------------------------------------------------------------

void GuiSpreadsheet::drag_resize_columns(short phase)
{
    // Phase 0 starts a drag and saves the widths, phase 1 follows the mouse, and phase 2 puts the
    // saved widths back. The column is a raw index, so the row header can be dragged too.
    const int c = m_resized_column;
    const int n = static_cast<int>(m_columns.get_count());
    if (c < 0 || c >= n) return;
    // The nearest resizable column to the right pays for the change; -1 means there is none.
    auto next_resizable = [&]() {
        for (int j = c + 1; j < n; ++j)
            if (m_columns[j].is_resizable()) return j;
        return -1;
    };
    const int mouse_x = Gui::get_absolute_mouse_x(this);
    const int first_saved = m_resize_all_left ? 0 : c;
    if (phase == 0) {
        // Shift is read just at the start. A change of mode during the drag would no longer match
        // the range of saved widths.
        m_resize_all_left = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT);
        m_saved_widths.remove_all();
        for (int i = m_resize_all_left ? 0 : c; i <= c; ++i) m_saved_widths.add(m_columns[i].get_width());
        const int next = next_resizable();
        m_saved_next_width = next >= 0 ? m_columns[next].get_width() : -1;
        m_resize_start_x = mouse_x;
        return;
    }
    auto saved = [&](const int& i) { return m_saved_widths[static_cast<unsigned>(i - first_saved)]; };
    // Stops a move or a cancel whose saved widths don't match the column, as when no start came
    // before. For column 3, four widths are expected with Shift and one without.
    if (m_saved_widths.get_count() != static_cast<unsigned>(c - first_saved + 1)) return;
    if (phase == 2) {
        for (int i = first_saved; i <= c; ++i) m_columns[i].set_width(saved(i));
        const int next = next_resizable();
        if (!m_resize_only_one_column && next >= 0) m_columns[next].set_width(m_saved_next_width);
        recompute_ratios();
        refresh_layout();
        redraw();
        return;
    }
    if (phase != 1) return;
    // Measured from the start of the drag rather than from the last move, so that rounding does
    // not add up over many moves.
    const int D = mouse_x - m_resize_start_x;
    int G = 0;
    bool all_fixed = true;
    if (!m_resize_all_left) {
        const int width = std::max(m_minimum_column_width, saved(c) + D);
        // G is the change that really happened, not the one asked for. From 100 with D -80 and a
        // minimum of 40 the column stops at 40, so G is -60 and the neighbour gains 60, not 80.
        G = width - saved(c);
        m_columns[c].set_width(width);
        all_fixed = m_columns[c].is_fixed_size();
    } else {
        int count = 0, last = -1;
        for (int j = 0; j <= c; ++j) {
            if (m_columns[j].is_resizable()) ++count, last = j;
            all_fixed = all_fixed && m_columns[j].is_fixed_size();
        }
        if (count == 0) return;
        // The remainder is spread in single pixels over every step-th column, and the last takes
        // whatever is left. D 10 over three columns gives share 3 and step 3, so they grow by 4, 3
        // and 3. For negative D, share and remainder are negative as well.
        const int share = D / count, r = D % count;
        const int step = r != 0 ? count / r : count;
        int k = 0;
        for (int j = 0; j <= c; ++j) {
            if (!m_columns[j].is_resizable()) continue;
            int width;
            if (j == last) width = saved(j) + D - G;
            else width = saved(j) + share + (step != 0 && k % step == 0 ? (D < 1 ? -1 : 1) : 0);
            width = std::max(m_minimum_column_width, width);
            G += width - saved(j);
            m_columns[j].set_width(width);
            ++k;
        }
    }
    const int next = next_resizable();
    if (!m_resize_only_one_column && next >= 0) {
        // The neighbour gives up what the left side gained, which keeps the total width.
        const int width = m_saved_next_width - G;
        m_columns[next].set_width(std::max(m_minimum_column_width, width));
        if (width < m_minimum_column_width) {
            // The neighbour has reached its minimum, so the drag starts afresh from the present
            // widths and mouse position. Later moves are then counted from here, and pulling back
            // widens the neighbour at once.
            for (int i = first_saved; i <= c; ++i)
                m_saved_widths[static_cast<unsigned>(i - first_saved)] = m_columns[i].get_width();
            m_saved_next_width = m_minimum_column_width;
            m_resize_start_x = mouse_x;
        }
        all_fixed = all_fixed && m_columns[next].is_fixed_size();
    }
    // If no touched column takes part in the ratios, the shares of the others stay as they are.
    if (!all_fixed) recompute_ratios();
    int S = 0;
    for (const GuiSpreadsheetHeaderData& column : m_columns) S += column.get_width();
    const int W = get_width();
    // Remembered for refresh_layout, which adds it to the width it shares out. Columns of 560 in a
    // view of 500 leave 60.
    m_horizontal_overflow = std::max(0, S - W);
    GuiScrollbar& hbar = *m_horizontal_scrollbar;
    MutedBar mute(hbar);
    if (W < S) hbar.show();
    else hbar.hide();
    const int vw = m_vertical_scrollbar->is_shown() ? m_vertical_scrollbar->get_width() : 0;
    hbar.resize(get_x(), get_y() + get_height() - hbar.get_height(), W - vw, hbar.get_height());
    hbar.set_range(static_cast<unsigned>(S + 10));
    redraw();
}

// ---- Cell geometry --------------------------------------------------------------------------------------------------

int GuiSpreadsheet::get_cell_pos_x(const int& c) const
{
    // Data column -1, or anything below, means the row header; an index past the end gives the
    // right edge of the last column.
    const unsigned raw = static_cast<unsigned>(std::max(c, -1) + 1);
    if (raw >= m_columns.get_count()) return get_columns_right() - m_horizontal_offset;
    return get_column_left(raw) - m_horizontal_offset;
}

// Adds up row pitches from the first row in view. A row that is hidden or above the view is not
// met, and the result is then where the walk ended: below the view or below the last shown row.
int GuiSpreadsheet::get_cell_pos_y(const int& row)
{
    compute_rows_visibility();
    const int Y = get_y(), H = get_height();
    int y = Y + get_line_edit_toolbar_height() + get_header_column_height() + 1;
    const int* first = std::lower_bound(m_visible_rows.begin(), m_visible_rows.end(), m_row_offset_index);
    for (const int* it = first; it != m_visible_rows.end() && *it != row && y <= Y + H; ++it)
        y += get_row_pitch(static_cast<unsigned>(*it));
    return y;
}

int GuiSpreadsheet::get_cell_width(const int& c) const
{
    if (c >= 0 && static_cast<unsigned>(c) < get_column_count()) return m_columns[c + 1].get_width();
    return get_columns_right();
}

// ---- Hit tests ------------------------------------------------------------------------------------------------------

int GuiSpreadsheet::get_column_index_under_mouse() const
{
    const int mx = Gui::get_absolute_mouse_x(this);
    for (unsigned i = 1; i < m_columns.get_count(); ++i) {
        const int e = get_column_left(i) - m_horizontal_offset;
        // Both bounds are exclusive: a column at 40 with width 100 answers for 41 to 140. The row
        // header is skipped and counts as a miss.
        if (e < mx && mx < e + m_columns[i].get_width() + 1) return static_cast<int>(i) - 1;
    }
    return -1;
}

int GuiSpreadsheet::is_handle_size_column_under_mouse() const
{
    const int mx = Gui::get_absolute_mouse_x(this);
    for (unsigned i = 0; i < m_columns.get_count(); ++i) {
        const int r = get_column_left(i) + m_columns[i].get_width() - m_horizontal_offset;
        // The border can be grabbed up to 4 pixels to either side. The first border in reach
        // decides, even if it can't be moved. The index is raw, as in drag_resize_columns, unlike
        // that of get_column_index_under_mouse.
        if (r - 5 < mx && mx < r + 5) return m_columns[i].is_resizable() ? static_cast<int>(i) : -1;
    }
    return -1;
}

// Being const, it can't refresh m_visible_rows, so callers see to that first. lower_half is
// written just on a hit.
int GuiSpreadsheet::get_row_index_under_mouse(bool& lower_half) const
{
    const int my = Gui::get_absolute_mouse_y(this);
    const int Y = get_y(), H = get_height(), T = get_line_edit_toolbar_height();
    int b = Y + T + get_header_column_height();
    if (Y + T < my && my < b) return -1;
    const int* first = std::lower_bound(m_visible_rows.begin(), m_visible_rows.end(), m_row_offset_index);
    for (const int* it = first; it != m_visible_rows.end(); ++it) {
        const int g = b + get_row_pitch(static_cast<unsigned>(*it));
        if (b < my && my <= g) {
            // For a row from 100 to 120, y 111 is in the lower half (9 < 11), while the exact
            // middle, 110, still counts as upper.
            lower_half = g - my < my - b;
            return *it;
        }
        // The row that crosses the lower edge is still tested; those after it are out of view.
        if (g > Y + H) break;
        b = g;
    }
    return -1;
}

int GuiSpreadsheet::get_row_index_under_mouse() const
{
    bool lower_half = false;
    return get_row_index_under_mouse(lower_half);
}

GuiSpreadsheetCell* GuiSpreadsheet::get_cell_under_mouse()
{
    // The hit tests below read m_visible_rows but can't update it.
    compute_rows_visibility();
    return get_cell(get_column_index_under_mouse(), get_row_index_under_mouse());
}

bool GuiSpreadsheet::is_mouse_over_header_column() const
{
    const int my = Gui::get_absolute_mouse_y(this);
    const int top = get_y() + get_line_edit_toolbar_height();
    return m_show_header_column && top < my && my < top + get_header_column_height();
}

bool GuiSpreadsheet::is_mouse_over_header_row() const
{
    const int mx = Gui::get_absolute_mouse_x(this);
    return m_show_header_row && get_x() < mx && mx < get_x() + get_header_row_width() + 1;
}

// ---- Scrolling ------------------------------------------------------------------------------------------------------

void GuiSpreadsheet::on_scroll(GuiWidget& bar, const CoreString&, void*)
{
    // Set by focus_on_row while it moves the bar itself.
    if (m_mute_scroll) return;
    if (&bar == m_horizontal_scrollbar) {
        m_horizontal_offset = m_horizontal_scrollbar->get_offset();
    } else if (!m_row_offsets.is_empty() && m_content_height > 0) {
        // Turns pixels into a position among the shown rows by their average height, and the 0.9
        // rounds up nearly all fractions. With 100 rows in 2000 pixels, offset 50 gives 2.5 + 0.9,
        // so position 3.
        const int i = static_cast<int>(static_cast<double>(m_visible_row_count) / m_content_height *
                                           m_vertical_scrollbar->get_offset() +
                                       0.9);
        // The position counts shown rows, so it is translated to a real row index; one past the
        // end means the last shown row.
        if (i >= 0 && static_cast<unsigned>(i) < m_visible_rows.get_count()) m_row_offset_index = m_visible_rows[i];
        else if (!m_visible_rows.is_empty() && i >= 0) m_row_offset_index = m_visible_rows.get_last();
    }
    redraw();
}

void GuiSpreadsheet::reset_scrollbar()
{
    // Both bars are muted, so on_scroll is not called and the first row is set here directly.
    MutedBar mute_v(*m_vertical_scrollbar), mute_h(*m_horizontal_scrollbar);
    m_vertical_scrollbar->set_offset(0);
    m_horizontal_scrollbar->set_offset(0);
    m_row_offset_index = 0;
}

// Scrolls no further than needed: a row above the view becomes the first, one below it is brought
// to the bottom, and one already in view moves nothing.
void GuiSpreadsheet::focus_on_row(const int& row)
{
    if (m_disable_focus_on_row || row < 0 || static_cast<unsigned>(row) >= m_rows.get_count()) return;
    compute_rows_visibility();
    if (m_tree_mode) {
        compute_depth_of_item_tree();
        bool expanded = false;
        // Opens the ancestors of each selected row that is hidden, not just those of the row asked
        // for. A parent index that is not below the row's own ends the climb.
        for (unsigned i = 0; i < m_rows.get_count(); ++i) {
            if (!is_row_selected(static_cast<int>(i)) || is_row_visible(static_cast<int>(i))) continue;
            for (int p = m_rows[i]->get_parent_index(); p >= 0 && static_cast<unsigned>(p) < i;
                 p = m_rows[p]->get_parent_index()) {
                if (!m_rows[p]->is_show_children()) m_rows[p]->set_show_children(true), expanded = true;
            }
        }
        if (expanded) {
            // Opened rows change which rows are shown and how high the content is, and the offsets
            // read below depend on both.
            compute_rows_visibility();
            refresh_layout();
        }
    }
    const int hh = m_horizontal_scrollbar->is_shown() ? m_horizontal_scrollbar->get_height() : 0;
    const int A = get_height() - get_header_column_height() - get_line_edit_toolbar_height() - hh;
    if (A <= 0) return;
    if (row < m_row_offset_index) {
        m_row_offset_index = row;
    } else {
        const int first = std::min(m_row_offset_index, static_cast<int>(m_rows.get_count()) - 1);
        const int B = get_row_offset(static_cast<unsigned>(row)) + get_row_pitch(static_cast<unsigned>(row));
        // B is the row's lower edge, so the difference is the height from the first row in view
        // down to it.
        if (B - get_row_offset(static_cast<unsigned>(first)) > A) {
            const int* end = std::upper_bound(m_visible_rows.begin(), m_visible_rows.end(), row);
            const int* begin = m_visible_rows.begin();
            int top = row;
            // Climbs from the row until the view is full. With pitch 20, A 100 and row 7, row 3
            // would use up all 100, so row 4 becomes the first. A row that would fit exactly is
            // left out.
            for (const int* it = end; it != begin;) {
                --it;
                if (B - get_row_offset(static_cast<unsigned>(*it)) >= A) {
                    // The shown row below the one that no longer fits; the
                    // row itself when it alone is taller than the view.
                    top = it + 1 < end ? *(it + 1) : row;
                    break;
                }
                top = *it;
            }
            m_row_offset_index = top;
        }
    }
    // Without this, on_scroll would work out the first row again from the average height and could
    // land on another one.
    m_mute_scroll = true;
    m_vertical_scrollbar->set_offset(get_row_offset(static_cast<unsigned>(std::max(m_row_offset_index, 0))));
    m_mute_scroll = false;
    redraw();
}

void GuiSpreadsheet::set_row_offset_index(int row)
{
    compute_rows_visibility();
    // One past the row makes it count as above the view, so focus_on_row puts it at the top
    // instead of leaving it where it is.
    m_row_offset_index = row + 1;
    focus_on_row(row);
}

int GuiSpreadsheet::get_next_page_row_position(const int& row)
{
    compute_rows_visibility();
    if (m_visible_rows.is_empty()) return row;
    const int hh = m_horizontal_scrollbar->is_shown() ? m_horizontal_scrollbar->get_height() : 0;
    const int A = get_height() - get_header_column_height() - get_line_edit_toolbar_height() - hh;
    int total = 0, result = row;
    // The given row counts towards the page. With A 100 and pitch 20, row 10 leads to 14. If it
    // alone is too tall, the answer is the row itself, so a caller may see no movement.
    for (const int* it = std::lower_bound(m_visible_rows.begin(), m_visible_rows.end(), row);
         it != m_visible_rows.end(); ++it) {
        total += get_row_pitch(static_cast<unsigned>(*it));
        if (total > A) break;
        result = *it;
    }
    return std::min(result, static_cast<int>(m_rows.get_count()) - 1);
}

int GuiSpreadsheet::get_previous_page_row_position(const int& row)
{
    compute_rows_visibility();
    if (m_visible_rows.is_empty()) return row;
    const int hh = m_horizontal_scrollbar->is_shown() ? m_horizontal_scrollbar->get_height() : 0;
    const int A = get_height() - get_header_column_height() - get_line_edit_toolbar_height() - hh;
    int total = 0, result = row;
    // upper_bound lets the walk up begin with the row itself, the mirror of the next page: row 14
    // leads back to 10.
    const int* end = std::upper_bound(m_visible_rows.begin(), m_visible_rows.end(), row);
    for (const int* it = end; it != m_visible_rows.begin();) {
        --it;
        total += get_row_pitch(static_cast<unsigned>(*it));
        if (total > A) break;
        result = *it;
    }
    return std::max(result, 0);
}

// Returns 0 when there is no vertical bar and so nothing to scroll, otherwise 1, even if the view
// stays put. Just the sign of dy matters; a call moves by three shown rows.
int GuiSpreadsheet::wheel(const int& dy)
{
    if (!m_vertical_scrollbar->is_shown()) return 0;
    compute_rows_visibility();
    if (m_visible_rows.is_empty() || dy == 0) return 1;
    const unsigned shown = m_visible_rows.get_count();
    const unsigned p = static_cast<unsigned>(
        std::lower_bound(m_visible_rows.begin(), m_visible_rows.end(), m_row_offset_index) - m_visible_rows.begin());
    int index = m_row_offset_index;
    // Fewer than four shown rows from here on means there is no third one below. The row count
    // then stands for "as far as possible" and is cut down to largest. With 10 shown rows,
    // position 6 still reaches the last and 7 does not.
    if (dy > 0) index = shown - std::min(p, shown) < 4 ? static_cast<int>(m_rows.get_count()) : m_visible_rows[p + 3];
    else index = p >= 3 && p - 3 < shown && m_visible_rows[p - 3] >= 1 ? m_visible_rows[p - 3] : 0;

    // No further than the last full page.
    const int hh = m_horizontal_scrollbar->is_shown() ? m_horizontal_scrollbar->get_height() : 0;
    const int room = get_height() - get_line_edit_toolbar_height() - get_header_column_height() - hh;
    // Adds pitches from the bottom up to find the first row of the last page. With room 100, pitch
    // 20 and rows 0 to 49 all shown, row 45 would fill it, so largest is 46. If all rows fit, it
    // stays 0.
    int total = 0, largest = 0;
    for (unsigned k = shown; k-- > 0;) {
        const int pitch = get_row_pitch(static_cast<unsigned>(m_visible_rows[k]));
        if (total + pitch >= room) {
            largest = k + 1 < shown ? m_visible_rows[k + 1] : m_visible_rows[k];
            break;
        }
        total += pitch;
    }
    m_row_offset_index = std::max(0, std::min(index, largest));
    // An audible move would let on_scroll replace the exact row with one estimated from the
    // average height.
    MutedBar mute(*m_vertical_scrollbar);
    m_vertical_scrollbar->set_offset(get_row_offset(static_cast<unsigned>(m_row_offset_index)));
    redraw();
    return 1;
}
