// The spreadsheet's drawing: background, grid, titles with icons and sort
// indicators, rows with shading, selection, drop feedback and cursor frame,
// tree connectors and expand markers, and the row numbers. Only the rows
// on screen are visited.
#include <algorithm>
#include <string>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/item_views/gui_shade.h"
#include "qd_gui/item_views/gui_spreadsheet.h"
#include "qd_gui/item_views/gui_spreadsheet_cell.h"
#include "qd_img/image_icon.h"
#include "qd_of/of_object_factory.h"

namespace {
using S = GuiColorScheme;
// Pixels per tree level, used for text, connectors and expand markers alike, so they stay aligned.
constexpr int k_indent = 18;

// The search begins at the sheet itself and climbs through its parents; the nearest viewport wins,
// and the factory's root context is the fallback.
const OfContext* find_context(GuiSpreadsheet& sheet)
{
    for (GuiWidget* w = &sheet; w; w = w->get_parent())
        if (w->is_kindof(GuiViewportWidget::class_info()))
            return static_cast<GuiViewportWidget*>(w)->get_working_context();
    return &sheet.get_application().get_factory().get_root();
}

void copy(unsigned char (&to)[3], const RUzuzVec3<unsigned char>& c) { to[0] = c.x, to[1] = c.y, to[2] = c.z; }
}  // namespace

void GuiSpreadsheet::draw_grid(GuiDc& dc)
{
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (!wdc) return;
    const int X = get_x(), Y = get_y(), W = get_width(), H = get_height();
    const int T = get_line_edit_toolbar_height(), HC = get_header_column_height(), HR = get_header_row_width();
    const RUzuzVec3<unsigned char> c = get_color(S::GROUP_NORMAL, S::ROLE_BORDER);
    const GuiWidgetDc::LineStyle solid = GuiWidgetDc::LINE_STYLE_SOLID;
    int y = Y + T + HC + m_padding_y;
    // The binary search relies on m_visible_rows being sorted. It yields the first visible row at
    // or after the scroll position: with rows 0, 3, 4, 9 and an offset of 5, drawing starts at row
    // 9.
    const int* it = std::lower_bound(m_visible_rows.begin(), m_visible_rows.end(), m_row_offset_index);
    for (; it != m_visible_rows.end() && y <= Y + H; ++it) {
        // The line lies below the row's content and lower padding. With y = 100, height 20,
        // padding 2 and grid size 1 it is drawn at 123, and the next content starts at 125.
        const int y_row = y + m_rows[*it]->get_height() + m_padding_y + get_horizontal_grid_size();
        if (m_show_horizontal_grid) wdc->draw_line(X + HR, y_row, X + W, y_row, c.x, c.y, c.z, solid);
        if (m_show_header_row) wdc->draw_line(X, y_row, X + HR - 1, y_row, c.x, c.y, c.z, solid);
        y = y_row + m_padding_y;
    }
    // The vertical lines come last because y now tells where the rows ended; they stop at the last
    // row instead of running to the bottom of the widget.
    if (!m_show_vertical_grid) return;
    // Raw column 0 is the row header, so cell columns start at 1.
    for (unsigned i = 1; i < m_columns.get_count(); ++i) {
        const int x = get_column_left(i) + m_columns[i].get_width() - m_horizontal_offset;
        if (x - X < HR) continue;
        wdc->draw_line(x, Y + T + HC, x, y - m_padding_y, c.x, c.y, c.z, solid);
    }
}

void GuiSpreadsheet::get_column_title_box(const int& c, int& x, int& w) const
{
    x = w = 0;
    // Callers count cell columns from 0, hence the step of one to the raw index. An index out of
    // range leaves a box of zero width.
    if (c >= 0 && static_cast<unsigned>(c) < get_column_count()) get_raw_column_title_box(static_cast<unsigned>(c) + 1, x, w);
}

