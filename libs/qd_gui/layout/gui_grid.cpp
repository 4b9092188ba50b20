/*
 * Lays child widgets out in columns and rows sized as shares of the grid's width and height. A
 * track holds two shares: set_ratio, as asked for, and ratio, as in use once fixed tracks have
 * taken their pixels. compute_ratios derives the second from the first, then places the border
 * bars and last the cell widgets, which are fitted between the bars. Several setters just raise
 * m_layout_dirty, and the next draw, show, resize or end_layout catches up through
 * update_ratios_if_needed. A dragged bar calls back into resize_column or resize_row, which move
 * share between two neighbouring tracks. m_cells is stored row by row, so its order depends on the
 * column count.
 */
#include "qd_gui/layout/gui_grid.h"

#include <algorithm>
#include <cmath>

#include "qd_base/core_log.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"

CORE_IMPLEMENT_CLASS(GuiGridBorder, GuiWidget)
CORE_IMPLEMENT_CLASS(GuiGrid, GuiWidget)

namespace {

typedef GuiColorScheme C;

// 2.4 gives 2 and 2.5 gives 3. The cast cuts toward zero, so -1.0 would come out as 0;
// get_column_left and get_row_top therefore return their -1 without coming here.
int round_half_up(const double& value) { return static_cast<int>(value + 0.5); }

// A horizontal or vertical line, ends included, through the base drawing context.
void draw_line(GuiDc& dc, const int& x1, const int& y1, const int& x2, const int& y2,
               const RUzuzVec3<unsigned char>& c)
{
    // The ends may come in either order. Both are painted, hence the + 1: from 3 to 7 is 5 pixels.
    dc.draw_rectf(std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1) + 1, std::abs(y2 - y1) + 1, c.x, c.y, c.z);
}

C::Role role(const int& number) { return static_cast<C::Role>(number); }

}  // namespace

// ---- Border bar -------------------------------------------------------------------------------

GuiGridBorder::GuiGridBorder(GuiGrid& grid, const int& kind, const unsigned& index)
    : GuiWidget(grid, 0, 0, 1, 1), m_kind(kind), m_index(index), m_grid(grid)
{
    // compute_borders sets the bar's place and size outright, so constraints must not move it as
    // well.
    set_active_constraints(false);
    // Kind 0 is the bar below a row, which moves up and down; the other kind stands right of a
    // column.
    set_mouse_cursor(kind == 0 ? Gui::MOUSE_CURSOR_NS : Gui::MOUSE_CURSOR_WE);
}

void GuiGridBorder::draw(GuiDc& dc)
{
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    C::Group fill_group = C::GROUP_NORMAL, light_group = C::GROUP_NORMAL, dark_group = C::GROUP_NORMAL;
    int fill = 2, light = 1, dark = 3;
    // Hover wins over pressed, so a press shows only because process_event clears m_hover on mouse
    // down.
    if (m_hover) {
        fill_group = C::GROUP_HIGHLIGHTED;
        fill = 2;
        light_group = C::GROUP_HIGHLIGHTED;
        light = 1;
    } else if (m_pressed) {
        fill = 18;
        light = 3;
        dark_group = C::GROUP_HIGHLIGHTED;
        dark = 1;
    }
    const RUzuzVec3<unsigned char>& f = get_color(fill_group, role(fill));
    const RUzuzVec3<unsigned char>& l = get_color(light_group, role(light));
    const RUzuzVec3<unsigned char>& d = get_color(dark_group, role(dark));
    dc.draw_rectf(x, y, w, h, f.x, f.y, f.z);
    // Light on the top and left, dark on the bottom and right. The dark lines come last and so own
    // the corners they share with the light ones.
    draw_line(dc, x, y, x + w - 1, y, l);
    draw_line(dc, x, y, x, y + h - 1, l);
    draw_line(dc, x, y + h - 1, x + w - 1, y + h - 1, d);
    draw_line(dc, x + w - 1, y, x + w - 1, y + h - 1, d);
}

int GuiGridBorder::process_event(const CoreString& event)
{
    // A disabled bar leaves the event unhandled and its state as it was.
    if (!is_enabled()) return 0;
    if (event == GuiEvents::s_mouse_down) {
        m_pressed = true;
        m_hover = false;
        redraw();
        return 1;
    }
    // The router passes on a drag at most every 15 ms and sends the moves
    // between as real-time drags: the bar follows those too, and takes the
    // release's place, so that no move is lost (the bar did not follow a
    // quick drag, and stopped short of where the button went up).
    const bool follow = event == GuiEvents::s_mouse_drag || event == GuiEvents::s_mouse_drag_real_time ||
                        (event == GuiEvents::s_mouse_up && m_pressed);
    if (follow) {
        // The new size is the distance from the track's start to the pointer: with the row's top
        // at 100 and the pointer at 160 the row is asked to be 60 high. Columns can be barred from
        // mouse sizing one by one; rows have no such test here.
        if (m_kind == 0) {
            m_grid.resize_row(m_index, Gui::get_absolute_mouse_y(&m_grid) - m_grid.get_row_top(m_index, false));
        } else if (m_grid.get_column_sizable_with_mouse(m_index)) {
            m_grid.resize_column(m_index, Gui::get_absolute_mouse_x(&m_grid) - m_grid.get_column_left(m_index, false));
        }
    }
    // A release comes here after the resize above, which still needed m_pressed. It leaves the bar
    // in its hover look, as an enter does.
    if (event == GuiEvents::s_mouse_enter || event == GuiEvents::s_mouse_up) {
        m_hover = true;
        m_pressed = false;
        redraw();
        return 1;
    }
    if (event == GuiEvents::s_mouse_leave) {
        m_hover = false;
        m_pressed = false;
        redraw();
        return 1;
    }
    return GuiWidget::process_event(event);
}

