// The spreadsheet's geometry: the number strip, shares of the free width,
// minimum widths and the horizontal bar, the resize handle, widths without
// free width or ratios, the wheel and scrolling a hidden row into view.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gui_spreadsheet_test_support.h"
#include "qd_gui/item_views/gui_input_value_edit.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_scrollbar.h"
#include "qd_gui/toolbars/gui_toolbar.h"

namespace {

// Appends rows to those already there, so calls with 5 and then 95 make 100. The rows hold two
// cells whatever the number of columns.
void add_rows(GuiSpreadsheet& s, const int& count)
{
    for (int i = 0; i < count; ++i) s.add_row(text_row(s, {"r", "r"}), false);
}

TEST_F(GuiSpreadsheetTest, TheNumberStripFitsTheRowCount)
{
    // The small counts stay at the 30-pixel minimum, while 1234 has to go past it, which is
    // checked on its own so that both branches of the maximum are really used.
    const struct {
        int rows;
    } cases[] = {{0}, {9}, {1234}, {123456}};
    for (const auto& c : cases) {
        TestSheet& s = sheet();
        add_rows(s, c.rows);
        s.widget_update();
        int w = 0, h = 0;
        // Measured with the sheet's own font, so the expected width does not depend on the fonts
        // installed.
        s.get_font().get_text_size(std::to_string(c.rows).c_str(), w, h);
        EXPECT_EQ(s.get_header_row_width(), std::max(30, w + 10)) << c.rows;
        // Raw column 0 is the number strip, present even when no column has been added. The column
        // a caller knows as 0 is therefore raw column 1, an offset that the tests below rely on.
        EXPECT_EQ(s.get_columns()[0].get_width(), s.get_header_row_width()) << c.rows;
        if (c.rows == 1234) {
            EXPECT_GT(w + 10, 30);
        }
        s.destroy();
    }
}

TEST_F(GuiSpreadsheetTest, RatioColumnsShareTheFreeWidth)
{
    struct Case {
        int width;
        std::vector<double> ratios;
        std::vector<int> widths;
        bool bar;
    };
    // The free width is the sheet's width less 2 and less the strip: 404 gives 372, shared 1:3 as
    // 93 and 279. A width of 100 leaves 68, or under 14 for each of five columns, so all are
    // raised to 20 and their sum of 100 brings up the bar.
    const Case cases[] = {
        {404, {1, 3}, {93, 279}, false},            // 402 less the 30-pixel strip
        {404, {0, 0}, {186, 186}, false},           // no ratio at all: equal shares
        {404, {1, 0}, {372, 20}, true},             // a share of 0 is raised to 20: no longer fits
        {100, {1, 1, 1, 1, 1}, {20, 20, 20, 20, 20}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        TestSheet& s = sheet(c.width, 300);
        for (const double& r : c.ratios) s.add_column("c", r, true, true);
        s.widget_update();
        EXPECT_EQ(s.get_layout_width(), c.width - 2);
        std::vector<int> widths;
        for (unsigned i = 0; i < c.ratios.size(); ++i) widths.push_back(s.get_column_width(static_cast<int>(i)));
        EXPECT_EQ(widths, c.widths);
        EXPECT_EQ(s.get_horizontal_scrollbar().is_shown(), c.bar);
        // The sheet has no rows, so the vertical bar cannot take part of the width and disturb the
        // sums.
        EXPECT_FALSE(s.get_vertical_scrollbar().is_shown());
        s.destroy();
    }
}

TEST_F(GuiSpreadsheetTest, NoFreeWidthKeepsTheRatios)
{
    TestSheet& s = sheet(404, 300);
    // The type of the second argument decides its meaning: the int 500 is a width in pixels, the
    // double 2.0 on the next line a ratio.
    s.add_column("fixed", 500, true, true);
    s.add_column("ratio", 2.0, true, true);
    s.widget_update();
    // The layout width is raised to the fixed sum: nothing is left to share.
    EXPECT_EQ(s.get_layout_width(), 530);
    // The ratio column still gets the 20-pixel minimum, although the strip (30) and the fixed
    // column (500) already use up the 530.
    EXPECT_EQ(s.get_column_width(1), 20);
    EXPECT_TRUE(s.get_horizontal_scrollbar().is_shown());
    // Resizing the fixed column and cancelling recomputes the ratios from
    // the widths, over a free width of 0.
    s.set_resized_column(1);
    // The argument is the phase of the drag: 0 starts it, 1 follows the mouse, 2 cancels it.
    s.drag_resize_columns(0);
    s.drag_resize_columns(2);
    const double ratio = s.get_columns()[2].get_ratio();
    // Dividing a width by a free width of 0 would give infinity or NaN and spoil later layouts;
    // the old ratio of 2 must survive instead.
    EXPECT_TRUE(std::isfinite(ratio));
    EXPECT_EQ(ratio, 2.0);
    s.widget_update();
    EXPECT_EQ(s.get_column_width(1), 20);
    EXPECT_EQ(s.get_column_width(0), 500);
}

TEST_F(GuiSpreadsheetTest, TheResizeHandleLiesAtAResizableBorder)
{
    TestSheet& s = sheet(404, 300);
    s.add_column("a", 1.0, true, true);
    s.add_column("b", 100, false, true);
    s.widget_update();
    // The free 372 pixels less the fixed 100 of column b.
    ASSERT_EQ(s.get_column_width(0), 272);
    EXPECT_EQ(s.get_cell_pos_x(0), 31);
    EXPECT_EQ(s.get_cell_pos_x(1), 304);
    show();
    // The border of column a is at 31 + 272 = 303, and the handle reaches 4 pixels to either side,
    // so 299 and 307 hit while 298 and 308 miss. A hit returns the raw index, 1 for column a.
    // Column b is added with its first flag false, and its border at 404 gives -1; so does the
    // strip's own border at 30.
    const struct {
        int x;
        int raw;
    } cases[] = {{303, 1}, {299, 1}, {307, 1}, {298, -1}, {308, -1}, {404, -1}, {30, -1}, {150, -1}};
    for (const auto& c : cases) {
        ASSERT_TRUE(point(c.x, 100));
        EXPECT_EQ(s.is_handle_size_column_under_mouse(), c.raw) << c.x;
    }
}

TEST_F(GuiSpreadsheetTest, TheWheelScrollsOnlyRowsThatDoNotFit)
{
    TestSheet& s = sheet(404, 300);
    s.add_column("a", true);
    add_rows(s, 5);
    s.widget_update();
    show();
    ASSERT_TRUE(point(100, 150));
    Fl::e_dy = 1;
    // Five rows of 23 pixels fit, so the sheet reports the wheel as unused and stays at the top.
    EXPECT_EQ(s.process_event(GuiEvents::s_mouse_wheel), 0);
    EXPECT_EQ(s.get_row_offset_index(), 0);

    add_rows(s, 95);
    s.widget_update();
    ASSERT_TRUE(s.get_vertical_scrollbar().is_shown());
    EXPECT_EQ(s.process_event(GuiEvents::s_mouse_wheel), 1);
    // One wheel step moves three rows. The delta of 1 set above is still in force here and in the
    // loop that follows.
    EXPECT_EQ(s.get_row_offset_index(), 3);
    for (int i = 0; i < 40; ++i) s.process_event(GuiEvents::s_mouse_wheel);
    // No further than the last full page: the last row ends inside the view.
    const int pitch = s.get_row_pitch(0);
    const int view = 300 - s.get_line_edit_toolbar_height() - s.get_header_column_height();
    // With a view of 258 pixels and a pitch of 23, (258 - 1) / 23 is 11, so scrolling stops at row
    // 89 and rows 89 to 99 fill the last page. Forty steps of three rows would otherwise run past
    // the end.
    EXPECT_EQ(s.get_row_offset_index(), 100 - (view - 1) / pitch);
    Fl::e_dy = -1;
    for (int i = 0; i < 40; ++i) s.process_event(GuiEvents::s_mouse_wheel);
    EXPECT_EQ(s.get_row_offset_index(), 0);
    // The wheel delta is a global of FLTK and would carry over into later tests.
    Fl::e_dy = 0;
}

TEST_F(GuiSpreadsheetTest, FocusOnRowOpensTheChainOfASelectedHiddenRow)
{
    TestSheet& s = sheet(404, 300);
    s.add_column("a", true);
    s.set_tree_mode(true);
    // 0 ( 1 ( 2 ) ) 3, all collapsed
    for (int i = 0; i < 4; ++i) s.add_row(text_row(s, {"r"}), false);
    // A children count claims the rows that follow: row 1 goes under row 0, and below, row 2 goes
    // under row 1. Only 0 and 3 remain visible while the parents are collapsed.
    s.get_row(0)->set_children_count(1);
    s.get_row(1)->set_children_count(1);
    s.widget_update();
    EXPECT_EQ(std::vector<int>(s.get_visible_rows().begin(), s.get_visible_rows().end()), (std::vector<int>{0, 3}));
    s.set_selection_row(2, true);
    // Row 2 can be seen only if both of its ancestors are open, so the call has to expand row 0 as
    // well as row 1.
    s.focus_on_row(2);
    EXPECT_TRUE(s.get_row(0)->is_show_children());
    EXPECT_TRUE(s.get_row(1)->is_show_children());
    EXPECT_EQ(std::vector<int>(s.get_visible_rows().begin(), s.get_visible_rows().end()),
              (std::vector<int>{0, 1, 2, 3}));
    // A row far below comes into view at the bottom.
    add_rows(s, 60);
    s.widget_update();
    s.focus_on_row(60);
    // The height left for rows: toolbar and title bar are taken off, and the horizontal bar only
    // if it is shown.
    const int view = 300 - s.get_line_edit_toolbar_height() - s.get_header_column_height() -
                     (s.get_horizontal_scrollbar().is_shown() ? s.get_horizontal_scrollbar().get_height() : 0);
    const int first = s.get_row_offset_index();
    // Together these two checks pin the scroll position: the bottom of row 60 fits when the view
    // starts at first, but not when it starts one row earlier. The sheet has scrolled just as far
    // as needed.
    EXPECT_LE(s.get_row_offset(60) + s.get_row_pitch(60) - s.get_row_offset(static_cast<unsigned>(first)), view);
    EXPECT_GT(s.get_row_offset(60) + s.get_row_pitch(60) - s.get_row_offset(static_cast<unsigned>(first - 1)), view);
}

}  // namespace

namespace {

TEST_F(GuiSpreadsheetTest, TheToolbarHoldsTheCallersWidgetsAndFolds)
{
    GuiWidget& a = *new GuiWidget(*window, 0, 0, 20, 20);
    GuiWidget& b = *new GuiWidget(*window, 0, 0, 20, 20);
    GuiWidget& c = *new GuiWidget(*window, 0, 0, 20, 20);
    // The null entry on the right is skipped, which is why the toolbar ends up with four widgets:
    // three from the caller and the value edit.
    CoreVector<GuiWidget*> left{&a}, right{&b, nullptr, &c};
    GuiSpreadsheet& s = *new GuiSpreadsheet(*window, 10, 20, 404, 300, &left, &right);
    GuiToolbar& bar = s.get_line_edit_toolbar();
    EXPECT_EQ(bar.get_name(), CoreString("Edit Expression"));
    // The input value edit sits between the left and the right widgets.
    ASSERT_EQ(bar.get_count(), 4u);
    const GuiWidget* expected[] = {&a, &s.get_input_value_edit_field(), &b, &c};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(bar.get_widget(i), expected[i]) << i;
        // Widgets from the right list are not right-aligned in the toolbar; they merely follow the
        // value edit.
        EXPECT_FALSE(bar.is_right(i)) << i;
        EXPECT_EQ(bar.get_widget(i)->get_parent(), &bar) << i;
    }
    s.widget_update();
    EXPECT_EQ(s.get_line_edit_toolbar_height(), 22);
    // The bar starts below the sheet's y of 20, the toolbar of 22 and the title bar of 20.
    EXPECT_EQ(s.get_vertical_scrollbar().get_y(), 20 + 22 + 20);
    // Folding the toolbar moves the rows up.
    bar.minimize();
    // No widget_update comes between the folding and these checks, so the toolbar itself must
    // trigger the new layout. The 16 pixels it gives up go to the vertical bar, which moves up and
    // grows.
    EXPECT_EQ(s.get_line_edit_toolbar_height(), 6);
    EXPECT_EQ(s.get_vertical_scrollbar().get_y(), 20 + 6 + 20);
    EXPECT_EQ(s.get_vertical_scrollbar().get_height(), 300 - 6 - 20);
    bar.maximize();
    EXPECT_EQ(s.get_vertical_scrollbar().get_y(), 20 + 22 + 20);
}

}  // namespace

