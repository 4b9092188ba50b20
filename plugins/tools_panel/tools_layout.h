#pragma once
// Where the tools palette puts its buttons and its colour selector, as a
// pure function of the palette's rectangle and the number of buttons: rows
// of 42-pixel cells from the left margin, wrapping before a cell would pass
// the right edge; one centred row when every cell fits.

#include <vector>

struct ToolsLayoutCell {
    int x = 0, y = 0, w = 0, h = 0;
    bool shown = false;
};

struct ToolsLayout {
    static constexpr int s_icon_size = 24;                 // pixels of a button's icon
    static constexpr int s_cell_width = s_icon_size + 18;  // 42
    static constexpr int s_cell_w = s_icon_size + 14;      // 38
    static constexpr int s_cell_h = s_icon_size + 12;      // 36
    static constexpr int s_row_height = s_icon_size + 16;  // 40
    static constexpr int s_first_row = 4;

    int left_margin = 0;  // where a wrapped row starts
    std::vector<ToolsLayoutCell> buttons;
    ToolsLayoutCell selector;

    static ToolsLayout compute(const int& x, const int& y, const int& width, const int& height, const int& buttons);
};
