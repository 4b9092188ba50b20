/*
 * Flows buttons into rows by width in one pass, then cuts the rows into pages by height and gives
 * each button, shown or not, its y for the chosen page in a second pass.
 */
#include "shelf_board/shelf_layout.h"

#include <algorithm>

int ShelfLayout::get_button_width(const int& size, const int& style, const bool& separator)
{
    if (separator) return 10;
    if (style == 0) return std::max(size, 36);
    if (style == 1) return std::max(size, 86);
    return size;
}

int ShelfLayout::get_row_height(const int& size, const int& style)
{
    if (style == 0) return std::max(size, 36);
    if (style == 1) return size + 18;
    return size;
}

ShelfLayout ShelfLayout::compute(const int& x, const int& y, const int& width, const int& height, const int& size,
                                 const int& style, const std::vector<bool>& separators, const int& page)
{
    ShelfLayout layout;
    const int rh = get_row_height(size, style);
    layout.row_height = rh;
    int column = x + 2, row = 0;
    for (size_t i = 0; i < separators.size(); ++i) {
        ShelfLayoutButton button;
        button.w = get_button_width(size, style, separators[i]);
        button.h = rh;
        // The i > 0 test keeps a first button wider than the area on row 0 instead of leaving that
        // row empty.
        if (i > 0 && column + button.w + 1 > x + width - 27) {
            ++row;
            column = x + 2;
        }
        button.x = column;
        button.row = row;
        column += button.w + 1;
        layout.buttons.push_back(button);
    }
    layout.rows = separators.empty() ? 0 : row + 1;
    // The further rows whose bottom stays above the bottom edge.
    int rows_per_page = 1;
    while (y + 2 + rows_per_page * (rh + 1) + rh < y + height) ++rows_per_page;
    layout.rows_per_page = rows_per_page;
    layout.page_count = std::max(1, (layout.rows + rows_per_page - 1) / rows_per_page);
    layout.page = std::clamp(page, 1, layout.page_count);
    // Shifts the rows up by the pages before this one: with 32-pixel rows, two to a page, page 2
    // moves them 33 * 2 = 66 pixels up, so row 2 lands at y + 2.
    const int first_top = y + 2 - (rh + 1) * (layout.page - 1) * rows_per_page;
    for (ShelfLayoutButton& button : layout.buttons) {
        button.y = first_top + (rh + 1) * button.row;
        button.shown = y < button.y && button.y + rh < y + height;
    }
    return layout;
}