// ---- Grid -------------------------------------------------------------------------------------

GuiGrid::GuiGrid(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h, const unsigned& columns,
                 const unsigned& rows)
    : GuiWidget(parent, x, y, w, h)
{
    // transform_children gives the cell widgets their places, so the base class is not to fit them
    // by constraints too.
    set_recursive_constraints(false);
    // A complete 1 by 1 grid has to stand before set_cell_count: asked for 1 by 1 it returns early
    // and builds nothing, and for more it copies the settings of the last track.
    m_rows.resize(1);
    m_columns.resize(1);
    m_rows[0].sizable_with_mouse = false;
    m_cells.assign(1, nullptr);
    set_cell_count(columns, rows);
}

GuiGrid::~GuiGrid()
{
    // The widget tree deletes the bars and the placed widgets stay their parent's.
    m_cells.clear();
    m_rows.clear();
    m_columns.clear();
}

const char* GuiGrid::get_style_name(const int& style)
{
    if (style == STYLE_BORDER) return "STYLE_BORDER";
    if (style == STYLE_NO_BORDER) return "STYLE_NO_BORDER";
    return "STYLE_UNKNOWN";
}

bool GuiGrid::has_fixed() const
{
    for (const Track& track : m_columns)
        if (!track.sizable) return true;
    for (const Track& track : m_rows)
        if (!track.sizable) return true;
    return false;
}

// A fixed track keeps its pixels, so its share depends on the grid's present size. A grid with
// such a track is therefore laid out again on each call, others only when something changed.
void GuiGrid::update_ratios_if_needed()
{
    if (m_layout_dirty || has_fixed()) {
        compute_ratios();
        m_layout_dirty = false;
    }
}

// Fixed tracks take their pixels first and the sizable ones divide what is left in proportion to
// set_ratio. At size 400 with one fixed track of 100 and two sizable ones set to 0.5, the fixed
// one gets 0.25, leaving 0.75, so the others get 0.375 each, or 150 pixels.
void GuiGrid::compute_track_ratios(std::vector<Track>& tracks, const int& size)
{
    int fixed_sum = 0;
    bool fixed = false;
    for (const Track& track : tracks) {
        if (track.sizable) continue;
        fixed = true;
        // A negative fixed size counts as zero here and in the share given below.
        fixed_sum += std::max(track.fixed_size, 0);
    }
    if (!fixed) {
        for (Track& track : tracks) track.ratio = track.set_ratio;
        return;
    }
    // When the fixed tracks do not fit, or there is no size yet, the shares in use stay as they
    // were. resize keeps the grid from shrinking below the fixed totals.
    if (size <= 0 || size < fixed_sum) return;
    double remaining = 1.0;
    for (Track& track : tracks) {
        if (track.sizable) continue;
        track.ratio = track.fixed_size > 0 ? double(track.fixed_size) / size : 0.0;
        remaining -= track.ratio;
    }
    // From the ratios last set, so that running this again changes nothing.
    for (Track& track : tracks)
        if (track.sizable) track.ratio = track.set_ratio * remaining;
}

// The order matters: the bars are placed from the new shares, and with borders on
// transform_children reads the cell edges off the bars. It does not clear m_layout_dirty;
// update_ratios_if_needed does.
void GuiGrid::compute_ratios()
{
    if (!has_cells()) return;
    compute_track_ratios(m_columns, get_width());
    compute_track_ratios(m_rows, get_height());
    m_columns_have_fixed = false;
    // The fixed totals become the least width and height that resize accepts.
    m_fixed_width_total = 0;
    for (const Track& track : m_columns) {
        if (track.sizable) continue;
        m_columns_have_fixed = true;
        m_fixed_width_total += static_cast<int>(get_width() * track.ratio);
    }
    m_fixed_height_total = 0;
    for (const Track& track : m_rows)
        if (!track.sizable) m_fixed_height_total += static_cast<int>(get_height() * track.ratio);
    if (m_style != STYLE_NO_BORDER) compute_borders();
    transform_children();
}

// The track lets go of the bar before destroy(), so that nothing called from there can reach the
// bar through the track.
void GuiGrid::destroy_border(Track& track)
{
    if (!track.border) return;
    GuiGridBorder* border = track.border;
    track.border = nullptr;
    border->destroy();
}