// Finds the box in which a title is centred: the visible part of the column if the title fits
// there, otherwise a stretch wide enough for it, as far as the column allows.
void GuiSpreadsheet::get_raw_column_title_box(const unsigned& raw, int& x, int& w) const
{
    x = w = 0;
    if (raw >= m_columns.get_count()) return;
    const GuiSpreadsheetHeaderData& column = m_columns[raw];
    const int left = get_column_left(raw) - m_horizontal_offset, right = left + column.get_width();
    // A title centred in a column wider than the view ran past its edge.
    const int view_left = get_x() + get_vertical_grid_size() + get_header_row_width(),
              view_right = get_x() + get_width();
    // A column from 50 to 450 in a view from 100 to 300 gives x = 100 and w = 200, so the title is
    // centred in what can be seen.
    x = std::max(left, view_left);
    w = std::min(right, view_right) - x;
    int tw = 0, th = 0;
    if (!column.get_title().is_empty()) get_font().get_text_size(column.get_title(), tw, th);
    if (w >= tw) return;
    // Too little of the column is visible, so the box slides back under the left edge but stays
    // inside the column. For a column from 50 to 120, a view starting at 100 and a title 80 wide,
    // x becomes max(50, min(100, 40)) = 50 and w = 70. It also turns the negative width of a
    // column scrolled out of view into a usable one.
    x = std::max(left, std::min(x, right - tw));
    w = std::min(tw, right - x);
}