namespace {

// Widths in the caller's numbering, without the number strip.
std::vector<int> widths_of(const GuiSpreadsheet& s)
{
    std::vector<int> out;
    for (unsigned i = 0; i < s.get_column_count(); ++i) out.push_back(s.get_column_width(static_cast<int>(i)));
    return out;
}

TEST_F(GuiSpreadsheetTest, DraggingABorderResizesItsColumnAndTheNext)
{
    struct Case {
        const char* name;
        int column;    // raw
        bool shift;
        std::vector<int> moves;  // mouse x after the start, in order
        bool cancel;
        std::vector<int> widths;
        bool bar;
    };
    // Columns a and b start at (372 - 60) / 2 = 156. Moving a's border by 20 gives 176 and 136. At
    // 210 column b is held at 20 while a still grows to 366, and the sum of 446 exceeds 372, so
    // the bar appears. With Shift on b's border, c gives up 7 pixels, which a and b share as 4 and
    // 3.
    const Case cases[] = {
        {"wider", 1, false, {20}, false, {176, 136, 60}, false},
        {"narrower", 1, false, {-30}, false, {126, 186, 60}, false},
        {"the neighbour stops at the minimum", 1, false, {200, 210}, false, {366, 20, 60}, true},
        {"cancelled", 1, false, {50}, true, {156, 156, 60}, false},
        {"shift shares among the columns on the left", 2, true, {7}, false, {160, 159, 53}, false},
    };
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSheet& s = sheet(404, 300);
        s.add_column("a", 1.0, true, true);
        s.add_column("b", 1.0, true, true);
        s.add_column("c", 60, true, true);
        s.widget_update();
        ASSERT_EQ(widths_of(s), (std::vector<int>{156, 156, 60}));
        const int start = 200;
        ASSERT_TRUE(point(start, 100));
        // Shift is set just for the start of the drag and cleared before the moves, so the sheet
        // must remember the mode from phase 0.
        Fl::e_state = c.shift ? FL_SHIFT : 0;
        s.set_resized_column(c.column);
        s.drag_resize_columns(0);
        Fl::e_state = 0;
        for (const int& x : c.moves) {
            // Offsets count from the starting point and do not add up: 200 followed by 210 ends
            // 210 pixels to the right.
            ASSERT_TRUE(point(start + x, 100));
            s.drag_resize_columns(1);
        }
        if (c.cancel) s.drag_resize_columns(2);
        EXPECT_EQ(widths_of(s), c.widths);
        EXPECT_EQ(s.get_horizontal_scrollbar().is_shown(), c.bar);
        // The ratios follow the widths: the next layout keeps them (to a pixel).
        s.widget_update();
        const std::vector<int> after = widths_of(s);
        // The case that overflows the free width is left out; for the others a pixel of rounding
        // is allowed when ratios are turned back into widths.
        if (!c.bar) {
            for (size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], c.widths[i], 1) << i;
        }
        s.destroy();
    }
}