// Makes the bar when it is first asked for. index must be a valid track, and not the last one:
// compute_borders removes a bar found there.
GuiGridBorder& GuiGrid::border_of(std::vector<Track>& tracks, const unsigned& index, const int& kind)
{
    Track& track = tracks[index];
    if (!track.border) track.border = new GuiGridBorder(*this, kind, index);
    return *track.border;
}

void GuiGrid::compute_borders()
{
    if (!has_cells()) return;
    const double half = m_border_size * 0.5;
    const int thickness = static_cast<int>(m_border_size);
    for (unsigned i = 0; i < m_rows.size(); ++i) {
        // The last track has nothing behind it to be divided from. It may still hold a bar from
        // when another track followed it, as after a removal.
        if (i + 1 == m_rows.size()) {
            destroy_border(m_rows[i]);
            break;
        }
        // The boundary equals the start of the next row as track_start counts it, one gap pixel
        // included. For a grid at y 0, 200 high, with a first row of 0.5 and a border size of 4,
        // it is 101, so the bar covers 99 to 102.
        const double boundary = _get_row_top(i, false) + get_height() * m_rows[i].ratio + 1.0;
        GuiGridBorder& bar = border_of(m_rows, i, KIND_ROW);
        bar.set_size(get_x(), static_cast<int>(boundary - half), get_width(), thickness);
        // In a hidden grid the bars stay as they are; GuiGrid::show brings them up later.
        if (is_shown()) bar.show();
    }
    for (unsigned i = 0; i < m_columns.size(); ++i) {
        if (i + 1 == m_columns.size()) {
            destroy_border(m_columns[i]);
            break;
        }
        const double boundary = _get_column_left(i, false) + get_width() * m_columns[i].ratio + 1.0;
        GuiGridBorder& bar = border_of(m_columns, i, KIND_COLUMN);
        bar.set_size(static_cast<int>(boundary - half), get_y(), thickness, get_height());
        if (is_shown()) bar.show();
    }
}

// Turns the shares into whole pixels and resizes the cell widgets. With borders on, the bars must
// have been placed already, since a bar made in here would still have its starting size and
// position.
void GuiGrid::transform_children()
{
    if (!has_cells()) return;
    const unsigned columns = get_column_count(), rows = get_row_count();
    std::vector<int> left(columns), width(columns), top(rows), height(rows);
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    if (m_style == STYLE_NO_BORDER) {
        // Only the starts are rounded; a size is the distance to the next start, so cells neither
        // overlap nor leave gaps, and the last one reaches the grid's edge. Three columns of one
        // third in 100 pixels start at 0, 34 and 69 and are 34, 35 and 31 wide.
        for (unsigned i = 0; i < columns; ++i) left[i] = i == 0 ? x : round_half_up(_get_column_left(i, false));
        for (unsigned i = 0; i < rows; ++i) top[i] = i == 0 ? y : round_half_up(_get_row_top(i, false));
        for (unsigned i = 0; i < columns; ++i) width[i] = (i + 1 < columns ? left[i + 1] : x + w) - left[i];
        for (unsigned i = 0; i < rows; ++i) height[i] = (i + 1 < rows ? top[i + 1] : y + h) - top[i];
    } else {
        for (unsigned i = 0; i < columns; ++i) {
            // A cell starts one pixel past the bar before it and ends where the next bar begins.
            // With a bar at 99 that is 4 thick, the first column is 99 wide and the second starts
            // at 104. The direct use of m_columns[i - 1].border holds because the previous turn
            // has already asked border_of for that bar.
            left[i] = i == 0 ? x : border_of(m_columns, i - 1, KIND_COLUMN).get_x() +
                                       m_columns[i - 1].border->get_width() + 1;
            const int end = i + 1 < columns ? border_of(m_columns, i, KIND_COLUMN).get_x() : x + w;
            width[i] = end - left[i];
        }
        for (unsigned i = 0; i < rows; ++i) {
            top[i] = i == 0 ? y : border_of(m_rows, i - 1, KIND_ROW).get_y() + m_rows[i - 1].border->get_height() + 1;
            const int end = i + 1 < rows ? border_of(m_rows, i, KIND_ROW).get_y() : y + h;
            height[i] = end - top[i];
        }
    }
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < columns; ++c) {
            GuiWidget* widget = m_cells[c + r * columns];
            // Their constraints are off: no offsets to keep.
            if (widget) widget->resize(left[c], top[r], width[c], height[r]);
        }
    }
}

// Needed after tracks are added or removed: a bar passes its own index to resize_column or
// resize_row. With a column inserted in front of it and no renumbering, a bar would resize its
// left neighbour.
void GuiGrid::renumber()
{
    for (unsigned i = 0; i < m_columns.size(); ++i) {
        m_columns[i].index = i;
        if (m_columns[i].border) m_columns[i].border->set_index(i);
    }
    for (unsigned i = 0; i < m_rows.size(); ++i) {
        m_rows[i].index = i;
        if (m_rows[i].border) m_rows[i].border->set_index(i);
    }
}

