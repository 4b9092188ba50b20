/*
 * Steps one column and row position over the buttons in order and gives the selector the place
 * after the last one, so the selector counts as one more cell and wraps by the same rule.
 */
#include "tools_panel/tools_layout.h"

ToolsLayout ToolsLayout::compute(const int& x, const int& y, const int& width, const int& height, const int& count)
{
    ToolsLayout layout;
    const int a = s_cell_width;
    const int n = ((count > 0 ? count : 0) + 1) * a;
    int column = 0;
    if (width < n) {
        // With width 100 and 3 buttons, n is 168, so the cells wrap: the margin is (100 % 42) / 2
        // = 8 and the columns start at 8 and 50.
        layout.left_margin = a < width ? (width % a) / 2 : 0;
        column = layout.left_margin;
    } else {
        column = (width - n) / 2;
    }
    int row = s_first_row;
    const int bottom = y + height;
    for (int i = 0; i < count; ++i) {
        ToolsLayoutCell cell;
        cell.x = x + column;
        cell.y = y + row;
        cell.w = s_cell_w;
        cell.h = s_cell_h;
        cell.shown = y + row + s_cell_h < bottom;
        layout.buttons.push_back(cell);
        if (column + a > width - s_cell_w) {
            row += s_row_height;
            column = layout.left_margin;
        } else {
            column += a;
        }
    }
    layout.selector.x = x + column;
    layout.selector.y = y + row;
    layout.selector.w = s_cell_w;
    layout.selector.h = s_cell_h;
    layout.selector.shown = y + row + 32 < bottom;
    return layout;
}