TEST_F(GuiSpreadsheetTest, AutoFitHoldsAColumnAtItsContent)
{
    TestSheet& s = sheet(404, 300);
    s.add_column("name", 1.0, true, true);
    s.add_column("x", 300, true, true);
    s.set_column_auto_fit(0, true);
    GuiSpreadsheetRow& row = text_row(s, {"a rather long name for a narrow column", "x"});
    s.add_row(row, false);
    s.widget_update();
    int w = 0, h = 0;
    s.get_font().get_text_size("a rather long name for a narrow column", w, h);
    // The column is as wide as its text plus 24 pixels, more than its share would need to hold it.
    EXPECT_EQ(s.get_column_width(0), w + 24);
    // Raw index 1 is the caller's column 0, because the strip comes first.
    EXPECT_TRUE(s.get_columns()[1].is_force_visibility_width());
    EXPECT_EQ(s.get_columns()[1].get_visibility_width_max(), w + 24);
    // A fixed column is fitted to its content as well.
    int wx = 0;
    s.get_font().get_text_size("x", wx, h);
    EXPECT_EQ(s.get_column_width(1), wx + 24);
    // Short again: the column goes back to its share of the free width.
    static_cast<GuiSpreadsheetCellBasic*>(row.get_cell(0))->set_text("a");
    // The new text takes effect on the widths at the next layout, so this call has to come before
    // the checks.
    s.widget_update();
    EXPECT_FALSE(s.get_columns()[1].is_force_visibility_width());
    // Column 0 takes what is left of the layout width of 402 after the strip and the fitted column
    // x.
    EXPECT_EQ(s.get_column_width(0), 402 - 30 - (wx + 24));
}