void GuiGrid::show()
{
    if (has_cells()) {
        // Lays out before anything is shown, so the widgets and bars appear in their final places.
        update_ratios_if_needed();
        for (GuiWidget* widget : m_cells)
            if (widget) widget->show();
        if (m_style != STYLE_NO_BORDER) {
            for (unsigned i = 0; i + 1 < m_columns.size(); ++i) border_of(m_columns, i, KIND_COLUMN).show();
            for (unsigned i = 0; i + 1 < m_rows.size(); ++i) border_of(m_rows, i, KIND_ROW).show();
        }
    }
    GuiWidget::show();
}

void GuiGrid::draw(GuiDc& dc)
{
    // Changes made by setters since the last layout take effect here at the latest, before
    // anything is painted.
    if (has_cells()) update_ratios_if_needed();
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    if (m_background_shown) {
        const RUzuzVec3<unsigned char>& bg = get_color(C::GROUP_NORMAL, role(0));
        dc.draw_rectf(x, y, w, h, bg.x, bg.y, bg.z);
    }
    // Guides stand in for the bars and so appear only without borders. They are rounded as in
    // transform_children, so a line falls on the first pixel of its row or column.
    if (has_cells() && m_style == STYLE_NO_BORDER && m_guides_shown) {
        const RUzuzVec3<unsigned char>& guide = get_color(C::GROUP_NORMAL, role(5));
        for (unsigned i = 1; i < m_rows.size(); ++i) {
            const int line = round_half_up(_get_row_top(i, false));
            draw_line(dc, x, line, x + w, line, guide);
        }
        for (unsigned i = 1; i < m_columns.size(); ++i) {
            const int line = round_half_up(_get_column_left(i, false));
            draw_line(dc, line, y, line, y + h, guide);
        }
    }
    // Comes last, so that what the base class paints lies on top of the background and guides.
    GuiWidget::draw(dc);
}

void GuiGrid::resize(const int& x, const int& y, const int& w, const int& h)
{
    if (!has_cells()) {
        GuiWidget::resize(x, y, w, h);
        return;
    }
    // Brings the fixed totals up to date while the grid still has its old size; the limits below
    // rest on them.
    update_ratios_if_needed();
    // The grid does not get smaller than its fixed tracks, whatever is asked for, so the resulting
    // size can exceed w and h.
    const int new_width = std::max(w, m_fixed_width_total);
    const int new_height = std::max(h, m_fixed_height_total);
    if (x == get_x() && y == get_y() && new_width == get_width() && new_height == get_height()) return;
    // Ratios summing below 1 keep their unused pixels; fixed tracks are
    // taken out again from the ratios last set below.
    auto keep_gap = [](std::vector<Track>& tracks, const int& old_size, const int& new_size) {
        for (const Track& track : tracks)
            if (!track.sizable) return;
        // Two columns of 0.25 in 400 pixels leave 200 unused. Grown to 800, g is (1 - 0.5 * 0.5) /
        // 0.5 = 1.5, so each gets 0.375, or 300 pixels, and 200 stay unused.
        double sum = 0.0;
        for (const Track& track : tracks) sum += track.set_ratio;
        // Keeps the division below from meeting a zero sum when all shares are 0.
        sum = std::max(sum, 0.01);
        if (sum >= 1.0 || new_size <= 0) return;
        // The lower limit applies when the new size is smaller than the unused part: from 400 to
        // 150 in the same grid the formula goes negative, and the shares shrink to a hundredth
        // instead.
        const double g = std::max((1.0 - (double(old_size) / new_size) * (1.0 - sum)) / sum, 0.01);
        for (Track& track : tracks) track.set_ratio *= g;
    };
    // Both calls must come before the base resize, while get_width and get_height still give the
    // old size.
    keep_gap(m_columns, get_width(), new_width);
    keep_gap(m_rows, get_height(), new_height);
    GuiWidget::resize(x, y, new_width, new_height);
    compute_ratios();
}

// ---- Tracks and cells -------------------------------------------------------------------------

