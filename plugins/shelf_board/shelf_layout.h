#pragma once
// Where a shelf page area puts its buttons, as a pure function: buttons
// flow left to right from (x + 2, y + 2) with a 1-pixel gap, a 27-pixel
// strip kept on the right for the page arrows; rows are grouped in pages of
// as many rows as the height holds (at least one), and the current page's
// rows are the ones shown.

#include <vector>

struct ShelfLayoutButton {
    int x = 0, y = 0, w = 0, h = 0;
    int row = 0;
    bool shown = false;
};

struct ShelfLayout {
    int row_height = 0;
    int rows = 0;
    int rows_per_page = 1;
    int page_count = 1;
    int page = 1;  // the page asked for, lowered to the page count
    std::vector<ShelfLayoutButton> buttons;

    // The width of a button and the row height for an icon size in pixels
    // and a style (0 icons, 1 icons with titles).
    static int get_button_width(const int& size, const int& style, const bool& separator);
    static int get_row_height(const int& size, const int& style);
    // separators: one flag per button, in order.
    static ShelfLayout compute(const int& x, const int& y, const int& width, const int& height, const int& size,
                               const int& style, const std::vector<bool>& separators, const int& page);
};