void GuiSpreadsheet::draw(GuiDc& dc)
{
    refresh_horizontal_bar();
    GuiWidget::draw(dc);
    // Must precede any use of m_visible_rows, which draw_grid() and the loops below walk through.
    compute_rows_visibility();
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (!wdc) return;
    const int X = get_x(), Y = get_y(), W = get_width(), H = get_height();
    const int T = get_line_edit_toolbar_height(), HC = get_header_column_height(), HR = get_header_row_width();
    const int vgs = get_vertical_grid_size(), hgs = get_horizontal_grid_size();
    const bool enabled = is_enabled();
    const GuiWidgetDc::LineStyle solid = GuiWidgetDc::LINE_STYLE_SOLID;
    // Takes plain integers because callers compute the group and the role, as in enabled ? 0 : 1.
    auto color = [this](const int& group, const int& role) {
        return get_color(static_cast<S::Group>(group), static_cast<S::Role>(role));
    };
    auto fill = [&](const int& x, const int& y, const int& w, const int& h, const RUzuzVec3<unsigned char>& c) {
        wdc->draw_rectf(x, y, w, h, c.x, c.y, c.z);
    };
    auto line = [&](const int& x1, const int& y1, const int& x2, const int& y2, const RUzuzVec3<unsigned char>& c,
                    const GuiWidgetDc::LineStyle& style) { wdc->draw_line(x1, y1, x2, y2, c.x, c.y, c.z, style); };

    const RUzuzVec3<unsigned char> base = color(0, S::ROLE_BASE);
    fill(X, Y, W, H, base);
    // The grid goes under the rows, whose fills leave its lines uncovered. With the header's lower
    // edge at 40, padding 2, height 20 and grid size 1, the first row fills 41 to 64 and its line
    // is at 65.
    draw_grid(dc);

    // Title bar.
    if (m_show_header_column) {
        fill(X, Y + T, W, HC, color(0, S::ROLE_BUTTON));
        // Keeps titles out of the row header when the sheet is scrolled sideways.
        push_clip(X + vgs + HR, Y + T, W - HR, H - T);
        const RUzuzVec3<unsigned char> text = color(enabled ? 0 : 1, S::ROLE_TEXT);
        for (unsigned i = 0; i < m_columns.get_count(); ++i) {
            const GuiSpreadsheetHeaderData& column = m_columns[i];
            int sx = 0, cw = 0;
            get_raw_column_title_box(i, sx, cw);
            int tw = 0, th = 0;
            if (!column.get_title().is_empty()) get_font().get_text_size(column.get_title(), tw, th);
            wdc->draw_text(column.get_title(), sx, Y + T, cw, HC, text.x, text.y, text.z, JUSTIFY_CENTER);
            if (const GuiImage* icon = column.get_icon()) {
                const int iw = static_cast<int>(icon->get_width());
                // The icon sits directly left of the centred title; without a title it is centred
                // itself. With sx = 100, cw = 200, a title of 60 and an icon of 16, it starts at
                // 200 - 30 - 16 = 154.
                const int a = column.get_title().is_empty() ? iw / 2 : iw;
                // Cuts the icon at the left edge of the title box, so it does not spill into the
                // column before.
                push_clip(sx, Y + T, W, HC);
                icon->draw(static_cast<int>(sx + cw * 0.5 - tw * 0.5 - a), Y + T);
                pop_clip();
            }
            if (const GuiImage* indicator = get_sort_indicator(static_cast<int>(i)))
                indicator->draw(true, static_cast<int>((tw + cw) * 0.5 + sx),
                                static_cast<int>(HC * 0.5 + Y + T - indicator->get_height() * 0.5), false);
            // The separator follows the true column edge, not the title box, which may have been
            // narrowed to the view.
            const int right = get_column_left(i) - m_horizontal_offset + column.get_width();
            if (i > 0) line(right, Y + T, right, Y + T + HC - 1, color(0, S::ROLE_BORDER), solid);
        }
        pop_clip();
    }
    if (m_show_header_row) fill(X, Y + T + HC, HR, H - HC - T, color(0, S::ROLE_BUTTON));
    if (m_show_header_column) line(X, Y + T + HC, X + W, Y + T + HC, color(0, S::ROLE_BORDER), solid);

    RUzuzVec3<unsigned char> tree_color = color(1, S::ROLE_FIELD_TEXT);
    // Each channel is darkened to 65 percent and cut to an integer, so 255 becomes 165.
    for (unsigned char* ch : {&tree_color.x, &tree_color.y, &tree_color.z})
        *ch = static_cast<unsigned char>(std::min(255.0, *ch * 0.65));
    const RUzuzVec3<unsigned char> shade = m_shaded ? gui_shade_color(base) : base;

    // Rows.
    push_clip(X + vgs + HR, Y + T, W - HR, H - T);
    // One context object serves all cells, so the loop must set its per-cell fields again before
    // each draw.
    GuiSpreadsheetDrawContext& ctx = *m_draw_context;
    ctx.m_context = find_context(*this);
    int y0 = Y + T + HC + 1 + m_padding_y;
    // The insertion bar is only noted during the loop and painted after it; the background of the
    // next row would otherwise cover part of it.
    bool has_bar = false;
    int bar_x = 0, bar_y = 0, bar_w = 0;
    const int* first = std::lower_bound(m_visible_rows.begin(), m_visible_rows.end(), m_row_offset_index);
    // The test is on a row's top, so a row cut off by the lower edge is still drawn.
    for (const int* it = first; it != m_visible_rows.end() && y0 <= Y + H; ++it) {
        const int row = *it;
        GuiSpreadsheetRow& r = *m_rows[row];
        const int h = r.get_height();
        const bool odd = m_tree_mode ? get_row_parity(static_cast<unsigned>(row)) : (row & 1) != 0;
        const bool highlighted = is_row_highlighted(row);
        const bool dnd_here = m_dnd_hover && (m_full_row_select || m_preselection) && row == m_dnd_row;
        int left = X + HR + 1;
        for (unsigned c = 0; c < get_column_count(); ++c) {
            const int cw = m_columns[c + 1].get_width();
            const int sx = left - m_horizontal_offset;
            // Advanced before the check for a missing cell, so a gap in a row does not shift the
            // cells that follow.
            left += cw + vgs;
            GuiSpreadsheetCell* cell = c < r.get_cell_count() ? r.get_cell(c) : nullptr;
            if (!cell) continue;
            const int ci = static_cast<int>(c);
            ctx.m_x = sx + m_padding_x;
            ctx.m_y = y0;
            ctx.m_width = cw - 2 * m_padding_x;
            ctx.m_height = h;
            ctx.m_text_x = ctx.m_x, ctx.m_text_y = ctx.m_y, ctx.m_text_width = ctx.m_width, ctx.m_text_height = h;
            const bool tree_column = m_tree_mode && ci == m_tree_column_index;
            if (tree_column) {
                // Leaves one level of room for the expand marker besides the row's own depth:
                // padding 4 and depth 2 give 18 - 4 + 36 = 50 pixels. Only the text box moves; m_x
                // stays at the cell's edge for the connectors.
                const int shift = k_indent - m_padding_x + r.get_depth_in_tree() * k_indent;
                ctx.m_text_x += shift;
                // A deep row in a narrow column would otherwise get a negative width.
                ctx.m_text_width = std::max(0, ctx.m_text_width - shift);
            }
            const bool selected = is_cell_selected(row, ci);
            ctx.m_read_only = m_read_only && is_column_can_read_only(ci);
            ctx.m_highlight_text_enabled = is_highlight_text_enabled(ci, row);
            ctx.m_row_selected = is_row_selected(row);
            ctx.m_cell_selected = selected;
            ctx.m_row_highlighted = highlighted;

            // The slot is the cell with its vertical padding restored; backgrounds and frames use
            // it.
            const int slot_y = y0 - m_padding_y, slot_h = h + 2 * m_padding_y;
            RUzuzVec3<unsigned char> under = m_shaded && odd ? shade : base;
            fill(sx, slot_y, cw, slot_h, under);
            if (dnd_here) {
                if (m_dnd_mode == DND_MODE_INSERT) {
                    has_bar = true;
                    bar_x = X + HR - vgs + 1;
                    bar_w = W + vgs - HR - 1;
                    // The bar starts at the grid line next to the row. With y0 = 43, height 20,
                    // padding 2 and grid size 1, that is 65 after the row and 40 before it.
                    bar_y = m_dnd_after ? y0 + h + m_padding_y + hgs - 1 : y0 - m_padding_y - 1;
                } else if (m_dnd_mode == DND_MODE_ROW) {
                    under = color(1, S::ROLE_SELECTION);
                    fill(sx, slot_y, cw, slot_h, under);
                } else {
                    under = RUzuzVec3<unsigned char>(200, 200, 200);
                    fill(X + HR - vgs + 1, slot_y, W + vgs - HR - 1, slot_h, under);
                }
            } else if (!m_dnd_hover && highlighted) {
                under = color(0, S::ROLE_TEXT_STRONG);
                fill(sx, slot_y, cw, slot_h, under);
            }
            // Has to follow the choice of background, because cells blend against this colour, as
            // the object selector does for its buttons.
            copy(ctx.m_background_color, under);

            const bool drop_cell = m_dnd_hover && row == m_dnd_row &&
                                   ((m_dnd_mode == DND_MODE_CELL && (m_full_row_select || ci == m_dnd_column)) ||
                                    (m_dnd_mode == DND_MODE_ROW && m_full_row_select));
            // Decides text and marker colours and is wider than the selected flag given to the
            // cell: a drop target or a highlighted row also takes the selected text colour.
            const bool drawn_selected =
                (selected && (m_multi_cell_selected || (!m_full_row_select && m_preselection))) || drop_cell ||
                highlighted;
            const int group = !cell->is_enabled() || !enabled || ctx.m_read_only ? 1 : 0;
            const int text_role = drawn_selected ? S::ROLE_SELECTED_TEXT : S::ROLE_FIELD_TEXT;
            copy(ctx.m_text_color, color(group, text_role));
            copy(ctx.m_inactive_text_color, color(1, text_role));
            // Runs after the background and before connectors, marker and frames, which are
            // therefore painted over the cell's own output.
            cell->draw(ctx);

            if (tree_column && r.get_parent_index() >= 0) {
                const int xm = static_cast<int>(h * 0.5 + ctx.m_y - 2);
                // The x position of the parent's level: a row at depth 2 gets m_x + 36 - 18. The
                // stub leads from there towards the row's text.
                const int wc = ctx.m_x + r.get_depth_in_tree() * k_indent - k_indent;
                const GuiWidgetDc::LineStyle style = r.is_dashed() ? GuiWidgetDc::LINE_STYLE_DASH : solid;
                line(wc + 3, xm, wc + 13, xm, tree_color, style);
                if (r.is_dashed()) line(ctx.m_x + 3, xm, wc, xm, tree_color, style);
                const int parent = r.get_parent_index();
                if (parent + 1 < static_cast<int>(m_rows.get_count())) {
                    int top;
                    // With the parent scrolled out above, the vertical line starts at the top of
                    // the row area. Otherwise it starts near the parent's middle: with a pitch of
                    // 25, offsets 50 and 100 and m_y = 143, top is 143 - (100 - 50 - 12) + 1 =
                    // 106.
                    if (parent < m_row_offset_index) {
                        top = Y + T + HC + m_padding_y + 1;
                    } else {
                        const int half = get_row_pitch(static_cast<unsigned>(parent)) / 2;
                        top = ctx.m_y - (get_row_offset(static_cast<unsigned>(row)) -
                                         get_row_offset(static_cast<unsigned>(parent)) - half) + 1;
                    }
                    line(wc + 3, xm, wc + 3, top, tree_color, style);
                }
            }
            if (tree_column && r.has_children()) {
                const bool open = r.is_show_children();
                const GuiIcon& icon = open ? (drawn_selected ? GuiResource::down_triangle_label_selected_iconrc()
                                                             : GuiResource::down_triangle_text_iconrc())
                                           : (drawn_selected ? GuiResource::right_triangle_label_selected_iconrc()
                                                             : GuiResource::right_triangle_text_iconrc());
                const ImageIcon::ImageIconSize size =
                    std::min(ImageIcon::get_match_image_icon_size(h), ImageIcon::IMAGE_ICON_SIZE_32);
                if (const GuiImage* image = icon.get_image(size)) {
                    // Offsets that place the marker in the room left free before the text; the
                    // open and closed triangles are shifted by slightly different amounts.
                    const int k = open ? 2 : 1, g = open ? -11 : -12;
                    image->draw(ctx.m_text_x + g - static_cast<int>(image->get_width()) / 2,
                                static_cast<int>(h * 0.5 + ctx.m_y - image->get_height() * 0.5 - k));
                }
            }

            const bool current = ci == m_cursor_column && row == m_cursor_row && m_show_cursor && has_focus();
            const bool pressed = !m_full_row_select && ci == m_preselection_column && row == m_preselection_row;
            // -1 means no frame. The cursor cell needs focus to get one, while the pressed cell
            // does not.
            int role = -1;
            if (m_full_row_select || !m_preselection) {
                if (current || pressed) role = m_multi_cell_selected ? S::ROLE_LIGHT : S::ROLE_SELECTION;
            } else if (pressed) {
                role = S::ROLE_SELECTION;
            } else if (current) {
                role = S::ROLE_LIGHT;
            }
            if (role >= 0) {
                const RUzuzVec3<unsigned char> f = color(0, role);
                wdc->draw_rect(sx, slot_y, cw, slot_h, f.x, f.y, f.z);
                // A second rectangle one pixel further in makes the frame two pixels thick.
                if (m_multi_cell_selected) wdc->draw_rect(sx + 1, slot_y + 1, cw - 2, slot_h - 2, f.x, f.y, f.z);
            }
        }
        // In full row mode a single frame surrounds the row; the per-cell test for a pressed cell
        // is off in that mode.
        if (m_full_row_select && row == m_preselection_row) {
            const RUzuzVec3<unsigned char> f = color(0, S::ROLE_SELECTION);
            wdc->draw_rect(X + HR + 1, y0 - m_padding_y, W - HR - 1, h + 2 * m_padding_y, f.x, f.y, f.z);
        }
        y0 += get_row_pitch(static_cast<unsigned>(row));
    }

    // Long connectors: the ancestors of the first shown row, and the rows on
    // screen, whose last child lies further down than the view shows.
    if (m_tree_mode && first != m_visible_rows.end()) {
        // A negative tree column index is treated as column 0, and one is added for the row
        // header.
        const unsigned tree_raw = static_cast<unsigned>(std::max(m_tree_column_index, 0)) + 1;
        const int tree_x =
            (tree_raw < m_columns.get_count() ? get_column_left(tree_raw) : X) - m_horizontal_offset + m_padding_x;
        const int top = Y + T + HC + m_padding_y + 1;
        const int first_offset = get_row_offset(static_cast<unsigned>(*first));
        // Tells whether the last direct child of a row lies more than limit pixels below the first
        // shown row. It hops from child to child by subtree ends: for row 4 with children 5 and 8,
        // where the subtree of 5 ends at 8, it visits 5 and then 8. A row without children gives
        // false.
        auto last_child_below = [&](const int& a, const int& limit) {
            int last = -1;
            const unsigned end = get_subtree_end(static_cast<unsigned>(a));
            for (unsigned k = static_cast<unsigned>(a) + 1; k < end; k = get_subtree_end(k)) last = static_cast<int>(k);
            return last >= 0 && get_row_offset(static_cast<unsigned>(last)) - first_offset > limit;
        };
        auto style_of = [&](const int& a) { return m_rows[a]->is_dashed() ? GuiWidgetDc::LINE_STYLE_DASH : solid; };
        // Ancestors of the first row lie above the view and are not met by the row loop, so their
        // lines are drawn from top to bottom here.
        for (int a = m_rows[*first]->get_parent_index(); a >= 0; a = m_rows[a]->get_parent_index()) {
            if (!last_child_below(a, H - HC - T)) continue;
            // Matches the x of the short connectors, which children compute from their own depth
            // less one level, so the pieces join into one line.
            const int x = tree_x + m_rows[a]->get_depth_in_tree() * k_indent + 3;
            line(x, top, x, Y + H, tree_color, style_of(a));
        }
        int y = Y + T + HC + 1 + m_padding_y;
        for (const int* it = first; it != m_visible_rows.end() && y <= Y + H; ++it) {
            const GuiSpreadsheetRow& r = *m_rows[*it];
            if (r.has_children() && r.is_show_children() && last_child_below(*it, H - 50)) {
                const int x = tree_x + r.get_depth_in_tree() * k_indent + 3;
                // Begins at the row's middle, because the parent itself is on screen.
                line(x, static_cast<int>(y + r.get_height() * 0.5), x, Y + H, tree_color, style_of(*it));
            }
            y += get_row_pitch(static_cast<unsigned>(*it));
        }
    }
    // Still inside the clip, so the bar cannot reach into the row header.
    if (has_bar) fill(bar_x, bar_y, bar_w, 3, color(1, S::ROLE_SELECTION));
    pop_clip();

    // Row numbers.
    if (m_show_header_row) {
        const RUzuzVec3<unsigned char> text = color(enabled ? 0 : 1, S::ROLE_TEXT);
        // Steps by the same pitch as the cells, which keeps the numbers level with their rows; the
        // clip is lifted by now, as the header lies outside it.
        int yn = Y + T + HC + m_padding_y + hgs;
        for (const int* it = first; it != m_visible_rows.end() && yn <= Y + H; ++it) {
            // Shows the row's index in the whole sheet plus the display offset, so hidden rows
            // leave gaps: index 4 with offset 1 reads 5. The sum is widened first so that it
            // cannot overflow an int.
            const std::string n = std::to_string(static_cast<long long>(*it) + m_row_index_display_start_offset);
            wdc->draw_text(n.c_str(), X, yn, HR, m_rows[*it]->get_height(), text.x, text.y, text.z, JUSTIFY_CENTER);
            yn += get_row_pitch(static_cast<unsigned>(*it));
        }
    }
    const RUzuzVec3<unsigned char> border = color(0, S::ROLE_BORDER);
    if (m_show_header_row) {
        // Without a vertical grid the header's edge moves one pixel to the left, into the header
        // itself.
        const int x = m_show_vertical_grid ? X + HR : X + HR - 1;
        line(x, Y + T, x, Y + H, border, solid);
    }
    if (!m_show_line_edit && m_show_up_line_separator) line(X, Y, X + W - 2, Y, color(0, S::ROLE_LIGHT), solid);
}