void GuiGrid::set_cell_count(const unsigned& columns_in, const unsigned& rows_in)
{
    m_layout_dirty = true;
    // A count of zero is taken as one, so this call cannot leave a grid without cells.
    const unsigned columns = columns_in == 0 ? 1 : columns_in;
    const unsigned rows = rows_in == 0 ? 1 : rows_in;
    const unsigned old_columns = get_column_count(), old_rows = get_row_count();
    if (columns == old_columns && rows == old_rows) return;
    std::vector<GuiWidget*> cells(size_t(columns) * rows, nullptr);
    // Widgets keep their column and row. Those outside the new counts lose their cell but remain
    // children of the grid and are not destroyed.
    for (unsigned r = 0; r < std::min(rows, old_rows); ++r)
        for (unsigned c = 0; c < std::min(columns, old_columns); ++c) cells[c + r * columns] = m_cells[c + r * old_columns];
    m_cells.swap(cells);
    auto resize_tracks = [this](std::vector<Track>& tracks, const unsigned& count, const bool& column) {
        // The bar is destroyed before its track is dropped, since the track holds the pointer to
        // it.
        while (tracks.size() > count) {
            destroy_border(tracks.back());
            tracks.pop_back();
        }
        Track model;
        // The list is empty after remove_all_columns or remove_all_rows; there is then no track to
        // copy from and the defaults serve.
        if (!tracks.empty()) model = tracks.back();
        else model.sizable_with_mouse = column;
        // Built field by field and not copied from the model, or two tracks would point to one
        // bar. The share is repeated, not divided: a last column of 0.5 followed by two more gives
        // three of 0.5, so callers set the shares afterwards.
        Track added;
        added.sizable = model.sizable;
        added.set_ratio = model.set_ratio;
        added.ratio = model.ratio;
        added.sizable_with_mouse = column ? model.sizable_with_mouse : false;
        while (tracks.size() < count) tracks.push_back(added);
    };
    resize_tracks(m_columns, columns, true);
    resize_tracks(m_rows, rows, false);
    // Bars made in compute_ratios take their index from the track's place, but existing ones must
    // be numbered before they are used again.
    renumber();
    compute_ratios();
    redraw();
}

// The new column goes in front of column index and takes over its settings but not its fixed size.
// index must name an existing column; to append one, set_cell_count is the way.
void GuiGrid::insert_column(const unsigned& index)
{
    m_layout_dirty = true;
    if (index >= get_column_count()) return;
    const unsigned old_columns = get_column_count(), rows = get_row_count(), columns = old_columns + 1;
    Track added;
    added.sizable = m_columns[index].sizable;
    added.sizable_with_mouse = m_columns[index].sizable_with_mouse;
    added.set_ratio = m_columns[index].set_ratio;
    added.ratio = m_columns[index].ratio;
    m_columns.insert(m_columns.begin() + index, added);
    std::vector<GuiWidget*> cells(size_t(columns) * rows, nullptr);
    // Cells are stored row by row, so a wider row shifts all later ones and the table has to be
    // rebuilt. With index 1 and two old columns, column 0 stays and column 1 moves to 2.
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < old_columns; ++c) cells[(c < index ? c : c + 1) + r * columns] = m_cells[c + r * old_columns];
    m_cells.swap(cells);
    renumber();
    compute_ratios();
    redraw();
}

// The counterpart of insert_column. The layout is not redone here: m_layout_dirty leaves it to the
// next update, such as the one in draw.
void GuiGrid::insert_row(const unsigned& index)
{
    m_layout_dirty = true;
    if (index >= get_row_count()) return;
    const unsigned columns = get_column_count();
    Track added;
    added.sizable = m_rows[index].sizable;
    added.set_ratio = m_rows[index].set_ratio;
    added.ratio = m_rows[index].ratio;
    added.sizable_with_mouse = false;
    m_rows.insert(m_rows.begin() + index, added);
    // A row is one unbroken run in m_cells, so inserting a run of empty cells is enough; with 3
    // columns, row 1 begins at entry 3.
    m_cells.insert(m_cells.begin() + size_t(index) * columns, columns, nullptr);
    renumber();
    redraw();
}

// The last remaining column is kept; remove_all_columns is there for emptying the grid. Widgets of
// the removed column lose their cell but stay children.
void GuiGrid::remove_column(const unsigned& index)
{
    m_layout_dirty = true;
    if (index >= get_column_count() || get_column_count() == 1) return;
    const unsigned old_columns = get_column_count(), rows = get_row_count(), columns = old_columns - 1;
    // Before the erase, which would drop the only pointer the track has to its bar.
    destroy_border(m_columns[index]);
    m_columns.erase(m_columns.begin() + index);
    std::vector<GuiWidget*> cells(size_t(columns) * rows, nullptr);
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < old_columns; ++c)
            if (c != index) cells[(c < index ? c : c - 1) + r * columns] = m_cells[c + r * old_columns];
    m_cells.swap(cells);
    renumber();
    compute_ratios();
    redraw();
}

void GuiGrid::remove_row(const unsigned& index)
{
    m_layout_dirty = true;
    if (index >= get_row_count() || get_row_count() == 1) return;
    const unsigned columns = get_column_count();
    destroy_border(m_rows[index]);
    m_rows.erase(m_rows.begin() + index);
    // Cuts out the row's run: with 3 columns and index 1, entries 3 to 5 go and later rows move
    // up.
    m_cells.erase(m_cells.begin() + size_t(index) * columns, m_cells.begin() + size_t(index + 1) * columns);
    renumber();
    compute_ratios();
    redraw();
}

// Leaves no cells at all, while the rows and their settings stay. The widgets are only forgotten,
// not destroyed. set_cell_count builds the table anew from here.
void GuiGrid::remove_all_columns()
{
    m_layout_dirty = true;
    remove_all_widgets();
    m_cells.clear();
    for (Track& track : m_columns) destroy_border(track);
    m_columns.clear();
}