TEST_F(GuiSpreadsheetTest, HitTestsAndPages)
{
    TestSheet& s = sheet(404, 300);
    s.add_column("a", 1.0, true, true);
    s.add_column("b", 1.0, true, true);
    add_rows(s, 100);
    s.widget_update();
    show();
    // Rows start at y = 42 with a pitch of 23, so top + 24 falls in row 1 and top + 70 in row 3.
    // Within row 0, offset 8 is in the upper half and 18 in the lower.
    const int top = 22 + 20;  // toolbar and title bar
    const struct {
        int x, y;
        int column, row;
        bool lower, over_titles, over_numbers;
    } cases[] = {
        {100, top + 8, 0, 0, false, false, false}, {100, top + 18, 0, 0, true, false, false},
        {250, top + 24, 1, 1, false, false, false}, {20, top + 70, -1, 3, false, false, true},
        {100, 30, 0, -1, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        ASSERT_TRUE(point(c.x, c.y));
        // Starting from the opposite of the expected value exposes a call that leaves the flag
        // unset.
        bool lower = !c.lower;
        EXPECT_EQ(s.get_column_index_under_mouse(), c.column);
        EXPECT_EQ(s.get_row_index_under_mouse(lower), c.row);
        // Over the titles there is no row, so the half has no meaning and is not checked.
        if (c.row >= 0) {
            EXPECT_EQ(lower, c.lower);
        }
        EXPECT_EQ(s.is_mouse_over_header_column(), c.over_titles);
        EXPECT_EQ(s.is_mouse_over_header_row(), c.over_numbers);
        EXPECT_EQ(s.get_cell_under_mouse(), s.get_cell(c.column, c.row));
    }
    // 11 rows of 23 pixels fit in the 258 below the titles.
    EXPECT_EQ(s.get_next_page_row_position(0), 10);
    // A page moves by 10 rows, one less than fit, so one row stays in view as an overlap. From row
    // 95 the step would reach 105 and is held at the last row, 99.
    EXPECT_EQ(s.get_previous_page_row_position(20), 10);
    EXPECT_EQ(s.get_next_page_row_position(95), 99);
    s.set_row_offset_index(40);
    EXPECT_EQ(s.get_row_offset_index(), 40);
    // With row 40 at the top, row 41 is one pitch lower, at 42 + 1 + 23 = 66.
    EXPECT_EQ(s.get_cell_pos_y(41), top + 1 + 23);
    // Moving the bar by hand picks the first row from its offset.
    s.get_vertical_scrollbar().set_offset(23 * 30);
    // An offset of 690 pixels is 30 rows of 23; one row of difference is allowed.
    EXPECT_NEAR(s.get_row_offset_index(), 30, 1);
}

}  // namespace