void GuiGrid::remove_all_rows()
{
    m_layout_dirty = true;
    remove_all_widgets();
    m_cells.clear();
    for (Track& track : m_rows) destroy_border(track);
    m_rows.clear();
}

void GuiGrid::remove_all_cells()
{
    remove_all_columns();
    remove_all_rows();
}

// The widget must already be a child of the grid; it is not moved here from another parent. One
// that was in the cell before stays a child and keeps its last size and place.
void GuiGrid::set_widget(GuiWidget& widget, const unsigned& column, const unsigned& row)
{
    if (widget.get_parent() != this) {
        CoreLogHandler::s_main_log_handler.log(CoreLogHandler::LEVEL_WARNING,
                                               "gui.GuiGrid.set_widget: widget is not child of the grid\n");
        return;
    }
    if (column >= get_column_count() || row >= get_row_count()) return;
    update_ratios_if_needed();
    // From here on the grid alone decides the widget's size and position.
    widget.set_active_constraints(false);
    GuiWidget*& cell = m_cells[column + row * get_column_count()];
    if (cell == &widget) {
        CoreLogHandler::s_main_log_handler.log(CoreLogHandler::LEVEL_WARNING,
                                               "GuiGrid::set_widget: setting the same widget at same location.\n");
        return;
    }
    cell = &widget;
    transform_children();
}

GuiWidget* GuiGrid::get_widget(const unsigned& column, const unsigned& row) const
{
    if (column >= get_column_count() || row >= get_row_count()) return nullptr;
    return m_cells[column + row * get_column_count()];
}

// Empties the cell only: the widget stays a child of the grid, with its constraints still off.
void GuiGrid::remove_widget(const unsigned& column, const unsigned& row)
{
    if (column >= get_column_count() || row >= get_row_count()) return;
    m_cells[column + row * get_column_count()] = nullptr;
}

void GuiGrid::remove_all_widgets() { std::fill(m_cells.begin(), m_cells.end(), nullptr); }

// Destroyed or moved to another parent: the widget leaves every cell.
void GuiGrid::on_remove_child(GuiWidget* child)
{
    // Goes through all cells, since set_widget does not take a widget out of the cell it had
    // before. A pointer left behind would be used at the next layout.
    for (GuiWidget*& cell : m_cells)
        if (cell == child) cell = nullptr;
}

void GuiGrid::set_column_ratio(const unsigned& column, const double& ratio)
{
    // Written as a negated test so that NaN is turned away along with negative values.
    if (!(ratio >= 0.0) || column >= get_column_count()) return;
    m_layout_dirty = true;
    m_columns[column].set_ratio = ratio;
    // Set along with set_ratio so that get_column_ratio gives the new value back at once. With
    // fixed tracks in the grid the next layout lowers it to the column's part of what is left.
    m_columns[column].ratio = ratio;
}

void GuiGrid::set_row_ratio(const unsigned& row, const double& ratio)
{
    if (!(ratio >= 0.0) || row >= get_row_count()) return;
    m_layout_dirty = true;
    m_rows[row].set_ratio = ratio;
    m_rows[row].ratio = ratio;
}

// The share in use, not the one asked for: beside a fixed track that takes a quarter, a column set
// to 0.5 can read 0.375 after a layout.
double GuiGrid::get_column_ratio(const unsigned& column) const
{
    return column < get_column_count() ? m_columns[column].ratio : 0.0;
}

double GuiGrid::get_row_ratio(const unsigned& row) const { return row < get_row_count() ? m_rows[row].ratio : 0.0; }

void GuiGrid::set_cell_ratios(const unsigned& column, const unsigned& row, const RUzuzVec2<double>& ratios)
{
    set_column_ratio(column, ratios.x);
    set_row_ratio(row, ratios.y);
}

RUzuzVec2<double> GuiGrid::get_cell_ratios(const unsigned& column, const unsigned& row) const
{
    return RUzuzVec2<double>(get_column_ratio(column), get_row_ratio(row));
}

// For a fixed column the pixels are kept. For a sizable one they are just another way to give a
// share at the present width: 100 of 400 is 0.25, which becomes 200 when the grid grows to 800.
void GuiGrid::set_column_width(const unsigned& column, const int& pixels)
{
    if (column >= get_column_count()) return;
    m_columns[column].fixed_size = pixels;
    // Without a width there is no share to work out, but fixed_size is already stored, and a later
    // layout uses it if the column is fixed.
    if (get_width() <= 0 || pixels < 0) return;
    m_layout_dirty = true;
    m_columns[column].set_ratio = m_columns[column].ratio = double(pixels) / get_width();
}

void GuiGrid::set_row_height(const unsigned& row, const int& pixels)
{
    if (row >= get_row_count()) return;
    m_rows[row].fixed_size = pixels;
    if (get_height() <= 0 || pixels < 0) return;
    m_layout_dirty = true;
    m_rows[row].set_ratio = m_rows[row].ratio = double(pixels) / get_height();
}

void GuiGrid::set_cell_size(const unsigned& column, const unsigned& row, const RUzuzVec2<int>& size)
{
    set_column_width(column, size.x);
    set_row_height(row, size.y);
}

// Once a column is not sizable, the next layout takes its share from fixed_size instead of
// set_ratio, so its width should be given too.
void GuiGrid::set_column_sizable(const unsigned& column, const bool& sizable)
{
    m_layout_dirty = true;
    if (column < get_column_count()) m_columns[column].sizable = sizable;
}

void GuiGrid::set_row_sizable(const unsigned& row, const bool& sizable)
{
    m_layout_dirty = true;
    if (row < get_row_count()) m_rows[row].sizable = sizable;
}

// Checked only when a bar is dragged; resize_column called from code still works. Nothing needs a
// new layout.
void GuiGrid::set_column_sizable_with_mouse(const unsigned& column, const bool& sizable)
{
    if (column < get_column_count()) m_columns[column].sizable_with_mouse = sizable;
}

bool GuiGrid::get_column_sizable(const unsigned& column) const
{
    return column < get_column_count() ? m_columns[column].sizable : true;
}

bool GuiGrid::get_row_sizable(const unsigned& row) const { return row < get_row_count() ? m_rows[row].sizable : true; }

bool GuiGrid::get_column_sizable_with_mouse(const unsigned& column) const
{
    return column < get_column_count() ? m_columns[column].sizable_with_mouse : true;
}

void GuiGrid::resize_column(const unsigned& column, const int& pixels)
{
    if (column >= get_column_count() || get_width() <= 0) return;
    // A fixed column must take the new pixels before rescale, whose layout passes would otherwise
    // set it back to the old width.
    if (!m_columns[column].sizable) m_columns[column].fixed_size = pixels;
    rescale_column(column, double(pixels) / get_width());
}

void GuiGrid::resize_row(const unsigned& row, const int& pixels)
{
    if (row >= get_row_count() || get_height() <= 0) return;
    if (!m_rows[row].sizable) m_rows[row].fixed_size = pixels;
    rescale_row(row, double(pixels) / get_height());
}

// The one index names both the column and the row, so this reaches cells on the diagonal.
void GuiGrid::resize_cell(const unsigned& index, const int& width, const int& height)
{
    resize_column(index, width);
    resize_row(index, height);
}

// Gives a track a new share at the cost of one neighbour, so the other tracks stay put. With 0.5,
// 0.3 and 0.2, setting the first to 0.7 leaves the second 0.1; asking for 0.9 stops at 0.8 and 0.
void GuiGrid::rescale(std::vector<Track>& tracks, const unsigned& index, const double& ratio, const char* event)
{
    // The sums below mix ratio and set_ratio, which agree only after pending changes have been
    // laid out.
    update_ratios_if_needed();
    if (!(ratio >= 0.0) || index >= tracks.size() || tracks.size() == 1) return;
    // The last track has none after it and trades with the one before. A single track was turned
    // away above, so index - 1 cannot wrap.
    const unsigned neighbour = index + 1 < tracks.size() ? index + 1 : index - 1;
    Track& a = tracks[index];
    Track& b = tracks[neighbour];
    const double combined = a.ratio + b.ratio;
    const double first = std::min(std::max(ratio, 0.0), combined);
    // Keep the caller's ratios in the same proportion as those in use, so
    // the next layout gives these shares back.
    const double scale = a.ratio + b.ratio > 0.0 && a.set_ratio + b.set_ratio > 0.0
                             ? (a.set_ratio + b.set_ratio) / (a.ratio + b.ratio)
                             : 1.0;
    a.ratio = first;
    b.ratio = combined - first;
    // Beside a fixed quarter, two tracks set to 0.5 use 0.375 each, so scale is 1 / 0.75. Moving
    // the first to 0.5 stores about 0.667 and 0.333, and the next layout multiplies by 0.75 and
    // arrives at 0.5 and 0.25 again.
    a.set_ratio = a.ratio * scale;
    b.set_ratio = b.ratio * scale;
    compute_ratios();
    redraw();
    // Raised after the layout, so a listener reads the new sizes.
    raise_event(event);
}

void GuiGrid::rescale_column(const unsigned& column, const double& ratio)
{
    rescale(m_columns, column, ratio, "EVT_ID_GRID_COLUMN_RESIZED");
}

void GuiGrid::rescale_row(const unsigned& row, const double& ratio)
{
    rescale(m_rows, row, ratio, "EVT_ID_GRID_ROW_RESIZED");
}

void GuiGrid::rescale_cell(const unsigned& index, const double& column_ratio, const double& row_ratio)
{
    rescale_column(index, column_ratio);
    rescale_row(index, row_ratio);
}

void GuiGrid::set_style(const Style& style)
{
    if (style == m_style) return;
    m_layout_dirty = true;
    m_style = style;
    // Without borders no bars are kept, not even hidden ones; they are made again when the style
    // changes back. The cell widgets move at the next update, through m_layout_dirty.
    if (m_style == STYLE_NO_BORDER) {
        for (Track& track : m_columns) destroy_border(track);
        for (Track& track : m_rows) destroy_border(track);
    } else if (has_cells()) {
        compute_borders();
        for (unsigned i = 0; i + 1 < m_columns.size(); ++i) border_of(m_columns, i, KIND_COLUMN).show();
        for (unsigned i = 0; i + 1 < m_rows.size(); ++i) border_of(m_rows, i, KIND_ROW).show();
    }
    redraw();
}

void GuiGrid::set_border_size(const int& size)
{
    if (double(size) == m_border_size) return;
    m_layout_dirty = true;
    m_border_size = size;
    // The bars change at once; the cell widgets follow with the next update.
    if (m_style != STYLE_NO_BORDER) compute_borders();
    redraw();
}

// Lets a caller settle a series of setter calls now instead of at the next draw, for instance
// before reading widget sizes.
void GuiGrid::end_layout()
{
    if (has_cells()) update_ratios_if_needed();
}

// Null for the last column, in the style without borders, and as long as no layout has made the
// bar.
GuiGridBorder* GuiGrid::get_column_border(const unsigned& column) const
{
    return column < get_column_count() ? m_columns[column].border : nullptr;
}

GuiGridBorder* GuiGrid::get_row_border(const unsigned& row) const
{
    return row < get_row_count() ? m_rows[row].border : nullptr;
}

// ---- Geometry ---------------------------------------------------------------------------------

double GuiGrid::track_start(const std::vector<Track>& tracks, const unsigned& index, const bool& border,
                            const int& origin, const int& size) const
{
    // Each track before adds its share of size plus one gap pixel. With origin 10, size 400 and
    // two tracks of 0.25, track 2 starts at 10 + 101 + 101 = 212; with border set and a border
    // size of 4, at 214. Fractions are kept here and rounded by the callers, so they do not add up
    // from track to track.
    double start = origin;
    for (unsigned i = 1; i <= index; ++i) start += size * tracks[i - 1].ratio + 1.0;
    // The first track has no bar in front of it and so gets no offset.
    if (index > 0 && border && m_style == STYLE_BORDER) start += m_border_size * 0.5;
    return start;
}

double GuiGrid::_get_column_left(const unsigned& column, const bool& border) const
{
    if (column >= get_column_count()) return -1.0;
    return track_start(m_columns, column, border, get_x(), get_width());
}

double GuiGrid::_get_row_top(const unsigned& row, const bool& border) const
{
    if (row >= get_row_count()) return -1.0;
    return track_start(m_rows, row, border, get_y(), get_height());
}

double GuiGrid::_get_column_width(const unsigned& column, const bool& border) const
{
    if (column >= get_column_count()) return 0.0;
    double width = get_width() * m_columns[column].ratio;
    // A whole bar thickness comes off whatever the column's position, the edge columns included. A
    // single column has no bar and keeps its width.
    if (border && m_style == STYLE_BORDER && get_column_count() >= 2) width -= m_border_size;
    return width;
}

double GuiGrid::_get_row_height(const unsigned& row, const bool& border) const
{
    if (row >= get_row_count()) return 0.0;
    double height = get_height() * m_rows[row].ratio;
    if (border && m_style == STYLE_BORDER && get_row_count() >= 2) height -= m_border_size;
    return height;
}

RUzuzVec2<double> GuiGrid::_get_cell_position(const unsigned& column, const unsigned& row, const bool& border) const
{
    return RUzuzVec2<double>(_get_column_left(column, border), _get_row_top(row, border));
}

RUzuzVec2<double> GuiGrid::_get_cell_size(const unsigned& column, const unsigned& row, const bool& border) const
{
    return RUzuzVec2<double>(_get_column_width(column, border), _get_row_height(row, border));
}

int GuiGrid::get_column_left(const unsigned& column, const bool& border) const
{
    // Returned before rounding, which would turn -1.0 into 0, a valid position.
    if (column >= get_column_count()) return -1;
    return round_half_up(_get_column_left(column, border));
}

int GuiGrid::get_row_top(const unsigned& row, const bool& border) const
{
    if (row >= get_row_count()) return -1;
    return round_half_up(_get_row_top(row, border));
}

// Rounded on its own, so the widths need not add up to the grid's, nor match the widgets: three
// thirds of 100 read 33 each, while transform_children hands out 34, 35 and 31.
int GuiGrid::get_column_width(const unsigned& column, const bool& border) const
{
    return round_half_up(_get_column_width(column, border));
}

int GuiGrid::get_row_height(const unsigned& row, const bool& border) const
{
    return round_half_up(_get_row_height(row, border));
}

// The two parts are checked separately: a bad column gives -1 in x while y still holds the row's
// top.
RUzuzVec2<int> GuiGrid::get_cell_position(const unsigned& column, const unsigned& row, const bool& border) const
{
    return RUzuzVec2<int>(get_column_left(column, border), get_row_top(row, border));
}

RUzuzVec2<int> GuiGrid::get_cell_size(const unsigned& column, const unsigned& row, const bool& border) const
{
    return RUzuzVec2<int>(get_column_width(column, border), get_row_height(row, border));
}
